// QMTSO and QMCMS: the program, its window, its messages and the transfer's state machine.
#include "xfer/link/engine.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ctl3d/ctl3d.h"
#include "gdi/gdi.h"
#include "win16/desktop.h"
#include "xfer/link/resources.h"
#include "xfer/queue/qtranlib.h"
#include "zurutils/zurutils.h"

namespace qmlink {

namespace {

// Set by run before any window exists and cleared before the engine is deleted. Per thread, so
// that transfers running on different threads each find their own engine.
thread_local LinkEngine* t_engine;

LinkEngine& E() { return *t_engine; }

// Passed as the wParam of WM_CLOSE to tell the engine's own close from one the user asks for.
const WPARAM kOwnClose = 512;
const DWORD kBlackFrame = 0x00000007L;   // static control style: a black frame
const int kBarId = 100;                  // the progress bar's control id

// ---- the keyboard driver's services, when it is there ---------------------------------------------
typedef int (*OemToAnsiProc)(LPCSTR, LPSTR);   // as the keyboard driver exports them
typedef WORD (*GetKBCodePageProc)();

// Converts in place. Without the driver or its export the text stays as it is.
void oem_to_ansi(char* text) {
  HMODULE kb = GetModuleHandle("KEYBOARD");
  OemToAnsiProc p = kb ? reinterpret_cast<OemToAnsiProc>(GetProcAddress(kb, "OemToAnsi")) : nullptr;
  if (p) p(text, text);
}

int kb_code_page() {
  HMODULE kb = GetModuleHandle("KEYBOARD");
  GetKBCodePageProc p = kb ? reinterpret_cast<GetKBCodePageProc>(GetProcAddress(kb, "GetKBCodePage")) : nullptr;
  // 437 is the original PC code page, assumed when the driver can't be asked.
  return p ? p() : 437;
}

// ---- status lines ------------------------------------------------------------------------------------
void icon_title(char* out, size_t size) {
  LinkEngine& e = E();
  const char* f = e.cmd.pc_file;
  const char* base = f;
  for (const char* p = f; *p; p++)
    if (*p == '\\' || *p == ':') base = p + 1;
  std::snprintf(out, size, "(%c) %s:%lu bytes", e.cmd.session, base, (unsigned long)e.coder.bytes);
}

void status_line(const char* text) {
  LinkEngine& e = E();
  // Lines form a ring of LINK_LINES slots. Successive lines with code 128 overwrite each other
  // instead of moving on, so they don't push the other messages out of view.
  if (!(e.code == 128 && e.line_codes[e.newest] == 128)) e.newest = (e.newest + 1) % LINK_LINES;
  std::snprintf(e.lines[e.newest], sizeof e.lines[e.newest], "%s", text);
  e.line_codes[e.newest] = e.code;
  // A quiet run still records the line and its code; it only shows nothing.
  if (e.cmd.quiet) return;
  if (e.hwnd && IsWindowVisible(e.hwnd)) {
    if (IsIconic(e.hwnd)) {
      char t[128];
      icon_title(t, sizeof t);
      SetWindowText(e.hwnd, t);
    }
    // The window's background is erased but the bar's isn't, as the bar paints its whole area and
    // would flicker. UpdateWindow paints at once instead of waiting for the queue to run empty.
    InvalidateRect(e.hwnd, nullptr, TRUE);
    if (e.bar) InvalidateRect(e.bar, nullptr, FALSE);
    UpdateWindow(e.hwnd);
    if (e.bar) UpdateWindow(e.bar);
  } else {
    MessageBox(e.hwnd, text, e.name, MB_OK);
  }
}

void vreport(int msg, va_list args) {
  LinkEngine& e = E();
  char fmt[129] = "";
  // A Win16 module handle below 32 is a load error code, hence this test before each use of the
  // message library.
  if (e.msgs >= (HINSTANCE)32) LoadString(e.msgs, (UINT)msg, fmt, sizeof fmt);
  // With no text to be found, the number itself is reported; message 5 becomes "LNK005E".
  if (!fmt[0]) std::snprintf(fmt, sizeof fmt, "LNK%03dE", msg % 1000);
  oem_to_ansi(fmt);
  char out[1024];
  wvsprintf(out, fmt, args);
  size_t len = strnlen(out, LINK_LAST_LEN);
  std::memcpy(e.last, out, len);
  e.last[len] = 0;
  // The run's code comes from the three digits after the prefix in the finished text, not from
  // msg: "LNK005E" gives 5. A text without digits there leaves the code of an earlier report
  // standing.
  if (std::strlen(e.last) >= 6 && std::isdigit((unsigned char)e.last[3]) && std::isdigit((unsigned char)e.last[4]) &&
      std::isdigit((unsigned char)e.last[5]))
    e.code = (e.last[3] - '0') * 100 + (e.last[4] - '0') * 10 + (e.last[5] - '0');
  if (!e.logging) {
    // With an owner window or a quiet run no box appears. The text and code are kept all the same,
    // and WM_DESTROY hands them to the owner.
    if (e.cmd.owin_set || e.cmd.quiet) return;
    MessageBox(0, e.last, e.name, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
    return;
  }
  // Message 48 is the progress count that link_progress repeats through the transfer, so it goes
  // to the status lines but not to the log.
  if (msg != 48) LOGRECORD(QTRAN_LOG_DATED, e.session, e.last, (SHORT)std::strlen(e.last));
  status_line(e.last);
}

// The hub client's result check reports here.
void hub_report(void*, int msg, const char* request, WORD code) {
  // Message 74 is followed by message 4, so the run ends with the later one as its last text.
  if (msg == 74) {
    link_report(74);
    link_report(4);
    return;
  }
  char text[64] = "";
  if (code >= 1 && code <= 64 && E().msgs >= (HINSTANCE)32)
    LoadString(E().msgs, RPAX_HUB_CODE_BASE + code, text, sizeof text);
  link_report(73, request, (int)code, text);
}

// ---- files ---------------------------------------------------------------------------------------------
int file_read(void* ctx, BYTE_T* buf, int n) {
  // The context points at the engine's handle field, not at a handle. complete_command can
  // therefore set up the access before link_open_files has opened anything.
  HFILE f = *static_cast<HFILE*>(ctx);
  UINT r = _lread(f, buf, (UINT)n);
  return r == (UINT)HFILE_ERROR ? -1 : (int)r;
}
int file_write(void* ctx, const BYTE_T* buf, int n) {
  HFILE f = *static_cast<HFILE*>(ctx);
  UINT r = _lwrite(f, buf, (UINT)n);
  return r == (UINT)HFILE_ERROR ? -1 : (int)r;
}

LONG file_size(const char* name) {
  HFILE f = _lopen(name, READ);
  if (f == HFILE_ERROR) return -1;
  // Seeking to the end returns the length. The -1 for a file that won't open lets cleanup tell it
  // from an empty one.
  LONG n = _llseek(f, 0, 2);
  _lclose(f);
  return n;
}

// ---- the status window ---------------------------------------------------------------------------------
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kWhite = RGB(255, 255, 255);

// The progress bar inside its black frame: the share as "%3d%%" centred, white on red left of
// the share, red on white right of it. Only while 0 < bytes < size; otherwise the bar is empty.
void draw_bar(HDC dc, const RECT& frame) {
  LinkEngine& e = E();
  RECT in = frame;
  InflateRect(&in, -1, -1);
  if (in.right <= in.left || in.bottom <= in.top) return;
  DWORD bytes = e.coder.bytes;
  if (!(e.size && bytes > 0 && bytes < e.size)) {
    HBRUSH white = CreateSolidBrush(kWhite);
    FillRect(dc, &in, white);
    DeleteObject(white);
    return;
  }
  // The product needs 64 bits, as bytes * 100 passes the 32-bit limit from about 43 million bytes.
  // The check above keeps the share within 0 to 99 and the divisor above zero.
  int share = (int)((unsigned long long)bytes * 100 / e.size);
  char pct[8];
  wsprintf(pct, "%3d%%", share);
  int n = (int)std::strlen(pct);
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DWORD ext = GetTextExtent(dc, pct, n);
  int x = in.left + ((in.right - in.left) - (int)LOWORD(ext)) / 2;
  int y = in.top + ((in.bottom - in.top) - (int)HIWORD(ext)) / 2;
  // With an inner width of 200 and a share of 37 the border lies 74 pixels in. The same text is
  // drawn twice at the same place, each time clipped to one side, so a digit lying across the
  // border changes colour in the middle.
  int split = in.left + (int)((long long)(in.right - in.left) * share / 100);
  RECT left = in, right = in;
  left.right = right.left = (SHORT)split;
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, kRed);
  SetTextColor(dc, kWhite);
  ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &left, pct, (UINT)n, nullptr);
  SetBkColor(dc, kWhite);
  SetTextColor(dc, kRed);
  ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &right, pct, (UINT)n, nullptr);
  SelectObject(dc, old_font);
}

// The bar is a framed static control: it paints its frame, then the share over it.
thread_local WNDPROC g_static_proc;

LRESULT bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = CallWindowProc(g_static_proc, hwnd, msg, wp, lp);
  // The control's own painting has already validated the area, so BeginPaint would offer nothing
  // to draw on; a plain DC reaches the whole client area. The engine test covers a paint that
  // comes outside a run.
  if (msg == WM_PAINT && t_engine) {
    HDC dc = GetDC(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    draw_bar(dc, rc);
    ReleaseDC(hwnd, dc);
  }
  return r;
}

// Below the bar, the newest status lines that fit, oldest first, one per line height.
void draw_lines(HDC dc) {
  LinkEngine& e = E();
  int n = e.lines_shown < LINK_LINES ? e.lines_shown : LINK_LINES;
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // Lines not written yet are empty: they take no room.
  int used = 0;
  while (used < n && e.lines[((e.newest - used) % LINK_LINES + LINK_LINES) % LINK_LINES][0]) used++;
  // Walks the ring from the oldest shown line to the newest: with newest 2 and three lines used,
  // slots 0, 1, 2. The remainder is taken twice because it can be negative in C++.
  for (int i = 0; i < used; i++) {
    const char* t = e.lines[((e.newest - used + 1 + i) % LINK_LINES + LINK_LINES) % LINK_LINES];
    TextOut(dc, e.font_w, e.font_h + e.font_h / 2 + i * e.font_h, t, (int)std::strlen(t));
  }
  SelectObject(dc, old_font);
}

// The bar one character in from both sides at the top; below it as many status lines as fit,
// at most 25.
void layout(int cx, int cy) {
  LinkEngine& e = E();
  if (e.bar) MoveWindow(e.bar, e.font_w, 0, cx > 2 * e.font_w ? cx - 2 * e.font_w : 0, e.font_h, TRUE);
  // The bar takes the first line height. With a height of 16 and a window of 100, (100 - 16) / 16
  // leaves room for 5 lines.
  int n = e.font_h > 0 && cy > e.font_h ? (cy - e.font_h) / e.font_h : 0;
  e.lines_shown = n > 25 ? 25 : n;
}

// ---- the end -------------------------------------------------------------------------------------------
void close_run() {
  // The common way out for both failed starts and finished runs. Clearing started stops further
  // steps, and finished lets the window close without asking. The close is posted, so the handler
  // now running can complete first.
  LinkEngine& e = E();
  e.finished = true;
  e.hub.done = true;
  e.started = false;
  PostMessage(e.hwnd, WM_CLOSE, kOwnClose, 0);
}

// The order matters: the action queue is released while the session is still open, and the files
// are closed before the copy, so that the last buffered bytes are in the temporary file when it is
// copied.
void cleanup() {
  LinkEngine& e = E();
  if (e.held && e.hub.connected) shub_release_action_queue(&e.hub);
  e.held = false;
  shub_close_session(&e.hub);
  link_close_pc();
  if (e.success && e.cmd.direction == FTB_RECEIVE) {
    // The copy reports nothing: the received file is only given up once the target holds all
    // of it; otherwise it stays in the temporary file and the run ends with a write error.
    COPYFILE(e.cmd.tempfile, e.cmd.pc_file);
    LONG want = file_size(e.cmd.tempfile), got = file_size(e.cmd.pc_file);
    if (want >= 0 && got == want) {
      dos_delete_file(e.cmd.tempfile);
    } else {
      e.success = false;
      // link_success has turned logging off by now. It is switched on again for this one report,
      // so the error reaches the log and the status lines instead of a box.
      e.logging = true;
      link_report(5);
      e.logging = false;
    }
  }
  close_run();
}

// Decides whether the window may go. A finished run may always close, with a notice first if it
// failed, wasn't queued and has no owner window to tell. An unfinished run asks the user, unless
// it is quiet.
bool close_allowed() {
  LinkEngine& e = E();
  if (e.finished) {
    if (!e.cmd.owin_set && !e.queued && e.code != 0 && e.cmd.notice) {
      char t[129] = "";
      if (e.msgs >= (HINSTANCE)32) LoadString(e.msgs, 87, t, sizeof t);
      MessageBox(e.hwnd, t, e.name, MB_OK | MB_ICONSTOP);
    }
    return true;
  }
  if (e.cmd.quiet) return true;
  char t[129] = "";
  if (e.msgs >= (HINSTANCE)32) LoadString(e.msgs, e.cms ? 68 : 69, t, sizeof t);
  return MessageBox(e.hwnd, t, e.name, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void placement_section(char* out, size_t size) { std::snprintf(out, size, "veltlink-%c", E().cmd.session); }

void save_placement() {
  LinkEngine& e = E();
  char sec[16];
  placement_section(sec, sizeof sec);
  if (!e.hwnd || IsIconic(e.hwnd)) {
    // Writing a null key removes the whole section, so after a minimised end the next run falls
    // back to the default placement.
    WriteProfileString(sec, nullptr, nullptr);
    return;
  }
  RECT r;
  GetWindowRect(e.hwnd, &r);
  char v[16];
  wsprintf(v, "%d", r.left);
  WriteProfileString(sec, "x", v);
  wsprintf(v, "%d", r.top);
  WriteProfileString(sec, "y", v);
  wsprintf(v, "%d", r.right - r.left);
  WriteProfileString(sec, "cx", v);
  wsprintf(v, "%d", r.bottom - r.top);
  WriteProfileString(sec, "cy", v);
}

// ---- one step -------------------------------------------------------------------------------------------
void go(int state) { E().state = state; }

// Does one small piece of the transfer for each wake-up message and returns, which keeps the
// window responsive. The state is kept in the engine between calls.
void step() {
  LinkEngine& e = E();
  if (!e.started) return;
  // The tick difference is unsigned, so it stays right when the counter wraps round. Clearing
  // written afterwards keeps the timeout from being reported twice. State 2 is left out because
  // the run is already ending there.
  if (e.state != 2 && e.written && e.cmd.timeout &&
      (GetTickCount() - e.last_write) / 1000 >= (DWORD)e.cmd.timeout) {
    link_report(60, (int)e.cmd.timeout);
    e.written = false;
    go(2);
  }
  if (e.state != 2 && e.hub.lost) go(2);
  int r;
  // A send goes 1, 4, 5, 6, 7, then 8 and 9 in turn, then 10, 3, 2. A receive leaves 7 for 12 and
  // 14 in turn, then 3, 2. Aborts pass through 13, fatal results go straight to 2. A result that
  // isn't listed keeps the state, so the same step is tried again on the next wake-up.
  switch (e.state) {
    case 1:
      // Nothing has been opened on the hub yet and the failure is already reported, so the run
      // closes directly. Later failures go through state 2, which also closes the files and the
      // session.
      if (link_open_files(1)) {
        close_run();
        return;
      }
      if (!shub_open_session(&e.hub, e.cmd.session)) return go(2);
      e.end_reached = false;
      CHECKUSERABORT(e.session, 0);
      if (shub_hold_action_queue(&e.hub)) return go(2);
      e.held = true;
      return go(4);
    case 2: return cleanup();
    case 3:
      r = proto_wait_end();
      // Success, failure and abort all lead to the clean-up from here; only a wait stays.
      if (r != OP_WAIT) go(2);
      return;
    case 4:
      r = proto_start_host();
      if (r == OP_DONE) go(5);
      else if (r == OP_FATAL) go(2);
      return;
    case 5:
    case 6:
      r = e.state == 5 ? proto_request() : proto_request_ack();
      // Works for both states: 5 goes on to 6 and 6 to 7.
      if (r == OP_DONE) go(e.state + 1);
      else if (r == OP_FATAL) go(2);
      else if (r == OP_ABORT) go(13);
      return;
    case 7:
      r = proto_reply();
      if (r == OP_DONE) go(e.cmd.direction == FTB_SEND ? 8 : 12);
      else if (r == OP_FATAL) go(2);
      else if (r == OP_DATA_END) go(10);
      else if (r == OP_ABORT) go(13);
      else if (r == OP_NO_DATA) go(11);
      return;
    case 8:
      r = proto_fill();
      if (r == OP_DONE) go(9);
      else if (r == OP_FATAL) go(2);
      else if (r == OP_ABORT) go(13);
      return;
    case 9:
      r = proto_send_ack();
      if (r == OP_DONE) go(8);
      else if (r == OP_FATAL) go(2);
      else if (r == OP_DATA_END) go(10);
      else if (r == OP_ABORT) go(13);
      return;
    case 10:
    case 11:
      r = e.state == 10 ? proto_send_end() : proto_exit();
      if (r == OP_DONE) go(3);
      else if (r == OP_FATAL) go(2);
      else if (r == OP_ABORT) go(13);
      return;
    case 12:
      r = proto_receive();
      if (r == OP_DONE) go(14);
      else if (r == OP_FATAL) go(2);
      else if (r == OP_DATA_END) go(3);
      else if (r == OP_ABORT) go(13);
      return;
    case 13:
      r = proto_abort();
      if (r == OP_DONE) go(3);
      else if (r == OP_FATAL || r == OP_ABORT) go(2);
      return;
    case 14:
      r = proto_decode();
      // Here, unlike in the other states, a wait result moves on: it goes back to state 12 for the
      // next screen.
      if (r == OP_WAIT) go(12);
      else if (r == OP_ABORT) go(13);
      return;
    default: go(2);
  }
}

// ---- the window ----------------------------------------------------------------------------------------
LRESULT WNDPROC_(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LinkEngine& e = E();
  // Registered messages get their numbers at run time and can't be case labels. The test for zero
  // keeps a failed registration from matching message 0.
  if (msg && msg == e.wm_wakeup) {
    step();
    // Looked at right after the step, because close_run has by then stopped the wake-ups and no
    // later one may come. The flag lets the queue be processed once only.
    if (e.hub.done && !e.queue_processed) {
      e.queue_processed = true;
      PROCESSQUEUE(hwnd, e.session);
      save_placement();
    }
    return 0;
  }
  if (msg && msg == e.wm_query_exit) {
    // While the transfer is unfinished, the window named in wParam is told that the program won't
    // exit.
    if (!e.hub.done && wp && e.wm_exit_denied) SendMessage((HWND)wp, e.wm_exit_denied, 0, 0);
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  switch (msg) {
    case WM_CREATE: {
      // The line height (with external leading) and average width of the window's font.
      HDC dc = GetDC(hwnd);
      HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      SelectObject(dc, old_font);
      ReleaseDC(hwnd, dc);
      // The fallbacks keep later divisions and positions usable if the font gives no measures.
      e.font_h = tm.tmHeight + tm.tmExternalLeading > 0 ? tm.tmHeight + tm.tmExternalLeading : 16;
      e.font_w = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
      // The width of 400 is only a start; layout fits the bar to the window a few lines further
      // down. CreateWindow hasn't returned yet, so hwnd is used here and not the engine's field.
      e.bar = CreateWindow("static", "", WS_CHILD | WS_VISIBLE | kBlackFrame, e.font_w, 0, 400, e.font_h, hwnd,
                           (HMENU)kBarId, e.hinst, nullptr);
      if (e.bar) {
        WNDPROC own = reinterpret_cast<WNDPROC>(SetWindowPtr(e.bar, GWL_WNDPROC, (LPARAM)bar_proc));
        // The control's former procedure is kept for bar_proc to call. Storing bar_proc itself
        // would make it call itself without end.
        if (own != bar_proc) g_static_proc = own;
      }
      RECT rc;
      GetClientRect(hwnd, &rc);
      layout(rc.right - rc.left, rc.bottom - rc.top);
      GETHOSTLANGINDEX(&e.lang, &e.code_page_mode);
      return 0;
    }
    case WM_SIZE:
      layout((int)LOWORD(lp), (int)HIWORD(lp));
      return 0;
    case WM_PAINT: {
      if (IsIconic(hwnd)) {
        char t[128];
        icon_title(t, sizeof t);
        SetWindowText(hwnd, t);
      }
      if (e.bar && e.size && e.coder.bytes > 0 && e.coder.bytes < e.size) {
        char pct[8];
        wsprintf(pct, "%3d%%", (int)((unsigned long long)e.coder.bytes * 100 / e.size));
        SetWindowText(e.bar, pct);
      }
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (!IsIconic(hwnd)) draw_lines(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      // Before the start or after the end the window can go at once. During a transfer the user's
      // close only files an abort request and the window stays; it goes later through close_run,
      // when the state machine has wound up the session.
      if (wp == kOwnClose || !e.started) {
        if (wp != kOwnClose) e.finished = true;
        if (close_allowed()) DestroyWindow(hwnd);
      } else {
        INCRUSERABORTREQUEST(e.session);
      }
      return 0;
    case WM_QUERYENDSESSION: return close_allowed();
    case WM_DESTROY: {
      // A failure carries its message code plus an offset for who ended the run: code 5 becomes
      // 4101, or 8197 after a user abort. Success stays 0.
      if (e.code != 0) e.code += e.user_abort ? 8192 : 4096;
      HWND to = (HWND)(WORD)e.cmd.owin;
      // Sent and not posted, because the text belongs to the engine, which run deletes soon after.
      if (e.cmd.owin_set && !e.queued && IsWindow(to) && e.wm_complete)
        SendMessage(to, e.wm_complete, (WPARAM)e.code, (LPARAM)(uintptr_t)e.last);
      PostQuitMessage(0);
      shub_deregister(&e.hub);
      if (e.msgs >= (HINSTANCE)32) FreeLibrary(e.msgs);
      // Cleared so that run doesn't free the library again and later reports don't try to load
      // from it.
      e.msgs = 0;
      e.hwnd = 0;
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// ---- start ------------------------------------------------------------------------------------------------
bool all_blank(const char* s) {
  for (; *s; s++)
    if (*s != ' ' && *s != '\t') return false;
  return true;
}

// The command completed with what needs the desktop: the table, the absolute PC file and the
// temporary file of a receive. 0, or the message number (-1: refused without a message).
int complete_command() {
  // Must run after the command is parsed and before the files are opened, as link_open_files needs
  // both the absolute name and the temporary file's name.
  LinkEngine& e = E();
  LinkCmd& c = e.cmd;
  if (!c.binary) {
    BYTE rec[ZUR_LANGREC_SIZE] = {};
    GETHOSTLANGTABLE(e.lang, rec);
    WORD lang_cp = (WORD)(rec[0] | (rec[1] << 8));
    linkcmd_table_name(&c, e.lang, e.code_page_mode != 0, lang_cp, kb_code_page(), c.table_name,
                       sizeof c.table_name);
    HINSTANCE tabs = LoadLibrary(RPAXTABS_NAME);
    if (tabs < (HINSTANCE)32) return 66;
    FindTextTableProc find = reinterpret_cast<FindTextTableProc>(GetProcAddress(tabs, RPAXTABS_FIND));
    const BYTE* bytes = find ? find(c.table_name) : nullptr;
    TextTable t;
    // The table is copied out before the library is freed, since the bytes found belong to it.
    if (bytes) texttable_read(bytes, &t);
    FreeLibrary(tabs);
    if (!bytes) {
      link_report(79, c.table_name);
      return -1;
    }
    // The options are set before coder_build, which keeps them while clearing the rest of the
    // coder.
    e.coder.binary = false;
    e.coder.asis = c.asis == 1;
    e.coder.tabs = c.tabs == 1;
    e.coder.u_flag = c.u_flag == 1;
    if (int m = coder_build(&e.coder, &t)) {
      if (m == 45) link_report(45, e.coder.msg_arg);
      else link_report(m);
      return -1;
    }
  } else {
    TextTable t;
    // Binary data uses the built-in table whatever the language, so no table library is needed.
    texttable_builtin(&t);
    e.coder.binary = true;
    e.coder.asis = true;
    if (int m = coder_build(&e.coder, &t)) return m;
  }
  // The absolute PC file.
  std::string f = c.pc_file;
  int before = dos_get_drive();
  int drive = before;
  if (f.size() >= 2 && f[1] == ':' && std::isalpha((unsigned char)f[0])) {
    drive = std::toupper((unsigned char)f[0]) - 'A';
    f = f.substr(2);
    // The current directory is asked for with the file's own drive selected, and the former drive
    // is restored straight afterwards. With WORK current on drive B, "b:notes.txt" becomes
    // "B:\WORK\NOTES.TXT".
    if (!dos_set_drive(drive)) return 71;
  }
  char cwd[128] = "";
  dos_getcwd(0, cwd, sizeof cwd);
  dos_set_drive(before);
  std::string abs = std::string(1, (char)('A' + drive)) + ":";
  if (!f.empty() && f[0] == '\\') abs += f;
  else abs += "\\" + std::string(cwd) + (cwd[0] ? "\\" : "") + f;
  for (char& ch : abs) ch = (char)std::toupper((unsigned char)ch);
  // Refused rather than cut short, because a shortened name could point to another file.
  if (f.empty() || abs.size() >= sizeof c.pc_file) return 13;
  std::snprintf(c.pc_file, sizeof c.pc_file, "%s", abs.c_str());
  std::snprintf(c.ftb.pc_file, sizeof c.ftb.pc_file, "%s", abs.c_str());
  e.coder.io = CoderIo{&e.pc, file_read, file_write};
  if (c.direction == FTB_RECEIVE) {
    char app[64] = "", dir[128] = "";
    GETYKDAPPNAME(app);
    GetProfileString(app, "privatepath", "", dir, sizeof dir);
    if (!dir[0]) GetProfileString(app, "defaultpath", "", dir, sizeof dir);
    if (!dir[0]) return -1;
    std::string tmp = dir;
    if (tmp.back() != '\\') tmp += '\\';
    // One temporary file per session: receives on two sessions run at the same time.
    tmp += std::string("ZURXFER") + c.session + ".TMP";
    if (tmp.size() >= sizeof c.tempfile) return -1;
    std::memcpy(c.tempfile, tmp.c_str(), tmp.size() + 1);
    // A receive writes to the temporary file; the real target is filled by the copy in cleanup.
    e.coder.io = CoderIo{&e.tmp, file_read, file_write};
  }
  return 0;
}

// A job word ("@" and a profile) turns the command text into the profile's command text.
// 0 when the text is not a job or was turned; else the message number.
int job_mode() {
  // Skips leading switches and looks at the first other word. Without an '@' there the text is
  // left alone and is parsed as a normal command.
  LinkEngine& e = E();
  const char* p = e.text;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p != '/' && *p != '-') break;
    while (*p && *p != ' ' && *p != '\t') p++;
  }
  if (*p != '@') return 0;
  LinkCmd js;
  linkcmd_init(&js, e.cms);
  std::string switches(e.text, (size_t)(p - e.text));
  int m = linkcmd_parse_job_switches(&js, switches.c_str());
  // Taken over before any error is returned, because reporting depends on whether an owner window
  // is set.
  e.cmd.owin = js.owin;
  e.cmd.owin_set = js.owin_set;
  e.cmd.unattended = js.unattended;
  if (m) {
    std::snprintf(e.cmd.msg_arg, sizeof e.cmd.msg_arg, "%s", js.msg_arg);
    return m;
  }
  if (!js.direction) return 16;
  char name[128], pc[128], host[128];
  linkcmd_job_word(p + 1, name, sizeof name, pc, sizeof pc, host, sizeof host);
  std::string file = name;
  if (file.find('.') == std::string::npos) file += ".ft";
  char path[128] = "";
  HFILE f = HFILE_ERROR;
  if (!file.empty() && GETFILEPATH(file.c_str(), "ft", path, sizeof path, 0)) f = _lopen(path, READ);
  if (f == HFILE_ERROR) {
    std::snprintf(e.cmd.msg_arg, sizeof e.cmd.msg_arg, "%s", file.c_str());
    return 62;
  }
  // Zeroed first, so a profile shorter than expected reads as zeros past its end.
  unsigned char prof[FTPROF_SIZE] = {};
  UINT n = _lread(f, prof, sizeof prof);
  _lclose(f);
  if (n == (UINT)HFILE_ERROR) n = 0;
  BYTE rec[ZUR_LANGREC_SIZE] = {};
  char table[8] = "";
  WORD lang = (WORD)(prof[FTP_LANGUAGE] | (prof[FTP_LANGUAGE + 1] << 8));
  if (GETHOSTLANGTABLE(lang, rec)) std::snprintf(table, sizeof table, "%.5s", reinterpret_cast<const char*>(rec + 6));
  char out[LINK_CMD_MAX + 1];
  m = linkcmd_job_text(&js, prof, (int)n, name, pc, host, table, out, sizeof out);
  if (m) {
    std::snprintf(e.cmd.msg_arg, sizeof e.cmd.msg_arg, "%s", js.msg_arg);
    return m;
  }
  // From here on run parses the generated text as if it had been typed in.
  std::snprintf(e.text, sizeof e.text, "%s", out);
  return 0;
}

void show_window(int show) {
  LinkEngine& e = E();
  char sec[16];
  placement_section(sec, sizeof sec);
  int x = (int)GetProfileInt(sec, "x", -32768), y = (int)GetProfileInt(sec, "y", -32768);
  int cx = (int)GetProfileInt(sec, "cx", 0), cy = (int)GetProfileInt(sec, "cy", 0);
  // A size saved on a larger screen is dropped, and with it the saved position.
  if (cx > GetSystemMetrics(SM_CXSCREEN) || cy > GetSystemMetrics(SM_CYSCREEN)) cx = cy = 0;
  // -32768 stands for a missing coordinate, since negative positions can be real ones. A saved
  // placement takes precedence over a request to start minimised.
  if (x != -32768 && y != -32768 && cx > 0 && cy > 0) {
    MoveWindow(e.hwnd, x, y, cx, cy, FALSE);
    ShowWindow(e.hwnd, SW_SHOWNORMAL);
  } else if (show == SW_SHOWMINIMIZED || show == SW_SHOWMINNOACTIVE || show == SW_MINIMIZE || e.cmd.owin == -1) {
    ShowWindow(e.hwnd, SW_SHOWMINNOACTIVE);
  } else {
    ShowWindow(e.hwnd, SW_SHOWNORMAL);
  }
}

void log_start() {
  LinkEngine& e = E();
  // Opens the session's log entry and sets the file cursor to it. Logging must already be on,
  // otherwise message 93 below would appear in a box.
  LONG at = LOGRECORD(QTRAN_LOG_ENTRY, e.session, e.cmd.ftb.description, (SHORT)std::strlen(e.cmd.ftb.description));
  SETFILECURSOR(e.session, at);
  char text[512];
  std::snprintf(text, sizeof text, "%s %s %c:%s", e.cmd.ftb.host_command, e.cmd.ftb.pc_file, e.cmd.session,
                e.cmd.ftb.host_file);
  link_report(93, text);
}

void message_loop() {
  LinkEngine& e = E();
  MSG m;
  for (;;) {
    // Waiting messages come first and the transfer advances only when there are none. PeekMessage
    // also gives way to other Win16 programs, which a tight loop would not.
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) break;
      TranslateMessage(&m);
      DispatchMessage(&m);
    } else if (e.started && e.hwnd) {
      SendMessage(e.hwnd, e.wm_wakeup, 0, 0);
    } else if (!e.hwnd) {
      break;
    }
  }
}

int run(HINSTANCE hinst, HINSTANCE prev, LPSTR cmdline, int show, bool cms) {
  LinkEngine* engine = new LinkEngine();
  // Has to precede CreateWindow, whose messages already reach the engine through E().
  t_engine = engine;
  LinkEngine& e = *engine;
  e.cms = cms;
  e.name = cms ? "QMCMS" : "QMTSO";
  e.hinst = hinst;
  // Marks both files as closed, so link_close_pc can be called on any way out.
  e.pc = e.tmp = HFILE_ERROR;
  e.state = 1;
  e.session = -1;
  linkcmd_init(&e.cmd, cms);
  e.hub.report = hub_report;
  int rc = 0;
  // Wrapped in a lambda so that every early return still reaches the shared clean-up after it.
  [&] {
    // Until the command is known, reports go to boxes unless the text says otherwise.
    if (!prev) {
      WNDCLASS wc{};
      wc.lpfnWndProc = WNDPROC_;
      wc.hInstance = hinst;
      // The status lines are redrawn over the window's background: a new progress line must
      // not land on the old one's pixels.
      wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
      wc.lpszClassName = e.name;
      RegisterClass(&wc);
    }
    e.msgs = LoadLibrary(RPAXMSGS_NAME);
    if (e.msgs < (HINSTANCE)32) {
      MessageBox(0, "Can not load Message file RPAXMSGS.DLL, file transfer terminated", e.name, MB_OK | MB_ICONSTOP);
      return;
    }
    LoadString(e.msgs, RPAX_SHORT_TITLE, e.short_title, sizeof e.short_title);
    std::snprintf(e.text, sizeof e.text, "%s", cmdline ? cmdline : "");
    if (all_blank(e.text)) {
      link_report(16);
      return;
    }
    // A command block: copied before the first yield; the starter frees it.
    if (const char* gm = std::strstr(e.text, "/gm=")) {
      HGLOBAL block = (HGLOBAL)(WORD)std::strtoul(gm + 4, nullptr, 10);
      const char* src = static_cast<const char*>(GlobalLock(block));
      if (src) {
        std::snprintf(e.text, sizeof e.text, "%.*s", (int)strnlen(src, CMDBLOCK_SIZE), src);
        GlobalUnlock(block);
      } else {
        // A block that can't be locked is treated as an empty command and refused with message 16.
        e.text[0] = 0;
      }
      if (all_blank(e.text)) {
        link_report(16);
        return;
      }
    }
    // Created hidden and before the command is parsed, because questions need an owner window and
    // close_run needs one to post to.
    e.hwnd = CreateWindow(e.name, e.name, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                          GetSystemMetrics(SM_CXSCREEN) * 9 / 10, GetSystemMetrics(SM_CYSCREEN) * 4 / 10, 0, 0,
                          hinst, nullptr);
    e.wm_complete = RegisterWindowMessage("QTRAN_COMPLETE");
    e.wm_query_exit = RegisterWindowMessage("YKD_AppQueryExit");
    e.wm_exit_denied = RegisterWindowMessage("CE_ExitDenied");
    e.wm_wakeup = RegisterWindowMessage("LOCAL_WAKEUP");
    if (!e.hwnd || !e.wm_wakeup) return;
    HINSTANCE qr = LoadLibrary("QTRANR");
    if (qr < (HINSTANCE)32) {
      MessageBox(0, "Can not load Message file QTRANR.DLL, file transfer terminated", e.name, MB_OK | MB_ICONSTOP);
      DestroyWindow(e.hwnd);
      return;
    }
    // Loaded only to see that it is there. The queue library loaded next stays in memory for the
    // run.
    FreeLibrary(qr);
    if (LoadLibrary(QTRANLIB_NAME) < (HINSTANCE)32) {
      DestroyWindow(e.hwnd);
      return;
    }
    if (int m = job_mode()) {
      if (m > 0) link_report(m, e.cmd.msg_arg);
      return close_run();
    }
    if (shub_register(&e.hub)) {
      DestroyWindow(e.hwnd);
      return;
    }
    e.cmd.ask = [](void*, int id) { return link_ask(id); };
    int m = linkcmd_parse(&e.cmd, e.text, e.short_title);
    if (m) {
      // Result 2 sets the code without showing a message.
      if (m == 2) e.code = 2;
      else link_report(m, e.cmd.msg_arg);
      return close_run();
    }
    m = complete_command();
    if (m) {
      if (m > 0) link_report(m, e.cmd.msg_arg);
      return close_run();
    }
    char caption[200], suite[64] = "";
    GETYKDCAPTION(suite, sizeof suite);
    const char* d = e.cmd.description;
    for (const char* p = d; *p; p++)
      if (*p == '\\' || *p == ':') d = p + 1;
    std::snprintf(caption, sizeof caption, "%s%s%s(%c)", suite, cms ? ": QM/CMS - " : ": QM/TSO - ", d,
                  e.cmd.session);
    SetWindowText(e.hwnd, caption);
    e.session = GETSESSIONNO(e.cmd.session);
    if (e.session < 0 || e.session > 25) {
      link_report(78);
      return close_run();
    }
    if (ISSESSIONBUSY(e.session)) {
      // A busy session takes the transfer into its queue, but only after a trial run has shown
      // that the files can be opened. The queued flag then keeps the closing window from reporting
      // completion to the owner.
      if (e.cmd.queue && link_open_files(0) == 0) {
        if (ADDTOQUEUE(e.session, &e.cmd.ftb)) e.queued = true;
        else link_report(77);
      }
      return close_run();
    }
    if (!e.cmd.quiet) show_window(show);
    e.size = e.cmd.filesize_set ? (DWORD)e.cmd.filesize : 0;
    e.logging = true;
    SHORT sr = SETRUNNING(e.session, &e.cmd.ftb);
    // The entry is written before the result of SETRUNNING is judged, so a refusal is logged
    // beneath the transfer it belongs to.
    log_start();
    if (sr == QTRAN_NO_MEMORY) {
      link_report(77);
      return close_run();
    }
    if (sr == QTRAN_FILE_IN_USE) {
      link_report(88);
      return close_run();
    }
    // Set last: from here the message loop sends wake-ups, and they need everything above in
    // place.
    e.started = true;
  }();
  // Zero if WM_DESTROY has already run, in which case the loop is skipped and the message library
  // is already freed.
  if (e.hwnd) {
    Ctl3dRegister(hinst);
    Ctl3dAutoSubclass(hinst);
    message_loop();
    Ctl3dUnregister(hinst);
  }
  else if (e.msgs >= (HINSTANCE)32) FreeLibrary(e.msgs);
  // Covers runs whose window went away without passing through cleanup; after a normal end the
  // handles are already marked closed and nothing happens.
  link_close_pc();
  if (e.hub.registered) shub_deregister(&e.hub);
  rc = e.code;
  t_engine = nullptr;
  delete engine;
  return rc;
}

int qmtso_main(HINSTANCE h, HINSTANCE p, LPSTR c, int s) { return run(h, p, c, s, false); }
int qmcms_main(HINSTANCE h, HINSTANCE p, LPSTR c, int s) { return run(h, p, c, s, true); }

const ModuleExport kExports[] = {{1, "WNDPROC", reinterpret_cast<FARPROC>(&WNDPROC_)}};

}  // namespace

DESKTOP_PROGRAM("QMTSO", qmtso_main, nullptr, kExports, DESKTOP_COUNT(kExports));
DESKTOP_PROGRAM("QMCMS", qmcms_main, nullptr, kExports, DESKTOP_COUNT(kExports));

// ---- services of the engine for the protocol ----------------------------------------------------------------
LinkEngine& link_engine() { return E(); }

void link_report(int msg, ...) {
  va_list args;
  va_start(args, msg);
  vreport(msg, args);
  va_end(args);
}

void link_progress() {
  LinkEngine& e = E();
  link_report(48, (int)e.coder.bytes, (int)e.coder.records);
  UPDATEBYTECOUNT(e.session, e.coder.bytes);
}

void link_success() {
  // The final count is reported before message 0, so the code from message 0 is the one that
  // stays. Logging goes off last, as the log entry is now complete.
  LinkEngine& e = E();
  link_report(48, (int)e.coder.bytes, (int)e.coder.records);
  link_report(0);
  e.success = true;
  LOGRECORD(QTRAN_LOG_PLAIN, e.session, "complete", 8);
  e.logging = false;
}

int link_ask(int text_id) {
  LinkEngine& e = E();
  char t[129] = "";
  if (e.msgs >= (HINSTANCE)32) LoadString(e.msgs, (UINT)text_id, t, sizeof t);
  return MessageBox(e.hwnd, t, e.name, MB_YESNO | MB_ICONQUESTION);
}

int link_open_files(int mode) {
  // Mode 1 opens the files for the transfer and keeps them open. Mode 0 is the trial before
  // queueing: it closes what it opens and leaves the question of an existing target to the later
  // run.
  LinkEngine& e = E();
  LinkCmd& c = e.cmd;
  if (c.direction == FTB_SEND) {
    e.pc = _lopen(c.pc_file, READ);
    if (e.pc == HFILE_ERROR) {
      link_report(53);
      return -1;
    }
    if (mode == 1) {
      // The pointer is set back to the start after measuring, or the first read would find the end
      // of the file. A size given in the command takes precedence over the measured one.
      LONG size = _llseek(e.pc, 0, 2);
      _llseek(e.pc, 0, 0);
      if (!c.filesize_set && size > 0) e.size = (DWORD)size;
    } else {
      link_close_pc();
    }
    return 0;
  }
  // Opening for both reading and writing proves the target can be written without harming its
  // contents. A missing target is created empty, which the later size check lets through.
  HFILE t = _lopen(c.pc_file, READ_WRITE);
  if (t == HFILE_ERROR) t = _lcreat(c.pc_file, 0);
  if (t == HFILE_ERROR) {
    link_report(54, c.pc_file);
    return -1;
  }
  LONG size = _llseek(t, 0, 2);
  _lclose(t);
  // Only a target that holds data needs the replace option.
  if (mode == 1 && size > 0 && !c.replace) {
    link_report(55);
    return -1;
  }
  // Before queueing, the session's running receive may be writing the temporary file: it is
  // only checked, not truncated.
  HFILE tf = mode == 0 ? _lopen(c.tempfile, READ_WRITE) : HFILE_ERROR;
  if (tf == HFILE_ERROR) tf = _lcreat(c.tempfile, 0);
  if (tf == HFILE_ERROR) {
    link_report(54, c.tempfile);
    return -1;
  }
  if (mode == 0) _lclose(tf);
  else e.tmp = tf;
  return 0;
}

void link_close_pc() {
  LinkEngine& e = E();
  if (e.pc != HFILE_ERROR) _lclose(e.pc);
  if (e.tmp != HFILE_ERROR) {
    // The coder's last bytes must be written while the handle is still open. Resetting both
    // handles afterwards makes repeated calls do nothing.
    coder_flush_write(&e.coder);
    _lclose(e.tmp);
  }
  e.pc = e.tmp = HFILE_ERROR;
}

}  // namespace qmlink
