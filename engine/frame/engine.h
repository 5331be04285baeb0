// The engine frame's own entry points: start-up, options and configuration, the scheduler
// pass and message loop, the device interface, hub events and the structured-field channel,
// the engine window and the debug monitor. Other folders include frame.h; the program and the
// frame's tests include this one too.
#pragma once
#include "engine/frame/frame.h"
#include "shub/shub.h"
#include "win16/windows.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

// ---------------------------------------------------------------- gateway configuration
// What the adapter record configures for the LAN client (it copies these into its own record).
struct GATEWAY_CFG {
  uint16_t search_type;         // 1 by name, 2 by address
  char names[4][9];             // blank-padded to 8, zero-ended
  uint8_t addresses[4][10];     // network number 4 bytes, node 6 bytes
  uint16_t last_index;          // gateway count - 1
  uint16_t logon_mode;
  char logon2_name[9];
  uint16_t retry_count, retry_interval;
  uint8_t start_offline;
  uint16_t local_search, random_order;
  uint16_t max_sends, max_receives;
  uint8_t logon_kind[MAX_SESSIONS];   // logon pairs: kind and model byte
  uint8_t logon_model[MAX_SESSIONS];
  uint16_t display_count, printer_count;
};
extern GATEWAY_CFG gwcfg;

// Record layouts read from the configuration store (offsets within each record).
enum : int {
  CFGREC_GLOBAL = 2, CFGREC_SESSION = 5, CFGREC_NETWARE = 19,
  GLOBAL_SIZE = 341, SESSION_SIZE = 92, NETWARE_SIZE = 280,
  GLOBAL_TYPEAHEAD = 276,
  SESS_CONNECTION = 48, SESS_KIND = 68, SESS_ATTR = 72, SESS_LETTER = 76, SESS_BUFSIZE = 78, SESS_MODEL = 80,
  NW_NAMES = 13, NW_LOGON_MODE = 49, NW_LOGON2 = 51, NW_RETRY_COUNT = 60, NW_RETRY_INTERVAL = 62,
  NW_OFFLINE = 64, NW_OPTIONS = 66, NW_OPTIONS_LEN = 50, NW_SEARCH = 129, NW_LOCAL_SEARCH = 131,
  NW_NETWORKS = 133, NW_NODES = 169, NW_MAX_SENDS = 221, NW_MAX_RECEIVES = 223, NW_LISTENS = 225,
  NW_RANDOM = 230,
};
// Configuration error numbers.
enum : uint16_t {
  CFGERR_INIT = 12013, CFGERR_LOGON_MODE = 5001, CFGERR_KIND = 5003, CFGERR_MODEL = 5004,
  CFGERR_NO_GATEWAY = 5005, CFGERR_NO_SESSION = 5006,
};

// ---------------------------------------------------------------- options and configuration
void parse_option(char* word);
// 0 usable, 1 failed with the error number in *status.
int read_config(uint16_t* status, int argc, const char* command_line);
// The store file the reads below open, for messages: its path, and that ZUR_CFGDIR was not set
// when the current directory stood in for it. Valid until the next call on this task.
const char* config_store_named();
// The store as every LAN build reads it: the build's adapter record (kind and size, zeroed
// first), the global record's type-ahead, and up to MAX_SESSIONS session records whose
// connection is `connection`; then the adapter applied by the build and each session by
// config_apply_session. session_count is the sessions kept. 0 usable, 1 failed (*status).
int config_read_store(uint16_t* status, uint16_t adapter_kind, uint8_t* adapter, uint16_t adapter_size,
                      const char* connection, int (*apply_adapter)(uint16_t* status, const uint8_t* rec));
// The store as the builds with one connection per session read it: the adapter record (kind
// and size, zeroed first), the global record's type-ahead, and up to MAX_SESSIONS session
// records whose connection is `connection` into sessions[], *accepted of them; none is error
// 5006 with "No sessions are configured for connection". The store is closed. 0 usable, 1
// failed (*status).
int config_read_per_session(uint16_t* status, uint16_t adapter_kind, uint8_t* adapter, uint16_t adapter_size,
                            const char* connection, uint8_t (*sessions)[SESSION_SIZE], int* accepted);
// One session record (kind, model, letter, buffer size) into session i's settings.
int config_apply_session(uint16_t* status, int i, const uint8_t* rec);
// Letters given on the command line (the options string does not override them).
extern char cmdline_letters[64];
extern uint16_t cmdline_letter_count;
// Resets every option and configuration setting to its default (tests and a fresh start).
void options_reset();

// ---------------------------------------------------------------- start-up and shut-down
int WinMain_engine(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
void engine_main(char* command_line);
int alloc_struct();
void* alloc_wired(uint32_t bytes);
void init0(int flag);
void init1();
void init2();
int alloc_ps_buffers(int session);
extern uint16_t ncb_count;
extern uint16_t main_started;
// Frees what start-up allocated and puts every engine-wide setting back (tests, and a second
// run of the program in the same process).
void engine_reset();
// Frees the blocks start-up allocated (the end of the program).
void engine_release_memory();
extern MU* mu_first_block;
extern uint16_t mu_first_count;
// Transport request blocks: ncb_count + 1 blocks of NCB_BYTES, for the transport's pool.
enum { NCB_BYTES = 128 };
extern uint8_t* ncb_block;
// Default character set and code page of the Character Sets query reply (big-endian).
extern uint8_t default_cgcsgid[4];
void set_host_cgcsgid(uint16_t xltb, uint16_t country);
extern char ini_file_name[128];
// WinMain's recovery point while it is in force (exit_code returns there while initialising).
extern void* winmain_point;
// Points the frame's interrupt switch, recovery points and MU growth at the desktop.
void frame_platform_attach();
// The task's DOS PSP, the private ini file's name and the host language (the desktop's DOS
// services and the utility library).
uint16_t frame_get_psp();
void frame_set_psp(uint16_t psp);
void frame_ini_file_name(char* out, int size);
void frame_host_language(uint16_t* country, uint16_t* xltb);
void free_sf_blocks();
void window_reset();

// ---------------------------------------------------------------- scheduler
void scheduler_pass();
void scheduler_poll_sessions();
// The message loop's passes for one message: returns the number of passes run.
int run_passes();
extern uint8_t sched_again_count;
extern uint16_t sf_rr;
extern uint16_t last_passes;

// ---------------------------------------------------------------- device interface
WORD DIPROC(DIREQ* req, DIOUT* out);
extern LTENT ltent[MAX_LT + 1];
// The hub's handles for the calls DIPROC makes (set at registration; tests may point them at fakes).
extern uint16_t engine_psp;

// ---------------------------------------------------------------- the hub's calls
// The session hub's entry points the engine calls, in one record (the hub's own by default).
struct FRAME_HUB {
  WORD (*register_proc)(DIPROCFN proc);
  WORD (*register_engine)(WORD flags, WORD* hub_status, const SHUBSESSDECL* sessions, WORD count);
  WORD (*post_aq)(WORD lt, const AQEVENT* event);
  WORD (*host_notify)(WORD lt, WORD code);
  WORD (*free_buffer)(void* buffer);
  SFCHANNEL* (*sf_channel)(WORD lt);
  BYTE* (*sf_write_data)(WORD lt, WORD* length);
  WORD (*session_shutdown)(WORD letter, WORD reason);
};
extern FRAME_HUB frame_hub;
void frame_hub_default();

// ---------------------------------------------------------------- hub events, SF channel
struct SF_BLOCK;
// A structured-field write descriptor: the block's own for a hub write, or one of a chain a
// device exit supplies, whose piece data follows the descriptor directly.
struct SF_DESC {
  SF_DESC* link;        // not used by the engine
  SF_DESC* next;        // next descriptor of the write
  uint16_t wflags;      // bit 0 last piece of the structured field, bit 1 first piece not started
  uint16_t remaining;   // bytes of this piece still to send
  uint16_t status;      // handed back to the device exit
  uint8_t unused1[12];
  uint16_t length;      // the piece's data length
  uint8_t unused2[64];
};
inline uint8_t* sf_desc_data(SF_DESC* d) { return (uint8_t*)(d + 1); }
struct SF_BLOCK {
  SF_BLOCK* next;
  uint16_t id;
  uint8_t flags;          // bit 0: destination/origin exchange in progress
  SF_DESC* piece;         // the descriptor being sent, null when no write is pending
  SF_DESC* desc;          // the block's own descriptor
  uint8_t* data;          // the hub's buffer of the current write
  SFCHANNEL* channel;     // null for a device exit's block
  uint16_t lt;
  uint16_t queued_writes; // hub writes taken while one was already pending
  SF_DESC own;
};
// Per-session state of the structured field being sent.
struct SF_SESSION {
  SF_BLOCK* list;         // the session's blocks
  SF_BLOCK* active;
  uint16_t waiting;
  const uint8_t* resume;  // where the next piece's data resumes
  uint16_t ru_count;
  uint8_t chain_flags;    // 1 first RU of a chain, 2 last
  uint16_t num_pius;
};
extern SF_SESSION sf_session[MAX_SESSIONS];
extern uint16_t sf_pending;
uint16_t sf_id_alloc(uint8_t* channel_data, uint16_t position, DEV* dev);
void sf_queue_to_host(int session, SF_BLOCK* block);
void sf_send_to_host(int session);
MU* sf_next_mu(int session, uint16_t ru_limit);
int sf_close(SF_BLOCK* block, int session);
SF_BLOCK* alloc_near_block(int with_descriptor);
// Gateway limits the sender cuts by (path control's, when the node is there).
struct SF_LIMITS {
  uint16_t max_ru_size, max_piu_size, max_segment_size, max_num_pius;
};
extern SF_LIMITS sf_limits;
extern AQEVENT aqevent;

// ---------------------------------------------------------------- engine window
LRESULT SNA_CEWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL ABOUT(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
int register_class(HINSTANCE instance);
void monitor_select_session(int index);
extern HINSTANCE engine_instance;
extern uint16_t timer2_running, timer3_running;
extern uint16_t shown_session;
extern uint16_t paint_allowed;

// ---------------------------------------------------------------- debug monitor
enum { MONITOR_CELLS = 3696 };
extern uint16_t* monitor_image;
int alloc_monitor_image();
void monitor_clear();
void update_monitor_screen(DEV* dev);
void null_update(DEV* dev);
void render_cells(DEV* dev, uint16_t first, uint16_t count);
void render_oia(const uint8_t* status_text, uint16_t offset, uint8_t attr45, uint8_t attr48);
void monitor_print_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void monitor_paint_all();
void monitor_paint_oia();
void monitor_paint_cells(DEV* dev, uint16_t first, uint16_t count);
// WM_PAINT: the whole monitor into the painting DC.
void monitor_paint_window(HDC dc);
// The cursor's row kept among the rows the window shows (the session's monitor_top).
void monitor_follow_cursor(DEV* dev);
void monitor_release_font();
extern uint32_t monitor_paints;
// The debug view's font: kept window, line height and character width.
struct MONITOR_FONT {
  int line_height, char_width;
};
extern MONITOR_FONT monitor_font;
extern HWND monitor_window;
void init_font(HWND window);
// Text runs the monitor draws: position in pixels, colours as 0x00BBGGRR.
extern void (*monitor_draw)(int x, int y, const char* text, int n, uint32_t text_colour, uint32_t back_colour);
// The default drawing's record: what each character cell of the window shows.
enum { MONITOR_SURFACE_ROWS = (MONITOR_CELLS + 79) / 80, MONITOR_SURFACE_COLUMNS = 132 };
struct MONITOR_SURFACE_CELL {
  char ch;
  uint32_t text_colour, back_colour;
};
struct MONITOR_SURFACE {
  MONITOR_SURFACE_CELL cells[MONITOR_SURFACE_ROWS][MONITOR_SURFACE_COLUMNS];
  uint32_t text_outs;
};
extern MONITOR_SURFACE monitor_surface;
extern uint16_t monitor_size;
extern uint16_t monitor_trace_row;
extern uint8_t colour_display;
// Buffer code to display character (table 6 of the 3270 tables once loaded).
extern const uint8_t* monitor_display_table;
// Lines the monitor window was given (a stand-in for drawing them).
extern char monitor_lines[25][82];

}  // namespace ENGINE_NS
