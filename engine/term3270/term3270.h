// The 3270 terminal: each session's presentation space (PSBUF) and status line, the buffer
// code with its translate tables, the 3270 write commands and orders, the inbound replies
// (Read Modified, Read Buffer, SSCP-LU text) and the SSCP-LU screen data.
//
// The emulator reads PSBUF directly, so its layout is fixed byte for byte below; every
// access to PSGEOM goes through geo_get/geo_put (16-bit little-endian words).
// This layer knows nothing of how a screen is shown and never allocates on the data path:
// the node hands it RUs as byte runs and takes replies as chains of T3MU from a pool that
// the caller supplies through T3PORT.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/frame/dev.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

// ---------------------------------------------------------------- PSBUF layout
enum : int {
  PS_ROWS_MAX = 27,
  PS_COLS_MAX = 132,
  OIA_COLS = 80,
  OIA_GROUPS = 22,
  PSGEOM_SIZE = 48,
  TBITS_SIZE = 502,

  PSB_PS = 0,
  PSB_EA = PSB_PS + PS_CAPACITY,
  PSB_OIA = PSB_EA + PS_CAPACITY,
  PSB_OIA_ATTR = PSB_OIA + OIA_COLS,
  PSB_GEOM = PSB_OIA_ATTR + OIA_COLS,
  PSB_GROUPS = PSB_GEOM + PSGEOM_SIZE,
  PSB_TBITS = PSB_GROUPS + OIA_GROUPS,
  PSB_END = PSB_TBITS + TBITS_SIZE,
};
static_assert((int)PS_CAPACITY == PS_ROWS_MAX * PS_COLS_MAX && PS_CAPACITY == 3564);
static_assert((int)PSB_END == (int)PSBUF_SIZE);
// The device record's view of the same block.
static_assert((int)PSB_EA == (int)PSBUF_ATTR && (int)PSB_OIA == (int)PSBUF_STATUS_TEXT && (int)PSB_OIA_ATTR == (int)PSBUF_STATUS_ATTR);
static_assert((int)PSB_GEOM == (int)PSBUF_GEOM && (int)PSB_GROUPS == (int)PSBUF_GROUP_IND && (int)PSB_TBITS == (int)PSBUF_TRANSPARENCY);
static_assert((int)PSGEOM_SIZE == (int)PSGEOM_BYTES && (int)TBITS_SIZE == (int)TRANSPARENCY_BYTES && (int)OIA_GROUPS == (int)GROUP_IND_BYTES);
static_assert(PSB_EA == 3564 && PSB_OIA == 7128 && PSB_OIA_ATTR == 7208);
static_assert(PSB_GEOM == 7288 && PSB_GROUPS == 7336 && PSB_TBITS == 7358);
static_assert(PSBUF_SIZE == 7860);
static_assert(TBITS_SIZE * 8 >= PS_CAPACITY);

struct PSBUF {
  uint8_t bytes[PSBUF_SIZE];
};
static_assert(sizeof(PSBUF) == PSBUF_SIZE);

// PSGEOM word offsets.
enum : int {
  GEO_CURSOR = 0,
  GEO_DISPLAY_OPTION = 2,
  GEO_SIZE = 4,
  GEO_COLUMNS = 6,
  GEO_ROWS = 8,
  GEO_CONST_A = 10,
  GEO_REPLY_TYPES = 12,
  GEO_KEYBOARD = 14,
  GEO_MODEL_MARK = 16,
  GEO_INHIBIT_NUMBER = 18,
  GEO_STATUS_NUMBER = 20,
  GEO_PARTNER = 22,
  GEO_PARTNER_LEN = 18,
  GEO_APL_MODE = 40,
  GEO_CONST_B = 42,
  GEO_SEND_COUNTER = 44,
  GEO_SF_COUNT = 46,
};
static_assert(GEO_PARTNER + GEO_PARTNER_LEN == GEO_APL_MODE);
static_assert(GEO_SF_COUNT + 2 == PSGEOM_SIZE);

inline uint16_t geo_get(const uint8_t* geom, int off) {
  return (uint16_t)(geom[off] | (geom[off + 1] << 8));
}
inline void geo_put(uint8_t* geom, int off, unsigned v) {
  geom[off] = (uint8_t)v;
  geom[off + 1] = (uint8_t)(v >> 8);
}

// Reply mode attribute types in PSGEOM offset 12.
enum : uint16_t { RT_HIGHLIGHT = 1, RT_COLOUR = 2, RT_CHARSET = 4, RT_TRANSPARENCY = 8 };

// ---------------------------------------------------------------- buffer code
enum : uint8_t {
  BC_NULL = 0x00,
  BC_EM = 0x01,
  BC_FF = 0x02,
  BC_NL = 0x03,
  BC_HT = 0x04,
  BC_CR = 0x05,
  BC_BLANK = 0x10,
  BC_DIGIT0 = 0x20,
  BC_GE_NONE = 0x31,  // stored for a GE character when no GE set is available
  BC_LOWER_A = 0x80,
  BC_UPPER_A = 0xA0,
  BC_FIELD_MARK = 0x9E,
  BC_DUP = 0x9F,
  BC_FA = 0xC0,
};
// Field attribute bits (low six of the data-stream byte).
enum : uint8_t {
  FA_PROTECTED = 0x20,
  FA_NUMERIC = 0x10,
  FA_DISPLAY = 0x0C,
  FA_NONDISPLAY = 0x0C,
  FA_INTENSIFIED = 0x08,
  FA_MDT = 0x01,
};
inline bool bc_is_fa(uint8_t b) { return (b & 0xC0) == 0xC0; }
inline bool fa_unprotected(uint8_t fa) { return (fa & 0xE0) == 0xC0; }
inline bool fa_modified(uint8_t fa) { return (fa & 0xC1) == 0xC1; }
// Extended attribute byte.
enum : uint8_t { EA_HIGHLIGHT = 0xC0, EA_COLOUR = 0x38, EA_CHARSET = 0x07 };
enum : uint8_t { HL_BLINK = 0x40, HL_REVERSE = 0x80, HL_UNDERSCORE = 0xC0 };

// Translate tables, indexed by the source code.
extern uint8_t xlt_ebcdic_to_bc[256];     // 1: loaded at start-up
extern uint8_t xlt_bc_to_ebcdic[256];     // 2: inverse of 1
extern const uint8_t xlt_ascii_to_bc[256];  // 3
extern const uint8_t xlt_bc_to_ascii[256];  // 4
extern uint8_t xlt_key_to_bc[256];        // 5: loaded at start-up
extern uint8_t xlt_bc_to_display[256];    // 6: loaded at start-up
extern const uint8_t xlt_ge_to_bc[256];     // 7
extern uint8_t xlt_bc_to_ge[256];         // 8: derived from 7
extern const uint8_t xlt_apl_key_to_bc[256];  // 9
extern const uint8_t xlt_ebcdic_to_bc_initial[256];
extern const uint8_t xlt_key_to_bc_initial[256];
extern const uint8_t xlt_bc_to_display_initial[256];

// Puts the initial contents in place (tables 1, 2, 5, 6, 8). Idempotent.
void xlt_tables_init();
// After a new table 1 was loaded: table 2 becomes its inverse (lowest EBCDIC code wins).
void xlt_rebuild_bc_to_ebcdic();

void ascii_to_buffer_code(const uint8_t* src, uint8_t* dst, int length);
void buffer_code_to_ascii(const uint8_t* src, uint8_t* dst, int length);

// ---------------------------------------------------------------- buffer addresses
extern const uint8_t address_code[64];
int decode_buffer_address(uint8_t first, uint8_t second);
void encode_buffer_address(unsigned address, uint8_t* first, uint8_t* second);
inline uint8_t attribute_to_ds(uint8_t fa) { return address_code[fa & 0x3F]; }

// ---------------------------------------------------------------- AQ event types
enum : uint16_t {
  AQ_PS_CHANGED = 1,
  AQ_GEOMETRY = 2,
  AQ_QUEUE_READY = 3,
  AQ_STATUS_LINE = 4,
  AQ_PRINTER_BOUND = 5,
  AQ_PRINTER_UNBOUND = 6,
  AQ_BEGIN_BRACKET = 7,
  AQ_PRINT_COMPLETE = 8,
  AQ_PRINT_DATA = 9,
  AQ_COPY_REQUEST = 10,
  AQ_APL_MODE = 11,
  AQ_ALARM = 12,
  AQ_CURSOR = 13,
  AQ_RANGE_CLEARED = 14,
  AQ_QUEUE_HELD = 15,
};
// AQ_PS_CHANGED "what changed" and "by whom".
enum : uint16_t { PSC_CHARS = 1, PSC_ATTRS = 2, PSC_ANEW = 7, PSC_BY_HOST = 5, PSC_BY_TERMINAL = 9 };

// ---------------------------------------------------------------- reply buffers and the node
enum : int {
  T3MU_ROOM = 256,       // RU bytes one MU can carry
  MU_PIU_LIMIT = 265,    // TH, RH and a full RU
  PIU_HEADER = 9,        // TH and RH in the first segment of an RU
  // MUs one reply RU may span: the most PIUs per RU a gateway's connect message can name. A
  // larger limit is taken as this one, so that a port's pool of this many MUs always suffices.
  T3_RU_MUS = 255,
};

// One MU of a reply: the RU bytes it carries. `chain` links the segments of one RU.
struct T3MU {
  T3MU* chain;
  uint16_t len;
  uint8_t data[T3MU_ROOM];
};

// Gateway limits as the transport set them.
struct T3LIMITS {
  uint16_t max_ru_size;
  uint16_t max_num_pius;
  uint16_t max_piu_size;
  uint16_t max_segment_size;
};

// Chain flags of a sent RU.
enum : int { CHAIN_FIRST = 1, CHAIN_LAST = 2, CHAIN_ONLY = 3 };

using T3DEV = DEV;
// What the terminal needs of the engine around it. Every routine is required.
struct T3PORT {
  void* ctx;
  // Posts one AQ event to the session's emulator.
  void (*aq_post)(T3DEV* dev, int type, int a, int b, int c, int d, uint32_t e);
  // A fresh MU for a reply, len 0, chain null. Running dry is the engine's machine check.
  T3MU* (*mu_get)(T3DEV* dev);
  // Sends one complete RU of a reply (its MUs linked by chain); the port owns them after.
  void (*send_ru)(T3DEV* dev, T3MU* first, int chain_flags);
  // The RU size of the half-session that owns the screen (0: none negotiated), or -1 when
  // no active session owns it and the default limit holds.
  int (*session_ru_limit)(T3DEV* dev);
  // Answers the RU being processed: 0 positive, else the sense of a negative response. Outside
  // a delivery it answers the RU held by hold_response.
  void (*respond)(T3DEV* dev, uint32_t sense);
  // Optional: the RU being processed is answered later (the structured-field exit still works
  // on it); the port keeps it apart so that the node may deliver what follows. drop gives a
  // kept RU back unanswered.
  void (*hold_response)(T3DEV* dev);
  void (*drop_held_response)(T3DEV* dev);
  // Optional: the input state of the half-session that owns the screen (-1: no owner);
  // without it the terminal's own LU-LU input state is used.
  int (*owner_send_state)(T3DEV* dev);
  // Optional: the LU-LU input state changes (the host restored the keyboard).
  void (*set_lulu_input_state)(T3DEV* dev, int state);
  // Optional: the next scheduler pass should post AQ event 4 (status line) or repaint and
  // post AQ event 1; without them the terminal record keeps the flags.
  void (*status_pending)(T3DEV* dev);
  void (*repaint_pending)(T3DEV* dev);
  // Optional, for the keyboard: who owns the screen (OWNER_* below; none without it), an
  // LU action of the session (KA_* below), the owner's send state set back to idle, and
  // whether the owning half-session is shut down.
  int (*screen_owner)(T3DEV* dev);
  void (*lu_action)(T3DEV* dev, int action);
  void (*owner_send_idle)(T3DEV* dev);
  int (*owner_shut_down)(T3DEV* dev);
  // Optional, for printing: answers the oldest chain held for the printer (0 positive,
  // else the sense) and says whether one is held and whether it ended its chain; the
  // session's print-busy marks; whether the LU-LU bracket allows the end-of-print event;
  // whether the owning half-session is receiving (direction 14 or 38).
  void (*respond_held)(T3DEV* dev, uint32_t sense);
  int (*held_chain)(T3DEV* dev, int* end_of_chain);
  void (*set_print_busy)(T3DEV* dev, int busy);
  int (*bracket_ended)(T3DEV* dev);
  int (*owner_receiving)(T3DEV* dev);
  // Optional: one trace line (only called while it is set).
  void (*trace)(T3DEV* dev, const char* text);
  // Optional: the most MUs in use so far, for the status line's "mu %d" (option -3).
  int (*mu_high_water)(T3DEV* dev);
  // Optional: a line in the engine's status box.
  void (*status_box)(T3DEV* dev, const char* text);
  // Optional: the engine is exiting (the status line stays as it is), and the status-number
  // table selector the gateway chose; without them oia_engine_exiting and
  // oia_status_table_selector hold these.
  int (*engine_exiting)(T3DEV* dev);
  int (*status_table_selector)(T3DEV* dev);
  // Optional, for the debug monitor of a session whose monitor flag is set: cells the
  // keyboard changed, the cursor published (the monitor keeps its row in view), and the
  // status line changed.
  void (*monitor_cells)(T3DEV* dev, unsigned first, unsigned count);
  void (*monitor_cursor)(T3DEV* dev);
  void (*monitor_status)(T3DEV* dev);
};

// ---------------------------------------------------------------- the terminal's device record
// Write error codes.
enum : uint8_t { WERR_ADDRESS = 1, WERR_VALUE = 2, WERR_CHARSET = 3, WERR_CONTROL = 6 };

// Options of the engine that the terminal reads.
struct T3OPTIONS {
  uint8_t zr;           // SA highlighting F0 is taken as default
  uint8_t zo;           // controls other than the orders are refused
  uint8_t z;            // cursor select replies go out as Enter
  uint8_t hp;           // start print on a display is ignored
  uint8_t xltb;         // print controls are stored as characters
  uint8_t apl_not_allowed;
  uint8_t debug_mu;     // "mu %d" on the status line
  uint8_t typeahead;    // keys may wait in the type-ahead ring
  uint8_t as;           // typing past a protected field attribute skips on
  uint8_t no_numeric_lock;
  uint8_t language_index;  // host language; 7 refuses ',' in numeric fields
};

// The terminal's own per-session state beside the device record (DEV.term points here).
struct T3TERM {
  const T3PORT* port;
  const T3OPTIONS* options;
  uint8_t command;           // 3270 command of the chain in progress
  uint8_t write_error;       // error code of a failed write, kept until the chain ends
  uint8_t repaint;           // the next repaint countdown posts AQ event 1
  uint8_t status_countdown;  // the next scheduler pass posts AQ event 4 when 1
  uint8_t lulu_input_state;  // 3: the host restored the keyboard
  char shortname;            // 'A' to 'Z'
  uint16_t lu_addr;
  uint8_t print_busy;        // the emulator prints a held chain
  uint8_t held;              // chains held without a node to hold them (tests, tools)
  uint8_t numeric_override;  // 0x03 while the operator's numeric override is on
  uint16_t light_pen_row;    // where the emulator's last light-pen hit landed
  uint16_t light_pen_column;
  // Per slot of the type-ahead ring: 1 when the key came from the emulator, so that a data
  // key fed back from the ring is translated as the emulator's character it was.
  uint8_t ring_from_emulator[TYPEAHEAD_SLOTS];
};

enum : int { DEV_CUR = 0, DEV_DEF = 1, DEV_ALT = 2 };

// Binds a device record to its PSBUF and terminal record and clears both (as the frame's
// session set-up does); used where the terminal runs without the frame.
void t3_dev_init(T3DEV* dev, PSBUF* psbuf, T3TERM* term, const T3PORT* port, const T3OPTIONS* options, int index);
// Attaches the terminal record to a device record the frame set up.
void t3_term_attach(T3DEV* dev, T3TERM* term, const T3PORT* port, const T3OPTIONS* options);
inline T3TERM* t3(const T3DEV* d) { return static_cast<T3TERM*>(d->term); }
// A trace line through the port; formatted only when the port traces.
void t3_trace(const T3DEV* dev, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline uint16_t ps_size(const T3DEV* d) { return geo_get(d->geom, GEO_SIZE); }
inline uint16_t ps_cursor(const T3DEV* d) { return geo_get(d->geom, GEO_CURSOR); }
inline void set_cursor(T3DEV* d, unsigned pos) { geo_put(d->geom, GEO_CURSOR, pos); }
void aq(T3DEV* dev, int type, int a = 0, int b = 0, int c = 0, int d = 0, uint32_t e = 0);

// ---------------------------------------------------------------- presentation space primitives
void clear_presentation_space(T3DEV* dev);
uint8_t find_field_attr(unsigned position, const uint8_t* ps, uint16_t* fa_position, unsigned size);
unsigned scan_attribute_forward(uint8_t mask, uint8_t value, unsigned start, unsigned limit, T3DEV* dev);
unsigned scan_attribute_backward(uint8_t mask, uint8_t value, unsigned start, unsigned limit, T3DEV* dev);
void repeat_to_address(T3DEV* dev, uint8_t character, uint8_t ea, unsigned stop);
// The same fill, the attribute bytes written (ea) or cleared (0) as write_ea says.
void repeat_fill(T3DEV* dev, uint8_t character, uint8_t ea, unsigned stop, bool write_ea);
void program_tab(T3DEV* dev);
void erase_unprotected(T3DEV* dev, unsigned stop, int reset_mdt);
inline int transparency_value(uint8_t v) { return (v == 0x00 || v == 0xF0) ? 0 : 1; }
inline void set_transparency_bit(T3DEV* d, unsigned p, int bit) {
  uint8_t m = (uint8_t)(0x80 >> (p & 7));
  if (bit) d->transparency[p >> 3] |= m; else d->transparency[p >> 3] &= (uint8_t)~m;
}
inline int get_transparency_bit(const T3DEV* d, unsigned p) { return (d->transparency[p >> 3] >> (7 - (p & 7))) & 1; }

// ---------------------------------------------------------------- geometry
extern const uint16_t model_alt_size[16];
void set_session_model(T3DEV* dev, unsigned model_word);
// BIND RU bytes 14 and 20 to 24 decide the screen; lu2 says whether it is an LU2 session.
void bind_screen_size(T3DEV* dev, const uint8_t* bind_ru, int bind_len);
void reset_alternate_size(T3DEV* dev);
void flush_paint(T3DEV* dev);
void use_alternate_size(T3DEV* dev);

// ---------------------------------------------------------------- commands and writes
// Sense codes the terminal answers with.
enum : uint32_t {
  SENSE_BAD_COMMAND = 0x08600000,
  SENSE_CHARSET = 0x08630000,
  SENSE_CONTROL = 0x10010000,
  SENSE_VALUE = 0x10030000,
  SENSE_ADDRESS = 0x10050000,
  RSP_DEFERRED = 0xFFFFFFFF,  // the RU is answered later (or was answered by a reply)
};
// Takes one RU of a chain on the LU-LU session: first/last say where it lies in the chain.
// Returns 0 for a positive response, a sense for a negative one, or RSP_DEFERRED.
uint32_t lu2_receive_ru(T3DEV* dev, const uint8_t* ru, int len, int first, int last);
uint32_t dispatch_3270_command(T3DEV* dev, uint8_t command, const uint8_t* data, int len, int first, int last);
// Applies write bytes; returns 0 or the write error code. Used per RU and for counted data.
int wrtcmd_bytes(T3DEV* dev, const uint8_t* data, int len);
void wrtcmd_begin(T3DEV* dev, uint8_t command);
// End of a write chain; 0 when the chain is answered positively now.
uint32_t wrtcmd_end(T3DEV* dev);
uint32_t write_error_sense(int code);

// ---------------------------------------------------------------- inbound replies
void reply_limits_set(const T3LIMITS* limits);  // clamps to what an MU holds and T3_RU_MUS
const T3LIMITS* reply_limits();
// A reply chain being built: RUs of the RU limit (the session's, within the gateway's RU size),
// each cut into MUs that fit the gateway's PIU and segment sizes and sent as soon as the next
// RU begins.
struct T3REPLY {
  T3DEV* dev;
  unsigned ru_limit;
  unsigned before;   // bytes of the current RU in its earlier MUs
  unsigned pieces;   // MUs in the current RU
  int chain_flags;
  T3MU* first;       // first MU of the current RU
  T3MU* cur;         // MU being filled
  unsigned cap;      // bytes the current MU takes before more room must be made
};
// Starts a chain; a most of 0 leaves the RU limit as it is, else caps it.
void reply_begin(T3REPLY* b, T3DEV* dev, unsigned most);
void reply_byte(T3REPLY* b, uint8_t x);
void reply_finish(T3REPLY* b);  // sends the last RU
void read_modified(T3DEV* dev, uint8_t command);
void read_buffer(T3DEV* dev);
void read_sscp_unformatted(T3DEV* dev);

// ---------------------------------------------------------------- status line
extern uint8_t oia_column0_symbol;
extern uint8_t oia_status_table_selector;
extern uint8_t oia_engine_exiting;
extern uint8_t oia_gateway_field_on;
extern char oia_gateway_name[8];
extern int oia_mu_high_water;
void oia_update(int indicator, T3DEV* dev);
void oia_put_hex(int column, T3DEV* dev, unsigned value);
void oia_field_indicators(T3DEV* dev, uint8_t* highlight_out, uint8_t* colour_out);
void input_inhibit_error(int indicator, T3DEV* dev);
void update_cursor(T3DEV* dev);
void update_keyboard_indicator(T3DEV* dev);
void clear_screen(T3DEV* dev, int reason);
void sound_alarm(T3DEV* dev);
void repaint_screen(T3DEV* dev);
void reset_attributes(T3DEV* dev);
// Connection state on every session of the list.
void set_status_all(T3DEV** devs, int count, unsigned code);
void oia_update_all(T3DEV** devs, int count, int indicator, int status);
// Status numbers that a state code below 9 shows, by table selector.
unsigned status_number_for_code(unsigned code);

// ---------------------------------------------------------------- SSCP-LU screen data
// One RU of the SSCP-LU chain; `last` marks the end of the chain. Always answered positively.
void pst1rcv_ru(T3DEV* dev, const uint8_t* ru, int len, int first, int last);

// Bytes of an inbound RU (AID, cursor, SBA and data) that the operator typed into
// non-display fields: mask[i] = 1 hides byte i in a data dump. Returns 1.
int inbound_dump_mask(const T3DEV* dev, const uint8_t* data, int length, uint8_t* mask, int chain_first);

// ---------------------------------------------------------------- the node's side
// Data handlers the LUIB holds: the LU-LU one that a BIND selects, and the SSCP-LU one.
void lu2_receive(LUIB* luib);
void pst1rcv(LUIB* luib);
void lu1_rcv(LUIB* luib);
// The emulator's print completion: answers the held chain, then prints the next LU1 chain.
int term3270_print_complete(DEV* dev, uint32_t status);
// Attaches the terminal record of the device's session and installs the SSCP-LU handler.
void term3270_attach(DEV* dev);
// The engine's options that the terminal reads (set from the command line at start-up).
T3OPTIONS* term3270_options();
// Copies the node's gateway limits into the reply builder.
void reply_limits_set_from_node();
// Where AQ events of node-attached sessions go (the frame's aq_post).
extern void (*aq_post_hook)(T3DEV* dev, int type, int a, int b, int c, int d, uint32_t e);
// Puts the terminal's entry points into the frame's hook table.
void term3270_install();

// ---------------------------------------------------------------- later layers
// Query replies, Write Structured Field and the transfer-agent test. Until they are built
// they answer as for a request this terminal does not support.
uint32_t read_partition_reply(T3DEV* dev, int length);
uint32_t wrtsf(T3DEV* dev, const uint8_t* data, int len, int first, int last);
void start_transfer_agent(T3DEV* dev);
// ---------------------------------------------------------------- printing
// Printer sessions put print data in the presentation space, tell the emulator and hold
// the host's chain until the emulator reports completion. The same serves local copy.
enum : uint32_t { SENSE_INTERVENTION = 0x08020000 };
void lu1_bind_dev(T3DEV* dev);
void lu3_bind_dev(T3DEV* dev, const uint8_t* bind_ru, int bind_len);
void lu1_unbind_dev(T3DEV* dev);
void lu3_unbind_dev(T3DEV* dev);
// An LU1 chain's bytes (its RUs in order) into the presentation space; 1 when the chain
// is held for printing, 0 when it was answered at once.
int lu1_print_chain(T3DEV* dev, const uint8_t* const* rus, const int* lens, int count, int begin_bracket);
// Asks the emulator to print the presentation space; RSP_DEFERRED while it prints.
uint32_t lu3_copy(T3DEV* dev, int kind, int mode);
// 0, or 37 when nothing was held.
int print_complete(T3DEV* dev, uint32_t status);
uint32_t host_local_copy(T3DEV* dev);
// The end of a write chain on a printer session: start print asks the emulator to print
// (RSP_DEFERRED while it does); a write that printed nothing ends the job.
uint32_t printer_start_print(T3DEV* dev);
void printer_write_complete(T3DEV* dev);
void local_copy_request(T3DEV* dev);
// status: the emulator's print status (0 printed; DevCancel passes 0).
void local_copy_done(T3DEV* dev, uint32_t status);
// Offers a write's header to a registered structured-field exit; 0 when none takes it.
int gsf_inspect(T3DEV* dev, const uint8_t* header, int len);
// ---------------------------------------------------------------- keys
enum : uint16_t {
  KEY_PA1 = 0x8001, KEY_PA2 = 0x8002, KEY_PA3 = 0x8003, KEY_CURSOR_SELECT_AID = 0x8006,
  KEY_CLEAR = 0x8007, KEY_SYSREQ = 0x8008, KEY_AID_FF = 0x8009, KEY_ENTER = 0x800A,
  KEY_PF1 = 0x8020, KEY_PF24 = 0x8037,
  KEY_ATTN = 0x8201, KEY_ERASE_INPUT = 0x8204, KEY_ERASE_EOF = 0x8206, KEY_PRINT = 0x8207,
  KEY_NEWLINE = 0x8209, KEY_RESET = 0x820A, KEY_CURSOR_SEL = 0x8220, KEY_IDENT = 0x8225,
  KEY_DEV_CANCEL = 0x8228, KEY_HOME = 0x8238, KEY_UP = 0x8239, KEY_DOWN = 0x823A,
  KEY_BACKTAB = 0x823B, KEY_RIGHT = 0x823C, KEY_LEFT = 0x823D, KEY_TAB = 0x823E,
  KEY_ALARM = 0x823F, KEY_DELETE = 0x8240, KEY_INSERT = 0x8241, KEY_DUP = 0x8242,
  KEY_FIELD_MARK = 0x8243, KEY_LEFT2 = 0x8244, KEY_RIGHT2 = 0x8245, KEY_LIGHT_PEN = 0x8246,
  KEY_END = 0x824E, KEY_PRINT2 = 0x8270, KEY_WORD_RIGHT = 0x8271, KEY_WORD_LEFT = 0x8272,
  KEY_DELETE_WORD = 0x8273, KEY_NUMERIC_ON = 0x8310, KEY_NUMERIC_OFF = 0x8311,
  KEY_MARKER_EMULATOR = 0x5A5A,
};
// Screen owners and LU actions as the port reports and takes them.
enum : int { T3_OWNER_SSCP = 0, T3_OWNER_LULU = 1, T3_OWNER_NONE = 4 };
enum : int { KA_GIVE_TURN = 2, KA_TAKE_TURN_BACK = 3, KA_SIGNAL = 0x8201, KA_SYSREQ = 0x8008 };
extern const uint16_t aid_table[56];

// One key from the emulator (marker 0x5A5A), the ring or the engine itself. Returns 1 when
// the key went into the type-ahead ring.
int process_key(uint16_t key, DEV* dev, LUIB* luib, uint16_t marker);
// 1 when the key may be offered to the key exit (an owner, its send state 0, and no AID but
// Enter and Clear while the SSCP-LU session owns the screen).
int key_goes_to_exit(DEV* dev, uint16_t key);
// Empties the type-ahead ring.
void reset_type_ahead(DEV* dev);
// The next key of the type-ahead ring for the scheduler pass; 0 when it is empty.
int type_ahead_take(DEV* dev, uint16_t* key);
void local_edit_key(uint16_t key, DEV* dev, uint16_t marker);
void data_key(uint16_t character, DEV* dev, uint16_t marker);
// The emulator's light-pen hit (a position below the screen size) and its new cursor.
void light_pen_hit(DEV* dev, uint16_t position);
void cursor_set_by_hub(DEV* dev, uint16_t position);
int delete_char(DEV* dev);
int insert_make_room(DEV* dev);
void home_key(T3DEV* dev);

// Dead keys (0xFAF1 to 0xFAF7). DEV.dead_key holds the pending key, its accent and the
// composed character waiting to be stored.
extern uint16_t national_compose;
void set_national_compose(unsigned country_index, unsigned xltb);
void dead_key_start(uint16_t key, DEV* dev);
uint8_t dead_key_compose(uint8_t accent, uint16_t key);
void dead_key_error(DEV* dev);
void dead_key_reset(DEV* dev);

// Local function keys: display option toggles, APL toggle, local copy and the connection
// keys. The connection keys only set the LAN client's flags through these hooks (all
// optional) and raise the terminate request that the next scheduler pass acts on.
struct T3CONNECTION {
  int (*connected)();        // the LAN client is connected
  uint8_t* offline_flag;
  char* gateway_display_name;  // eight characters
  int16_t* gw_index;
  uint8_t* reconnect_same_gw;
  void (*retry_reset)();     // retry count, wait start and waiting := 0
  uint16_t* terminate_request;
  DEV** sessions;            // every session, for ONLINE TOGGLE
  int session_count;
  // Builds whose connections are their own (each optional; 0 leaves the key or the field to
  // the code above): the connection keys 0x8236, 0x8255 and 0x8256, the SYS REQ key, and the
  // 10 characters of the connection field at column 60 (indicators 57 and 58).
  int (*connection_key)(uint16_t key, DEV* dev);
  int (*sys_req_key)(DEV* dev);
  int (*connection_field)(int session, char text[10]);
};
extern T3CONNECTION t3_connection;
void local_function_key(uint16_t key, DEV* dev, LUIB* luib, uint16_t marker);
// What the key trace may show of a key: '*' for a character typed into a non-display
// field, else the key's own code.
uint16_t key_trace_code(const DEV* dev, uint16_t key);

}  // namespace ENGINE_NS
