// Screen coding of the link transfer engines: the text translation table (TEXTTABLE), the
// tables built from it, the run-length encoder that fills a screen's data area on a send, and
// the decoder that turns a received screen back into file bytes. It knows nothing of the hub or
// the desktop: file reads and writes go through the CoderIo record, and every refusal is a
// message number left in `msg` for the engine to report.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE_T;

// ---- the TEXTTABLE resource: 2136 bytes, words little-endian ---------------------------------
enum {
  TT_DUP_PC = 0,
  TT_DUP_SCREEN = 2,
  TT_ESCAPES = 4,     // 7 bytes, NUL-terminated
  TT_SPECIALS = 11,   // 12 bytes
  TT_ALPHABET = 23,   // 65 bytes
  TT_ENTRIES = 88,    // 256 entries of 4 words: pc, host, level, screen
  TT_SIZE = 2136,
};
static_assert(TT_ENTRIES + 256 * 8 == TT_SIZE, "TEXTTABLE is 2136 bytes");
#define TT_NO_ENTRY 0xFFEA

struct TextEntry {
  uint16_t pc, host, level, screen;
};
struct TextTable {
  uint16_t dup_pc;
  uint16_t dup_screen;
  char escapes[7];
  char specials[12];
  char alphabet[65];
  TextEntry e[256];
};
void texttable_builtin(TextTable* t);
void texttable_read(const BYTE_T* bytes, TextTable* t);   // bytes: TT_SIZE of them
void texttable_write(const TextTable& t, BYTE_T* bytes);

// ---- symbols -----------------------------------------------------------------------------------
enum {
  SYM_EOR = -6,
  SYM_END = -5,       // the host's end record
  SYM_EOF = -4,
  SYM_REQUEST = -2,
  SYM_FLUSH = -21,    // ends the current screen, nothing sent for it
  SYM_DATAEND = -33,  // decoder: the screen's data is used up
  SYM_UNDEFINED = -41,
  SYM_TOOLONG = -56,  // decoder: a symbol spans more than 10 cells
};

// ---- file access for the coder ------------------------------------------------------------------
struct CoderIo {
  void* ctx;
  int (*read)(void* ctx, BYTE_T* buf, int n);          // bytes read, -1 on error
  int (*write)(void* ctx, const BYTE_T* buf, int n);   // bytes written, -1 on error
};

enum { CODER_FILEBUF = 3000, CODER_MAXCELLS = 3564, CODER_OVERFLOW = 512, CODER_CARRY = 10,
       CODER_LINE = 1024 };
#define DEC_NONE ((short)-32768)

struct Coder {
  // built tables
  short enc_screen[256];   // -1: no entry
  short enc_escape[256];   // -1: level 0
  short dec[4][256];       // level 0..3 decode; DEC_NONE when undefined
  BYTE_T radix[256];
  BYTE_T esc_screen[6];    // screen characters of the escape set
  BYTE_T special_screen[11];
  BYTE_T alpha_screen[64];
  char alphabet[65];
  bool dup_screen_is_1;
  TextTable table;

  // options
  bool binary, asis, tabs, u_flag;

  // screen buffer of a send
  BYTE_T* cells;
  int cap, fill;
  bool full;
  BYTE_T overflow[CODER_OVERFLOW];
  int novf;

  // run collector
  int pend_sym;
  long pend_count;

  // counters and state
  uint32_t sum;            // 24-bit byte sum
  uint32_t bytes, records;
  int column;
  int bin_left;            // bytes left in the binary record
  bool end_of_data;
  bool mid_line;           // text send: characters since the last line end

  // reading the PC file
  CoderIo io;
  BYTE_T rbuf[CODER_FILEBUF];
  int rpos, rlen;
  bool reof;
  int unread;              // a byte given back (-1 none)

  // writing the PC file
  BYTE_T wbuf[CODER_FILEBUF];
  int wlen;

  // reading a received screen
  BYTE_T in[CODER_CARRY + CODER_MAXCELLS];
  int in_len, in_pos;
  BYTE_T carry[CODER_CARRY];   // cells of a symbol cut by the end of the last screen
  int carry_len;
  int rep_sym;
  long rep_count;
  char line[CODER_LINE + 4];
  int line_len;
  bool line_overrun;

  int msg;                 // message of the last refusal
  const char* msg_arg;
};

// Builds the tables; 0, or the message number of the first conflict (msg_arg names it for 45).
int coder_build(Coder* c, const TextTable* t);
// The screen character of digit k (the sequence character).
BYTE_T coder_seq_char(const Coder* c, int k);
void coder_reset_counts(Coder* c);

// Send side.
void coder_screen_begin(Coder* c, BYTE_T* cells, int cap);
void coder_prologue(Coder* c);              // raw, on the current screen
void coder_put_symbol(Coder* c, int sym);   // through the run collector
void coder_put_record(Coder* c, const char* text);   // characters, then EOR
// One screen of file data; 0 done, 2 fatal (msg 3). end_of_data once the file is used up.
int coder_fill(Coder* c);

// Receive side.
void coder_input(Coder* c, const BYTE_T* cells, int n);   // one screen's data area
int coder_next_symbol(Coder* c);            // a byte, a symbol, SYM_DATAEND or SYM_UNDEFINED
// Reads a field: up to the first symbol that is not a byte; that symbol is returned.
int coder_read_field(Coder* c, char* out, int size);
// Decodes the screen into the file; 1 go on, 4 abort (msg). end_of_data at the file's end.
int coder_decode(Coder* c);
int coder_flush_write(Coder* c);            // 0, or 5
