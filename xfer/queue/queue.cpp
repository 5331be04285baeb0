// The transfer queue: which link transfer runs on each session, which ones wait for it, and the
// start of the next waiting engine. Also the library's start and its table of exports.
#include <cstring>

#include "win16/desktop.h"
#include "xfer/queue/qtran_internal.h"
#include "xfer/queue/qtranr.h"
#include "zurutils/zurutils.h"

namespace qtran {

// Keeps, for each session, the running transfer and a linked chain of waiting ones, all as the
// library's own FTB copies in its local heap. ADDTOQUEUE appends to the chain and SETRUNNING
// registers an engine that has begun. PROCESSQUEUE retires the running copy, takes the head off
// the chain and starts its program, which registers through SETRUNNING in turn. Between those two
// calls, from_queue and queued_log_state carry over what the queued copy knew. When a status list
// is attached, each step also updates its lines, and that code reads g_sessq, so the state has to
// change first.
SESSQ g_sessq[QTRANLIB_SESSIONS];
// Indexed by StatusWord. The built-in English words go in first, and the resource module's texts
// then replace those it can supply.
char g_status_words[STATUS_WORD_COUNT][STATUS_WORD_MAX + 1];
StatusWindows g_status;
const char* g_resource_module = QTRANR_NAME;

namespace {

const char kSection[] = "File Transfer";
const char kCaption[] = "QTRANLIB";

// The word member is the index into g_status_words, so the order of the rows in the table does not
// matter.
struct StatusWordRow {
  StatusWord word;
  UINT id;
  const char* builtin;
};
const StatusWordRow kStatusWords[] = {
    {WORD_INITIALIZING, QTRANR_WORD_INITIALIZING, "initializing"},
    {WORD_RUNNING, QTRANR_WORD_RUNNING, "running"},
    {WORD_ERROR, QTRANR_WORD_ERROR, "error"},
    {WORD_COMPLETE, QTRANR_WORD_COMPLETE, "complete"},
    {WORD_QUEUED, QTRANR_WORD_QUEUED, "queued"},
    {WORD_SEND, QTRANR_WORD_SEND, "send"},
    {WORD_RECEIVE, QTRANR_WORD_RECEIVE, "receive"},
    {WORD_IDLE, QTRANR_WORD_IDLE, "idle"},
};
static_assert(DESKTOP_COUNT(kStatusWords) == STATUS_WORD_COUNT, "one row per status word");

void builtin_status_words() {
  for (const StatusWordRow& r : kStatusWords)
    copy_field(g_status_words[r.word], sizeof g_status_words[r.word], r.builtin, std::strlen(r.builtin));
}

// A zero-filled copy of an FTB in the library's heap, its link cleared; 0 when out of memory.
HLOCAL copy_ftb(const FTB* ftb) {
  HLOCAL h = LocalAlloc(LHND, sizeof(FTB));
  if (!h) return 0;
  FTB* copy = lock_ftb(h);
  if (!copy) {
    LocalFree(h);
    return 0;
  }
  std::memcpy(copy, ftb, sizeof(FTB));
  // The caller's link means nothing in this heap. Left in place, it would make a new copy at the
  // end of a chain appear to have a successor.
  copy->link = 0;
  unlock_ftb(h);
  return h;
}

// LocalFree returns 0 on success and the handle on failure, so a nonzero result brings up the box.
void free_ftb(HLOCAL h, LPCSTR failure_text) {
  if (LocalFree(h) != 0) qtran_box(failure_text, nullptr);
}

bool same_pc_file(const FTB* a, const FTB* b) {
  return std::strncmp(a->pc_file, b->pc_file, FTB_PC_FILE_LEN) == 0;
}

// Program name and command text of an FTB's program command: the name ends at the first blank
// or "/", the command text is the rest from there on.
void split_program_command(const FTB* ftb, char* name, size_t name_size, char* text, size_t text_size) {
  char command[FTB_PROGRAM_COMMAND_LEN + 1];
  copy_field(command, sizeof command, ftb->program_command, FTB_PROGRAM_COMMAND_LEN);
  // The separator stays with the text: "SEND A.TXT" gives "SEND" and " A.TXT", and "SEND/T" gives
  // "SEND" and "/T". Without a separator the text is empty.
  size_t cut = std::strcspn(command, " /");
  copy_field(name, name_size, command, cut);
  copy_field(text, text_size, command + cut, std::strlen(command + cut));
}

// The command line that starts a queued program: a program named with a path or drive is
// started as named, any other from the suite's directory.
void build_start_line(const char* name, HGLOBAL block, char* line, size_t size) {
  char number[8];
  wsprintf(number, "%u", (unsigned)block);
  std::string out;
  if (name[0] == '\\' || (name[0] && name[1] == ':')) {
    out = std::string(name) + CMDBLOCK_SWITCH + number + " ";
  } else {
    char app[32] = "";
    char dir[260] = "";
    // The suite's directory comes from the "defaultpath" entry of its WIN.INI section. When the
    // entry is empty the bare name is used, and WinExec does its own search.
    GETYKDAPPNAME(app);
    GetProfileString(app, "defaultpath", "", dir, sizeof dir);
    if (dir[0]) {
      out = dir;
      if (out.back() != '\\') out += '\\';
    }
    out += std::string(name) + CMDBLOCK_SWITCH + number;
  }
  copy_field(line, size, out.c_str(), out.size());
}

}  // namespace

// ---- helpers shared by the library's parts ------------------------------------------------------
void copy_field(char* out, size_t size, const char* field, size_t field_size) {
  // Copies up to the first zero, the end of the field or size - 1 characters, whichever comes
  // first, and then terminates. Fixed-width fields without a terminator can therefore be passed
  // with their width: "ABCDEF" into 4 bytes gives "ABC".
  if (!out || size == 0) return;
  size_t n = 0;
  while (n < field_size && n + 1 < size && field[n]) {
    out[n] = field[n];
    n++;
  }
  out[n] = 0;
}

void qtran_text(UINT id, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  HINSTANCE h = LoadLibrary(g_resource_module);
  int got = 0;
  // A LoadLibrary result below 32 is an error code, not a handle. A missing module and a missing
  // string both lead to the fallback text below, so the caller gets a message either way.
  if (h >= 32) {
    got = LoadString(h, id, out, size);
    FreeLibrary(h);
  }
  if (got <= 0) {
    char text[80];
    wsprintf(text, "Unable to load message file QTRANR.DLL for error no = %d.", (int)id);
    copy_field(out, size, text, sizeof text);
  }
}

void qtran_box(LPCSTR text, LPCSTR caption) { MessageBox(0, text, caption ? caption : "", MB_OK | MB_SYSTEMMODAL); }

void qtran_write_error_box(WORD dos_error, LPCSTR other_text, LPCSTR caption) {
  if (dos_error == 9)
    qtran_box("Log file open error", caption);
  else if (dos_error == 28)
    qtran_box("No Disk space for log file error ", caption);
  else
    qtran_box(other_text, caption);
}

static void ini_value(LPCSTR key, LPCSTR fallback, char* out, int size) {
  char ini[260] = "";
  GETYKDINIFILENAME(ini, sizeof ini);
  GetPrivateProfileString(kSection, key, fallback, out, size, ini);
}

// The two-byte buffer holds one digit and the terminator. A missing key gives 1, and a value that
// does not start with a digit gives 0. Zero keeps the transfer off the status list.
WORD read_log_state() {
  char value[2];
  ini_value("LogState", "1", value, sizeof value);
  return value[0] >= '0' && value[0] <= '9' ? (WORD)(value[0] - '0') : 0;
}

// Accepts 5, 50 or 100 and turns every other value into 0. Reading stops at the first non-digit,
// so "50K" counts as 50, while "64" gives 0.
int read_log_size() {
  char value[4];
  ini_value("LogSize", "100", value, sizeof value);
  int kb = 0;
  for (const char* p = value; *p >= '0' && *p <= '9'; p++) kb = kb * 10 + (*p - '0');
  return kb == 5 || kb == 50 || kb == 100 ? kb : 0;
}

FTB* lock_ftb(HLOCAL h) { return h ? static_cast<FTB*>(LocalLock(h)) : nullptr; }
void unlock_ftb(HLOCAL h) {
  if (h) LocalUnlock(h);
}

// Clears the handles in g_sessq without freeing what they refer to, so at unload qtranlib_end has
// to free the copies before it calls this.
void qtran_reset_state() {
  std::memset(g_sessq, 0, sizeof g_sessq);
  std::memset(&g_status, 0, sizeof g_status);
  builtin_status_words();
  if (log_is_open()) close_session_log();
  log_forget_name();
}

}  // namespace qtran

using namespace qtran;

// ---- exports ------------------------------------------------------------------------------------------
SHORT QTRANLIB_WEP(SHORT) { return 1; }

SHORT GETSESSIONNO(char letter) {
  char c = letter >= 'a' && letter <= 'z' ? (char)(letter - 'a' + 'A') : letter;
  return c >= 'A' && c <= 'Z' ? (SHORT)(c - 'A') : (SHORT)-1;
}

// Waiting transfers do not count: a session with a queue but no registered engine reads as free.
SHORT ISSESSIONBUSY(SHORT n) { return session_ok(n) && g_sessq[n].running ? 1 : 0; }

SHORT SETRUNNING(SHORT n, const FTB* ftb) {
  if (!session_ok(n) || !ftb) return QTRAN_NO_MEMORY;
  // Two engines that both found the session free before either registered would share one
  // host session; the later one is refused as the same file would be.
  if (g_sessq[n].running) return QTRAN_FILE_IN_USE;
  for (int s = 0; s < QTRANLIB_SESSIONS; s++) {
    if (!g_sessq[s].running) continue;
    const FTB* other = lock_ftb(g_sessq[s].running);
    if (!other) return QTRAN_NO_MEMORY;
    // Two sends may read the same PC file at once. As soon as either side receives, the file is
    // being written, and the later transfer is refused.
    bool clash = same_pc_file(other, ftb) && (other->direction == FTB_RECEIVE || ftb->direction == FTB_RECEIVE);
    unlock_ftb(g_sessq[s].running);
    if (clash) return QTRAN_FILE_IN_USE;
  }
  HLOCAL h = copy_ftb(ftb);
  if (!h) return QTRAN_NO_MEMORY;
  SESSQ& q = g_sessq[n];
  q.bytes = 0;
  bool from_queue = q.from_queue != 0;
  // A transfer from the queue keeps the LogState read when it was queued, even if the setting has
  // changed since. A directly started one reads the setting now.
  WORD log_state = from_queue ? q.queued_log_state : read_log_state();
  q.from_queue = 0;
  FTB* copy = lock_ftb(h);
  copy->log_state = log_state;
  unlock_ftb(h);
  // Has to precede the status call, because the running line is built from g_sessq[n].running.
  // With bytes already at 0, that line begins with the "initializing" word.
  q.running = h;
  if (g_status.list && log_state) status_put_running(n, from_queue);
  return QTRAN_RUNNING;
}

// Appends a copy at the end of the chain, so transfers start in the order they were added. Returns
// 1 when queued and 0 when the session, the memory or a lock fails; the new copy is freed if the
// walk breaks off.
SHORT ADDTOQUEUE(SHORT n, const FTB* ftb) {
  if (!session_ok(n) || !ftb) return 0;
  HLOCAL h = copy_ftb(ftb);
  if (!h) return 0;
  FTB* copy = lock_ftb(h);
  WORD log_state = copy->log_state = read_log_state();
  unlock_ftb(h);
  SESSQ& q = g_sessq[n];
  if (!q.head) {
    q.head = h;
  } else {
    HLOCAL at = q.head;
    for (;;) {
      FTB* f = lock_ftb(at);
      if (!f) {
        LocalFree(h);
        return 0;
      }
      // The link is read, and if need be set, while the block is locked, since the pointer is not
      // valid after the unlock.
      HLOCAL next = f->link;
      if (!next) f->link = h;
      unlock_ftb(at);
      if (!next) break;
      at = next;
    }
  }
  if (g_status.list && log_state) status_insert_queued(n, h);
  return 1;
}

// Called when a session's transfer has ended. Returns 1 when the next one was started or none was
// waiting, and 0 when a waiting one could not be started.
SHORT PROCESSQUEUE(HWND, SHORT n) {
  if (!session_ok(n)) return 0;
  SESSQ& q = g_sessq[n];
  WORD ended_log_state = 1;
  if (q.running) {
    if (const FTB* f = lock_ftb(q.running)) {
      ended_log_state = f->log_state;
      unlock_ftb(q.running);
    }
    free_ftb(q.running, "LocalFree failed");
    // Cleared before the history line is built: build_history_line takes an entry without an
    // ending for a running one while this handle is set, and for an error once it is 0.
    q.running = 0;
  }
  if (g_status.list && ended_log_state) {
    if (!open_session_log(n, q.log_offset)) {
      RESETLOGFILES();
      LISTALLQUEUE();
      qtran_box("Data integrity of status/log file may be compromised", "qtranlib");
      if (!q.head) qtran_box("No FTBs in Q", nullptr);
    } else {
      status_put_history(n);
    }
  }
  if (!q.head) return 1;

  HLOCAL h = q.head;
  FTB* next = lock_ftb(h);
  if (!next) return 0;
  char name[256];
  char text[CMDBLOCK_SIZE];
  split_program_command(next, name, sizeof name, text, sizeof text);
  HLOCAL after = next->link;
  WORD log_state = next->log_state;
  unlock_ftb(h);

  // The block is had before the transfer leaves the queue, so a shortage leaves it queued.
  HGLOBAL block = GlobalAlloc(GHND, CMDBLOCK_SIZE);
  char* cmd = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
  if (!cmd) {
    if (block) GlobalFree(block);
    return 0;
  }
  copy_field(cmd, CMDBLOCK_SIZE, text, sizeof text);
  GlobalUnlock(block);
  q.head = after;
  // Set before WinExec, because the started program may already call SETRUNNING before WinExec
  // returns.
  q.from_queue = 1;
  q.queued_log_state = log_state;

  char line[sizeof name + 300];
  build_start_line(name, block, line, sizeof line);
  UINT started = WinExec(line, SW_SHOWMINNOACTIVE);
  // The block lasts no longer than the WinExec call, so the program has to take its command text
  // during its start.
  GlobalFree(block);
  // WinExec reports failure with a value below 32, and that code picks the message: 0 is out of
  // memory, 2 and 3 are file or path not found.
  if (started < 32) {
    UINT id = started == 0 ? QTRANR_START_NO_MEMORY
              : (started == 2 || started == 3) ? QTRANR_START_NOT_FOUND : QTRANR_START_FAILED;
    char format[256];
    char message[1024];
    qtran_text(id, format, sizeof format);
    wsprintf(message, format, line, (int)started);
    // The transfer that did not start is gone: its line and its saved LogState go with it.
    q.from_queue = 0;
    // An unlogged transfer has no line in the list, so without the log_state test another
    // transfer's line would be removed.
    if (g_status.list && log_state) status_drop_first_queued(n);
    qtran_box(message, kCaption);
    free_ftb(h, "LocalFree failed");
    return 0;
  }
  // The queue's copy is finished with here, since SETRUNNING makes a fresh copy of the FTB that
  // the engine passes in.
  free_ftb(h, "LocalFree  hTmpFTB failed");
  return 1;
}

void UPDATEBYTECOUNT(SHORT n, DWORD count) {
  if (!session_ok(n)) return;
  g_sessq[n].bytes = count;
  // A count of 0 is stored without a redraw. The line shows "initializing" until the first nonzero
  // count.
  if (g_status.list && count) status_refresh_running(n);
}

void UPDATEDIRECTION(SHORT n, char direction) {
  if (!session_ok(n) || !g_sessq[n].running) return;
  FTB* f = lock_ftb(g_sessq[n].running);
  if (!f) return;
  f->direction = direction;
  unlock_ftb(g_sessq[n].running);
  if (g_status.list && g_sessq[n].bytes) status_refresh_running(n);
}

// Mode 1 returns the number of abort requests since the last reset; other modes reset it. The
// engine has to poll this, as a request does not stop anything by itself.
SHORT CHECKUSERABORT(SHORT n, SHORT mode) {
  if (!session_ok(n)) return 0;
  if (mode == 1) return (SHORT)g_sessq[n].abort_requests;
  g_sessq[n].abort_requests = 0;
  return 0;
}

void INCRUSERABORTREQUEST(SHORT n) {
  if (session_ok(n)) g_sessq[n].abort_requests++;
}

SHORT COPYFILE(LPCSTR source, LPCSTR target) {
  copy_file_checked(source, target);
  return 0;
}

// ---- library start and exports --------------------------------------------------------------------------
namespace {

BOOL qtranlib_start(HINSTANCE) {
  qtran_reset_state();
  HINSTANCE h = LoadLibrary(g_resource_module);
  if (h < 32) {
    MessageBox(0, "Can not load Message file QTRANR.DLL, file transfer terminated", kCaption,
               MB_OK | MB_SYSTEMMODAL);
    return FALSE;
  }
  for (const StatusWordRow& r : kStatusWords) {
    char text[64];
    // A string missing from the module leaves the built-in word standing, whereas a missing module
    // makes the whole start fail.
    if (LoadString(h, r.id, text, sizeof text) > 0)
      copy_field(g_status_words[r.word], sizeof g_status_words[r.word], text, sizeof text);
  }
  FreeLibrary(h);
  return TRUE;
}

// Queued transfers live only while a program has the library loaded; their copies go with it.
void qtranlib_end() {
  for (SESSQ& q : g_sessq) {
    for (HLOCAL h = q.head; h;) {
      const FTB* f = lock_ftb(h);
      // The link has to be read before the copy is freed. A copy that cannot be locked ends the
      // walk of its chain.
      HLOCAL next = f ? f->link : 0;
      unlock_ftb(h);
      LocalFree(h);
      h = next;
    }
    if (q.running) LocalFree(q.running);
  }
  qtran_reset_state();
}

// The cast drops the signature, so a caller has to cast the pointer back to the function's real
// type before calling it.
template <typename F>
FARPROC proc(F f) {
  return reinterpret_cast<FARPROC>(f);
}

const ModuleExport kExports[] = {
    {QTRANLIB_ORD_WEP, "WEP", proc(QTRANLIB_WEP)},
    {QTRANLIB_ORD_ADDTOQUEUE, "ADDTOQUEUE", proc(ADDTOQUEUE)},
    {QTRANLIB_ORD_SETRUNNING, "SETRUNNING", proc(SETRUNNING)},
    {QTRANLIB_ORD_PROCESSQUEUE, "PROCESSQUEUE", proc(PROCESSQUEUE)},
    {QTRANLIB_ORD_ISSESSIONBUSY, "ISSESSIONBUSY", proc(ISSESSIONBUSY)},
    {QTRANLIB_ORD_LISTALLQUEUE, "LISTALLQUEUE", proc(LISTALLQUEUE)},
    {QTRANLIB_ORD_LISTSPECIFICENTRY, "LISTSPECIFICENTRY", proc(LISTSPECIFICENTRY)},
    {QTRANLIB_ORD_DELETEENTRY, "DELETEENTRY", proc(DELETEENTRY)},
    {QTRANLIB_ORD_SHOWMSGES, "SHOWMSGES", proc(SHOWMSGES)},
    {QTRANLIB_ORD_UPDATEBYTECOUNT, "UPDATEBYTECOUNT", proc(UPDATEBYTECOUNT)},
    {QTRANLIB_ORD_GETSESSIONNO, "GETSESSIONNO", proc(GETSESSIONNO)},
    {QTRANLIB_ORD_STATUSLISTBOXHNDL, "STATUSLISTBOXHNDL", proc(STATUSLISTBOXHNDL)},
    {QTRANLIB_ORD_SETFILECURSOR, "SETFILECURSOR", proc(SETFILECURSOR)},
    {QTRANLIB_ORD_CHECKUSERABORT, "CHECKUSERABORT", proc(CHECKUSERABORT)},
    {QTRANLIB_ORD_LOGRECORD, "LOGRECORD", proc(LOGRECORD)},
    {QTRANLIB_ORD_COMPRESSLOGFILES, "COMPRESSLOGFILES", proc(COMPRESSLOGFILES)},
    {QTRANLIB_ORD_INCRUSERABORTREQUEST, "INCRUSERABORTREQUEST", proc(INCRUSERABORTREQUEST)},
    {QTRANLIB_ORD_UPDATEDIRECTION, "UPDATEDIRECTION", proc(UPDATEDIRECTION)},
    {QTRANLIB_ORD_RESETLOGFILES, "RESETLOGFILES", proc(RESETLOGFILES)},
    {QTRANLIB_ORD_COPYFILE, "COPYFILE", proc(COPYFILE)},
};

}  // namespace

DESKTOP_LIBRARY(QTRANLIB_NAME, kExports, DESKTOP_COUNT(kExports), nullptr, qtranlib_start, qtranlib_end);
