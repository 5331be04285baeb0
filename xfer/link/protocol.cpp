// The link screen protocol: the engine's side of the screen exchange with the host program.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "xfer/link/engine.h"
#include "xfer/queue/qtranlib.h"

namespace qmlink {

namespace {

// kReady and kError are compared with the sequence cell. kAttr is the lowest value taken for a
// field attribute, and the last two are bits within one: 0xC0 | 0x01 gives 0xC1.
const BYTE kReady = 0x35, kError = 0x2E, kAttr = 0xC0, kProtected = 0x20, kModified = 0x01;

LinkEngine& E() { return link_engine(); }
BYTE* scr() { return E().hub.screen; }
int data_cells() { return E().data_hi - E().data_lo + 1; }

void restart_timeout() {
  E().last_write = GetTickCount();
  E().written = true;
}

int read_screen() { return shub_read_ps(&E().hub) ? OP_FATAL : OP_DONE; }

// The abort and busy test, then a fresh copy of the screen.
int check_and_read() {
  int r = proto_abort_busy();
  if (r != OP_DONE) return r;
  return read_screen();
}

// A cell below 0xC0 at either attribute position means the exchange screen has been overwritten,
// so the step ends as fatal. proto_request makes its own test and waits instead, because that
// screen may not be up yet.
int ready_test() {
  if (scr()[E().first_attr] < kAttr || scr()[E().second_attr] < kAttr) {
    link_report(15);
    return OP_FATAL;
  }
  return OP_DONE;
}

void host_error() {
  LinkEngine& e = E();
  char text[82];
  coder_input(&e.coder, scr() + e.data_lo, data_cells());
  coder_read_field(&e.coder, text, sizeof text);
  link_report(63, text);
}

// Both sides share the counter e.k. If 3 is expected and arrives, k becomes 4; write_screen then
// answers with 4 and leaves 5 expected from the host. After 9 comes 0. A mismatch leaves k alone,
// so the step can be repeated until the host's screen appears.
int seq_check() {
  LinkEngine& e = E();
  BYTE cell = scr()[e.seq_cell];
  if (cell == kError) {
    host_error();
    return OP_ABORT;
  }
  if (cell != coder_seq_char(&e.coder, e.k)) return OP_WAIT;
  e.k = (e.k + 1) % 10;
  return OP_DONE;
}

// The engine's turn: the prepared data area (or nulls), both attributes modified, the
// sequence character, the whole space written, Enter.
int write_screen(bool ack, BYTE seq_override = 0) {
  LinkEngine& e = E();
  if (ack) std::memset(scr() + e.data_lo, 0, (size_t)data_cells());
  else std::memcpy(scr() + e.data_lo, e.data, (size_t)data_cells());
  // On a 3270 screen Enter transmits the fields whose modified bit is set, so without these two
  // lines the host would get neither the data nor the sequence cell.
  scr()[e.first_attr] |= kModified;
  scr()[e.second_attr] |= kModified;
  scr()[e.seq_cell] = seq_override ? seq_override : coder_seq_char(&e.coder, e.k);
  if (!seq_override) e.k = (e.k + 1) % 10;
  int cells = hub_model_cells(e.model);
  if (shub_write_ps(&e.hub, scr() + HUB_COPY_STATUS, HUB_COPY_STATUS, cells)) return OP_FATAL;
  if (shub_send_key(&e.hub, KEY_ENTER)) return OP_FATAL;
  restart_timeout();
  return OP_DONE;
}

// Restarts the sequence count and nothing else; the coder's output is restarted by begin_data.
void reset_coder() {
  E().k = 0;
}

void begin_data() { coder_screen_begin(&E().coder, E().data, data_cells()); }

// Leaves the record in e.data without sending it; the next write_screen(false) does that. Anything
// prepared there earlier is overwritten, so it must have been written first.
void prepare_record(const char* text) {
  begin_data();
  coder_put_symbol(&E().coder, SYM_REQUEST);
  coder_put_record(&E().coder, text);
}

int write_exit() {
  reset_coder();
  prepare_record("EXIT");
  return write_screen(false);
}

// Builds the request as blank-separated words known by their position. A sequential TSO text send
// can give: R Y USR.DATA PS SHR * BLKS 2 2 0 80 3120 FB 73 8 CAPS T N. An empty volume becomes an
// asterisk so that the later words do not shift.
void compose_request(const char* direction) {
  LinkEngine& e = E();
  const LinkCmd& c = e.cmd;
  static const char* const kRecfm[] = {"F", "FB", "V", "VB"};
  const char* recfm = c.recfm >= 0 && c.recfm <= 3 ? kRecfm[c.recfm] : "?";
  const char* asis = c.asis ? "ASIS" : "CAPS";
  const char* tb = c.binary ? "B" : "T";
  if (!e.cms) {
    char ds[64];
    LinkCmd tmp = c;
    if (!c.prefix_set) std::snprintf(tmp.prefix, sizeof tmp.prefix, "%s", e.prefix);
    linkcmd_dataset(&tmp, ds, sizeof ds);
    static const char* const kUnit[] = {"TRKS", "BLKS", "CYLS"};
    const char* unit = c.unit >= 0 && c.unit <= 2 ? kUnit[c.unit] : "????";
    std::snprintf(e.request, sizeof e.request, "%s Y %s %s %s %s %s %ld %ld %ld %ld %ld %s %ld %ld %s %s %s",
                  direction, ds, c.member ? "PO" : "PS", c.disposition == 'O' ? "OLD" : "SHR",
                  c.volume[0] ? c.volume : "*", unit, c.primary, c.secondary, c.member ? c.dirblocks : 0L,
                  c.lrecl, c.blksize, recfm, c.seq_i, c.seq_l, asis, tb, c.u_flag ? "Y" : "N");
  } else {
    std::snprintf(e.request, sizeof e.request, "%s Y %s %s %s %ld %s %ld %ld %s %s %s %s", direction, c.cms_name,
                  c.cms_type, c.cms_mode, c.lrecl, recfm, c.seq_i, c.seq_l, asis, tb, c.c_flag ? "Y" : "N",
                  c.u_flag ? "Y" : "N");
  }
  if (c.verbose) link_report(89, e.request);
}

const char* direction_word() { return E().cmd.direction == FTB_SEND ? "R" : "S"; }

// Gives -1 for an empty field, a lone minus or a non-digit, the same value as a field holding -1.
// Growth stops at seven digits, so long input cannot overflow: 12345678 yields 1234567.
long field_number(const char* s) {
  long v = 0;
  bool neg = *s == '-';
  if (neg) s++;
  if (!*s) return -1;
  for (; *s; s++) {
    if (!std::isdigit((unsigned char)*s)) return -1;
    if (v < 1000000) v = v * 10 + (*s - '0');
  }
  return neg ? -v : v;
}

// Attribute comparison of an existing host file; true when the transfer may go on.
bool compare_attributes(long lrecl, long blksize, long org, long recfm) {
  LinkEngine& e = E();
  const LinkCmd& c = e.cmd;
  if (!e.cms) {
    long want_org = c.member ? 0 : 1;
    if (lrecl == c.lrecl && blksize == c.blksize && org == want_org && recfm == c.recfm) return true;
    if (org != want_org) {
      link_report(26);
      return false;
    }
    if (recfm == -1) {
      link_report(21, "RECFM");
      return false;
    }
  } else {
    if (lrecl == c.lrecl && recfm == c.recfm) return true;
    // A variable-length host file (2 is V) with shorter records than requested is accepted without
    // a question, for example 72 against 80.
    if (lrecl < c.lrecl && recfm == 2) return true;
    if (recfm == -1) {
      link_report(7);
      return false;
    }
  }
  if (c.owin_set || c.unattended || c.quiet) {
    link_report(86);
    return true;
  }
  if (link_ask(17) != IDYES) {
    e.code = 36;
    return false;
  }
  return true;
}

int first_data_screen() {
  LinkEngine& e = E();
  begin_data();
  if (coder_fill(&e.coder) == OP_FATAL) {
    link_report(e.coder.msg);
    return OP_FATAL;
  }
  if (write_screen(false)) return OP_FATAL;
  link_progress();
  e.data_phase = true;
  // The end of data counts only when novf is zero; otherwise another screen has to follow.
  return e.coder.end_of_data && e.coder.novf == 0 ? OP_DATA_END : OP_DONE;
}

}  // namespace

// The data area lies between two attribute cells, and the sequence cell is the last one. With 1920
// cells the positions are 80, 81 to 1997, 1998 and 1999, which leaves 1917 data cells.
void proto_set_model(int model) {
  LinkEngine& e = E();
  e.model = model;
  int cells = hub_model_cells(model);
  e.first_attr = 80;
  e.data_lo = 81;
  e.second_attr = 80 + cells - 2;
  e.data_hi = e.second_attr - 1;
  e.seq_cell = 80 + cells - 1;
}

int proto_abort_busy() {
  LinkEngine& e = E();
  if (CHECKUSERABORT(e.session, 1)) {
    e.user_abort = true;
    CHECKUSERABORT(e.session, 0);
    return OP_ABORT;
  }
  if (shub_read_status(&e.hub)) return OP_WAIT;
  if (e.hub.busy_mode != 1) return e.hub.inhibited ? OP_WAIT : OP_DONE;
  if (scr()[8] != 0xF6) return OP_DONE;
  if (scr()[10] != 0x31 || scr()[11] != 0x85) return OP_WAIT;
  // Reset frees the keyboard and the last attention key, if there was one, is sent again. The
  // result is still OP_WAIT, so a later call judges the new state.
  if (shub_send_key(&e.hub, KEY_RESET)) return OP_FATAL;
  if (e.hub.last_aid && shub_send_key(&e.hub, e.hub.last_aid)) return OP_FATAL;
  return OP_WAIT;
}

int proto_start_host() {
  LinkEngine& e = E();
  if (shub_read_status(&e.hub) || e.hub.inhibited) {
    link_report(59);
    return OP_FATAL;
  }
  if (shub_read_status(&e.hub) || shub_read_ps(&e.hub)) return OP_FATAL;
  int cells = hub_model_cells(e.hub.model);
  int cursor = e.hub.cursor < cells ? e.hub.cursor : 0;
  int found = -1;
  // Finds the attribute that governs the cursor's field: back from the cursor to 0, then from the
  // last cell down to just after the cursor. With 1920 cells and the cursor at 100 that is 100 to
  // 0, then 1919 to 101. A screen without attributes leaves -1.
  for (int p = cursor; p >= 0 && found < 0; p--)
    if (scr()[80 + p] >= kAttr) found = p;
  for (int p = cells - 1; p > cursor && found < 0; p--)
    if (scr()[80 + p] >= kAttr) found = p;
  // A protected field cannot be typed into, so the step waits, with the time limit counted from
  // the first attempt. A timeout of 0 sets no limit.
  if (found >= 0 && (scr()[80 + found] & kProtected)) {
    DWORD now = GetTickCount();
    if (!e.attempting) {
      e.attempting = true;
      e.first_attempt = now;
    }
    if (e.cmd.timeout && now - e.first_attempt >= (DWORD)e.cmd.timeout * 1000) {
      link_report(61);
      return OP_FATAL;
    }
    return OP_WAIT;
  }
  // The field starts one cell past its attribute, wrapping to 0 after the last cell; Backtab is
  // needed unless the cursor is already there.
  if (found < 0 || cursor != (found + 1) % cells)
    if (shub_send_key(&e.hub, KEY_BACKTAB)) return OP_FATAL;
  if (shub_send_key(&e.hub, KEY_ERASE_EOF)) return OP_FATAL;
  // CMS uses the model 2 layout whatever the session's size. This must precede begin_data, which
  // takes its length from the layout.
  proto_set_model(e.cms ? 2 : e.hub.model);
  e.k = 0;
  // The host command's words up to the first host-side switch, one key each.
  std::string typed;
  const char* p = e.cmd.ftb.host_command;
  while (*p) {
    while (*p == ' ') p++;
    // A slash counts at the start of a word: QMTSO /E /S types QMTSO, while A/B would be typed
    // whole.
    if (!*p || *p == '/') break;
    const char* w = p;
    while (*p && *p != ' ') p++;
    if (!typed.empty()) typed += ' ';
    typed.append(w, (size_t)(p - w));
  }
  for (char ch : typed) {
    if (shub_send_key(&e.hub, (BYTE)ch)) return OP_FATAL;
    DWORD t0 = GetTickCount();
    MSG m;
    // Yield between keys; a quitting desktop ends the wait.
    do {
      if (PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE)) return OP_FATAL;
    } while (GetTickCount() - t0 < 50);
  }
  if (shub_send_key(&e.hub, KEY_ENTER)) return OP_FATAL;
  restart_timeout();
  link_report(49);
  reset_coder();
  coder_reset_counts(&e.coder);
  begin_data();
  coder_prologue(&e.coder);
  return OP_DONE;
}

int proto_request() {
  LinkEngine& e = E();
  if (int r = check_and_read()) return r;
  if (scr()[e.first_attr] < kAttr || scr()[e.seq_cell] != kReady) return OP_WAIT;
  char banner[26];
  int n = 0;
  for (int i = e.data_lo; i <= e.data_hi && n < 25 && scr()[i]; i++) {
    short d = e.coder.dec[0][scr()[i]];
    banner[n++] = (char)std::toupper(d > 0 && d < 256 ? d : '?');
  }
  banner[n] = 0;
  const char* p = banner;
  bool check_version = false;
  // The first word of a TSO banner becomes the prefix unless the command gave one: USER1 2.0.0
  // yields USER1 and leaves p at the blank before the version.
  if (!e.cms) {
    char word[10];
    int w = 0;
    while (*p && *p != ' ' && w < 9) word[w++] = *p++;
    word[w] = 0;
    while (*p && *p != ' ') p++;
    if (!e.cmd.prefix_set) std::snprintf(e.prefix, sizeof e.prefix, "%s", word);
    check_version = *p == ' ';
  } else {
    check_version = *p == ' ';
  }
  if (!check_version) {
    if (e.cmd.verbose) link_report(91);
  } else {
    if (e.cmd.verbose) link_report(92, banner);
    while (*p == ' ') p++;
    const char* want = "2.0.0";
    // The comparison ends after the first dot, so 2.5.1 passes while 3.0.0 and 20.0 fail. A short
    // banner fails at its terminator.
    for (int i = 0;; i++) {
      if (p[i] != want[i]) {
        link_report(6);
        return OP_FATAL;
      }
      if (want[i] == '.') break;
    }
  }
  compose_request(direction_word());
  if (write_screen(false)) return OP_FATAL;
  e.prologue_written = true;
  // The prologue had to leave e.data before the request is prepared in it. The request then starts
  // again with sequence 0.
  reset_coder();
  prepare_record(e.request);
  return OP_DONE;
}

int proto_request_ack() {
  LinkEngine& e = E();
  if (int r = check_and_read()) return r;
  if (scr()[e.seq_cell] != kReady) return OP_WAIT;
  return write_screen(false);
}

int proto_reply() {
  LinkEngine& e = E();
  if (int r = check_and_read()) return r;
  if (int r = ready_test()) return r;
  if (int r = seq_check()) return r;
  coder_input(&e.coder, scr() + e.data_lo, data_cells());
  if (coder_next_symbol(&e.coder) != SYM_REQUEST) {
    link_report(44);
    return OP_FATAL;
  }
  char status[10], f[4][104];
  int nfields = e.cms ? 2 : 4;
  coder_read_field(&e.coder, status, sizeof status);
  std::string all = status;
  for (int i = 0; i < nfields; i++) {
    coder_read_field(&e.coder, f[i], sizeof f[i]);
    all += std::string(" ") + f[i];
  }
  if (e.cmd.verbose) link_report(90, all.c_str());
  long lrecl = field_number(f[0]);
  long blksize = e.cms ? 0 : field_number(f[1]);
  long org = e.cms ? 1 : field_number(f[2]);
  long recfm = field_number(f[e.cms ? 1 : 3]);
  std::string st = status;
  if (e.cmd.direction == FTB_RECEIVE) {
    if ((!e.cms && (st == "NONSEQ" || st == "NEW")) || (e.cms && st == "NEW")) {
      link_report(st == "NONSEQ" ? 27 : e.cms ? 8 : e.cmd.member ? 28 : 22);
      link_close_pc();
      dos_delete_file(e.cmd.tempfile);
      return OP_NO_DATA;
    }
    if (!compare_attributes(lrecl, blksize, org, recfm)) return OP_ABORT;
    if (write_screen(true)) return OP_FATAL;
    e.data_phase = true;
    return OP_DONE;
  }
  if (!e.cms && st == "NONSEQ") {
    link_report(27);
    return OP_NO_DATA;
  }
  if (st == "OLD") {
    bool yes = e.cmd.replace;
    if (!yes && !(e.cmd.owin_set || e.cmd.unattended || e.cmd.quiet)) yes = link_ask(e.cmd.member ? 46 : 47) == IDYES;
    if (!yes) {
      link_report(50);
      return OP_NO_DATA;
    }
    // A whole data set is created again by the replace; a member must fit its library.
    if (!e.cmd.member || compare_attributes(lrecl, blksize, org, recfm)) {
      char ds[64];
      LinkCmd tmp = e.cmd;
      if (!e.cmd.prefix_set) std::snprintf(tmp.prefix, sizeof tmp.prefix, "%s", e.prefix);
      linkcmd_dataset(&tmp, ds, sizeof ds);
      link_report(51, e.cms ? e.cmd.cms_name : ds);
      // The new request goes out with sequence 0, and write_screen leaves k at 1, which seq_check
      // then expects from the new reply.
      reset_coder();
      compose_request("RD");
      prepare_record(e.request);
      if (write_screen(false)) return OP_FATAL;
      return OP_WAIT;   // the reply to the new request is read here again
    }
    return OP_NO_DATA;
  }
  return first_data_screen();
}

// Has to run between two calls of proto_send_ack, which writes e.data as it stands; otherwise the
// same data would be sent twice.
int proto_fill() {
  LinkEngine& e = E();
  begin_data();
  if (coder_fill(&e.coder) == OP_FATAL) {
    link_report(e.coder.msg);
    return OP_FATAL;
  }
  return OP_DONE;
}

int proto_send_ack() {
  LinkEngine& e = E();
  if (int r = check_and_read()) return r;
  if (int r = ready_test()) return r;
  if (int r = seq_check()) return r;
  if (write_screen(false)) return OP_FATAL;
  link_progress();
  return e.coder.end_of_data && e.coder.novf == 0 ? OP_DATA_END : OP_DONE;
}

// Works in two passes told apart by send_end_written. The first answers the host with a null data
// area; the second reads its record count, which must be closed by SYM_EOR and SYM_END.
int proto_send_end() {
  LinkEngine& e = E();
  if (int r = check_and_read()) return r;
  if (int r = ready_test()) return r;
  if (int r = seq_check()) return r;
  if (!e.send_end_written) {
    e.send_end_written = true;
    return write_screen(true) ? OP_FATAL : OP_WAIT;
  }
  coder_input(&e.coder, scr() + e.data_lo, data_cells());
  char count[104];
  int s = coder_read_field(&e.coder, count, sizeof count);
  if (s != SYM_EOR || coder_next_symbol(&e.coder) != SYM_END) {
    link_report(43);
    return OP_FATAL;
  }
  long host_records = field_number(count);
  if (write_exit()) return OP_FATAL;
  e.coder.records = host_records < 0 ? 0 : (uint32_t)host_records;
  link_success();
  return OP_DONE;
}

int proto_exit() {
  if (int r = check_and_read()) return r;
  if (int r = ready_test()) return r;
  return write_exit();
}

int proto_receive() {
  LinkEngine& e = E();
  if (int r = check_and_read()) return r;
  if (int r = ready_test()) return r;
  if (e.end_reached) {
    if (scr()[e.seq_cell] == kError) {
      host_error();
      return OP_ABORT;
    }
    // write_screen left this attribute with its modified bit set, so a bare 0xC0 shows that the
    // host has written a new screen.
    if (scr()[e.second_attr] != kAttr) return OP_WAIT;
    link_success();
    if (write_exit()) return OP_FATAL;
    return OP_DATA_END;
  }
  if (int r = seq_check()) return r;
  // Must come before write_screen(true), which clears the data area in this same copy.
  coder_input(&e.coder, scr() + e.data_lo, data_cells());
  return write_screen(true);
}

int proto_decode() {
  LinkEngine& e = E();
  int r = coder_decode(&e.coder);
  link_progress();
  if (r != 1) {
    link_report(e.coder.msg);
    if (e.coder.msg == 5) link_close_pc();
    return OP_ABORT;
  }
  if (e.coder.end_of_data) e.end_reached = true;
  // Good data also gives OP_WAIT. Once end_reached is set, proto_receive looks for the closing
  // screen instead of more data.
  return OP_WAIT;
}

int proto_abort() {
  LinkEngine& e = E();
  if (!e.abort_reported) {
    e.abort_reported = true;
    link_report(65);
  }
  if (int r = check_and_read()) return r;
  if (int r = ready_test()) return r;
  e.coder.novf = 0;
  e.coder.pend_count = 0;
  // Before the data phase the host is interrupted with PA1; afterwards it gets a null data area
  // marked with kError.
  if (!e.data_phase) {
    if (shub_send_key(&e.hub, KEY_PA1)) return OP_FATAL;
    restart_timeout();
    return OP_DONE;
  }
  return write_screen(true, kError);
}

int proto_wait_end() {
  LinkEngine& e = E();
  int r = proto_abort_busy();
  if (r == OP_WAIT) return OP_WAIT;
  if (r != OP_DONE) return OP_ABORT;
  if (read_screen()) return OP_ABORT;
  // 0xC1 is an attribute with the modified bit that write_screen sets, so the exchange screen is
  // still up.
  if (scr()[e.first_attr] == 0xC1 && scr()[e.seq_cell] == 0x20) return OP_WAIT;
  int cells = hub_model_cells(e.model);
  bool empty = true;
  for (int i = 0; i < cells && empty; i++) empty = scr()[80 + i] == 0;
  if (empty) return OP_WAIT;
  if (e.cms) {
    auto row_ready = [&](int row) {
      const BYTE* c = scr() + 80 + row * 80;
      return c[0] == 0xBF && c[1] == 0xBF && c[2] == 0xBF;
    };
    if (!row_ready(0) && !row_ready(1)) return OP_WAIT;
  }
  if (e.code != 0) link_report(4);
  return OP_DONE;
}

}  // namespace qmlink
