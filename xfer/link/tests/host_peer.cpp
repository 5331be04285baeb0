/*
 * Plays the mainframe end of a screen-based file transfer, one state machine per terminal session.
 * DIPROC finds the session by number and passes keystrokes to key(); Enter runs enter(), which
 * reads the cells in s.ps, acts on s.mode and paints the reply. READY leads through PROLOGUE to
 * REQUEST, then to DATA_IN, DATA_OUT or EXIT_WAIT, and back to READY. Requests and data are
 * decoded with tables that learn() fills from the prologue screen, so that must come first. The
 * sessions live in the one Host, which reset() has to fill before host_main() registers them.
 */
#include "host_peer.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "win16/desktop.h"
#include "win16/windows.h"

namespace peer {

namespace {

struct Pair {
  char a;
  BYTE e;
};
// Punctuation only; letters and digits are computed in ebcdic_of(), since their codes run in
// regular blocks.
const Pair kEbcdic[] = {
    {' ', 0x40}, {'.', 0x4B}, {'(', 0x4D}, {'+', 0x4E}, {'&', 0x50}, {'$', 0x5B}, {'*', 0x5C}, {')', 0x5D},
    {';', 0x5E}, {'-', 0x60}, {'/', 0x61}, {',', 0x6B}, {'%', 0x6C}, {'_', 0x6D}, {'>', 0x6E}, {'?', 0x6F},
    {':', 0x7A}, {'#', 0x7B}, {'@', 0x7C}, {'\'', 0x7D}, {'=', 0x7E}, {'<', 0x4C},
};

BYTE ebcdic_of(char ch) {
  unsigned char c = (unsigned char)ch;
  if (c >= 'A' && c <= 'I') return (BYTE)(0xC1 + c - 'A');
  if (c >= 'J' && c <= 'R') return (BYTE)(0xD1 + c - 'J');
  if (c >= 'S' && c <= 'Z') return (BYTE)(0xE2 + c - 'S');
  if (c >= 'a' && c <= 'i') return (BYTE)(0x81 + c - 'a');
  if (c >= 'j' && c <= 'r') return (BYTE)(0x91 + c - 'j');
  if (c >= 's' && c <= 'z') return (BYTE)(0xA2 + c - 's');
  if (c >= '0' && c <= '9') return (BYTE)(0xF0 + c - '0');
  for (const Pair& p : kEbcdic)
    if (p.a == ch) return p.e;
  // A character without a mapping becomes the code of '?'. from_ebcdic() has to allow for this
  // when it searches backwards.
  return 0x6F;
}

// Buffer codes of the READY screens and the banner.
BYTE buffer_of(char ch) {
  // These codes differ from EBCDIC: 'B' is 0xA1 here but 0xC2 in ebcdic_of(). Characters not
  // covered share 0x10, so the mapping cannot be reversed.
  unsigned char c = (unsigned char)ch;
  if (c >= 'A' && c <= 'Z') return (BYTE)(0xA0 + c - 'A');
  if (c >= 'a' && c <= 'z') return (BYTE)(0x80 + c - 'a');
  if (c >= '0' && c <= '9') return (BYTE)(0x20 + c - '0');
  if (c == '.') return 0x32;
  return 0x10;
}

// Returns the position of the first match, or -1. Callers pass a smaller n to search only a
// prefix, such as the first 16 cells of alpha as hex digits.
int index_of(const int* set, int n, int cell) {
  for (int i = 0; i < n; i++)
    if (set[i] == cell) return i;
  return -1;
}

// lts holds the session index plus one, so that 0 can mean not connected: lts[3] == 1 ties number
// 3 to sessions[0].
Session* by_lt(WORD lt) {
  Host& h = host();
  if (lt == 0 || lt > 32 || !h.lts[lt]) return nullptr;
  return &h.sessions[(size_t)h.lts[lt] - 1];
}

// Cursor and screen size go out as 16-bit values, low byte first: 1920 cells become 0x80, 0x07.
// Must be called after each change of cursor or cells, as callers read geom and not the fields.
void set_geom(Session& s) {
  s.geom[0] = (BYTE)s.cursor;
  s.geom[1] = (BYTE)(s.cursor >> 8);
  s.geom[4] = (BYTE)s.cells;
  s.geom[5] = (BYTE)(s.cells >> 8);
  s.geom[6] = 80;
}

// One buffer for all sessions; ready_screen() empties it whichever session it is called for.
std::string typed_field;   // what the READY prompt holds

void ready_screen(Session& s) {
  std::memset(s.ps, 0, sizeof s.ps);
  if (s.cms) {
    s.ps[0] = s.ps[1] = s.ps[2] = 0xBF;
    // The CMS input line is the bottom row: with 1920 cells the attribute sits at 1840 and the
    // cursor at 1841. key() moves the cursor to the same cell for 0x823B.
    int at = s.cells - 80;
    s.ps[at] = s.protected_prompt ? 0xE0 : 0xC0;
    s.cursor = at + 1;
  } else {
    const char* r = "READY";
    for (int i = 0; r[i]; i++) s.ps[80 + i] = buffer_of(r[i]);
    s.ps[0] = s.protected_prompt ? 0xE0 : 0xC0;
    s.cursor = 1;
  }
  typed_field.clear();
  s.mode = READY;
  set_geom(s);
}

int first_data(const Session&) { return 1; }
// proto_cells, when set, confines the protocol to the first part of a larger display; 0 means the
// whole screen. Both trailing control cells are placed from this size.
int pcells(const Session& s) { return s.proto_cells ? s.proto_cells : s.cells; }
int second_attr(const Session& s) { return pcells(s) - 2; }
int seq_cell(const Session& s) { return pcells(s) - 1; }

// A program screen: both attributes unmodified, data as given, the sequence cell.
void program_screen(Session& s, const std::vector<BYTE>& data, BYTE seq) {
  // Clears the whole display, not just the protocol area. This also wipes the sequence cell, so
  // next_seq() has to be called before the new screen is painted.
  std::memset(s.ps, 0, (size_t)s.cells);
  s.ps[0] = 0xC0;
  s.ps[second_attr(s)] = 0xC0;
  // Data fills cells 1 up to the one before the second attribute, 1917 cells on a 1920-cell
  // screen. Anything longer is cut off here, so long streams go through next_out_screen().
  for (size_t i = 0; i < data.size() && (int)i < second_attr(s) - 1; i++) s.ps[1 + i] = data[i];
  s.ps[seq_cell(s)] = seq;
  s.cursor = 1;
  set_geom(s);
}

std::vector<BYTE> data_cells(const Session& s) {
  std::vector<BYTE> out;
  // A zero cell ends the data, so encoded data must not contain one.
  for (int i = first_data(s); i < second_attr(s) && s.ps[i]; i++) out.push_back(s.ps[i]);
  return out;
}

void learn(Session& s) {
  std::vector<BYTE> d = data_cells(s);
  // Cell 0 of the data is skipped. The fixed part is then 1 + 6 + 11 + 64 = 82 cells; a shorter
  // screen leaves the tables as they were.
  size_t p = 1;
  if (d.size() < 82) return;
  for (int i = 0; i < 6; i++) s.esc[i] = d[p++];
  for (int i = 0; i < 11; i++) s.special[i] = d[p++];
  for (int i = 0; i < 64; i++) s.alpha[i] = d[p++];
  for (int l = 0; l < 4; l++)
    for (int i = 0; i < 256; i++) s.dec[l][i] = -1;
  for (int i = 0; i < 256; i++) s.enc_level[i] = s.enc_screen[i] = -1;
  // Each entry has four cells: two hex digits of the host code, written as positions in alpha,
  // then the escape cell naming the level, then the screen code. Positions 12 and 1 give 12 * 16 +
  // 1 = 0xC1.
  while (p + 4 <= d.size()) {
    int hi = index_of(s.alpha, 16, d[p]), lo = index_of(s.alpha, 16, d[p + 1]);
    int level = index_of(s.esc, 4, d[p + 2]);
    int screen = d[p + 3];
    p += 4;
    // Entries with an unknown digit or level are passed over whole; p has already moved on, so the
    // next entry stays aligned.
    if (hi < 0 || lo < 0 || level < 0) continue;
    int hostc = hi * 16 + lo;
    // The first entry wins in both directions, so when several screen codes stand for one host
    // code, the earliest is used for sending.
    if (s.dec[level][screen] < 0) s.dec[level][screen] = hostc;
    if (s.enc_screen[hostc] < 0) {
      s.enc_level[hostc] = level;
      s.enc_screen[hostc] = screen;
    }
  }
  s.learned = true;
}

// Symbols: host codes 0-255, -k for the special character k, -6 EOR; -100 undefined.
std::vector<int> decode(const Session& s, const std::vector<BYTE>& c) {
  std::vector<int> out;
  size_t i = 0;
  // Reads one symbol at j and moves j past it. False means the cells end in the middle of a
  // symbol.
  auto one = [&](size_t& j, int* sym) -> bool {
    if (j >= c.size()) return false;
    int cell = c[j];
    if (cell == s.special[5]) {
      *sym = -6;
      j++;
      return true;
    }
    // Level 0 needs no prefix and falls through to the plain lookup below; levels 1 to 3 take two
    // cells.
    int lvl = index_of(s.esc, 4, cell);
    if (lvl >= 1 && lvl <= 3) {
      if (j + 1 >= c.size()) return false;
      int x = c[j + 1];
      j += 2;
      // The third escape also introduces the special characters, which are tried before its own
      // code table.
      if (lvl == 3) {
        int k = index_of(s.special, 11, x);
        if (k >= 0) {
          *sym = -(k + 1);
          return true;
        }
      }
      *sym = s.dec[lvl][x] >= 0 ? s.dec[lvl][x] : -100;
      return true;
    }
    *sym = s.dec[0][cell] >= 0 ? s.dec[0][cell] : -100;
    j++;
    return true;
  };
  while (i < c.size()) {
    // The third escape followed by a cell of alpha is a repeat count. It starts at 4: position 0
    // means four copies, position 63 means 67. This test must precede one(), which would take the
    // pair for a single symbol.
    if (c[i] == s.esc[3] && i + 1 < c.size() && index_of(s.alpha, 64, c[i + 1]) >= 0) {
      int count = index_of(s.alpha, 64, c[i + 1]) + 4;
      size_t j = i + 2;
      int sym;
      // An incomplete symbol at the end is dropped without a trace. DATA_IN relies on this and
      // decodes again once more cells have arrived.
      if (!one(j, &sym)) break;
      for (int k = 0; k < count; k++) out.push_back(sym);
      i = j;
      continue;
    }
    int sym;
    if (!one(i, &sym)) break;
    out.push_back(sym);
  }
  return out;
}

// Collects text up to the first negative symbol, which is a special character or an undefined
// code, and reports where it stopped.
std::string host_text(const std::vector<int>& syms, size_t from, size_t* end) {
  std::string t;
  size_t i = from;
  for (; i < syms.size() && syms[i] >= 0; i++) t += from_ebcdic(std::string(1, (char)syms[i]));
  if (end) *end = i;
  return t;
}

void put_host(const Session& s, std::vector<BYTE>& out, BYTE hostc) {
  int l = s.enc_level[hostc], sc = s.enc_screen[hostc];
  // A host code that the prologue did not define is left out of the output.
  if (sc < 0) return;
  if (l > 0) out.push_back((BYTE)s.esc[l]);
  out.push_back((BYTE)sc);
}
void put_text(const Session& s, std::vector<BYTE>& out, const std::string& ascii) {
  for (char ch : ascii) put_host(s, out, ebcdic_of(ch));
}
void put_special(const Session& s, std::vector<BYTE>& out, int k) {   // k: 1..11
  // The end-of-record mark is a single cell without an escape, matching the first test in
  // decode().
  if (k == 6) {
    out.push_back((BYTE)s.special[5]);
    return;
  }
  out.push_back((BYTE)s.esc[3]);
  out.push_back((BYTE)s.special[k - 1]);
}

BYTE next_seq(const Session& s) {
  // The sequence is a digit from the first ten cells of alpha and wraps from 9 to 0. An
  // unrecognised cell counts as 0, so the answer carries 1.
  int d = index_of(s.alpha, 10, s.ps[seq_cell(s)]);
  return (BYTE)s.alpha[((d < 0 ? 0 : d) + 1) % 10];
}

void next_out_screen(Session& s, BYTE seq) {
  // Cuts the stream purely by cell count, so an escape pair can straddle two screens and the
  // receiver must join them. A stream of 4000 cells on 1920-cell screens goes out as 1917, 1917
  // and 166.
  int room = second_attr(s) - 1;
  std::vector<BYTE> chunk;
  while (s.out_pos < s.out_stream.size() && (int)chunk.size() < room) chunk.push_back(s.out_stream[s.out_pos++]);
  program_screen(s, chunk, seq);
}

void enter(Session& s) {
  s.enters++;
  // Bit 0 of an attribute marks a modified field. The program's screens go out with it clear, so
  // the PC has to set it on both attributes; one miss keeps modified_seen false.
  if (s.mode != READY && ((s.ps[0] & 1) == 0 || (s.ps[second_attr(s)] & 1) == 0)) s.modified_seen = false;
  // 0x2E in the sequence cell signals an error and overrides the state: the session drops to the
  // prompt whatever transfer was running.
  if (s.mode != READY && s.ps[seq_cell(s)] == 0x2E) {
    s.error_screens++;
    ready_screen(s);
    return;
  }
  switch (s.mode) {
    case READY: {
      s.typed_commands.push_back(typed_field);
      std::string first = typed_field.substr(0, typed_field.find(' '));
      // Only the first word is compared, so parameters may follow the program name. An unknown
      // command just brings a fresh prompt.
      if (!s.no_program && first == (s.cms ? "QMCMS" : "QMTSO")) {
        std::vector<BYTE> b;
        for (char ch : s.banner) b.push_back(buffer_of(ch));
        program_screen(s, b, 0x35);
        s.mode = PROLOGUE;
      } else {
        ready_screen(s);
      }
      return;
    }
    case PROLOGUE:
      learn(s);
      program_screen(s, {}, 0x35);
      s.mode = REQUEST;
      return;
    case REQUEST: {
      std::vector<int> syms = decode(s, data_cells(s));
      // A request must start with special character 2. Otherwise the screen stays untouched, which
      // the PC sees as no answer.
      if (syms.empty() || syms[0] != -2) return;
      size_t end;
      std::string req = host_text(syms, 1, &end);
      s.requests.push_back(req);
      if (s.stall_request) return;
      BYTE seq = next_seq(s);
      std::vector<BYTE> out;
      if (s.send_error_text) {
        put_text(s, out, "DATA SET IN USE");
        put_special(s, out, 6);
        program_screen(s, out, seq);
        // Written after program_screen(), which sets the normal sequence cell. If the PC leaves
        // this cell alone, its next Enter takes the error branch at the top of enter().
        s.ps[seq_cell(s)] = 0x2E;
        s.mode = EXIT_WAIT;
        return;
      }
      put_special(s, out, 2);
      std::string status = s.status_word;
      // A repeated request to replace is answered as a new file.
      if (req.rfind("RD ", 0) == 0) status = "NEW";
      put_text(s, out, status);
      put_special(s, out, 6);
      for (const std::string& f : s.reply_fields) {
        put_text(s, out, f);
        put_special(s, out, 6);
      }
      program_screen(s, out, seq);
      // A request starting with R sends data to the host. For the other direction NEW means there
      // is nothing to fetch, so the session only waits for the exit.
      bool pc_sends = req[0] == 'R';
      if (status == "NEW" && !pc_sends) s.mode = EXIT_WAIT;
      else if (status == "NONSEQ") s.mode = EXIT_WAIT;
      else s.mode = pc_sends ? DATA_IN : DATA_OUT;
      // The whole answer is encoded in advance: each record is closed by special 6 and the stream
      // by special 4. The first data goes out on the next Enter, since this screen carries the
      // status.
      if (s.mode == DATA_OUT) {
        s.out_stream.clear();
        s.out_pos = 0;
        for (const std::string& r : s.outgoing) {
          if (s.outgoing_host_codes)
            for (char ch : r) put_host(s, s.out_stream, (BYTE)ch);
          else
            put_text(s, s.out_stream, r);
          put_special(s, s.out_stream, 6);
        }
        put_special(s, s.out_stream, 4);
      }
      return;
    }
    case DATA_IN: {
      std::vector<BYTE> d = data_cells(s);
      BYTE seq = next_seq(s);
      std::vector<int> first = decode(s, d);
      if (!first.empty() && first[0] == -2) {   // EXIT without data, or a new request
        std::string t = host_text(first, 1, nullptr);
        if (t == "EXIT") {
          s.exits.push_back(t);
          ready_screen(s);
          return;
        }
        // A new request takes the same path as a first one. The nested enter() counts the key
        // again, hence the decrement.
        s.mode = REQUEST;
        enter(s);
        s.enters--;
        return;
      }
      if (s.eof_seen) {
        // The empty screen after the end of file: the end record.
        std::vector<BYTE> out;
        // The end record holds the record count as text: three records give "3", special 6,
        // special 5.
        put_text(s, out, std::to_string(s.records.size()));
        put_special(s, out, 6);
        put_special(s, out, 5);
        program_screen(s, out, seq);
        s.mode = EXIT_WAIT;
        return;
      }
      // Cells are gathered over all screens and decoded from the start each time, so a symbol
      // split between two screens comes out whole. The record list is therefore rebuilt, not
      // extended.
      s.stream.insert(s.stream.end(), d.begin(), d.end());
      std::vector<int> syms = decode(s, s.stream);
      std::string rec;
      s.records.clear();
      for (int v : syms) {
        if (v == -4) {
          s.eof_seen = true;
          break;
        }
        if (v == -6) {
          // A record is stored only when its end mark arrives, and keeps raw host codes;
          // from_ebcdic() makes it readable.
          s.records.push_back(rec);
          rec.clear();
        } else if (v >= 0) {
          rec += (char)v;
        }
      }
      program_screen(s, {}, seq);
      return;
    }
    case DATA_OUT: {
      BYTE seq = next_seq(s);
      if (s.out_pos < s.out_stream.size()) {
        next_out_screen(s, seq);
      } else if (s.hold_data_end) {
        // The screen and mode stay as they are, so the PC waits for an end that does not come.
        return;
      } else {
        program_screen(s, {}, seq);   // second attribute 0xC0: the end of the data
        s.mode = EXIT_WAIT;
      }
      return;
    }
    case EXIT_WAIT: {
      std::vector<int> syms = decode(s, data_cells(s));
      if (!syms.empty() && syms[0] == -2) s.exits.push_back(host_text(syms, 1, nullptr));
      ready_screen(s);
      return;
    }
  }
}

// Logs every key before any filtering, so swallowed ones are in keys too.
void key(Session& s, WORD k) {
  s.keys.push_back(k);
  // Works once: the first Enter is lost and the PC must press it again.
  if (k == 0x800A && s.ignore_enter) {
    s.ignore_enter = false;
    return;
  }
  if (k < 0x100) {
    // Text is remembered only at the prompt and is not drawn into ps. In the other modes a
    // character just moves the cursor.
    if (s.mode == READY) typed_field += (char)k;
    s.cursor++;
    set_geom(s);
    return;
  }
  switch (k) {
    case 0x800A: enter(s); break;
    case 0x8001:
      s.pa1++;
      ready_screen(s);
      break;
    case 0x820A:
      if (s.klippa_status) {
        s.klippa_status = false;
        s.status[8] = s.status[10] = s.status[11] = 0;
        // Clearing the status costs the next Enter as well, so the PC has to repeat it.
        s.ignore_enter = true;
      }
      break;
    case 0x8206:
      if (s.mode == READY) typed_field.clear();
      break;
    case 0x823B: s.cursor = s.cms ? s.cells - 79 : 1; set_geom(s); break;
    default: break;
  }
}

BYTE g_group[22], g_bitmap[502];

WORD DIPROC(DIREQ* req, DIOUT* out) {
  Host& h = host();
  Session* s = by_lt(req->lt);
  // These functions work without a connected session, so they are answered before the null check
  // below. They return without touching hub_status.
  switch (req->func) {
    case 30:
    case 29: return 1;
    case 28:
    case 37:
      // Connects by letter, ignoring case; the stored letters are already upper case. The link is
      // kept on both sides, and 0 is returned when no letter matches.
      for (size_t i = 0; i < h.sessions.size(); i++)
        if (h.sessions[i].letter == std::toupper(req->arg & 0xFF) && req->lt <= 32) {
          h.lts[req->lt] = (int)i + 1;
          h.sessions[i].lt = req->lt;
          return 1;
        }
      return 0;
    case 27:
      if (req->lt <= 32) h.lts[req->lt] = 0;
      return 1;
    default: break;
  }
  if (!s) return 0;
  switch (req->func) {
    case 2:
    case 3:
    case 15:
    case 18:
    case 32:
    case 33: break;
    case 19: key(*s, req->arg); break;
    case 38:
      // Hands out pointers into the live session, so the caller sees later screens without asking
      // again. They die when reset() clears the sessions.
      out->ps = s->ps;
      out->attr = s->attr;
      out->alt_size = (WORD)s->cells;
      out->status_text = s->status;
      out->group_ind = g_group;
      out->geom = s->geom;
      out->reserved = nullptr;
      out->transparency = g_bitmap;
      break;
    default: return 0;
  }
  // Reached only after a handled session function; a failed call leaves bit 2 as it was.
  h.hub_status &= (WORD)~4;
  return 1;
}

int host_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  Host& h = host();
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.hInstance = hinst;
  wc.lpszClassName = "LNKHOST";
  RegisterClass(&wc);
  h.hwnd = CreateWindow("LNKHOST", "LNKHOST", 0, 0, 0, 10, 10, 0, 0, hinst, nullptr);
  h.task = GetCurrentTask();
  DIREGISTERPROC(&DIPROC);
  // The table is handed over by address and stays alive through the message loop; the registration
  // is withdrawn before it goes out of scope.
  std::vector<SHUBSESSDECL> table;
  for (const Session& s : h.sessions) table.push_back(SHUBSESSDECL{(BYTE)s.letter, 0, 4});
  DIREGISTER(0, &h.hub_status, table.data(), (WORD)table.size());
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  DIREGISTERPROC(nullptr);
  DIREGISTER(0, nullptr, nullptr, 0);
  return 0;
}

DESKTOP_PROGRAM("LNKHOST", host_main);

}  // namespace

Host& host() {
  static Host h;
  return h;
}

// The case of a letter picks the system: "Ab" makes A a TSO session and B a CMS one. Pointers and
// references to earlier sessions become invalid.
void reset(const char* letters) {
  Host& h = host();
  h.sessions.clear();
  std::memset(h.lts, 0, sizeof h.lts);
  h.hub_status = 0;
  for (const char* p = letters; *p; p++) {
    Session s;
    s.letter = (char)std::toupper((unsigned char)*p);
    s.cms = std::islower((unsigned char)*p);
    if (s.cms) s.reply_fields = {"80", "0"};
    ready_screen(s);
    h.sessions.push_back(s);
  }
}

// Repaints the prompt so that options set after reset(), such as protected_prompt or cells, show
// on the screen. The status cells are filled here and cleared again by key 0x820A.
void ready(Session& s) {
  ready_screen(s);
  if (s.klippa_status) {
    s.status[8] = 0xF6;
    s.status[10] = 0x31;
    s.status[11] = 0x85;
  }
}

std::string to_ebcdic(const std::string& a) {
  std::string out;
  for (char ch : a) out += (char)ebcdic_of(ch);
  return out;
}

std::string from_ebcdic(const std::string& e) {
  std::string out;
  for (char ch : e) {
    char found = '?';
    // Searches by encoding every printable character. 0x6F is accepted for '?' alone, because
    // unmapped characters such as '!' encode to it too and would otherwise match.
    for (int c = 32; c < 127; c++)
      if (ebcdic_of((char)c) == (BYTE)ch && ((BYTE)ch != 0x6F || c == '?')) found = (char)c;
    out += found;
  }
  return out;
}

}  // namespace peer
