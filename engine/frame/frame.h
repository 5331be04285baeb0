// The engine frame: what every part of a gateway client engine shares. Start-up and
// shut-down, options and configuration, the MU pool and queues, work items and the scheduler
// pass, the device interface that the session hub calls, hub events and the structured-field
// channel, the engine window, the trace and the fatal-error routine. This is the one header
// the other engine folders include.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "engine/frame/dev.h"
#include "engine/frame/mu.h"
#include "engine/frame/trace.h"
#include "engine/frame/transport.h"
#include "engine/frame/work.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

struct LUIB;
struct SCB;
struct SIB;

enum { MAX_SESSIONS = 5, MAX_LT = 32 };

// Window messages of the engine window.
enum : uint16_t {
  WM_USER_BASE = 0x400,
  SCHED_AGAIN = 0x405,  // WM_USER + 5
  START_CONN = 0x406,   // WM_USER + 6
};

// Machine check codes the frame raises (others come from the layers that detect them).
enum : uint16_t {
  MC_NO_MU = 0x0F1A,
  MC_NO_WORKITEM = 0x0F1B,
};
// Exit statuses.
enum : int {
  EXIT_NO_MEMORY = 80,
  EXIT_MACHINE_CHECK = 84,
  EXIT_BAD_OPTION = 96,
};

// ---------------------------------------------------------------- engine-wide state
extern uint16_t initialising;
extern uint16_t terminating;
extern uint16_t shutdown_requested;
extern uint16_t exit_done;
extern uint16_t error_exit;
extern uint16_t exiting_flag;       // set first thing by exit_code
extern uint16_t machine_check_code;
extern int16_t exit_status;
extern uint16_t session_count;      // N, 1 to 5
extern uint8_t lutbl[MAX_SESSIONS]; // 0 display, 1 printer
extern uint8_t model_byte[MAX_SESSIONS];
extern uint8_t printer_type[MAX_SESSIONS];
extern char shortname[MAX_SESSIONS + 1];
extern uint16_t buffer_size_cfg[MAX_SESSIONS];
extern uint16_t seconds_counter;
extern uint8_t status_text_selector;
extern uint16_t terminate_request;
extern uint16_t gsfwaitrsp;
extern uint8_t repaint_countdown[MAX_SESSIONS];
extern uint8_t status_countdown[MAX_SESSIONS];
extern uint16_t hub_status;
extern uint16_t registrations;
extern uint16_t opens;
extern uint16_t auto_activate;      // AutoActivate ini key
extern uint16_t apl_not_allowed;
extern uint16_t numlock_override;
extern uint8_t national_data_key;
extern uint16_t country_index, xltb_flag;
extern const char* ini_section;
extern uint16_t engine_hwnd;        // the engine window
extern DEV* dev_table[MAX_SESSIONS];
extern const char* module_name;     // "SPXGATE", or the transport's while its engine runs

// Options that other Parts read.
struct ENGINE_OPTIONS {
  uint8_t keep_alive;        // -0 clears
  uint8_t debug_diag;        // -3
  uint16_t debug_view;       // -31
  uint16_t esr_deferral;     // -3i lowers
  uint16_t max_passes;       // -6
  uint8_t alt_key_data;      // -as
  uint8_t gw_error_boxes;    // -d (value)
  uint8_t no_host_copy;      // -hp
  uint8_t logon_reply_flag;  // -p
  uint16_t keep_sense;       // -ud
  uint16_t listen_count;     // -v, record 19
  const char* logon2_name;   // -w
  uint8_t ipr_normal_flow;   // -x
  uint8_t csel_enter;        // -z
  uint8_t stop_on_ctl;       // -zo
  uint8_t accept_hl_f0;      // -zr
  uint8_t no_wiring;         // -zw
  uint8_t type_ahead;        // record 2
  uint16_t mu_count_table[MAX_SESSIONS];
  uint16_t buffer_count_delta;
};
extern ENGINE_OPTIONS opt;

// ---------------------------------------------------------------- guard, faults, messages
// Guard of the transport's request queues and the trace ring: the queue-busy flag.
void enter_critical();
void leave_critical();
extern uint16_t queue_busy;
// Guards a build may put in FRAME_TRANSPORT's critical_enter and critical_leave: interrupts
// off and on, or nothing at all (a build without interrupt-time code).
void critical_interrupts_off();
void critical_interrupts_on();
void critical_none();

// Interrupts off around the pool operations (the desktop's switch; null: nothing to guard).
extern void (*frame_irq_disable)();
extern void (*frame_irq_enable)();
inline void enter_interrupts_off() { if (frame_irq_disable) frame_irq_disable(); }
inline void leave_interrupts_off() { if (frame_irq_enable) frame_irq_enable(); }

// Recovery points: WinMain's, the running DIPROC request's and the running scheduler pass's.
// recovery_top is the innermost one in force; machine_check (and exit_code while
// initialising) return to it through recovery_throw. A routine that sets one keeps the
// previous and puts it back on every return.
extern void* recovery_top;
extern void (*recovery_throw)(void* point);  // must not return

// What machine_check does besides recording the code (indicators, the box); set by the engine.
extern void (*machine_check_report)(uint16_t code);
// Tells the platform that the engine ends in error (its WinMain still returns 0); the text is the
// exit box's.
extern void (*error_exit_report)(const char* text);

// Fatal internal error: indicator 14 on every session, trace, terminating state, the box,
// and a return to the innermost recovery point. Never returns.
[[noreturn]] void machine_check(uint16_t code);
// The orderly end; runs once.
void exit_code(int status);

int status_box(const char* text);
int show_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_status_all(uint16_t code);

// ---------------------------------------------------------------- hub events
void aq_post(DEV* dev, uint16_t type, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t e);
// Posts SCHED_AGAIN to the engine window.
void post_sched_again();
// Wakes the engine's loop soon, for work a transport has found outside the loop (a completion)
// or left after a pass: a WM_NULL posted at interrupt time, when every task waits, so that the
// engine's own work never keeps the other tasks from running. One wake is outstanding at a time;
// each scheduler pass allows the next.
void frame_wake_soon();
// Allows the next wake (the scheduler pass, and the frame's reset).
void frame_wake_allow();
// Hands the hub's keys to the keyboard handler.
void send_keys(DEV* dev, const uint16_t* keys, int count);

// ---------------------------------------------------------------- calls into the node and the
// terminal, reached through this table so that the frame builds and tests without them.
struct FRAME_HOOKS {
  // 3270 terminal
  void (*oia_update)(int indicator, DEV* dev);
  int (*process_key)(uint16_t key, DEV* dev, LUIB* luib, uint16_t marker);
  void (*session_setup)(DEV* dev);      // screen sizes, clear, status line, keyboard indicator
  void (*set_session_model)(int session, int lt, uint16_t model);
  void (*printer_aqstart)(DEV* dev);    // printer's event queue started: action 1, LUSTAT
  void (*print_complete)(DEV* dev, uint32_t status);
  int (*print_pending)(DEV* dev);
  void (*local_copy_done)(DEV* dev, uint32_t status);  // the emulator's print status
  uint16_t (*key_trace)(const DEV* dev, uint16_t key);  // a key as traces show it: '*' where not displayed
  void (*lp_hit)(DEV* dev, uint16_t position);
  void (*set_cursor)(DEV* dev, uint16_t position);  // after PSGEOM and the buffer address are set
  void (*user_exit)(DEV* dev, void* request, uint16_t lt);
  void (*exits_release)(DEV* dev);      // close of the lt that owns the user exits
  int (*load_tables)();                 // the translate tables: 1 when all loaded
  // A device exit's structured-field piece has been sent: hand its descriptor back.
  void (*device_exit_piece)(DEV* dev, struct SF_DESC* descriptor);
  // SNA node
  void (*poll_sessions)();              // the node's part of a pass
  void (*node_init0)();                 // correlation pool (before work items)
  void (*node_pools)();                 // SCB and TCB pools (after the MU list)
  void (*node_init1)(int sessions, DEV** devs);  // SIBs, SIBPAIRs, LUIBs, each LUIB's DEV
  void (*node_init2)(int sessions);     // NAU list
  LUIB* (*luib_of)(int session);
  int (*input_state)(LUIB* luib);       // the screen owner's input state, -1 when no owner
  MU** (*data_queue)(LUIB* luib);       // the LUIB's queue of outbound MUs
  uint16_t (*lu_address)(LUIB* luib);
  int (*lu_send_chain)(LUIB* luib);
  // The chain flags (1 first RU, 2 last) the next lu_send_chain sends the RU with.
  void (*set_chain_flags)(LUIB* luib, int flags);
  // 1 when the LU-LU session may send a structured field now; *ru_limit its TCB's max_send_ru.
  int (*sf_may_send)(LUIB* luib, uint16_t* ru_limit);
  // Holds (1) or releases (0) the session's inbound requests for its structured-field exit.
  void (*sf_hold)(LUIB* luib, int on);
  // The host language is known: the base character set's CGCSGID (four bytes, big-endian).
  void (*host_cgcsgid_set)(const uint8_t cgcsgid[4]);
  // The status row was published while the debug monitor shows the session: copy it there.
  void (*status_row_shown)(DEV* dev);
};
extern FRAME_HOOKS frame_hooks;

}  // namespace ENGINE_NS
