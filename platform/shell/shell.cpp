// SHELL's file drops: the windows that accept them, the drop handle and its reading.
#include "shell/shell.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "win16/desktop.h"
#include "win16/files.h"

namespace {

// A drop block starts with four words: the header size 8, client x, client y, and a flag that is 0
// for a point inside the client area. Zero-terminated names follow, and an empty name ends the
// list.
enum : WORD { DROP_HEADER = 8 };
enum : UINT { DROP_COUNT = 0xFFFF };

// The windows that take drops, with the task that said so (a handle used again by another
// task's window does not inherit the acceptance).
std::vector<std::pair<HWND, HTASK>>& accepting() {
  static std::vector<std::pair<HWND, HTASK>> list;
  return list;
}

// Asking also cleans the list: entries whose window is gone or now belongs to another task are
// dropped before the search.
bool accepts(HWND hwnd) {
  auto& list = accepting();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const auto& e) { return !IsWindow(e.first) || GetWindowTask(e.first) != e.second; }),
             list.end());
  return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == hwnd; });
}

void put_word(BYTE* p, WORD v) {
  p[0] = (BYTE)v;
  p[1] = (BYTE)(v >> 8);
}

WORD word_at(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }

// The names of a drop block, in order; false when the block is not a drop.
bool names_of(HDROP drop, std::vector<std::string>* names, const BYTE** header = nullptr) {
  DWORD size = GlobalSize(drop);
  const BYTE* p = (const BYTE*)GlobalLock(drop);
  if (!p) return false;
  bool ok = size >= DROP_HEADER + 1 && word_at(p) == DROP_HEADER;
  if (ok) {
    DWORD at = DROP_HEADER;
    while (at < size && p[at]) {
      const char* name = (const char*)p + at;
      size_t n = strnlen(name, size - at);
      // strnlen stops at the block's end, so at + n reaching size means that no zero was found.
      // Names read before that stay in the caller's vector although the result is false.
      if (at + n >= size) {
        ok = false;  // a name without its zero
        break;
      }
      names->push_back(std::string(name, n));
      at += (DWORD)n + 1;
    }
  }
  if (header) *header = p;
  GlobalUnlock(drop);
  return ok;
}

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (!IsWindow(hwnd)) return;
  auto& list = accepting();
  // Removing first keeps a window to one entry and renews the task recorded for it.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.first == hwnd; }), list.end());
  if (accept) list.emplace_back(hwnd, GetWindowTask(hwnd));
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size) {
  std::vector<std::string> names;
  if (!names_of(drop, &names)) return 0;
  if (index == DROP_COUNT || index == (UINT)-1) return (UINT)names.size();
  if (index >= names.size()) return 0;
  const std::string& name = names[index];
  if (!file) return (UINT)name.size();
  if (size == 0) return 0;
  // One byte is kept for the zero: an 8-character name with size 4 copies 3 characters and returns
  // 3.
  UINT n = std::min<UINT>((UINT)name.size(), size - 1);
  std::memcpy(file, name.data(), n);
  file[n] = 0;
  return n;
}

BOOL DragQueryPoint(HDROP drop, POINT* pt) {
  std::vector<std::string> names;
  const BYTE* p = nullptr;
  if (!names_of(drop, &names, &p) || !pt) return FALSE;
  // The cast through SHORT restores the sign: FFFBh comes back as -5, for a point left of the
  // client area.
  pt->x = (SHORT)word_at(p + 2);
  pt->y = (SHORT)word_at(p + 4);
  return word_at(p + 6) == 0;
}

void DragFinish(HDROP drop) {
  std::vector<std::string> names;
  if (names_of(drop, &names)) GlobalFree(drop);
}

bool shell_drop_files(POINT screen_pt, const std::vector<std::string>& host_paths, std::string* error) {
  // The drop goes to the nearest window that accepts, starting at the point and climbing through
  // the parents.
  HWND target = WindowFromPoint(screen_pt);
  while (target && !accepts(target)) target = GetParent(target);
  if (!target) {
    *error = "the window there takes no dropped files";
    return false;
  }
  std::vector<std::string> dos;
  // The paths are converted before anything is allocated, so one path outside the mapped drives
  // refuses the whole drop with nothing to undo.
  for (const std::string& path : host_paths) {
    char out[260];
    if (!files_host_to_dos(path.c_str(), out, sizeof out)) {
      *error = path + " lies outside every mapped drive";
      return false;
    }
    dos.push_back(out);
  }
  if (dos.empty()) {
    *error = "no files to drop";
    return false;
  }
  size_t size = DROP_HEADER + 1;
  // One name of 8 characters makes 8 + 1 + 9 = 18 bytes; the last byte stays zero from
  // GMEM_ZEROINIT and ends the list.
  for (const std::string& d : dos) size += d.size() + 1;
  HDROP drop = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, (DWORD)size);
  BYTE* p = drop ? (BYTE*)GlobalLock(drop) : nullptr;
  if (!p) {
    if (drop) GlobalFree(drop);
    *error = "no memory for the drop";
    return false;
  }
  POINT client = screen_pt;
  ScreenToClient(target, &client);
  RECT rc;
  GetClientRect(target, &rc);
  // Right and bottom are exclusive. A point on the frame or caption is still delivered, but
  // DragQueryPoint then returns FALSE for it.
  bool inside = client.x >= rc.left && client.x < rc.right && client.y >= rc.top && client.y < rc.bottom;
  put_word(p, DROP_HEADER);
  put_word(p + 2, (WORD)client.x);
  put_word(p + 4, (WORD)client.y);
  put_word(p + 6, inside ? 0 : 1);
  size_t at = DROP_HEADER;
  for (const std::string& d : dos) {
    std::memcpy(p + at, d.c_str(), d.size() + 1);
    at += d.size() + 1;
  }
  GlobalUnlock(drop);
  // Once posted, the block is the receiver's to free with DragFinish; if posting fails, no one
  // else has the handle, so it is freed here.
  if (!PostMessage(target, WM_DROPFILES, (WPARAM)drop, 0)) {
    GlobalFree(drop);
    *error = "the window's message queue is full";
    return false;
  }
  return true;
}
