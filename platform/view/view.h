// The live view: a window on the user's display that shows the desktop's screen and brings the
// user's keys (as PC scan codes) and mouse to the desktop. The SDL code is a module of its own
// (zurview.so) that the desktop command loads only with --view, so runs without a view (tests,
// --batch) never load SDL; this header is all either side knows of the other.
//
// The module runs its own thread, which owns the window. The desktop hands it finished screens;
// it hands the desktop input events through a queue whose descriptor the desktop watches, so
// every change to the desktop's state happens on the desktop's side, at its interrupt time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum ViewEventKind : uint8_t {
  VIEW_SCANS = 1,   // scan codes of one key change, prefix bytes included
  VIEW_MOUSE_MOVE,  // x, y on the screen
  VIEW_BUTTON,      // button 1 the left, 2 the right; down
  VIEW_CLOSE,       // the user closed the window
  VIEW_DROP,        // files dropped from a file manager at x, y; their paths from drop_paths
};

struct ViewEvent {
  uint8_t kind;
  uint8_t count;       // VIEW_SCANS: bytes in scans
  uint8_t scans[6];
  int16_t x, y;
  uint8_t button;
  uint8_t down;
};

// The shapes the view can show for the desktop's cursors.
enum ViewCursor { VIEW_CURSOR_ARROW, VIEW_CURSOR_IBEAM, VIEW_CURSOR_WAIT, VIEW_CURSOR_CROSS, VIEW_CURSOR_SIZE };
// A program's own cursor: 32x32 AND and XOR masks (4 bytes a row, the leftmost pixel in the top
// bit; AND 1 keeps the screen, XOR 1 then inverts it) and its hot spot.
struct ViewCursorShape {
  uint8_t and_mask[128];
  uint8_t xor_mask[128];
  int hot_x, hot_y;
};

struct ViewOps {
  // A new screen: width * height pixels, 0x00RRGGBB, rows top-down. Copied before it returns.
  void (*show)(const uint32_t* px, int width, int height);
  void (*cursor)(int shape);
  void (*shaped_cursor)(const ViewCursorShape* shape);  // copied before it returns
  int (*events_fd)();                      // readable while events wait
  size_t (*take)(ViewEvent* out, size_t max);
  // The host paths of the oldest VIEW_DROP taken, each ended by a zero, into out; the bytes
  // needed (call again with a buffer that size when it was too small; the drop is then kept).
  size_t (*drop_paths)(char* out, size_t size);
  void (*stop)();                          // closes the window and ends the thread
};

// The module's one entry: opens the window at the screen's size. Null (error filled) when there
// is no display or the window cannot be made.
#define VIEW_OPEN_SYMBOL "zur_view_open"
typedef const ViewOps* (*ViewOpenProc)(int width, int height, const char* title, char* error, size_t error_size);

// ---- the desktop's side (view_link.cpp) --------------------------------------------------------
// The module next to the running program (or at path), opened at the desktop's screen size and
// attached: screens go to it as the desktop goes idle, its events come in through a watcher.
// The desktop must be open. false (error says why) when it cannot.
bool view_attach(const std::string& module_path, std::string* error);
void view_detach();
// Where the desktop command finds the module: beside its own executable.
std::string view_module_beside_program();
