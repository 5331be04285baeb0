// The library's one data segment and the helpers its three parts share. Private to xfer/queue.
#pragma once
#include "xfer/queue/listbox.h"
#include "xfer/queue/qtranlib.h"

namespace qtran {

// Per-session record.
struct SESSQ {
  HLOCAL running;          // running FTB, 0 when the session is free
  HLOCAL head;             // first queued FTB, 0 when the queue is empty
  DWORD bytes;             // byte count of the running transfer
  LONG log_offset;         // offset of the running transfer's log entry
  WORD deleted;            // the log holds entries marked deleted
  WORD abort_requests;
  WORD from_queue;         // the next SETRUNNING is the transfer PROCESSQUEUE started
  WORD queued_log_state;   // LogState of that transfer
};

enum StatusWord {
  WORD_INITIALIZING,
  WORD_RUNNING,
  WORD_ERROR,
  WORD_COMPLETE,
  WORD_QUEUED,
  WORD_SEND,
  WORD_RECEIVE,
  WORD_IDLE,
  STATUS_WORD_COUNT
};
#define STATUS_WORD_MAX 15

struct StatusWindows {
  HWND list;       // non-zero while the status dialog is open
  HWND details[4]; // description, PC file, host file, host command
  HWND messages;
  int extent;      // widest message line since the message list was emptied
};

extern SESSQ g_sessq[QTRANLIB_SESSIONS];
extern char g_status_words[STATUS_WORD_COUNT][STATUS_WORD_MAX + 1];
extern StatusWindows g_status;
// The resource module the texts come from (QTRANR; tests name another).
extern const char* g_resource_module;

#define LOG_MARKER_ACTIVE "*-----------A"
#define LOG_MARKER_DELETED "*-----------D"
#define LOG_MARKER_LEN 13
#define LOG_COMPLETE "complete"
#define LOG_LINE_MAX 255        // n: text plus CR LF
#define LOG_TEXT_MAX 253
#define LOG_READ_BUFFER 2000

inline bool session_ok(int n) { return n >= 0 && n < QTRANLIB_SESSIONS; }
inline char session_letter(int n) { return (char)('A' + n); }

// Copies at most size - 1 characters of a field that may lack its NUL, and a NUL.
void copy_field(char* out, size_t size, const char* field, size_t field_size);
// A numbered QTRANR text (QTRANR is loaded for the read and freed again).
void qtran_text(UINT id, char* out, int size);
// A system-modal box; caption may be NULL (no title).
void qtran_box(LPCSTR text, LPCSTR caption);
// The box for a failed log write: DOS error 9, 28, or any other.
void qtran_write_error_box(WORD dos_error, LPCSTR other_text, LPCSTR caption);
WORD read_log_state();   // LogState of the ini file: one character, default "1"
int read_log_size();     // LogSize: 5, 50 or 100 are limits in KB; anything else 0 (no limit)
FTB* lock_ftb(HLOCAL h);
void unlock_ftb(HLOCAL h);
void qtran_reset_state();  // every queue, flag, window and cached name back to the start

// ---- logs (log.cpp) ------------------------------------------------------------------------
const char* log_file_name(int n);
bool open_session_log(int n, LONG offset);
// The next line's text into buf (cut to size - 1, NUL added); false at the end or on damage.
bool read_log_line(char* buf, int size);
LONG log_line_offset();        // offset of the line read last
void log_rewind_to(LONG offset);  // the next read starts at offset
void close_session_log();
bool log_is_open();
void log_forget_name();  // the write directory is read again at the next use
// Copies a file; false when any read or write failed or fell short.
bool copy_file_checked(LPCSTR source, LPCSTR target);

// ---- status list (status.cpp) ----------------------------------------------------------------
enum HistoryResult { HISTORY_NONE, HISTORY_LINE, HISTORY_RUNNING };
// From the reader's current offset: the next entry's history line.
HistoryResult build_history_line(int n, char* line, int size);
void status_insert_queued(int n, HLOCAL h);
void status_put_running(int n, bool from_queue);
void status_refresh_running(int n);
// PROCESSQUEUE: the running transfer's entry has ended.
void status_put_history(int n);
void status_drop_first_queued(int n);
void status_add_message(int n, const char* text);

}  // namespace qtran
