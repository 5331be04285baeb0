/*
 * Plays the engine's side of the DIPROC interface for one session: requests reach serve through
 * diproc, and answers go back as events on the queue whose handle came with DIF_AQSTART. The state
 * lives in the single Engine that engine() returns, with the screen, status line and geometry
 * words in its psbuf. Work that has to follow a request's return is posted as a message to the
 * window engine_main creates, and engine_wndproc does it there. reset() comes first in a run,
 * because it clears the handles as well as any print job or copy set up earlier.
 */
#include "term_engine.h"

#include <cstring>

#include "win16/desktop.h"
#include "win16/windows.h"
#include "zurutils/zurutils.h"

namespace termeng {

enum : UINT { MSG_ANSWER = WM_USER + 1, MSG_SHUTDOWN = WM_USER + 2, MSG_CHANGE = WM_USER + 3, MSG_PRINT = WM_USER + 4 };

Engine& engine() {
  static Engine e;
  return e;
}

// Stores the low byte first: 1920 (0x780) becomes 0x80, 0x07. DIF_SENDKEY reads the cursor back in
// the same order.
static void geom_put(int off, unsigned v) {
  engine().psbuf[GEOM + off] = (BYTE)v;
  engine().psbuf[GEOM + off + 1] = (BYTE)(v >> 8);
}

// Writes the characters only, with no terminating null and no event. The caller keeps the text
// inside the screen and calls changed() afterwards if the terminal should repaint.
void put_text(int pos, const char* ascii) {
  for (int i = 0; ascii[i]; i++) engine().psbuf[PS + pos + i] = zurutils_char_buffer((BYTE)ascii[i], FALSE);
}

void set_cursor(int pos) { geom_put(0, (unsigned)pos); }
void set_keyboard(int indicator) { geom_put(14, (unsigned)indicator); }

void changed() {
  Engine& e = engine();
  // Before DIF_AQSTART and after DIF_AQSTOP there is no queue, so the event is dropped;
  // DIF_AQSTART therefore calls changed() itself to announce the first screen.
  if (!e.aq_lt) return;
  AQEVENT ev{1, 0, SIZE - 1, 7, 5, 0};
  DIPOSTAQ(e.aq_lt, &ev);
}

static void logon_screen() {
  Engine& e = engine();
  std::memset(e.psbuf, 0, sizeof e.psbuf);
  geom_put(4, SIZE);
  geom_put(6, COLS);
  geom_put(8, 24);
  put_text(0, "SAMPLE LOGON");
  e.psbuf[PS + 80] = 0xE0;   // protected
  put_text(81, "USERID:");
  e.psbuf[PS + 88] = 0xC0;   // unprotected input field
  e.psbuf[PS + 97] = 0xE0;
  put_text(98, "PASSWORD:");
  e.psbuf[PS + 107] = 0xCC;  // non-display input
  put_text(108, "SECRET");
  e.psbuf[PS + 116] = 0xE0;
  for (int c = 0; c < 80; c++) e.psbuf[STATUS + c] = 0x10;
  e.psbuf[STATUS + 0] = 0xFC;
  e.psbuf[STATUS + 78] = zurutils_char_buffer('A', FALSE);
  // The attribute byte at 88 takes up a position itself, so typing starts at 89.
  set_cursor(89);
  set_keyboard(0);
}

// Run this before the program starts: it zeroes hwnd, which engine_main sets and the message posts
// depend on.
void reset() {
  Engine& e = engine();
  e.keys.clear();
  e.funcs.clear();
  e.aq_lt = 0;
  e.shutdowns = 0;
  e.answer_enter = true;
  e.hwnd = 0;
  e.typed.clear();
  e.chains.clear();
  e.next_chain = 0;
  e.copy_format = -1;
  e.print_status.clear();
  logon_screen();
}

void print_job_at_start(const std::vector<std::vector<BYTE>>& chains) { engine().chains = chains; }
void copy_at_start(int format) { engine().copy_format = format; }

static void post(WORD type, WORD a = 0, WORD b = 0, DWORD ev_e = 0) {
  AQEVENT ev{type, a, b, 0, 0, ev_e};
  if (engine().aq_lt) DIPOSTAQ(engine().aq_lt, &ev);
}

// The next chain into the presentation space, or the end of the bracket after the last.
static void next_chain() {
  Engine& e = engine();
  if (e.next_chain >= e.chains.size()) {
    // Clearing the list here means a further print completion posts no second end of bracket. Two
    // chains give events 9, 9, 8.
    if (!e.chains.empty()) post(8);
    e.chains.clear();
    return;
  }
  const std::vector<BYTE>& c = e.chains[e.next_chain++];
  std::memcpy(e.psbuf + PS, c.data(), c.size());
  // The event carries the offset of the last byte, so a chain needs at least one byte; 100 bytes
  // give 99.
  post(9, 0, (WORD)(c.size() - 1));
}

void change_screen_later(const std::string& text) {
  engine().later = text;
  PostMessage(engine().hwnd, MSG_CHANGE, 0, 0);
}

void shut_down_from_engine() { PostMessage(engine().hwnd, MSG_SHUTDOWN, 0, 0); }

static WORD hub_status;

static WORD serve(DIREQ* req, DIOUT* out) {
  Engine& e = engine();
  e.funcs.push_back(req->func);
  switch (req->func) {
    case DIF_OPEN:
    case DIF_OPEN2:
      return (req->arg & 0xFF) == 'A' || (req->arg & 0xFF) == 'a';
    case DIF_REGISTER:
    case DIF_DEREGISTER:
    case DIF_CLOSE:
      return 1;
    case DIF_AQSTART:
      e.aq_lt = req->lt;
      changed();
      // Posted rather than done here, so that the job starts after this request has returned to
      // the terminal.
      if (!e.chains.empty() || e.copy_format >= 0) PostMessage(e.hwnd, MSG_PRINT, 0, 0);
      return 1;
    case DIF_PRINTCOMPLETE:
      e.print_status.push_back(req->x.print_status);
      next_chain();
      return 1;
    case DIF_AQSTOP:
      e.aq_lt = 0;
      return 1;
    case DIF_PSPOINTERS:
      out->ps = e.psbuf + PS;
      out->attr = e.psbuf + ATTR;
      out->alt_size = SIZE;
      out->status_text = e.psbuf + STATUS;
      out->group_ind = e.psbuf + GROUP;
      out->geom = e.psbuf + GEOM;
      out->reserved = nullptr;
      out->transparency = e.psbuf + BITMAP;
      std::memset(out->zero, 0, sizeof out->zero);
      return 1;
    case DIF_SETCURSOR:
      if (req->arg < SIZE) set_cursor(req->arg);
      return 1;
    case DIF_SENDKEY: {
      WORD k = req->arg;
      e.keys.push_back(k);
      int cur = e.psbuf[GEOM] | (e.psbuf[GEOM + 1] << 8);
      if (k < 0x100) {
        e.psbuf[PS + cur] = zurutils_char_buffer((BYTE)k, FALSE);
        e.typed += (char)k;
        // Typing at position 1919 wraps the cursor to 0.
        set_cursor((cur + 1) % SIZE);
        changed();
      } else if (k == 0x8007) {  // Clear: refused here, with the alarm
        AQEVENT ev{12, 0, 0, 0, 0, 0};
        DIPOSTAQ(e.aq_lt, &ev);
      } else if (k == 0x823E) {  // Tab: to the password field
        set_cursor(108);
      } else if (k == 0x800A) {
        // The lock lasts until MSG_ANSWER, where logon_screen sets the indicator back to 0. With
        // answer_enter false it stays locked.
        set_keyboard(2);
        if (e.answer_enter) PostMessage(e.hwnd, MSG_ANSWER, 0, 0);
      }
      return 1;
    }
    case DIF_SHUTDOWNCE:
      e.shutdowns++;
      CISESSIONSHUTDOWN('A', 'A');
      PostMessage(e.hwnd, WM_CLOSE, 0, 0);
      return 1;
    default:
      return 1;
  }
}

// As an engine does, the request bit of its hub status word is cleared after each request.
static WORD diproc(DIREQ* req, DIOUT* out) {
  WORD rc = serve(req, out);
  hub_status &= (WORD)~HUBST_REQUEST;
  return rc;
}

static LRESULT engine_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Engine& e = engine();
  switch (msg) {
    case MSG_ANSWER: {
      // The name is copied before typed is cleared, so the next Enter reports just what was typed
      // after this one.
      std::string who = e.typed;
      logon_screen();
      // 240 bytes are the first three rows, which hold the logon texts and their field attributes.
      std::memset(e.psbuf + PS, 0, 240);
      put_text(0, ("WELCOME " + who).c_str());
      set_cursor(80);
      e.typed.clear();
      changed();
      return 0;
    }
    case MSG_SHUTDOWN:
      CISESSIONSHUTDOWN('A', 'A');
      return 0;
    case MSG_PRINT:
      // A requested copy takes precedence: with chains set as well, this message posts just the
      // copy event.
      if (e.copy_format >= 0) {
        post(10, (WORD)e.copy_format);
        e.copy_format = -1;
      } else {
        post(5, 1, 0, 1);
        post(7);
        next_chain();
      }
      return 0;
    case MSG_CHANGE:
      put_text(800, e.later.c_str());
      changed();
      return 0;
    case WM_DESTROY:
      DIREGISTERPROC(nullptr);
      DIREGISTER(0, nullptr, nullptr, 0);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

static int engine_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = engine_wndproc;
  wc.hInstance = hinst;
  wc.lpszClassName = "TERMTENG";
  RegisterClass(&wc);
  engine().hwnd = CreateWindow("TERMTENG", "TERMTENG", 0, 0, 0, 10, 10, 0, 0, hinst, nullptr);
  DIREGISTERPROC(&diproc);
  static const SHUBSESSDECL table[] = {{'A', 0, 4}};
  DIREGISTER(0, &hub_status, table, 1);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}

DESKTOP_PROGRAM("TERMTENG", engine_main);

}  // namespace termeng
