// The per-session transfer logs: one file per session letter of length-prefixed lines, written by
// LOGRECORD, read one log at a time by the status list, trimmed and compacted by the front end.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "win16/desktop.h"
#include "xfer/common/replace.h"
#include "xfer/queue/qtran_internal.h"
#include "xfer/queue/qtranr.h"
#include "zurutils/zurutils.h"

namespace qtran {
namespace {

const char kCaption[] = "QTRANLIB";
const BYTE kLengthBase = 0x40;

// The full log name, built at first use; only its last character changes afterwards.
char g_log_name[300];

struct Reader {
  bool open;
  HFILE file;
  BYTE buffer[LOG_READ_BUFFER];
  LONG buffer_start;  // file offset of buffer[0]
  LONG buffer_end;    // one past the buffer's last byte
  LONG current;       // start of the next line
  LONG line_start;    // start of the line read last
};
Reader g_reader;

// A line's n (text plus CR LF) from its two length characters; 0 when they are not length
// characters (the padding at the end of a log, or damage).
int decode_length(BYTE high, BYTE low) {
  if (high < kLengthBase || high > kLengthBase + 15 || low < kLengthBase || low > kLengthBase + 15) return 0;
  int n = (high - kLengthBase) * 16 + (low - kLengthBase);
  return n >= 2 ? n : 0;
}

// Appends one line (length characters, text cut to fit, CR LF) to the record.
void put_line(std::string& record, const char* text, size_t length) {
  if (length > LOG_TEXT_MAX) length = LOG_TEXT_MAX;
  int n = (int)length + 2;
  record += (char)(kLengthBase + (n >> 4));
  record += (char)(kLengthBase + (n & 15));
  record.append(text, length);
  record += "\r\n";
}

size_t text_length(LPCSTR text, SHORT length) {
  if (!text || length <= 0) return 0;
  const void* nul = std::memchr(text, 0, (size_t)length);
  return nul ? (size_t)(static_cast<const char*>(nul) - text) : (size_t)length;
}

// "MM/DD/YY,HH:MM:SS " from the PC clock.
void date_stamp(char* out) {
  time_t now = (time_t)desktop_time_of_day();
  struct tm t;
  gmtime_r(&now, &t);
  wsprintf(out, "%02d/%02d/%02d,%02d:%02d:%02d ", t.tm_mon + 1, t.tm_mday, t.tm_year % 100, t.tm_hour, t.tm_min,
           t.tm_sec);
}

// Where the next record goes: the end of the file less the 0x1A and 0x00 bytes at its end.
LONG append_position(HFILE f) {
  LONG pos = _llseek(f, 0, 2);
  BYTE chunk[256];
  while (pos > 0) {
    LONG step = pos < (LONG)sizeof chunk ? pos : (LONG)sizeof chunk;
    _llseek(f, pos - step, 0);
    if (_lread(f, chunk, (UINT)step) != (UINT)step) break;
    LONG i = step;
    while (i > 0 && (chunk[i - 1] == 0x1A || chunk[i - 1] == 0x00)) i--;
    pos -= step - i;
    if (i > 0) break;
  }
  return pos < 0 ? 0 : pos;
}

HFILE open_for_writing(const char* name) {
  HFILE f = _lopen(name, READ_WRITE | OF_SHARE_DENY_NONE);
  if (f != HFILE_ERROR) return f;
  HFILE created = _lcreat(name, 0);
  if (created == HFILE_ERROR) return HFILE_ERROR;
  _lclose(created);
  return _lopen(name, READ_WRITE | OF_SHARE_DENY_NONE);
}

void create_failed_box(const char* name) {
  char format[256];
  char text[1024];
  qtran_text(QTRANR_LOG_CREATE_FAILED, format, sizeof format);
  wsprintf(text, format, name);
  qtran_box(text, kCaption);
}

// Empties a log; false (box shown) when it cannot be created again.
bool empty_log(const char* name) {
  HFILE f = _lcreat(name, 0);
  if (f == HFILE_ERROR) {
    create_failed_box(name);
    return false;
  }
  _lclose(f);
  return true;
}

LONG file_length(const char* name) {
  HFILE f = _lopen(name, READ | OF_SHARE_DENY_NONE);
  if (f == HFILE_ERROR) return -1;
  LONG size = _llseek(f, 0, 2);
  _lclose(f);
  return size;
}

bool refill(LONG from) {
  if (_llseek(g_reader.file, from, 0) != from) return false;
  UINT got = _lread(g_reader.file, g_reader.buffer, sizeof g_reader.buffer);
  if (got == HFILE_ERROR) return false;
  g_reader.buffer_start = from;
  g_reader.buffer_end = from + (LONG)got;
  return true;
}

LONG bytes_left() { return g_reader.buffer_end - g_reader.current; }

bool current_in_buffer() {
  return g_reader.current >= g_reader.buffer_start && g_reader.current <= g_reader.buffer_end;
}

}  // namespace

const char* log_file_name(int n) {
  if (!g_log_name[0]) {
    char dir[260] = "";
    GETWRITEDIR(dir, sizeof dir);
    size_t len = std::strlen(dir);
    std::string name = dir;
    if (len && dir[len - 1] != '\\') name += '\\';
    name += "qtranlog.A";
    copy_field(g_log_name, sizeof g_log_name, name.c_str(), name.size());
  }
  g_log_name[std::strlen(g_log_name) - 1] = session_letter(session_ok(n) ? n : 0);
  return g_log_name;
}

bool log_is_open() { return g_reader.open; }

void log_forget_name() { g_log_name[0] = 0; }

bool open_session_log(int n, LONG offset) {
  if (!session_ok(n) || offset < 0) return false;
  if (g_reader.open) close_session_log();
  HFILE f = _lopen(log_file_name(n), READ | OF_SHARE_DENY_NONE);
  if (f == HFILE_ERROR) return false;
  g_reader.file = f;
  g_reader.open = true;
  std::memset(g_reader.buffer, 0, sizeof g_reader.buffer);
  if (!refill(offset)) {
    _lclose(f);
    g_reader.open = false;
    return false;
  }
  g_reader.current = g_reader.line_start = offset;
  return true;
}

bool read_log_line(char* buf, int size) {
  if (!g_reader.open) return false;
  if (!current_in_buffer() || bytes_left() < 2) {
    if (!refill(g_reader.current) || bytes_left() < 2) return false;
  }
  const BYTE* at = g_reader.buffer + (g_reader.current - g_reader.buffer_start);
  int n = decode_length(at[0], at[1]);
  if (n == 0) return false;
  LONG start = g_reader.current;
  g_reader.current += 2;
  if (bytes_left() < n) {
    if (!refill(g_reader.current) || bytes_left() < n) {
      g_reader.current = start;
      return false;
    }
  }
  at = g_reader.buffer + (g_reader.current - g_reader.buffer_start);
  if (buf && size > 0) copy_field(buf, (size_t)size, reinterpret_cast<const char*>(at), (size_t)(n - 2));
  g_reader.line_start = start;
  g_reader.current += n;
  return true;
}

LONG log_line_offset() { return g_reader.line_start; }
void log_rewind_to(LONG offset) { g_reader.current = offset; }

void close_session_log() {
  if (!g_reader.open) {
    qtran_box("Second Close", kCaption);
    return;
  }
  _lclose(g_reader.file);
  g_reader.open = false;
}

bool copy_file_checked(LPCSTR source, LPCSTR target) {
  if (!source || !target) return false;
  HFILE in = _lopen(source, READ | OF_SHARE_DENY_NONE);
  if (in == HFILE_ERROR) return false;
  HFILE out = _lcreat(target, 0);
  if (out == HFILE_ERROR) {
    _lclose(in);
    return false;
  }
  bool ok = true;
  BYTE chunk[256];
  for (;;) {
    UINT got = _lread(in, chunk, sizeof chunk);
    if (got == HFILE_ERROR) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (_lwrite(out, chunk, got) != got) ok = false;
  }
  _lclose(in);
  if (_lclose(out) != 0) ok = false;
  return ok;
}

}  // namespace qtran

using namespace qtran;

// ---- exports ------------------------------------------------------------------------------------------
LONG LOGRECORD(SHORT type, SHORT n, LPCSTR text, SHORT length) {
  if (!session_ok(n)) return QTRAN_LOG_ERROR;
  if (type < QTRAN_LOG_ENTRY || type > QTRAN_LOG_PLAIN) return QTRAN_LOG_ERROR;
  SESSQ& q = g_sessq[n];
  if (q.running) {
    const FTB* f = lock_ftb(q.running);
    WORD log_state = f ? f->log_state : 1;
    unlock_ftb(q.running);
    if (!log_state) return QTRAN_LOG_OFF;
  }
  const char* name = log_file_name(n);
  HFILE f = open_for_writing(name);
  if (f == HFILE_ERROR) {
    create_failed_box(name);
    return QTRAN_LOG_ERROR;
  }
  LONG pos = append_position(f);
  if (type == QTRAN_LOG_ENTRY) {
    int limit = read_log_size();
    if (limit && _llseek(f, 0, 2) > (LONG)limit * 1024) {
      _lclose(f);
      if (!empty_log(name)) return QTRAN_LOG_ERROR;
      f = open_for_writing(name);
      if (f == HFILE_ERROR) {
        create_failed_box(name);
        return QTRAN_LOG_ERROR;
      }
      pos = 0;
    }
  }
  size_t len = text_length(text, length);
  std::string record;
  if (type == QTRAN_LOG_ENTRY) {
    put_line(record, LOG_MARKER_ACTIVE, LOG_MARKER_LEN);
    put_line(record, text, len);
  } else if (type == QTRAN_LOG_DATED) {
    char stamp[32];
    date_stamp(stamp);
    std::string line = std::string(stamp) + std::string(text ? text : "", len);
    put_line(record, line.data(), line.size());
  } else {
    put_line(record, text, len);
  }
  _llseek(f, pos, 0);
  UINT put = _lwrite(f, record.data(), (UINT)record.size());
  if (put == HFILE_ERROR || put != record.size()) {
    WORD error = put == HFILE_ERROR ? files_last_error() : 0;
    qtran_write_error_box(error, "Writing Log file error", "FileTransfer");
    _lclose(f);
    return QTRAN_LOG_ERROR;
  }
  // The padding the record was written over must not outlast it.
  _lwrite(f, record.data(), 0);
  _lclose(f);
  if (type == QTRAN_LOG_DATED) {
    std::string shown(record, 2, record.size() - 4);
    status_add_message(n, shown.c_str());
  }
  return pos;
}

LONG SETFILECURSOR(SHORT n, LONG offset) {
  if (session_ok(n)) g_sessq[n].log_offset = offset;
  return offset;
}

void RESETLOGFILES() {
  int limit = read_log_size();
  if (!limit) return;
  HCURSOR was = SetCursor(LoadCursor(0, IDC_WAIT));
  for (int n = 0; n < QTRANLIB_SESSIONS; n++) {
    const char* name = log_file_name(n);
    if (file_length(name) > (LONG)limit * 1024 && !empty_log(name)) break;
  }
  SetCursor(was ? was : LoadCursor(0, IDC_ARROW));
}

void COMPRESSLOGFILES() {
  HCURSOR was = SetCursor(LoadCursor(0, IDC_WAIT));
  for (int n = 0; n < QTRANLIB_SESSIONS; n++) {
    if (!g_sessq[n].deleted) continue;
    if (!open_session_log(n, 0)) continue;
    // The kept entries are gathered first and then take the log's place in one step, so the
    // log is never missing or half written, whatever happens meanwhile.
    std::string kept;
    char line[LOG_LINE_MAX + 1];
    bool keeping = false;
    while (read_log_line(line, sizeof line)) {
      if (std::strcmp(line, LOG_MARKER_ACTIVE) == 0) keeping = true;
      else if (std::strcmp(line, LOG_MARKER_DELETED) == 0) keeping = false;
      if (keeping) put_line(kept, line, std::strlen(line));
    }
    close_session_log();
    if (!xf_replace_file(log_file_name(n), kept.data(), kept.size())) {
      qtran_write_error_box(xf_replace_dos_error(errno), "Writing Log file error", kCaption);
      continue;
    }
    g_sessq[n].deleted = 0;
  }
  SetCursor(was ? was : LoadCursor(0, IDC_ARROW));
}
