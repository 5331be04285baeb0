// The status list of the front end: one line per logged, running or queued link transfer, grouped
// by session letter (history lines in log order, the running line, the queued lines), the four
// detail texts of the selected line, and the messages of its transfer. The front end hands over
// the windows; the library fills them from whichever task calls it.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "xfer/queue/qtran_internal.h"
#include "xfer/queue/qtranr.h"

namespace qtran {
namespace {

// Turns the queue's state and the session logs into tab-separated list lines, and turns a selected
// line back into the thing it stands for. The link between the two is the last field, a tag: "L"
// with a log offset, "R" or "Q" with an FTB handle. New lines are placed by scanning the list for
// session letters and tags, so the grouping by ascending letter has to hold. The log readers share
// one open log and its position: whoever opens it, or gets it open from find_line, has to close
// it.
const char kCaption[] = "QTRANLIB";
const int kLineMax = 512;
const SHORT kTabStops[6] = {0, 50, 89, 143, 190, 250};

LRESULT list_send(UINT msg, WPARAM wp, LPARAM lp) { return SendMessage(g_status.list, msg, wp, lp); }

int line_count() {
  LRESULT n = list_send(LB_GETCOUNT, 0, 0);
  return n < 0 ? 0 : (int)n;
}

bool get_line(int index, char* buf, int size) {
  if (index < 0) return false;
  LRESULT len = list_send(LB_GETTEXTLEN, (WPARAM)index, 0);
  // LB_GETTEXT takes no buffer size, so the length is checked first. It excludes the terminator,
  // which is why a length equal to size is refused too.
  if (len < 0 || len >= size) return false;
  return list_send(LB_GETTEXT, (WPARAM)index, (LPARAM)buf) >= 0;
}

// Splits a line in place at its tabs; the number of fields.
int split_fields(char* line, char* fields[6]) {
  // The fields point into the caller's buffer, which is changed. "a<tab>B<tab>send" gives 3
  // fields; anything after a sixth tab is dropped.
  int count = 0;
  char* p = line;
  while (count < 6) {
    fields[count++] = p;
    char* tab = std::strchr(p, '\t');
    if (!tab) break;
    *tab = 0;
    p = tab + 1;
  }
  return count;
}

// The session letter and tag of a line: letter 0 when the line has no session field.
void line_key(int index, char* letter, char* tag) {
  char text[kLineMax];
  char* f[6];
  *letter = *tag = 0;
  if (!get_line(index, text, sizeof text)) return;
  int count = split_fields(text, f);
  if (count >= 2) *letter = f[1][0];
  // A history line of the short four-field form has no sixth field. It still counts for its
  // session's place in the list, but its tag stays 0.
  if (count >= 6) *tag = f[5][0];
}

// The first line of session n with the tag, searching no further than the session's lines.
int find_tagged(int n, char wanted) {
  char own = session_letter(n);
  int count = line_count();
  for (int i = 0; i < count; i++) {
    char letter, tag;
    line_key(i, &letter, &tag);
    // Letters ascend through the list, so a later letter means that the session's lines are over.
    if (letter > own) break;
    if (letter == own && tag == wanted) return i;
  }
  return -1;
}

// Where the lines of a later session begin, or the end of the list.
int session_place(int n) {
  char own = session_letter(n);
  int count = line_count();
  for (int i = 0; i < count; i++) {
    char letter, tag;
    line_key(i, &letter, &tag);
    // With lines lettered A, A, C, session B gets index 2, and so does a further line for A.
    if (letter > own) return i;
  }
  return count;
}

void insert_line(int index, const char* text) { list_send(LB_INSERTSTRING, (WPARAM)index, (LPARAM)text); }

// Selection belongs to the old line and would be lost with it, so it is carried over. The new line
// goes in at index, which pushes the old one to index + 1 for deletion. Without this, each byte
// count update would deselect the running line, and status_add_message would stop showing its
// messages.
void replace_line(int index, const char* text) {
  LRESULT selected = list_send(LB_GETSEL, (WPARAM)index, 0);
  insert_line(index, text);
  list_send(LB_DELETESTRING, (WPARAM)(index + 1), 0);
  if (selected > 0) list_send(LB_SETSEL, TRUE, index);
}

// The last part of a description (after its last "\"), lower-cased.
std::string description_tail(const char* description) {
  char text[FTB_DESCRIPTION_LEN + 1];
  copy_field(text, sizeof text, description, FTB_DESCRIPTION_LEN);
  const char* slash = std::strrchr(text, '\\');
  // "C:\DATA\REPORT.TXT" becomes "report.txt"; a description without a backslash is used whole.
  std::string tail = slash ? slash + 1 : text;
  for (char& c : tail) c = (char)std::tolower((unsigned char)c);
  return tail;
}

const char* direction_word(char direction) {
  return g_status_words[direction == FTB_SEND ? WORD_SEND : direction == FTB_RECEIVE ? WORD_RECEIVE : WORD_IDLE];
}

std::string join_fields(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); i++) out += (i ? "\t" : "") + fields[i];
  return out;
}

// False means either that the copy could not be locked or that its LogState is 0, which keeps it
// off the list. Callers that must tell these apart test the lock themselves.
bool running_line(int n, std::string* out) {
  HLOCAL h = g_sessq[n].running;
  const FTB* f = lock_ftb(h);
  if (!f) return false;
  bool listed = f->log_state != 0;
  DWORD bytes = g_sessq[n].bytes;
  *out = join_fields({description_tail(f->description), std::string(1, session_letter(n)),
                      direction_word(f->direction), std::to_string(bytes),
                      g_status_words[bytes ? WORD_RUNNING : WORD_INITIALIZING], "R" + std::to_string(h)});
  unlock_ftb(h);
  return listed;
}

bool queued_line(int n, HLOCAL h, std::string* out, HLOCAL* next) {
  const FTB* f = lock_ftb(h);
  if (!f) return false;
  bool listed = f->log_state != 0;
  *out = join_fields({description_tail(f->description), std::string(1, session_letter(n)),
                      direction_word(f->direction), " ", g_status_words[WORD_QUEUED], "Q" + std::to_string(h)});
  // Filled in even when the function returns false for an unlogged transfer, so that LISTALLQUEUE
  // can step past it to the rest of the chain.
  if (next) *next = f->link;
  unlock_ftb(h);
  return listed;
}

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The direction word of an entry's first dated line, from the text after its time stamp.
const char* history_direction(const char* dated) {
  const char* blank = std::strchr(dated, ' ');
  const char* rest = blank ? blank + 1 : "";
  // The send tests come first and win when both match. For "12:00 COPY X TO Y" none of them
  // applies, and " TO " makes it a receive.
  if (rest[0] == 'S' || contains(rest, "/S") || contains(rest, " FR ") || contains(rest, " FROM "))
    return g_status_words[WORD_SEND];
  if (rest[0] == 'R' || contains(rest, "/R") || contains(rest, " TO ")) return g_status_words[WORD_RECEIVE];
  return "..";
}

bool is_marker(const char* line) {
  return std::strcmp(line, LOG_MARKER_ACTIVE) == 0 || std::strcmp(line, LOG_MARKER_DELETED) == 0;
}

void add_message_line(const char* text) {
  if (!g_status.messages) return;
  SendMessage(g_status.messages, LB_ADDSTRING, 0, (LPARAM)text);
  // The line's width in the list's own font.
  HDC dc = GetDC(g_status.messages);
  HFONT font = (HFONT)SendMessage(g_status.messages, WM_GETFONT, 0, 0);
  // A list that has no font of its own answers WM_GETFONT with 0 and draws in the system font, so
  // that font is measured instead.
  HGDIOBJ old = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(SYSTEM_FONT));
  int width = (int)LOWORD(GetTextExtent(dc, text, (int)std::strlen(text)));
  SelectObject(dc, old);
  ReleaseDC(g_status.messages, dc);
  // The extent grows to the widest line so far and is reset by empty_messages. It lets the list
  // scroll sideways as far as its longest message.
  if (width > g_status.extent) {
    g_status.extent = width;
    SendMessage(g_status.messages, LB_SETHORIZONTALEXTENT, (WPARAM)width, 0);
  }
}

void empty_messages() {
  g_status.extent = 0;
  if (!g_status.messages) return;
  SendMessage(g_status.messages, LB_RESETCONTENT, 0, 0);
  SendMessage(g_status.messages, LB_SETHORIZONTALEXTENT, 0, 0);
}

void empty_details() {
  for (HWND d : g_status.details)
    if (d) SetWindowText(d, "");
}

void set_detail(int i, const std::string& text) {
  if (g_status.details[i]) SetWindowText(g_status.details[i], text.c_str());
}

enum LineKind { LINE_HISTORY, LINE_QUEUED, LINE_RUNNING };
// For a history line both handles are 0; what was found is the position of the log, which is open
// at the entry.
struct FoundLine {
  LineKind kind;
  int n;
  HLOCAL ftb;       // queued or running
  HLOCAL previous;  // queued: the FTB before it, 0 at the head
};

bool parse_number(const char* text, unsigned long* out) {
  if (!*text) return false;
  unsigned long v = 0;
  for (const char* p = text; *p; p++) {
    // The test comes before the multiplication: 214748364 is the greatest value that may take
    // another digit, which keeps the result within 32 unsigned bits.
    if (*p < '0' || *p > '9' || v > 0x7FFFFFFFUL / 10) return false;
    v = v * 10 + (unsigned long)(*p - '0');
  }
  *out = v;
  return true;
}

// What a line stands for. A history line leaves its log open at the entry.
bool find_line(int index, FoundLine* found) {
  char text[kLineMax];
  char* f[6];
  if (!g_status.list || !get_line(index, text, sizeof text)) return false;
  if (split_fields(text, f) < 6) return false;
  char letter = f[1][0];
  if (letter < 'A' || letter > 'Z') return false;
  int n = letter - 'A';
  unsigned long number = 0;
  // An "R" tag's number is not needed, because a session has one running transfer and its handle
  // is taken from g_sessq.
  if (f[5][0] && f[5][0] != 'R' && !parse_number(f[5] + 1, &number)) return false;
  *found = FoundLine{LINE_RUNNING, n, 0, 0};
  switch (f[5][0]) {
    case 'L':
      found->kind = LINE_HISTORY;
      return open_session_log(n, (LONG)number);
    case 'Q': {
      found->kind = LINE_QUEUED;
      HLOCAL previous = 0;
      // The handle in the line may be out of date, for instance once the transfer has left the
      // queue. It is accepted only if it is still in the session's chain. The walk also remembers
      // the predecessor, which DELETEENTRY needs to unlink the copy.
      for (HLOCAL h = g_sessq[n].head; h;) {
        const FTB* ftb = lock_ftb(h);
        if (!ftb) return false;
        HLOCAL next = ftb->link;
        unlock_ftb(h);
        if (h == number) {
          found->ftb = h;
          found->previous = previous;
          return true;
        }
        previous = h;
        h = next;
      }
      return false;
    }
    case 'R':
      found->ftb = g_sessq[n].running;
      return found->ftb != 0;
    default:
      return false;
  }
}

// Each entry in ends is the index just past its word, so a caller can cut the rest of the line
// with its original spacing. "A  BC D" gives the ends 1, 5 and 7.
std::vector<std::string> split_words(const std::string& line, std::vector<size_t>* ends) {
  std::vector<std::string> words;
  size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && line[p] == ' ') p++;
    if (p >= line.size()) break;
    size_t e = line.find(' ', p);
    if (e == std::string::npos) e = line.size();
    words.push_back(line.substr(p, e - p));
    ends->push_back(e);
    p = e;
  }
  return words;
}

bool is_direction_word(const std::string& w) { return w == "TO" || w == "FR" || w == "FROM"; }

// Details 2 to 4 of a history entry, from its first dated line.
void history_details(const std::string& dated) {
  std::vector<size_t> ends;
  std::vector<std::string> words = split_words(dated, &ends);
  // Word 0 is the time stamp and word 1 the command. Without a command, or with "***" in its
  // place, the three texts stay as they are.
  if (words.size() < 2 || words[1] == "***") return;
  const std::string& command = words[1];
  bool pc_form = dated.find("PC(") != std::string::npos ||
                 (command.size() >= 3 && (command[0] == 'E' || command[0] == 'e') && command[2] == 'P');
  bool transfer_form = command == "TRANSFER";
  size_t p = 2;
  std::string detail4 = command;
  auto take = [&](bool switches) {
    while (p < words.size() && (words[p][0] == '/') == switches) detail4 += " " + words[p++];
  };
  // In the general form, plain words and then switches belong to the command. "10:15 SEND A /T
  // C:\X.TXT PROFILE EXEC A" puts "SEND A /T" in the fourth text, "C:\X.TXT" in the second and
  // "PROFILE EXEC A" in the third.
  if (!pc_form && !transfer_form) take(false);
  take(true);
  set_detail(3, detail4);
  if (transfer_form) return;
  if (pc_form) {
    std::string detail3;
    // Collects the host side up to the direction word. "10:15 COPY DATA FILE TO PC(C:\X.TXT)"
    // gives "DATA FILE " here, and the PC file is then the word after TO. If a "PC(" word comes
    // before any direction word, the collected words are dropped and that word is the file.
    while (p < words.size() && !is_direction_word(words[p])) {
      if (words[p].compare(0, 3, "PC(") == 0) {
        detail3.clear();
        break;
      }
      detail3 += words[p++] + " ";
    }
    if (!detail3.empty() && p < words.size()) p++;
    // Strips the leading "PC(" and the closing character, so "PC(C:\X.TXT)" yields "C:\X.TXT". A
    // word shorter than four characters yields an empty text.
    std::string file = p < words.size() && words[p].size() >= 4 ? words[p].substr(3, words[p].size() - 4) : "";
    set_detail(1, file);
    set_detail(2, detail3);
    return;
  }
  if (p < words.size()) {
    set_detail(1, words[p]);
    size_t rest = dated.find_first_not_of(' ', ends[p]);
    set_detail(2, rest == std::string::npos ? "" : dated.substr(rest));
  }
}

}  // namespace

// ---- building lines ---------------------------------------------------------------------------------------
HistoryResult build_history_line(int n, char* out, int size) {
  // Reads on from the log's current position, so repeated calls walk the log entry by entry. Lines
  // before the next active marker are skipped, and with them the deleted entries.
  char line[LOG_LINE_MAX + 1];
  LONG entry = -1;
  while (read_log_line(line, sizeof line)) {
    if (std::strcmp(line, LOG_MARKER_ACTIVE) == 0) {
      entry = log_line_offset();
      break;
    }
  }
  if (entry < 0) return HISTORY_NONE;
  char description[LOG_LINE_MAX + 1] = "";
  char dated[LOG_LINE_MAX + 1] = "";
  const char* state = nullptr;
  if (read_log_line(description, sizeof description) && !is_marker(description)) {
    if (!read_log_line(dated, sizeof dated)) {
      dated[0] = 0;
    } else if (is_marker(dated)) {
      // A marker in this place means that the entry was cut short. Stepping back to it lets the
      // next call find it as the start of its own entry.
      log_rewind_to(log_line_offset());
      dated[0] = 0;
      state = g_status_words[WORD_ERROR];
    }
  } else if (is_marker(description)) {
    log_rewind_to(log_line_offset());
    description[0] = 0;
    state = g_status_words[WORD_ERROR];
  }
  while (!state) {
    if (!read_log_line(line, sizeof line)) {
      if (g_sessq[n].running) {
        // The log ended inside the entry while a transfer is registered, so this is the running
        // one. Its offset is saved for PROCESSQUEUE and SHOWMSGES, which reopen the log there.
        g_sessq[n].log_offset = entry;
        return HISTORY_RUNNING;
      }
      state = g_status_words[WORD_ERROR];
    } else if (std::strcmp(line, LOG_COMPLETE) == 0) {
      state = g_status_words[WORD_COMPLETE];
    } else if (is_marker(line)) {
      log_rewind_to(log_line_offset());
      state = g_status_words[WORD_ERROR];
    }
  }
  std::string tag = "L" + std::to_string(entry);
  std::string letter(1, session_letter(n));
  std::string desc = description_tail(description);
  char first_word[LOG_LINE_MAX + 1];
  copy_field(first_word, sizeof first_word, dated, std::strcspn(dated, " "));
  // An entry whose dated line starts with "***" gets four fields. find_line needs six, so such a
  // line can be seen but not opened or deleted.
  std::string text = std::strcmp(first_word, "***") == 0
                         ? join_fields({desc, letter, state, tag})
                         : join_fields({desc, letter, history_direction(dated), " ", state, tag});
  copy_field(out, (size_t)size, text.c_str(), text.size());
  return HISTORY_LINE;
}

void status_insert_queued(int n, HLOCAL h) {
  std::string line;
  if (queued_line(n, h, &line, nullptr)) insert_line(session_place(n), line.c_str());
}

// A transfer from the queue takes over the first queued line, which was still its own. Any other
// goes in front of the queued lines, or at the end of the session's lines when none wait.
void status_put_running(int n, bool from_queue) {
  std::string line;
  if (!running_line(n, &line)) return;
  int queued = find_tagged(n, 'Q');
  if (from_queue && queued >= 0)
    replace_line(queued, line.c_str());
  else
    insert_line(queued >= 0 ? queued : session_place(n), line.c_str());
}

void status_refresh_running(int n) {
  std::string line;
  if (!running_line(n, &line)) return;
  int at = find_tagged(n, 'R');
  if (at >= 0) replace_line(at, line.c_str());
}

// The caller must have opened the session's log at the entry; it is closed here. The history line
// takes the running line's place. If no finished entry was found, the running line is just
// removed.
void status_put_history(int n) {
  char line[kLineMax];
  HistoryResult made = build_history_line(n, line, sizeof line);
  close_session_log();
  int running = find_tagged(n, 'R');
  if (made != HISTORY_LINE) {
    if (running >= 0) list_send(LB_DELETESTRING, (WPARAM)running, 0);
    return;
  }
  if (running >= 0) {
    replace_line(running, line);
    return;
  }
  int queued = find_tagged(n, 'Q');
  insert_line(queued >= 0 ? queued : session_place(n), line);
}

void status_drop_first_queued(int n) {
  int queued = find_tagged(n, 'Q');
  if (queued >= 0) list_send(LB_DELETESTRING, (WPARAM)queued, 0);
}

void status_add_message(int n, const char* text) {
  if (!g_status.list || !g_status.messages) return;
  int running = find_tagged(n, 'R');
  // Messages are added only while the running line is selected, since the message list shows the
  // selected line's transfer.
  if (running >= 0 && list_send(LB_GETSEL, (WPARAM)running, 0) > 0) add_message_line(text);
}

}  // namespace qtran

using namespace qtran;

// ---- exports ------------------------------------------------------------------------------------------
HWND STATUSLISTBOXHNDL(HWND list, HWND text1, HWND text2, HWND text3, HWND text4, HWND messages) {
  // The windows are kept until the next call. A list of 0 detaches the status display, as the
  // queue's functions test g_status.list before they touch it.
  g_status.list = list;
  g_status.details[0] = text1;
  g_status.details[1] = text2;
  g_status.details[2] = text3;
  g_status.details[3] = text4;
  g_status.messages = messages;
  g_status.extent = 0;
  return messages;
}

SHORT LISTALLQUEUE() {
  if (!g_status.list) return 1;
  list_send(LB_RESETCONTENT, 0, 0);
  SHORT stops[6];
  std::memcpy(stops, kTabStops, sizeof stops);
  list_send(LB_SETTABSTOPS, 6, (LPARAM)stops);
  HCURSOR was = SetCursor(LoadCursor(0, IDC_WAIT));
  SHORT result = 1;
  for (int n = 0; n < QTRANLIB_SESSIONS && result; n++) {
    // Lines are appended session by session, and history, running and queued within each, which is
    // the order that find_tagged and session_place count on. The list box must therefore not sort
    // its strings.
    if (open_session_log(n, 0)) {
      char line[kLineMax];
      // HISTORY_RUNNING adds no line here, because running_line supplies it below.
      for (HistoryResult r; (r = build_history_line(n, line, sizeof line)) != HISTORY_NONE;)
        if (r == HISTORY_LINE) list_send(LB_ADDSTRING, 0, (LPARAM)line);
      close_session_log();
    }
    std::string text;
    if (g_sessq[n].running) {
      // Locked once as a test, because a false from running_line may also mean a transfer that is
      // merely unlogged. A failed lock ends the listing with 0.
      if (!lock_ftb(g_sessq[n].running)) {
        result = 0;
        break;
      }
      unlock_ftb(g_sessq[n].running);
      if (running_line(n, &text)) list_send(LB_ADDSTRING, 0, (LPARAM)text.c_str());
    }
    for (HLOCAL h = g_sessq[n].head; h;) {
      HLOCAL next = 0;
      if (!lock_ftb(h)) {
        result = 0;
        break;
      }
      unlock_ftb(h);
      if (queued_line(n, h, &text, &next)) list_send(LB_ADDSTRING, 0, (LPARAM)text.c_str());
      h = next;
    }
  }
  SetCursor(was ? was : LoadCursor(0, IDC_ARROW));
  return result;
}

SHORT LISTSPECIFICENTRY(SHORT index) {
  empty_details();
  FoundLine found;
  if (!find_line(index, &found)) return 0;
  if (found.kind != LINE_HISTORY) {
    const FTB* f = lock_ftb(found.ftb);
    if (!f) return 0;
    char text[FTB_HOST_FILE_LEN + 1];
    copy_field(text, sizeof text, f->description, FTB_DESCRIPTION_LEN);
    std::string description = text;
    for (char& c : description) c = (char)std::tolower((unsigned char)c);
    set_detail(0, description);
    copy_field(text, sizeof text, f->pc_file, FTB_PC_FILE_LEN);
    set_detail(1, text);
    copy_field(text, sizeof text, f->host_file, FTB_HOST_FILE_LEN);
    set_detail(2, text);
    copy_field(text, sizeof text, f->host_command, FTB_HOST_COMMAND_LEN);
    set_detail(3, text);
    unlock_ftb(found.ftb);
    return 1;
  }
  char line[LOG_LINE_MAX + 1];
  // The first read takes the marker and the second overwrites it with the description.
  if (read_log_line(line, sizeof line) && read_log_line(line, sizeof line)) {
    std::string description = line;
    for (char& c : description) c = (char)std::tolower((unsigned char)c);
    set_detail(0, description);
    if (read_log_line(line, sizeof line) && !is_marker(line)) history_details(line);
  }
  close_session_log();
  return 1;
}

// An index of -1 just empties the messages. A queued line has none yet and returns its FTB handle
// instead of 1; 0 means that the line or its log could not be found.
SHORT SHOWMSGES(SHORT index) {
  empty_messages();
  if (index == -1) return 1;
  FoundLine found;
  if (!find_line(index, &found)) return 0;
  if (found.kind == LINE_QUEUED) {
    if (found.ftb == g_sessq[found.n].running) {
      char text[256];
      qtran_text(QTRANR_QUEUED_NOW_RUNNING, text, sizeof text);
      qtran_box(text, kCaption);
      return 0;
    }
    return (SHORT)found.ftb;
  }
  // The running line's tag holds a handle, not an offset, so the log is opened at the saved
  // log_offset.
  if (found.kind == LINE_RUNNING && !open_session_log(found.n, g_sessq[found.n].log_offset)) return 0;
  char line[LOG_LINE_MAX + 1];
  if (read_log_line(line, sizeof line) && read_log_line(line, sizeof line)) {
    // The marker and the description have been read past, so the entry's dated line is the first
    // one shown. The entry ends at its completion line, at the next marker or with the log.
    while (read_log_line(line, sizeof line) && std::strcmp(line, LOG_COMPLETE) != 0 && !is_marker(line))
      add_message_line(line);
  }
  close_session_log();
  return 1;
}

SHORT DELETEENTRY(SHORT index) {
  FoundLine found;
  if (!find_line(index, &found)) return 0;
  SESSQ& q = g_sessq[found.n];
  switch (found.kind) {
    case LINE_RUNNING:
      // A running transfer is only asked to stop. Its line stays until the engine reacts and
      // PROCESSQUEUE ends the transfer.
      INCRUSERABORTREQUEST((SHORT)found.n);
      return 1;
    case LINE_QUEUED: {
      FTB* f = lock_ftb(found.ftb);
      if (!f) return 0;
      HLOCAL next = f->link;
      unlock_ftb(found.ftb);
      // The chain is closed around the copy before it is freed, so that neither the predecessor
      // nor the queue's head is left with a dead handle.
      if (found.previous) {
        FTB* before = lock_ftb(found.previous);
        if (!before) return 0;
        before->link = next;
        unlock_ftb(found.previous);
      } else {
        q.head = next;
      }
      if (LocalFree(found.ftb) != 0) qtran_box("LocalFree failed", nullptr);
      list_send(LB_DELETESTRING, (WPARAM)index, 0);
      empty_details();
      return 1;
    }
    case LINE_HISTORY:
      break;
  }
  char line[LOG_LINE_MAX + 1];
  // Only a live marker is overwritten: a log emptied or rewritten since the list was made is
  // left alone.
  if (!read_log_line(line, sizeof line) || std::strcmp(line, LOG_MARKER_ACTIVE) != 0) {
    close_session_log();
    return 0;
  }
  // One byte is overwritten in place, the last character of the marker. The line then no longer
  // matches LOG_MARKER_ACTIVE and is skipped when the log is listed. As the log keeps its length,
  // the offsets in the other lines' tags remain valid.
  LONG marker_end = log_line_offset() + 2 + LOG_MARKER_LEN - 1;
  // The session's log is still open for reading at this point, hence the shared open mode for this
  // second handle.
  HFILE f = _lopen(log_file_name(found.n), READ_WRITE | OF_SHARE_DENY_NONE);
  UINT put = HFILE_ERROR;
  WORD error = 0;
  if (f == HFILE_ERROR) {
    error = files_last_error();
  } else {
    if (_llseek(f, marker_end, 0) == marker_end) put = _lwrite(f, "D", 1);
    // Fetched before _lclose, which could change the last error.
    if (put == HFILE_ERROR) error = files_last_error();
    _lclose(f);
  }
  if (put != 1) {
    qtran_write_error_box(error, "Writing log file error ", kCaption);
    close_session_log();
    return 0;
  }
  close_session_log();
  q.deleted = 1;
  list_send(LB_DELETESTRING, (WPARAM)index, 0);
  empty_details();
  empty_messages();
  return 1;
}
