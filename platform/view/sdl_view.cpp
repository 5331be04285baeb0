// The view's window, drawn with SDL: one thread owns the window, its renderer and the texture
// the screens are uploaded to. Keys are turned into PC scan codes (set 1, with the E0 prefix of
// the enhanced keyboard's extra keys) so that the desktop's keyboard driver sees what a PC's
// keyboard would send; the mouse is given in screen pixels.
#include <SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "view/view.h"

namespace {

// SDL scancodes (USB usage ids) to PC set 1 make codes; 0x100 marks an E0 key.
struct ScanRow {
  SDL_Scancode sdl;
  uint16_t pc;
};
// The flag lies above the 7-bit make code, so one value carries both: the right arrow is 0x100 |
// 0x4D = 0x14D, while keypad 6 has the same 0x4D without the flag.
constexpr uint16_t E0 = 0x100;
constexpr ScanRow kScans[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, E0 | 0x1C}, {SDL_SCANCODE_RCTRL, E0 | 0x1D}, {SDL_SCANCODE_KP_DIVIDE, E0 | 0x35},
    {SDL_SCANCODE_RALT, E0 | 0x38}, {SDL_SCANCODE_HOME, E0 | 0x47}, {SDL_SCANCODE_UP, E0 | 0x48},
    {SDL_SCANCODE_PAGEUP, E0 | 0x49}, {SDL_SCANCODE_LEFT, E0 | 0x4B}, {SDL_SCANCODE_RIGHT, E0 | 0x4D},
    {SDL_SCANCODE_END, E0 | 0x4F}, {SDL_SCANCODE_DOWN, E0 | 0x50}, {SDL_SCANCODE_PAGEDOWN, E0 | 0x51},
    {SDL_SCANCODE_INSERT, E0 | 0x52}, {SDL_SCANCODE_DELETE, E0 | 0x53},
};

// Searches the table from the front. 0 is no make code in it, so it can stand for a key that is
// not listed, such as Print Screen, and key_event then sends nothing.
uint16_t pc_scan(SDL_Scancode s) {
  for (const ScanRow& r : kScans)
    if (r.sdl == s) return r.pc;
  return 0;
}

// State shared by the thread in run() and the callers of the ViewOps functions. The mutex guards
// the frame, the cursor fields, both queues, started and error. The size, title and event_fd are
// set before the thread starts and stay fixed while it runs, so they are read without the lock.
struct View {
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  int width = 0, height = 0;
  std::string title;
  // startup
  bool started = false;
  // Stays empty when startup succeeds; zur_view_open waits for started and then tells failure from
  // success by this string.
  std::string error;
  // desktop to view
  std::vector<uint32_t> frame;
  // Set by show or by an exposed window and cleared when the loop copies the frame. Screens that
  // arrive between two passes overwrite one another, and only the last is drawn.
  bool frame_new = false;
  int cursor = VIEW_CURSOR_ARROW;  // or -1: the program's own, in shaped
  ViewCursorShape shaped{};
  bool cursor_new = false;
  // Atomic because the loop tests it without taking the mutex.
  std::atomic<bool> stopping{false};
  Uint32 wake_event = 0;
  // view to desktop
  std::deque<ViewEvent> events;
  int event_fd = -1;
  // drops: the files of the drop being made, and the drops taken but not yet read
  std::string dropping;
  // Together with dropping and the mouse position this is touched only by the view's thread and
  // needs no lock; a finished drop moves to drops, which does.
  bool in_drop = false;
  std::deque<std::string> drops;
  int16_t mouse_x = 0, mouse_y = 0;
};
View* g_view = nullptr;

// Runs on the view's thread. The event is queued before the descriptor is signalled, so a reader
// woken by the signal finds it there.
void push_event(View* v, const ViewEvent& e) {
  {
    std::lock_guard lk(v->m);
    v->events.push_back(e);
  }
  // An eventfd adds up what is written to it, so several events may show as one wake-up; take
  // drains the queue and does not rely on the count.
  uint64_t one = 1;
  ssize_t r = write(v->event_fd, &one, sizeof one);
  (void)r;
}

// Callable from another thread, since SDL_PushEvent may be. The event matches no case in run();
// its only work is to end the wait so that the loop looks at the new frame, cursor or stopping
// flag.
void wake(View* v) {
  SDL_Event e{};
  e.type = v->wake_event;
  SDL_PushEvent(&e);
}

void key_event(View* v, const SDL_KeyboardEvent& k) {
  uint16_t pc = pc_scan(k.keysym.scancode);
  if (!pc) return;
  ViewEvent e{};
  e.kind = VIEW_SCANS;
  // A release is the make code with the top bit set. Letting go of the right arrow (0x14D) gives
  // 0x4D | 0x80 = 0xCD, sent as E0 CD in a single event. SDL's repeated key-downs pass through as
  // repeated make codes, as a held PC key sends them.
  uint8_t code = (uint8_t)(pc & 0x7F) | (k.type == SDL_KEYUP ? 0x80 : 0);
  if (pc & E0) e.scans[e.count++] = 0xE0;
  e.scans[e.count++] = code;
  push_event(v, e);
}

SDL_SystemCursor sdl_cursor(int shape) {
  switch (shape) {
    case VIEW_CURSOR_IBEAM: return SDL_SYSTEM_CURSOR_IBEAM;
    case VIEW_CURSOR_WAIT: return SDL_SYSTEM_CURSOR_WAIT;
    case VIEW_CURSOR_CROSS: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case VIEW_CURSOR_SIZE: return SDL_SYSTEM_CURSOR_SIZEALL;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// SDL's cursor bits: data 1 mask 1 black, data 0 mask 1 white, 0 0 transparent, 1 0 inverted.
SDL_Cursor* make_shaped(const ViewCursorShape& c) {
  Uint8 data[128], mask[128];
  for (int i = 0; i < 128; i++) {
    // A clear AND bit means an opaque pixel, which is a set mask bit for SDL. With AND 0 and XOR 1
    // (white) mask becomes 1 and data ~(0 ^ 1) = 0; with AND 1 and XOR 1 (inverted) mask is 0 and
    // data ~(1 ^ 1) = 1.
    mask[i] = (Uint8)~c.and_mask[i];
    data[i] = (Uint8)~(c.and_mask[i] ^ c.xor_mask[i]);
  }
  return SDL_CreateCursor(data, mask, 32, 32, c.hot_x, c.hot_y);
}

// The thread's whole life: SDL is started, used and shut down here, because window and event calls
// belong on the thread that set up video. started is set on the failing paths as well, otherwise
// zur_view_open would wait forever.
void run(View* v) {
  auto fail = [&](const std::string& why) {
    std::lock_guard lk(v->m);
    v->error = why;
    v->started = true;
    v->cv.notify_all();
  };
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(std::string("no display for the view: ") + SDL_GetError());
  SDL_Window* win = SDL_CreateWindow(v->title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, v->width,
                                     v->height, 0);
  SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  // RGB888 keeps a pixel in 32 bits as 0x00RRGGBB, the form show receives, so frames are uploaded
  // without conversion.
  SDL_Texture* tex =
      ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, v->width, v->height) : nullptr;
  if (!tex) {
    // The message is taken before the clean-up, since later SDL calls may replace it.
    std::string why = std::string("the view's window cannot be made: ") + SDL_GetError();
    if (ren) SDL_DestroyRenderer(ren);
    if (win) SDL_DestroyWindow(win);
    SDL_Quit();
    return fail(why);
  }
  // Registered before started is set, so the type is known by the time zur_view_open returns and
  // show or cursor can be called.
  v->wake_event = SDL_RegisterEvents(1);
  SDL_Cursor* cursors[5] = {};
  SDL_Cursor* shaped = nullptr;
  {
    std::lock_guard lk(v->m);
    v->started = true;
    v->cv.notify_all();
  }
  while (!v->stopping) {
    SDL_Event e;
    // The timeout bounds the wait: if a wake event could not be queued, the flags are still seen
    // within about 100 ms.
    if (SDL_WaitEventTimeout(&e, 100)) {
      do {
        switch (e.type) {
          case SDL_QUIT: {
            ViewEvent c{};
            c.kind = VIEW_CLOSE;
            push_event(v, c);
            break;
          }
          case SDL_KEYDOWN:
          case SDL_KEYUP:
            key_event(v, e.key);
            break;
          case SDL_DROPBEGIN:
            v->in_drop = true;
            v->dropping.clear();
            break;
          case SDL_DROPFILE:
            // SDL hands over the path's memory, so it is freed after copying. Two files dropped
            // together build up as "/a", zero, "/b", zero.
            if (e.drop.file) {
              v->dropping.append(e.drop.file);
              v->dropping.push_back('\0');
              SDL_free(e.drop.file);
            }
            // Inside a drop the list is held until SDL_DROPCOMPLETE; a file that came without
            // SDL_DROPBEGIN is a whole drop by itself and falls through.
            if (v->in_drop) break;
            [[fallthrough]];
          case SDL_DROPCOMPLETE: {
            v->in_drop = false;
            if (v->dropping.empty()) break;
            {
              // The paths are queued before the VIEW_DROP event, so whoever takes that event can
              // already fetch them. A drop without files leaves neither.
              std::lock_guard lk(v->m);
              v->drops.push_back(v->dropping);
            }
            v->dropping.clear();
            ViewEvent d{};
            d.kind = VIEW_DROP;
            // SDL2's drop events carry no position, so the last mouse motion stands in for it.
            d.x = v->mouse_x;
            d.y = v->mouse_y;
            push_event(v, d);
            break;
          }
          case SDL_MOUSEMOTION: {
            v->mouse_x = (int16_t)e.motion.x;
            v->mouse_y = (int16_t)e.motion.y;
            ViewEvent m{};
            m.kind = VIEW_MOUSE_MOVE;
            m.x = (int16_t)e.motion.x;
            m.y = (int16_t)e.motion.y;
            push_event(v, m);
            break;
          }
          case SDL_MOUSEBUTTONDOWN:
          case SDL_MOUSEBUTTONUP: {
            if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
            // A move to the click's own position goes first, so the desktop's pointer is there
            // when the button changes. The same struct is then reused and keeps x and y.
            ViewEvent m{};
            m.kind = VIEW_MOUSE_MOVE;
            m.x = (int16_t)e.button.x;
            m.y = (int16_t)e.button.y;
            push_event(v, m);
            m.kind = VIEW_BUTTON;
            m.button = e.button.button == SDL_BUTTON_LEFT ? 1 : 2;
            m.down = e.type == SDL_MOUSEBUTTONDOWN;
            push_event(v, m);
            break;
          }
          case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
              std::lock_guard lk(v->m);
              // Has the last frame presented again; before the first show there is none, and
              // nothing is drawn.
              v->frame_new = !v->frame.empty();
            }
            break;
        }
      } while (SDL_PollEvent(&e));
    }
    std::vector<uint32_t> frame;
    // -2 means no change, -1 the program's own shape, 0 to 4 a ViewCursor value that indexes
    // cursors.
    int cursor = -2;
    ViewCursorShape own{};
    {
      // Copies are taken under the lock and drawn after it is released, so show and push_event do
      // not wait for the rendering.
      std::lock_guard lk(v->m);
      if (v->frame_new) frame = v->frame;
      v->frame_new = false;
      if (v->cursor_new) cursor = v->cursor;
      if (v->cursor_new && cursor < 0) own = v->shaped;
      v->cursor_new = false;
    }
    if (!frame.empty()) {
      SDL_UpdateTexture(tex, nullptr, frame.data(), v->width * 4);
      SDL_RenderClear(ren);
      SDL_RenderCopy(ren, tex, nullptr, nullptr);
      SDL_RenderPresent(ren);
    }
    if (cursor == -1) {
      SDL_Cursor* made = make_shaped(own);
      if (made) {
        // The new cursor is set before the old one is freed, so the one in use is never released.
        // If none could be made, the old one stays.
        SDL_SetCursor(made);
        if (shaped) SDL_FreeCursor(shaped);
        shaped = made;
      }
    } else if (cursor >= 0 && cursor < 5) {
      if (!cursors[cursor]) cursors[cursor] = SDL_CreateSystemCursor(sdl_cursor(cursor));
      if (cursors[cursor]) SDL_SetCursor(cursors[cursor]);
    }
  }
  for (SDL_Cursor* c : cursors)
    if (c) SDL_FreeCursor(c);
  if (shaped) SDL_FreeCursor(shaped);
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(ren);
  SDL_DestroyWindow(win);
  SDL_Quit();
}

void show(const uint32_t* px, int width, int height) {
  View* v = g_view;
  // The texture and the copy's pitch are fixed at the opening size, so a screen of another size is
  // ignored.
  if (!v || width != v->width || height != v->height) return;
  {
    std::lock_guard lk(v->m);
    v->frame.assign(px, px + (size_t)width * height);
    v->frame_new = true;
  }
  wake(v);
}

void cursor(int shape) {
  View* v = g_view;
  if (!v) return;
  {
    std::lock_guard lk(v->m);
    // An unchanged shape costs no wake-up. After shaped_cursor the field is -1, so going back to
    // the arrow (0) counts as a change.
    if (v->cursor == shape) return;
    v->cursor = shape;
    v->cursor_new = true;
  }
  wake(v);
}

void shaped_cursor(const ViewCursorShape* shape) {
  View* v = g_view;
  if (!v || !shape) return;
  {
    std::lock_guard lk(v->m);
    v->cursor = -1;
    v->shaped = *shape;
    v->cursor_new = true;
  }
  wake(v);
}

int events_fd() { return g_view ? g_view->event_fd : -1; }

size_t take(ViewEvent* out, size_t max) {
  View* v = g_view;
  if (!v) return 0;
  uint64_t count;
  // Resets the counter to zero, and must come before the queue is emptied: an event pushed in
  // between then leaves the descriptor readable, at worst for a take that finds nothing.
  // Nonblocking mode makes the read return at once when nothing was signalled.
  ssize_t r = read(v->event_fd, &count, sizeof count);
  (void)r;
  std::lock_guard lk(v->m);
  size_t n = 0;
  while (n < max && !v->events.empty()) {
    out[n++] = v->events.front();
    v->events.pop_front();
  }
  // More left: the descriptor stays readable.
  if (!v->events.empty()) {
    // With 70 events and a max of 64, six stay queued; their signal was used up by the read above,
    // so it is given again.
    uint64_t one = 1;
    r = write(v->event_fd, &one, sizeof one);
  }
  return n;
}

size_t drop_paths(char* out, size_t size) {
  View* v = g_view;
  if (!v) return 0;
  std::lock_guard lk(v->m);
  if (v->drops.empty()) return 0;
  const std::string& d = v->drops.front();
  // The drop leaves the queue only once it has been copied, so a caller may ask for the size first
  // and come back with a larger buffer.
  if (d.size() > size || !out) return d.size();
  std::memcpy(out, d.data(), d.size());
  size_t n = d.size();
  v->drops.pop_front();
  return n;
}

void stop() {
  View* v = g_view;
  if (!v) return;
  // Set before the wake-up, so the loop finds it when the wait ends.
  v->stopping = true;
  if (v->wake_event) wake(v);
  // The thread must be gone before the descriptor is closed and the View deleted, as it uses both
  // until it returns.
  if (v->thread.joinable()) v->thread.join();
  close(v->event_fd);
  g_view = nullptr;
  delete v;
}

constexpr ViewOps kOps = {show, cursor, shaped_cursor, events_fd, take, drop_paths, stop};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ViewOps* zur_view_open(int width, int height,
                                                                                const char* title, char* error,
                                                                                size_t error_size) {
  auto say = [&](const std::string& why) {
    // A message longer than the buffer is cut, and still ends in a zero.
    if (error && error_size) std::snprintf(error, error_size, "%s", why.c_str());
    return nullptr;
  };
  if (g_view) return say("the view is open already");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) return say("no display for the view (DISPLAY is not set)");
  auto* v = new View;
  v->width = width;
  v->height = height;
  v->title = title ? title : "desktop";
  v->event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  g_view = v;
  v->thread = std::thread(run, v);
  std::unique_lock lk(v->m);
  // The flag is checked under the lock, so a thread that finished starting before this wait began
  // is not missed.
  v->cv.wait(lk, [&] { return v->started; });
  if (!v->error.empty()) {
    // The text is copied out and the lock released before the View, which holds both the string
    // and the mutex, is deleted.
    std::string why = v->error;
    lk.unlock();
    v->thread.join();
    close(v->event_fd);
    g_view = nullptr;
    delete v;
    return say(why);
  }
  return &kOps;
}
