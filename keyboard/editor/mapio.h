// The editor's map and layout files on the desktop's disks: reading a whole file, finding a
// layout through the suite's path search, and the open and save steps of the file commands.
#pragma once

#include <cstdint>
#include <vector>

#include "keyboard/editor/kbmap.h"

namespace layko {

// Files larger than this are not read: no map or layout comes near it.
constexpr uint32_t kMaxFileBytes = 4u << 20;

enum OpenStage {
  OPEN_OK = 0,
  OPEN_NO_FILE,    // the map file cannot be opened or read
  OPEN_DAMAGED,    // the map file is refused; detail is a KmStatus
  OPEN_LAYOUT,     // the layout failed; detail is a LayoutResult
};
struct OpenResult {
  int stage;
  int detail;
  bool layout_warned;  // minor version other than 0x10
  int kind;            // 1 keyboard map, 0 quick pad (from the header)
};

bool read_whole_file(const char* path, std::vector<uint8_t>* out);
// The suite's path search, reached through ZURUTILS' GetFilePath taken at run time.
bool get_file_path(const char* name, const char* extension, char* out, int size, int flag);
// Reads a layout file by name into map.
int load_layout_file(const char* name, uint16_t id, KMAP* map, bool* warned);
// Opens a map file into map and its tables. protect_editable, when not null (the edited map),
// takes the file's header byte 140. The tables hold the file's sections once they were read,
// even when the layout then fails.
OpenResult open_map(const char* path, KMAP* map, MACTABLE* macros, MACTABLE* scripts,
                    int* protect_editable);
// Writes the map and its tables; create truncates or makes the file (Save As), otherwise an
// existing file is written from its start (Save). Result a KmStatus, or -1 when the file
// cannot be opened or written.
int save_map(const char* path, const KMAP* map, int protect_editable, const MACTABLE* macros,
             const MACTABLE* scripts, bool create);

}  // namespace layko
