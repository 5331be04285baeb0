// TERMINAL: a small hub client that shows one 3270 session of this desktop as text and sends it
// keys, for a person at a terminal or for a script (tests and the demo).
//
//   TERMINAL [-f SCRIPT] [-e "STEP | STEP ..."] [-o FILE] [-i] [LETTER]
//
// The pieces below are the parts that need no hub: the screen as text and in the buffer
// dump format, the key names, the tty key decoder and the script steps. terminal.cpp is the
// program around them. Nothing here writes to the session; only the program does, through the
// hub's client requests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "win16/user.h"
#include "win16/win16_types.h"

// ---- the screen ----------------------------------------------------------------------------------
// One copy of what the hub's presentation-space read hands out.
enum : int {
  TERM_PS_MAX = 3564,      // 27 x 132 positions
  TERM_STATUS_COLUMNS = 80,
  TERM_GEOM_BYTES = 48,
  TERM_GEOM_CURSOR = 0,
  TERM_GEOM_SIZE = 4,
  TERM_GEOM_COLUMNS = 6,
  TERM_GEOM_KEYBOARD = 14, // 0 input allowed, 1 inhibited, 2 busy
};

struct TermScreen {
  BYTE ps[TERM_PS_MAX];
  BYTE attr[TERM_PS_MAX];
  BYTE status[TERM_STATUS_COLUMNS];
  BYTE geom[TERM_GEOM_BYTES];
};

inline WORD term_geom_word(const TermScreen& s, int off) { return (WORD)(s.geom[off] | (s.geom[off + 1] << 8)); }
// Size and columns as the status record gives them, kept inside the space.
int term_size(const TermScreen& s);
int term_columns(const TermScreen& s);
int term_cursor(const TermScreen& s);

// Buffer code to Windows ANSI (the utility library's table kind 4); the program loads it.
struct TermTables {
  BYTE to_ansi[256];
  BYTE ebcdic_to_ansi[256];  // the host's code (a printer session's SCS text) to ANSI
};
// The table the tests use and the program falls back on: the utility library's, or when it
// cannot be had, letters, digits and blank only.
void term_default_tables(TermTables* t);

// A Windows ANSI character as UTF-8 (0 gives nothing).
std::string term_ansi_to_utf8(BYTE c);
// UTF-8 text to Windows ANSI codes; false when a character has none.
bool term_utf8_to_ansi(const std::string& text, std::vector<BYTE>* out);

// One row of text per screen row, between bars ("|...|"), field attributes, nulls and the
// contents of non-display fields blank. Ends each row with a newline.
std::string term_text_rows(const TermScreen& s, const TermTables& t);
// The screen in the buffer dump format: one line per row, each position two hex digits of its
// character (UTF-8 bytes beyond ASCII, 00 for a null) or SF(c0=XX[,42=..][,41=..][,43=..]) for a
// field attribute; then "cursor ROW COL"; then the text rows. Positions of non-display fields
// show TERM_HIDDEN_CELL, as the text rows show them blank.
constexpr char TERM_HIDDEN_CELL[] = "**";
std::string term_buffer_dump(const TermScreen& s, const TermTables& t);
// The rows for a tty: no bars; input fields underlined, intensified fields bold (SGR codes).
std::string term_styled_rows(const TermScreen& s, const TermTables& t);
// The status line as 80 characters of text (its symbols drawn with plain characters).
std::string term_status_text(const TermScreen& s, const TermTables& t);
// The session's connection in plain words, from its status line: the connection status number
// the engine shows (a search, a call, an end, offline) and a machine check. TermConnection keeps
// what the terminal has seen of it since it started; term_connection_note takes every screen read.
enum : int { TERM_GEOM_INHIBIT_NUMBER = 18, TERM_GEOM_STATUS_NUMBER = 20 };
struct TermConnection {
  bool reached = false;  // a gateway answered: a call completed, or the gateway's symbol showed
  bool toggled = false;  // OnlineToggle was sent from here
};
void term_connection_note(TermConnection* c, const TermScreen& s);
// Empty when the status line shows nothing amiss or pending. `final` (may be null) is set when
// the words describe a state the engine stays in until the user acts (offline, a machine check).
std::string term_connection_words(const TermScreen& s, const TermConnection& c, bool* final);
// The screen's text as one string of size characters (no row breaks), for searching.
std::string term_flat_text(const TermScreen& s, const TermTables& t);
// What a person sees at each position, as ANSI characters (blanks for attributes, nulls and
// non-display fields): size characters.
std::string term_visible_ansi(const TermScreen& s, const TermTables& t);

// ---- the window -----------------------------------------------------------------------------------
// What a position shows on a colour display: its ANSI character (blank for field attributes,
// nulls and non-display fields), its colour 1 to 7 (the base colours by protection and
// intensity where the extended attributes give none), highlight and intensity.
enum : BYTE { TERM_HL_NONE = 0, TERM_HL_BLINK = 1, TERM_HL_REVERSE = 2, TERM_HL_UNDERSCORE = 3 };
struct TermCell {
  BYTE ch = ' ';
  BYTE colour = 0;
  BYTE highlight = TERM_HL_NONE;
  bool intensified = false;
  bool field_attribute = false;
};
void term_cells(const TermScreen& s, const TermTables& t, std::vector<TermCell>* out);
// The eight colours of the display (0 and 4 both green).
DWORD term_colour(int colour);  // a COLORREF
// The client area a screen of rows x columns needs, and the top of its status line.
void term_window_layout(int rows, int columns, int cell_w, int cell_h, int* width, int* height);
int term_status_top(int rows, int cell_h);
struct TermPaint {
  HFONT font = 0;        // fixed pitch, cell_w x cell_h
  HFONT bold = 0;        // intensified fields (0: the plain font)
  int cell_w = 8, cell_h = 13;
  bool blink_on = true;  // blinking characters are shown in this phase
  bool cursor_on = true;
  const std::vector<TermCell>* cells = nullptr;  // the screen's cells, when the caller has them
};
// The screen, the cursor and the status line, on a black background the caller has painted.
// Rows whose cells lie wholly outside the DC's clip are not drawn.
void term_paint(HDC dc, const TermScreen& s, const TermTables& t, const TermPaint& p);
// What a window showing `before` must paint again to show `after`, as bands of the client area
// (consecutive rows in one): the rows whose cells look different, the rows the cursor leaves
// and enters, and the status line when it differs. false when the screen's shape changed, so
// the whole window is to be painted.
// The cells are term_cells of each screen.
bool term_changed_bands(const TermScreen& before, const std::vector<TermCell>& before_cells, const TermScreen& after,
                        const std::vector<TermCell>& after_cells, const TermPaint& p, std::vector<RECT>* out);

// ---- printing -------------------------------------------------------------------------------------
// The pages of a print job as text: lines of ANSI characters. A printer session's SCS data (LU1)
// and the presentation space's rows (LU3 and local copy) are laid out here; the program puts the
// finished pages through the printer DC.
enum : int {
  TERM_PRINT_COLUMNS = 132,  // the page's default width (SCS maximum print position)
  TERM_PRINT_LINES = 66,     // and its length (maximum presentation line)
};
struct TermPrintLayout {
  int columns = TERM_PRINT_COLUMNS;
  int lines = TERM_PRINT_LINES;
  std::vector<std::vector<std::string>> pages;  // finished pages, taken by the printer
  std::vector<std::string> page;                // the page being filled
  std::string line;
  int col = 0;
  std::string scs_left;                         // a control cut at the end of a chain
};
// SCS: text in the host's code, NL, CR, LF, FF, HT, BS, the format controls SHF and SVF
// (page width and length), transparent data; unknown controls are skipped by their length.
void term_print_scs(TermPrintLayout* l, const BYTE* data, int n, const TermTables& t);
// The presentation space in lines of line_length characters (trailing blanks dropped).
void term_print_screen(TermPrintLayout* l, const TermScreen& s, const TermTables& t, int line_length);
// Ends the line and the page being filled, when they hold anything.
void term_print_flush(TermPrintLayout* l);
// The line length of an LU3 print or a local copy from the format code of AQ event 10:
// 1 to 3 are 40, 64 and 80 characters, 0 the screen's own width.
int term_print_line_length(int format, const TermScreen& s);
// One page of text on a printer DC: the page divided into `lines` lines of `columns` cells,
// a fixed-pitch font to fit them, then NEWFRAME. The escape's result (> 0 when the page went out).
int term_print_page(HDC dc, const std::vector<std::string>& page, int columns, int lines);

// ---- keys -----------------------------------------------------------------------------------------
struct TermKeyName {
  const char* name;
  WORD code;
};
extern const TermKeyName term_key_names[];
enum : WORD { TERM_KEY_ONLINE_TOGGLE = 0x8255 };
extern const int term_key_name_count;
// By name, case-insensitive ("Enter", "PF3", "Tab", "Clear", "Reset"...); false when unknown.
bool term_key_by_name(const std::string& name, WORD* code);

// Codes the tty decoder hands the program beside the key function codes.
enum : WORD {
  TERM_TTY_QUIT = 0xFF01,    // Ctrl-] or Ctrl-C: leave the terminal
  TERM_TTY_REDRAW = 0xFF02,  // Ctrl-L: draw the screen again
};
// Turns the bytes a tty sends into key codes: printable characters (UTF-8) as their ANSI codes,
// Enter, Tab, arrows, function keys (F1-F12 are PF1-PF12, shifted F1-F12 PF13-PF24) and the
// control keys of the help line. A sequence cut at the end of the bytes is kept for the next
// call; flush gives what is kept as it stands (a lone Escape is Reset).
struct TermTtyDecoder {
  BYTE pending[16];
  int count;
};
void term_tty_decode(TermTtyDecoder* d, const BYTE* bytes, int n, bool flush, std::vector<WORD>* keys);
// The help line the interactive terminal shows under the status line (shorter than 80).
extern const char term_help_line[];

// ---- scripts --------------------------------------------------------------------------------------
enum TermStepKind {
  STEP_WAIT,         // wait TEXT: until TEXT is on the screen
  STEP_WAIT_UNLOCK,  // wait-unlock: until the keyboard takes input
  STEP_WAIT_FILE,    // wait-file PATH: until the file exists
  STEP_EXPECT,       // expect TEXT: TEXT is on the screen now, else the script fails
  STEP_TYPE,         // type TEXT: the characters as data keys
  STEP_KEY,          // key NAME...: key function codes by name
  STEP_CURSOR,       // cursor ROW COL: move the cursor (from 0)
  STEP_DUMP,         // dump [text|buffer|status]
  STEP_ECHO,         // echo TEXT: a line on the output
  STEP_SLEEP,        // sleep MS
  STEP_TIMEOUT,      // timeout MS: limit of the waiting steps from here on (default 10000)
  STEP_SHUTDOWN,     // shutdown: ask the engine to shut down (ShutdownCE)
  STEP_RUN,          // run PROGRAM ARGS: start a program of the desktop and wait until it ends
  STEP_QUIT,         // quit: end the script here
  STEP_INVALID,      // a line from standard input that is no step: fails there (text: why)
};
enum TermDumpKind { DUMP_TEXT, DUMP_BUFFER, DUMP_STATUS };

struct TermStep {
  TermStepKind kind;
  int line;                  // 1-based line of the script (command-line steps count on)
  std::string text;          // TEXT or PATH (as written, UTF-8)
  std::vector<WORD> keys;    // STEP_TYPE (ANSI codes) and STEP_KEY
  int a, b;                  // ROW COL, MS, or the dump kind
};

// Parses one script line; blank lines and comments (#) give false with an empty error.
bool term_parse_step(const std::string& line, int line_number, TermStep* step, std::string* error);
// A whole script: lines of a file, or "STEP | STEP" text from the command line (a "\|" is a
// bar inside a step). Stops at the first bad line with its error ("line N: ...").
bool term_parse_script(const std::string& text, bool bars, int first_line, std::vector<TermStep>* steps,
                       std::string* error);
