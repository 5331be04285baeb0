/*
 * Moves maps and layouts between disk and the editor's structures. Opening runs in a fixed order:
 * the map file is read whole and decoded into a byte image, the layout named in that image is
 * found and loaded into the map, and the image is then laid over it. Saving goes the other way,
 * building all the bytes in memory before the disk is touched.
 */
#include "keyboard/editor/mapio.h"

#include <algorithm>
#include <memory>

#include "savefile/savefile.h"
#include "win16/files.h"
#include "win16/windows.h"

namespace layko {

bool read_whole_file(const char* path, std::vector<uint8_t>* out) {
  out->clear();
  HFILE f = _lopen(path, OF_READ);
  if (f == HFILE_ERROR) return false;
  // Origin 2 is the end of the file, so the returned position is the size; the seek back to 0
  // below must succeed before reading.
  LONG size = _llseek(f, 0, 2);
  bool ok = size >= 0 && static_cast<uint32_t>(size) <= kMaxFileBytes && _llseek(f, 0, 0) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    size_t got = 0;
    while (ok && got < out->size()) {
      // Reads go in pieces of at most 32768 bytes: a file of 100000 takes three full pieces and
      // one of 1696.
      UINT want = static_cast<UINT>(std::min<size_t>(out->size() - got, 0x8000));
      UINT n = _lread(f, out->data() + got, want);
      // A read of 0 bytes means the file ended before its measured size; without this test the
      // loop would never finish.
      if (n == static_cast<UINT>(HFILE_ERROR) || n == 0) ok = false;
      else got += n;
    }
  }
  _lclose(f);
  if (!ok) out->clear();
  return ok;
}

bool get_file_path(const char* name, const char* extension, char* out, int size, int flag) {
  if (size > 0) out[0] = 0;
  HINSTANCE lib = LoadLibrary("ZURUTILS.DLL");
  // Win16 reports a failed load as a value below 32, not as null, and such a value must not be
  // passed to FreeLibrary.
  if (lib < 32) return false;
  typedef int (*GetFilePathProc)(LPCSTR, LPCSTR, LPSTR, int, int);
  auto proc = reinterpret_cast<GetFilePathProc>(GetProcAddress(lib, "GetFilePath"));
  bool found = proc && proc(name, extension, out, size, flag) != 0;
  FreeLibrary(lib);
  return found;
}

int load_layout_file(const char* name, uint16_t id, KMAP* map, bool* warned) {
  clear_map(map);
  char path[132];
  std::vector<uint8_t> data;
  if (!get_file_path(name, ".PKL", path, sizeof path, 0) || !read_whole_file(path, &data))
    return LAYOUT_NO_FILE;
  return parse_layout(data.data(), data.size(), name, id, map, warned);
}

OpenResult open_map(const char* path, KMAP* map, MACTABLE* macros, MACTABLE* scripts,
                    int* protect_editable) {
  OpenResult r{OPEN_OK, 0, false, 1};
  std::vector<uint8_t> data;
  if (!read_whole_file(path, &data)) return OpenResult{OPEN_NO_FILE, 0, false, 1};
  auto image = std::make_unique<uint8_t[]>(kMapFixedSize);
  int st = load_map_bytes(data.data(), data.size(), image.get(), macros, scripts);
  if (st != KM_OK) return OpenResult{OPEN_DAMAGED, st, false, 1};
  r.kind = image_kind(image.get());
  char layout[kLayoutNameLen];
  copy_text_field(layout, sizeof layout,
                  reinterpret_cast<const char*>(image.get() + kHdrLayoutName));
  // This must come before file_image_to_map, because load_layout_file clears the map first.
  int lr = load_layout_file(layout, image_layout_id(image.get()), map, &r.layout_warned);
  if (lr != LAYOUT_OK) {
    r.stage = OPEN_LAYOUT;
    r.detail = lr;
    return r;
  }
  file_image_to_map(map, image.get(), protect_editable);
  return r;
}

int save_map(const char* path, const KMAP* map, int protect_editable, const MACTABLE* macros,
             const MACTABLE* scripts, bool create) {
  std::vector<uint8_t> bytes;
  int st = save_map_bytes(&bytes, map, protect_editable, macros, scripts);
  if (st != KM_OK) return st;
  // Save writes over an existing file only; Save As may make one.
  if (!create) {
    // Opening for writing fails when the file is missing, which is the whole test; nothing is
    // written through this handle.
    HFILE f = _lopen(path, OF_WRITE);
    if (f == HFILE_ERROR) return -1;
    _lclose(f);
  }
  // The whole map goes to a temporary file renamed over the old one, so that a crash or a
  // full disk never leaves half a map behind.
  char host[1024];
  if (!files_dos_to_host(path, host, sizeof host)) return -1;
  return savefile::save(host, bytes.data(), bytes.size()) ? KM_OK : -1;
}

}  // namespace layko
