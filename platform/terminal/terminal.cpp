// TERMINAL: the program. It opens one session by its letter through the session hub's client
// side, keeps a copy of the screen, and either runs a script against it or lets a person use it
// on a tty: keys come in through a desktop fd watcher, the screen is drawn again whenever the
// engine posts events to the terminal's queue.
//
//   TERMINAL [options] [LETTER]         LETTER: the session's short name (default A)
//     -f FILE   run the script in FILE
//     -e STEPS  run the steps given here, separated by '|' ("\|" is a bar inside a step); they
//               take the rest of the line, so -e comes last
//     -o FILE   write dumps and echoes to FILE instead of standard output
//     -i        interactive even when standard input is not a tty
//     -I FD     read keys (or script lines) from descriptor FD instead of standard input
//     -x        shut the engine down when the terminal ends
//     -t MS     how long to wait for the session to appear (default 10000)
// Without a script, standard input that is not a tty gives script lines, one step a line.
// Exit code: 0, 1 when a step failed or the session could not be opened, 2 for a bad option.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/printer.h"
#include "shub/shub.h"
#include "terminal/terminal.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

enum : UINT { WM_TERM_INPUT = WM_USER + 1 };
enum : UINT { TIMER_TICK = 1, TICK_MS = 100, TIMER_BLINK = 2, BLINK_MS = 500 };
enum : int { DEFAULT_TIMEOUT_MS = 10000 };
// AQ events the terminal acts on.
enum : WORD {
  AQ_EVENT_PRINTER_BOUND = 5,    // e: 1 LU1, 3 LU3
  AQ_EVENT_PRINTER_UNBOUND = 6,
  AQ_EVENT_BEGIN_BRACKET = 7,    // a print job starts
  AQ_EVENT_END_BRACKET = 8,      // and ends
  AQ_EVENT_PRINT_DATA = 9,       // b: the last byte of the SCS data in the presentation space
  AQ_EVENT_COPY = 10,            // a: the format code of an LU3 print or a local copy
  AQ_EVENT_ALARM = 12,           // the engine sounds the alarm
};
const DWORD SENSE_INTERVENTION = 0x08020000;  // no printer, or the printer failed

struct Terminal {
  HINSTANCE hinst = 0;
  HWND hwnd = 0;
  UINT notify_msg = 0;
  char letter = 'A';
  // The hub.
  WORD client = 0;
  bool registered = false;
  SHUBREQ* req = nullptr;
  bool lost = false;
  bool shut_down_asked = false;
  DWORD open_started = 0;
  int open_timeout_ms = DEFAULT_TIMEOUT_MS;
  // What it shows.
  TermTables tables{};
  TermScreen screen{};
  bool have_screen = false;
  TermConnection connection;
  FILE* out = stdout;
  bool own_out = false;
  // The script.
  std::vector<TermStep> steps;
  size_t pc = 0;
  bool step_timer_set = false;
  DWORD step_started = 0;
  HINSTANCE started = 0;  // the program a run step started and waits for
  int timeout_ms = DEFAULT_TIMEOUT_MS;
  bool failed = false;
  bool script_from_input = false;  // steps keep coming from the input descriptor
  std::string input_line;
  int next_line = 1;
  // The tty and the input descriptor.
  bool interactive = false;
  bool shutdown_at_end = false;
  int input_fd = 0;
  int watch_id = 0;
  bool raw = false;
  termios saved{};
  TermTtyDecoder decoder{};
  int idle_ticks = 0;
  bool dirty = false;
  bool alarm = false;  // the tty's bell rings with the next drawing
  bool ending = false;
  int rc = 0;
  // Filled at interrupt time by the watcher, taken by the task with interrupts disabled.
  BYTE received[4096];
  int received_count = 0;
  bool input_eof = false;
  bool input_posted = false;
  // The printer device: WIN.INI's printer, opened when the first job starts.
  int printer_kind = 0;  // 1 or 3 on a printer session, 0 on a display (local copy)
  HDC printer = 0;
  bool job_open = false;
  bool job_failed = false;
  int job_pages = 0;
  bool printer_missing_told = false;
  std::string notice;  // the printer's last word, under the help line on a tty
  TermPrintLayout layout;
  // The window: its fonts for the screen's shape now shown, and the blinking phase.
  HFONT font = 0, bold = 0;
  int cell_w = 8, cell_h = 13;
  int shown_rows = 0, shown_columns = 0;
  bool blink_on = true;
  TermScreen painted{};  // the screen the window was last asked to show
  std::vector<TermCell> painted_cells;  // and its cells
  bool painted_valid = false;
};

thread_local Terminal* me;

// ---- the hub -----------------------------------------------------------------------------------
SHUBRESULT* request(Terminal* t, WORD code, WORD a1 = 0, WORD a2 = 0, WORD a3 = 0) {
  SHUBREQ* q = t->req;
  q->code = code;
  q->arg1 = a1;
  q->arg2 = a2;
  q->arg3 = a3;
  q->ptr = nullptr;
  SHUBRESULT* r = CIREQUEST(q);
  if (r->rc == SHUB_RC_LOST_REFUSED || r->rc == SHUB_RC_LOST_SHUTDOWN || r->rc == SHUB_RC_LOST_ENGINE)
    t->lost = true;
  return r;
}

bool session_usable(const Terminal* t) { return t->req && !t->lost; }

// Copies the presentation space, attributes, status line and status record.
void refresh_window(Terminal* t);

bool read_screen(Terminal* t) {
  if (!session_usable(t)) return t->have_screen;
  SHUBRESULT* r = request(t, SHUBRQ_PSREADBEGIN, 0, 0, 25);
  if (r->rc != SHUB_RC_OK) return t->have_screen;
  std::memcpy(t->screen.geom, r->geom, TERM_GEOM_BYTES);
  int size = term_size(t->screen);
  std::memcpy(t->screen.ps, r->p.cells, (size_t)size);
  if (r->q.attr) std::memcpy(t->screen.attr, r->q.attr, (size_t)size);
  else std::memset(t->screen.attr, 0, sizeof t->screen.attr);
  if (r->status_text) std::memcpy(t->screen.status, r->status_text, TERM_STATUS_COLUMNS);
  request(t, SHUBRQ_PSREADEND);
  t->have_screen = true;
  term_connection_note(&t->connection, t->screen);
  refresh_window(t);
  return true;
}

bool try_open(Terminal* t, std::string* error) {
  SHUBRESULT* r = CIOPENSESSION(t->client, (BYTE)t->letter, 2, t->hwnd);
  if (r->rc == SHUB_RC_NOSESSION) return false;  // the engine may not have registered yet
  if (r->rc != SHUB_RC_OK) {
    *error = "the hub refused to open session " + std::string(1, t->letter) + " (" + std::to_string(r->rc) + ")";
    return false;
  }
  t->req = r->p.req;
  SHUBRESULT* c = request(t, SHUBRQ_CONNECT);
  if (c->rc != SHUB_RC_OK) {
    *error = "the event queue could not be started (" + std::to_string(c->rc) + ")";
    return false;
  }
  read_screen(t);
  return true;
}

// ---- the printer device -------------------------------------------------------------------------
// What the printer did: on standard error, or on a tty under the screen (standard error would
// land in the middle of it).
void print_notice(Terminal* t, const std::string& text) {
  if (t->interactive) {
    t->notice = text;
    t->dirty = true;
  } else {
    std::fprintf(stderr, "terminal: %s\n", text.c_str());
  }
}

// WIN.INI's [windows] device= "device,driver,port".
HDC open_printer() {
  char value[256];
  GetProfileString("windows", "device", "", value, sizeof value);
  std::string field[3];
  int f = 0;
  for (const char* p = value; *p && f < 3; p++) {
    if (*p == ',') {
      f++;
      while (p[1] == ' ') p++;
    } else {
      field[f] += *p;
    }
  }
  if (field[0].empty()) return 0;
  return CreateDC(field[1].c_str(), field[0].c_str(), field[2].c_str(), nullptr);
}

bool start_job(Terminal* t) {
  if (t->job_open) return true;
  if (!t->printer) t->printer = open_printer();
  if (!t->printer) {
    if (!t->printer_missing_told)
      print_notice(t, std::string("no printer for session ") + t->letter + " (WIN.INI [windows] device=)");
    t->printer_missing_told = true;
    return false;
  }
  std::string name = std::string("Session ") + t->letter;
  DOCINFO di{(SHORT)sizeof(DOCINFO), name.c_str(), nullptr};
  if (StartDoc(t->printer, &di) <= 0) {
    print_notice(t, std::string("the printer took no job for session ") + t->letter);
    return false;
  }
  t->job_open = true;
  t->job_failed = false;
  t->job_pages = 0;
  t->layout = TermPrintLayout{};
  return true;
}

// The finished pages of the layout through the printer; false once a page failed.
bool put_pages(Terminal* t) {
  for (const auto& page : t->layout.pages) {
    if (t->job_failed) break;
    if (term_print_page(t->printer, page, t->layout.columns, t->layout.lines) <= 0) t->job_failed = true;
    else t->job_pages++;
  }
  t->layout.pages.clear();
  return !t->job_failed;
}

void end_job(Terminal* t) {
  if (!t->job_open) return;
  term_print_flush(&t->layout);
  put_pages(t);
  t->job_open = false;
  if (t->job_failed) {
    AbortDoc(t->printer);
    print_notice(t, std::string("the print job of session ") + t->letter + " failed");
    return;
  }
  if (EndDoc(t->printer) > 0 && t->job_pages > 0)
    print_notice(t, std::string("session ") + t->letter + " printed " + std::to_string(t->job_pages) +
                        (t->job_pages == 1 ? " page to " : " pages to ") + gdi::last_print_file());
}

void print_complete(Terminal* t, DWORD status) {
  if (!session_usable(t)) return;
  t->req->value = status;
  request(t, SHUBRQ_PRINTCOMPLETE);
}

// LU1: the chain's SCS data is in the presentation space.
void print_data(Terminal* t, int count) {
  if (!start_job(t)) return print_complete(t, SENSE_INTERVENTION);
  SHUBRESULT* r = request(t, SHUBRQ_PSREADBEGIN, 0, 0, 25);
  if (r->rc != SHUB_RC_OK) return print_complete(t, SENSE_INTERVENTION);
  std::vector<BYTE> data(r->p.cells, r->p.cells + std::min(std::max(count, 0), (int)TERM_PS_MAX));
  request(t, SHUBRQ_PSREADEND);
  term_print_scs(&t->layout, data.data(), (int)data.size(), t->tables);
  print_complete(t, put_pages(t) ? 0 : SENSE_INTERVENTION);
}

// LU3 print, or the local copy of a display session: the presentation space's rows.
void print_copy(Terminal* t, int format) {
  read_screen(t);
  if (!t->have_screen || !start_job(t)) return print_complete(t, SENSE_INTERVENTION);
  term_print_screen(&t->layout, t->screen, t->tables, term_print_line_length(format, t->screen));
  if (t->printer_kind == 0) {
    // A local copy is a job of its own.
    end_job(t);
    return print_complete(t, t->job_failed ? SENSE_INTERVENTION : 0);
  }
  print_complete(t, put_pages(t) ? 0 : SENSE_INTERVENTION);
}

void printer_event(Terminal* t, const AQEVENT& e) {
  DWORD kind = e.e;
  switch (e.type) {
    case AQ_EVENT_PRINTER_BOUND: t->printer_kind = (int)kind; break;
    case AQ_EVENT_PRINTER_UNBOUND:
      end_job(t);
      t->printer_kind = 0;
      break;
    case AQ_EVENT_BEGIN_BRACKET: start_job(t); break;
    case AQ_EVENT_END_BRACKET: end_job(t); break;
    case AQ_EVENT_PRINT_DATA: print_data(t, (int)e.b + 1); break;
    case AQ_EVENT_COPY: print_copy(t, (int)e.a); break;
    default: break;
  }
}

// ---- the window ---------------------------------------------------------------------------------------
bool window_shown(Terminal* t) { return t->hwnd && IsWindowVisible(t->hwnd) && !IsIconic(t->hwnd); }

// Courier in the largest size whose window fits on the display, for rows x columns.
void fit_window(Terminal* t, int rows, int columns) {
  if (rows == t->shown_rows && columns == t->shown_columns && t->font) return;
  static const int heights[] = {13, 10};
  int frame_x = 2 * GetSystemMetrics(SM_CXFRAME), frame_y = 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
  int screen_x = GetSystemMetrics(SM_CXSCREEN), screen_y = GetSystemMetrics(SM_CYSCREEN);
  int cx = 0, cy = 0;
  for (int h : heights) {
    HFONT font = CreateFont(h, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier");
    HFONT bold = CreateFont(h, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier");
    HDC dc = GetDC(t->hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(t->hwnd, dc);
    if (t->font) DeleteObject(t->font);
    if (t->bold) DeleteObject(t->bold);
    t->font = font;
    t->bold = bold;
    t->cell_w = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
    t->cell_h = tm.tmHeight > 0 ? tm.tmHeight : h;
    term_window_layout(rows, columns, t->cell_w, t->cell_h, &cx, &cy);
    if (cx + frame_x <= screen_x && cy + frame_y <= screen_y) break;
  }
  t->shown_rows = rows;
  t->shown_columns = columns;
  RECT r;
  GetWindowRect(t->hwnd, &r);
  MoveWindow(t->hwnd, r.left, r.top, cx + frame_x, cy + frame_y, TRUE);
}

// The screen drawn again in the window, when it shows and the screen changed.
void refresh_window(Terminal* t) {
  if (!window_shown(t)) {
    // What it shows when it opens again is painted whole; the next change is measured from that.
    t->painted_valid = false;
    return;
  }
  if (t->have_screen) {
    if (t->painted_valid && std::memcmp(&t->painted, &t->screen, sizeof t->screen) == 0) return;
    bool had = t->painted_valid;
    int rows = t->shown_rows, columns = t->shown_columns;
    HFONT font = t->font;
    int screen_columns = term_columns(t->screen);
    if (screen_columns > 0) fit_window(t, (term_size(t->screen) + screen_columns - 1) / screen_columns, screen_columns);
    // Only the rows that look different, while the window keeps its shape and fonts.
    std::vector<TermCell> cells;
    term_cells(t->screen, t->tables, &cells);
    std::vector<RECT> bands;
    bool same_shape = had && rows == t->shown_rows && columns == t->shown_columns && font == t->font;
    TermPaint p;
    p.cell_w = t->cell_w;
    p.cell_h = t->cell_h;
    bool partial = same_shape && term_changed_bands(t->painted, t->painted_cells, t->screen, cells, p, &bands);
    t->painted = t->screen;
    t->painted_cells = std::move(cells);
    t->painted_valid = true;
    if (partial) {
      for (const RECT& band : bands) InvalidateRect(t->hwnd, &band, TRUE);
      return;
    }
  } else {
    t->painted_valid = false;
  }
  InvalidateRect(t->hwnd, nullptr, TRUE);
}

void paint_window(Terminal* t) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(t->hwnd, &ps);
  if (t->have_screen) {
    TermPaint p;
    p.font = t->font ? t->font : (HFONT)GetStockObject(ANSI_FIXED_FONT);
    p.bold = t->bold;
    p.cell_w = t->cell_w;
    p.cell_h = t->cell_h;
    p.blink_on = t->blink_on;
    // The cells worked out when the screen came, while they are the screen's.
    if (t->painted_valid && std::memcmp(&t->painted, &t->screen, sizeof t->screen) == 0) p.cells = &t->painted_cells;
    term_paint(dc, t->screen, t->tables, p);
  } else {
    std::string text = std::string("Waiting for session ") + t->letter + "...";
    SetTextColor(dc, RGB(0, 255, 0));
    SetBkColor(dc, RGB(0, 0, 0));
    TextOut(dc, 2, 2, text.c_str(), (int)text.size());
  }
  EndPaint(t->hwnd, &ps);
}

// Blinking characters show and hide every half second.
void blink(Terminal* t) {
  t->blink_on = !t->blink_on;
  if (!window_shown(t) || !t->have_screen) return;
  int size = term_size(t->screen);
  bool any = false;
  for (int p = 0; p < size && !any; p++) any = (t->screen.attr[p] & 0xC0) == 0x40;
  if (any) InvalidateRect(t->hwnd, nullptr, FALSE);
}

// Takes every queued event; the screen is read again afterwards.
void drain_events(Terminal* t) {
  if (!t->req) return;
  bool any = false;
  for (int guard = 0; guard < 4 * SHUB_EVENT_QUEUE; guard++) {
    SHUBRESULT* r = request(t, SHUBRQ_GETEVENT);
    if (r->rc != SHUB_RC_OK) break;
    any = true;
    AQEVENT e = r->event;
    if (e.type == SHUB_EV_SHUTDOWN) t->lost = true;
    if (e.type == AQ_EVENT_ALARM) t->alarm = true;
    printer_event(t, e);
    t->dirty = true;
  }
  if (any && window_shown(t)) read_screen(t);
}

// ---- output ----------------------------------------------------------------------------------------
void emit(Terminal* t, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), t->out);
  std::fflush(t->out);
}

// The tty's lines, 0 when it does not say.
int tty_lines(Terminal* t) {
  winsize ws{};
  if (ioctl(fileno(t->out), TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_row;
}

void draw(Terminal* t) {
  t->dirty = false;
  if (!t->interactive) return;
  std::string s = t->alarm ? "\a\x1b[H" : "\x1b[H";
  t->alarm = false;
  if (!t->have_screen) {
    s += "Waiting for session ";
    s += t->letter;
    s += "...\x1b[K\r\n\x1b[J";
    emit(t, s);
    return;
  }
  std::istringstream in(term_styled_rows(t->screen, t->tables));
  std::string row;
  int rows = 0;
  while (std::getline(in, row)) {
    if (rows++) s += "\r\n";
    s += row + "\x1b[K";
  }
  // A tty too short for them loses the notice first, then the help line, then the status line.
  int lines = tty_lines(t);
  if (!lines || lines > rows) s += "\r\n\x1b[7m" + term_status_text(t->screen, t->tables) + "\x1b[0m\x1b[K";
  if (!lines || lines > rows + 1) {
    // What is wrong with the connection matters more than the help line while it lasts.
    std::string words = term_connection_words(t->screen, t->connection, nullptr);
    s += "\r\n" + (words.empty() ? std::string(term_help_line) : words);
    if (t->lost) s += "  [session ended]";
    s += "\x1b[K";
  }
  if (!t->notice.empty() && (!lines || lines > rows + 2)) s += "\r\n" + t->notice;
  s += "\x1b[K\x1b[J";
  int cols = term_columns(t->screen), cur = term_cursor(t->screen);
  char pos[32];
  std::snprintf(pos, sizeof pos, "\x1b[%d;%dH", cur / cols + 1, cur % cols + 1);
  s += pos;
  emit(t, s);
}

// ---- the tty -------------------------------------------------------------------------------------------
void tty_restore(Terminal* t) {
  if (!t->raw) return;
  tcsetattr(t->input_fd, TCSANOW, &t->saved);
  t->raw = false;
  // The shell goes on below the screen, the status line, the help line and the printer's notice.
  int rows = t->have_screen ? term_size(t->screen) / term_columns(t->screen) : 1;
  char below[32];
  int last = rows + 2 + (t->notice.empty() ? 0 : 1), lines = tty_lines(t);
  if (lines && last > lines) last = lines;
  std::snprintf(below, sizeof below, "\x1b[%d;1H\r\n", last);
  emit(t, below);
}

// The tty as it was, put back also when the process ends some other way.
termios tty_at_start;
int tty_fd = -1;
void tty_back_at_exit() {
  if (tty_fd >= 0) tcsetattr(tty_fd, TCSANOW, &tty_at_start);
}

void tty_raw(Terminal* t) {
  if (!isatty(t->input_fd) || tcgetattr(t->input_fd, &t->saved) != 0) return;
  if (tty_fd < 0) {
    tty_at_start = t->saved;
    tty_fd = t->input_fd;
    std::atexit(tty_back_at_exit);
  }
  termios r = t->saved;
  r.c_iflag &= (tcflag_t) ~(ICRNL | INLCR | IXON | ISTRIP | BRKINT);
  r.c_lflag &= (tcflag_t) ~(ICANON | ECHO | ISIG | IEXTEN);
  r.c_cc[VMIN] = 1;
  r.c_cc[VTIME] = 0;
  if (tcsetattr(t->input_fd, TCSANOW, &r) == 0) t->raw = true;
}

// Interrupt time: move the bytes into the terminal's buffer and tell its task.
void input_ready(int fd, short, void* arg) {
  Terminal* t = static_cast<Terminal*>(arg);
  if (t->input_eof) return;
  int room = (int)sizeof t->received - t->received_count;
  if (room > 0) {
    ssize_t n = ::read(fd, t->received + t->received_count, (size_t)room);
    if (n > 0) t->received_count += (int)n;
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) t->input_eof = true;
  }
  if (!t->input_posted && PostMessage(t->hwnd, WM_TERM_INPUT, 0, 0)) t->input_posted = true;
}

void finish(Terminal* t);
void run_steps(Terminal* t);

void send_key(Terminal* t, WORD code) {
  if (!session_usable(t)) return;
  if (code == TERM_KEY_ONLINE_TOGGLE) t->connection.toggled = true;
  request(t, SHUBRQ_SENDKEY, code);
}

void take_input(Terminal* t) {
  BYTE bytes[sizeof t->received];
  disable_interrupts();
  int n = t->received_count;
  std::memcpy(bytes, t->received, (size_t)n);
  t->received_count = 0;
  bool eof = t->input_eof;
  t->input_posted = false;
  enable_interrupts();
  if (t->interactive) {
    std::vector<WORD> keys;
    term_tty_decode(&t->decoder, bytes, n, eof, &keys);
    t->idle_ticks = 0;
    for (WORD k : keys) {
      if (k == TERM_TTY_QUIT) return finish(t);
      if (k == TERM_TTY_REDRAW) t->dirty = true;
      else send_key(t, k);
    }
    if (eof) return finish(t);
    read_screen(t);
    draw(t);
    return;
  }
  // Script lines from the input.
  t->input_line.append((const char*)bytes, (size_t)n);
  size_t nl;
  while ((nl = t->input_line.find('\n')) != std::string::npos || (eof && !t->input_line.empty())) {
    std::string line = nl == std::string::npos ? t->input_line : t->input_line.substr(0, nl);
    t->input_line.erase(0, nl == std::string::npos ? t->input_line.size() : nl + 1);
    TermStep step;
    std::string error;
    if (term_parse_step(line, t->next_line, &step, &error)) {
      t->steps.push_back(step);
    } else if (!error.empty()) {
      // A line that is no step fails the run where it stands, as a failed step does.
      t->steps.push_back(TermStep{STEP_INVALID, t->next_line, error, {}, 0, 0});
    }
    t->next_line++;
  }
  if (eof) {
    t->script_from_input = false;
    if (t->watch_id) desktop_unwatch_fd(t->watch_id);
    t->watch_id = 0;
  }
  run_steps(t);
}

// ---- the script --------------------------------------------------------------------------------------
enum StepResult { STEP_DONE, STEP_WAITING, STEP_FAILED };

void step_failed(Terminal* t, const TermStep& s, const std::string& why) {
  std::fprintf(stderr, "terminal: line %d: %s\n", s.line, why.c_str());
  if (t->have_screen) {
    std::string screen = term_text_rows(t->screen, t->tables);
    std::fprintf(stderr, "%s", screen.c_str());
  }
  t->failed = true;
  t->rc = 1;
}

bool keyboard_free(const Terminal* t) {
  return t->have_screen && term_geom_word(t->screen, TERM_GEOM_KEYBOARD) == 0;
}

// Keys that act whatever state the keyboard is in: Reset, SysReq, Attn, DevCancel and the
// connection keys, which a person presses exactly when the session is gone.
bool key_needs_no_unlock(WORD code) {
  return code == 0x820A || code == 0x8008 || code == 0x8201 || code == 0x8228 || code == 0x8236 ||
         code == 0x8255 || code == 0x8256;
}

bool needs_session(TermStepKind k) {
  return k != STEP_ECHO && k != STEP_SLEEP && k != STEP_TIMEOUT && k != STEP_WAIT_FILE && k != STEP_QUIT;
}

StepResult do_step(Terminal* t, const TermStep& s) {
  if (needs_session(s.kind)) {
    if (t->lost) {
      if (s.kind == STEP_SHUTDOWN) return STEP_DONE;  // it is down already
      step_failed(t, s, "the session has ended");
      return STEP_FAILED;
    }
    if (!t->req) return STEP_WAITING;
  }
  DWORD now = GetTickCount();
  switch (s.kind) {
    case STEP_WAIT:
      read_screen(t);
      return term_flat_text(t->screen, t->tables).find(s.text) != std::string::npos ? STEP_DONE : STEP_WAITING;
    case STEP_WAIT_UNLOCK:
      read_screen(t);
      return keyboard_free(t) ? STEP_DONE : STEP_WAITING;
    case STEP_WAIT_FILE:
      return access(s.text.c_str(), F_OK) == 0 ? STEP_DONE : STEP_WAITING;
    case STEP_EXPECT:
      read_screen(t);
      if (term_flat_text(t->screen, t->tables).find(s.text) != std::string::npos) return STEP_DONE;
      step_failed(t, s, "'" + s.text + "' is not on the screen");
      return STEP_FAILED;
    case STEP_TYPE:
    case STEP_KEY: {
      read_screen(t);
      bool free = keyboard_free(t) || (s.kind == STEP_KEY && key_needs_no_unlock(s.keys[0]));
      if (!free) return STEP_WAITING;
      for (WORD k : s.keys) {
        if (k == TERM_KEY_ONLINE_TOGGLE) t->connection.toggled = true;
        SHUBRESULT* r = request(t, SHUBRQ_SENDKEY, k);
        if (r->rc != SHUB_RC_OK) {
          step_failed(t, s, "the key was refused (" + std::to_string(r->rc) + ")");
          return STEP_FAILED;
        }
      }
      return STEP_DONE;
    }
    case STEP_CURSOR: {
      read_screen(t);
      int cols = term_columns(t->screen), size = term_size(t->screen);
      int pos = s.a * cols + s.b;
      if (s.b >= cols || pos >= size) {
        step_failed(t, s, "the position lies outside the screen");
        return STEP_FAILED;
      }
      request(t, SHUBRQ_SETCURSOR, (WORD)pos);
      return STEP_DONE;
    }
    case STEP_DUMP:
      read_screen(t);
      if (s.a == DUMP_BUFFER) emit(t, term_buffer_dump(t->screen, t->tables));
      else if (s.a == DUMP_STATUS) {
        std::string words = term_connection_words(t->screen, t->connection, nullptr);
        emit(t, "|" + term_status_text(t->screen, t->tables) + "|\n" + (words.empty() ? "" : words + "\n"));
      }
      else {
        int cols = term_columns(t->screen), cur = term_cursor(t->screen);
        emit(t, term_text_rows(t->screen, t->tables) + "cursor " + std::to_string(cur / cols) + " " +
                    std::to_string(cur % cols) + "\n");
      }
      return STEP_DONE;
    case STEP_ECHO:
      emit(t, s.text + "\n");
      return STEP_DONE;
    case STEP_SLEEP:
      return now - t->step_started >= (DWORD)s.a ? STEP_DONE : STEP_WAITING;
    case STEP_TIMEOUT:
      t->timeout_ms = s.a;
      return STEP_DONE;
    case STEP_SHUTDOWN:
      t->shut_down_asked = true;
      request(t, SHUBRQ_SHUTDOWNCE);
      return STEP_DONE;
    case STEP_RUN: {
      if (!t->started) {
        UINT r = WinExec(s.text.c_str(), SW_SHOWNORMAL);
        if (r < 32) {
          step_failed(t, s, "the program could not be started (" + std::to_string(r) + ")");
          return STEP_FAILED;
        }
        t->started = (HINSTANCE)(uintptr_t)r;
        return STEP_WAITING;
      }
      if (desktop_instance_task(t->started) != 0) return STEP_WAITING;
      int code = desktop_task_exit_code(t->started);
      t->started = 0;
      if (code != 0) {
        step_failed(t, s, s.text.substr(0, s.text.find(' ')) + " ended with exit code " + std::to_string(code));
        return STEP_FAILED;
      }
      return STEP_DONE;
    }
    case STEP_QUIT:
      t->pc = t->steps.size();
      t->script_from_input = false;
      return STEP_DONE;
    case STEP_INVALID:
      step_failed(t, s, s.text);
      return STEP_FAILED;
  }
  return STEP_DONE;
}

const char* waiting_for(const TermStep& s) {
  switch (s.kind) {
    case STEP_WAIT: return "the text";
    case STEP_WAIT_UNLOCK: return "the keyboard";
    case STEP_WAIT_FILE: return "the file";
    case STEP_RUN: return "the program to end";
    case STEP_TYPE:
    case STEP_KEY: return "the keyboard to take input";
    default: return "the session";
  }
}

std::string waited_for(const TermStep& s) {
  std::string what = waiting_for(s);
  if (s.kind == STEP_WAIT || s.kind == STEP_WAIT_FILE) what += " '" + s.text + "'";
  return what;
}

bool waits_on_session(const TermStep& s) {
  return s.kind == STEP_WAIT || s.kind == STEP_WAIT_UNLOCK || s.kind == STEP_TYPE || s.kind == STEP_KEY;
}

// Offline or stopped, and not by a toggle from here: the engine stays so until someone acts.
bool session_stays_down(Terminal* t) {
  bool final = false;
  term_connection_words(t->screen, t->connection, &final);
  return final && !t->connection.toggled;
}

void run_steps(Terminal* t) {
  while (!t->ending && t->pc < t->steps.size()) {
    const TermStep& s = t->steps[t->pc];
    // After a failure only the shut-down steps still run, so the desktop can end.
    if (t->failed && s.kind != STEP_SHUTDOWN) {
      t->pc++;
      continue;
    }
    if (!t->step_timer_set) {
      t->step_started = GetTickCount();
      t->step_timer_set = true;
    }
    size_t at = t->pc;
    StepResult r = do_step(t, s);
    if (r == STEP_WAITING && waits_on_session(s) && session_stays_down(t)) {
      // Nothing the script waits for can come: say why now rather than at the time-out.
      step_failed(t, s, "stopped waiting for " + waited_for(s) + ": " +
                            term_connection_words(t->screen, t->connection, nullptr));
      r = STEP_FAILED;
    }
    if (r == STEP_WAITING) {
      if (s.kind != STEP_SLEEP && GetTickCount() - t->step_started >= (DWORD)t->timeout_ms) {
        step_failed(t, s, "timed out waiting for " + waited_for(s));
        std::string words = term_connection_words(t->screen, t->connection, nullptr);
        if (!words.empty()) std::fprintf(stderr, "terminal: session %c: %s\n", t->letter, words.c_str());
      } else {
        return;
      }
    }
    if (t->pc == at) t->pc++;
    t->step_timer_set = false;
  }
  if (!t->ending && t->pc >= t->steps.size() && !t->script_from_input && !t->interactive) finish(t);
}

// ---- life ------------------------------------------------------------------------------------------------
void finish(Terminal* t) {
  if (t->ending) return;
  t->ending = true;
  if (t->shutdown_at_end && session_usable(t) && !t->shut_down_asked) request(t, SHUBRQ_SHUTDOWNCE);
  if (t->watch_id) desktop_unwatch_fd(t->watch_id);
  t->watch_id = 0;
  tty_restore(t);
  end_job(t);
  if (t->printer) DeleteDC(t->printer);
  t->printer = 0;
  if (t->req) CICLOSESESSION(t->req);
  t->req = nullptr;
  if (t->registered) CIDEREGISTER(t->client);
  t->registered = false;
  KillTimer(t->hwnd, TIMER_TICK);
  KillTimer(t->hwnd, TIMER_BLINK);
  DestroyWindow(t->hwnd);
  if (t->font) DeleteObject(t->font);
  if (t->bold) DeleteObject(t->bold);
  t->font = t->bold = 0;
}

// The letters the hub's engines serve, for the message when the wanted one never appears.
std::string served_letters(Terminal* t) {
  SHUBRESULT* r = CIQUERYSESSIONS(t->client, "*");
  std::string letters;
  if (r->rc == SHUB_RC_OK && r->p.sessions) {
    SHUBSESS* list = r->p.sessions;
    WORD n = r->q.count;
    for (WORD i = 0; i < n; i++) letters += (char)list[i].b[SHUBSESS_LETTER];
    CIFREESESSIONLIST(list);
  }
  return letters.empty() ? "none" : letters;
}

void tick(Terminal* t) {
  if (!t->req && !t->ending) {
    std::string error;
    if (try_open(t, &error)) {
      t->dirty = true;
    } else if (!error.empty() || GetTickCount() - t->open_started >= (DWORD)t->open_timeout_ms) {
      if (error.empty())
        error = "no engine serves session " + std::string(1, t->letter) + " (sessions served: " + served_letters(t) + ")";
      std::fprintf(stderr, "terminal: %s\n", error.c_str());
      t->rc = 1;
      return finish(t);
    }
  }
  // A notice the hub could not post (a full message queue) would leave events waiting.
  drain_events(t);
  // A key sequence cut short stays pending no longer than a tick.
  if (t->interactive && t->decoder.count && ++t->idle_ticks >= 2) {
    std::vector<WORD> keys;
    term_tty_decode(&t->decoder, nullptr, 0, true, &keys);
    for (WORD k : keys) {
      if (k == TERM_TTY_QUIT) return finish(t);
      send_key(t, k);
    }
  }
  if (t->interactive) {
    if (t->lost) {
      draw(t);
      std::fprintf(stderr, "terminal: session %c has ended\n", t->letter);
      return finish(t);
    }
    if (t->dirty) {
      read_screen(t);
      draw(t);
    }
  }
  run_steps(t);
}

LRESULT terminal_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Terminal* t = me;
  if (t && msg == t->notify_msg && t->notify_msg) {
    drain_events(t);
    if (t->interactive) {
      read_screen(t);
      draw(t);
    }
    run_steps(t);
    return 0;
  }
  switch (msg) {
    case WM_TIMER:
      if (t && wp == TIMER_BLINK) blink(t);
      else if (t) tick(t);
      return 0;
    case WM_PAINT:
      if (t) {
        paint_window(t);
        return 0;
      }
      break;
    case WM_TERM_INPUT:
      if (t && !t->ending) take_input(t);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(t ? t->rc : 0);
      return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

bool read_file(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// The command line, split at blanks; "quoted words" keep their blanks. Each word's start in the
// line is kept too, since -e takes the rest of the line as it stands.
struct Word {
  std::string text;
  size_t start;
};
std::vector<Word> split_command_line(const std::string& line) {
  std::vector<Word> words;
  std::string w;
  bool quoted = false, any = false;
  size_t start = 0;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (!any && !(c == ' ' || c == '\t')) start = i;
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(Word{w, start});
      w.clear();
      any = false;
    } else {
      w += c;
      any = true;
    }
  }
  if (any) words.push_back(Word{w, start});
  return words;
}

int usage_error(const std::string& why) {
  std::fprintf(stderr, "terminal: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage: TERMINAL [-f SCRIPT] [-o FILE] [-i] [-I FD] [-x] [-t MS] [LETTER] [-e STEP | STEP ...]\n");
  return 2;
}

// Sets the terminal up from its command line; 0, or the exit code of a bad one.
int configure(Terminal* t, const char* cmdline) {
  std::string line = cmdline ? cmdline : "";
  std::vector<Word> words = split_command_line(line);
  bool have_script = false, force_interactive = false;
  std::string out_path;
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i].text;
    auto value = [&](std::string* v) {
      if (i + 1 >= words.size()) return false;
      *v = words[++i].text;
      return true;
    };
    std::string v;
    if (w == "-f") {
      std::string text, error;
      if (!value(&v)) return usage_error("-f needs a script file");
      if (!read_file(v, &text)) return usage_error("cannot read the script " + v);
      if (!term_parse_script(text, false, 1, &t->steps, &error)) return usage_error(v + ": " + error);
      have_script = true;
    } else if (w == "-e") {
      // The steps are the rest of the line; one quoted word loses its quotes.
      std::string error;
      if (i + 1 >= words.size()) return usage_error("-e needs steps");
      v = line.substr(words[i + 1].start);
      if (i + 2 == words.size() && v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      i = words.size();
      if (!term_parse_script(v, true, (int)t->steps.size() + 1, &t->steps, &error))
        return usage_error("-e: " + error);
      have_script = true;
    } else if (w == "-o") {
      if (!value(&out_path)) return usage_error("-o needs a file");
    } else if (w == "-i") {
      force_interactive = true;
    } else if (w == "-I") {
      if (!value(&v)) return usage_error("-I needs a descriptor");
      char* end;
      long fd = std::strtol(v.c_str(), &end, 10);
      if (*end || fd < 0 || fcntl((int)fd, F_GETFD) < 0) return usage_error("-I: no such descriptor " + v);
      t->input_fd = (int)fd;
    } else if (w == "-x") {
      t->shutdown_at_end = true;
    } else if (w == "-t") {
      char* end;
      if (!value(&v)) return usage_error("-t needs milliseconds");
      long ms = std::strtol(v.c_str(), &end, 10);
      if (*end || ms <= 0 || ms > 3600000) return usage_error("-t needs milliseconds");
      t->open_timeout_ms = (int)ms;
    } else if (w.size() == 1 && std::isalpha((unsigned char)w[0])) {
      t->letter = (char)std::toupper((unsigned char)w[0]);
    } else {
      return usage_error("unknown option " + w);
    }
  }
  if (!out_path.empty()) {
    t->out = std::fopen(out_path.c_str(), "w");
    if (!t->out) {
      t->out = stdout;
      return usage_error("cannot write " + out_path);
    }
    t->own_out = true;
  }
  if (!have_script) {
    t->interactive = force_interactive || (isatty(t->input_fd) && desktop_config().interactive);
    t->script_from_input = !t->interactive;
  }
  return 0;
}

int terminal_main(HINSTANCE hinst, HINSTANCE prev, LPSTR cmdline, int show) {
  Terminal* t = new Terminal;
  me = t;
  t->hinst = hinst;
  int rc = configure(t, cmdline);
  if (rc) {
    if (t->own_out) std::fclose(t->out);
    delete t;
    me = nullptr;
    return rc;
  }
  term_default_tables(&t->tables);
  if (!prev) {
    WNDCLASS wc{};
    wc.lpfnWndProc = terminal_wndproc;
    wc.hInstance = hinst;
    wc.lpszClassName = "ZURTERMINAL";
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    RegisterClass(&wc);
  }
  t->hwnd = CreateWindow("ZURTERMINAL", "Terminal", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0, hinst, nullptr);
  t->notify_msg = RegisterWindowMessage(SHUB_NOTIFY_MESSAGE_NAME);
  SHUBRESULT* r = CIREGISTER("TERMINAL");
  if (!t->hwnd || r->rc != SHUB_RC_OK || !SetTimer(t->hwnd, TIMER_TICK, TICK_MS, nullptr)) {
    std::fprintf(stderr, "terminal: cannot start (hub %u)\n", (unsigned)r->rc);
    if (t->hwnd) DestroyWindow(t->hwnd);
    if (t->own_out) std::fclose(t->out);
    delete t;
    me = nullptr;
    return 1;
  }
  t->client = r->q.id;
  t->registered = true;
  SetTimer(t->hwnd, TIMER_BLINK, BLINK_MS, nullptr);
  std::string title = std::string("Terminal - Session ") + t->letter;
  SetWindowText(t->hwnd, title.c_str());
  fit_window(t, 24, 80);
  ShowWindow(t->hwnd, show ? show : SW_SHOWNORMAL);
  t->open_started = GetTickCount();
  if (t->interactive || t->script_from_input) {
    fcntl(t->input_fd, F_SETFL, fcntl(t->input_fd, F_GETFL) | O_NONBLOCK);
    t->watch_id = desktop_watch_fd(t->input_fd, POLLIN, input_ready, t);
  }
  if (t->interactive) {
    tty_raw(t);
    emit(t, "\x1b[2J");
  }
  std::string error;
  if (try_open(t, &error)) t->dirty = true;
  else if (!error.empty()) {
    std::fprintf(stderr, "terminal: %s\n", error.c_str());
    t->rc = 1;
    finish(t);
  }
  if (!t->ending) {
    if (window_shown(t)) read_screen(t);
    draw(t);
    run_steps(t);
  }
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  finish(t);  // a WM_QUIT from the desktop ends the terminal too
  rc = t->rc;
  if (t->own_out) std::fclose(t->out);
  delete t;
  me = nullptr;
  return rc;
}

}  // namespace

DESKTOP_PROGRAM("TERMINAL", terminal_main);
