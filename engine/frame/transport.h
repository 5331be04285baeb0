// The transport as the engine frame sees it: one record of entry points that the LAN client
// (or a test transport) fills in. The frame calls only these; the SNA node reaches the link
// through its own dlput, and inbound PIUs go up through the node's piu_in_put.
#pragma once
#include <cstdint>
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

struct MU;
struct DEV;

struct FRAME_TRANSPORT {
  const char* name;         // connection name of the session records this build serves
  const char* display_name; // shown in the About box and in session information
  void (*init_hook1)();     // init0's two hooks, before the pools
  void (*init_hook2)();
  int (*dlcinitc)();        // start-up: 0, or the exit status to end with
  void (*client_poll)();    // once per scheduler pass
  void (*dlput)(MU* mu);    // one outbound PIU; the transport owns the MU from then on
  void (*request_terminate)(int how);
  void (*close)();          // exit_code: close every connection
  // DIPROC function 18: 0 when the reset was taken, 1 when it is refused (still connecting:
  // the caller sounds the alarm).
  int (*reset_request)();
  // DIPROC function 46: activate; 1 when the seconds counter should start now.
  int (*activate)();
  // Gateway line of the About box and session information ("%-8s" name); may be null.
  const char* (*gateway_name)();
  // Window messages the transport handles (WM_USER+4, +6, +7 and its timers); 1 when handled.
  int (*window_message)(uint16_t msg, uint16_t wp, intptr_t lp);
  // Builds with one connection per session (null in the others): the hub's open of a session
  // (after the model is set), the close of its last logical terminal, and its reset, which
  // then replaces reset_request (same answer).
  void (*session_opened)(int session);
  void (*session_closed)(int session);
  int (*session_reset)(int session);
  // The build's own configuration reader; null: the adapter record of the LAN builds.
  int (*read_config)(uint16_t* status, int argc, const char* command_line);
  // The build's own option letters: 1 taken, -1 not known in this build (an invalid
  // parameter), 0 left to the core.
  int (*option)(char* word);
  // Caption of the engine's status boxes, which are then always system-modal; null: the core's.
  const char* box_caption;
  // DIPROC function 48: the build's own fields of a session's information area, written over
  // the core's; null: the core's alone.
  void (*session_info)(int session, uint8_t* info);

  // ---- The build's own versions of core routines. Every field left 0 or null keeps the
  // core's behaviour, so a build sets only what differs.
  // Program frame and window.
  const char* module_name;        // in the numbered messages and TRACE START; null: "SPXGATE"
  const char* window_class;       // engine window class; null: "ZUZAVEV"
  const char* window_title;       // engine window title; null: the class name
  const char* icon_name;          // class icon; null: "SNA_CE_ICON"
  uint8_t no_queue_request;       // WinMain asks for no message queue size
  uint16_t timer1_ms;             // timer 1's period; 0: 1000
  uint16_t ticks_per_second;      // timer-1 ticks per step of seconds_counter; 0: 1
  uint8_t trace_counts_ticks;     // the "+%02d" of a trace line counts timer-1 ticks, not messages
  // After the pass limit only "max schedules exceeded" is traced: no SCHED_AGAIN is posted,
  // there is no yield count, and the window leaves SCHED_AGAIN to the default processing.
  uint8_t no_sched_again;
  // Such a build's wake for work left after the pass limit (null: the next message or tick):
  // it may have a message posted once every task waits, so that other tasks run first.
  void (*passes_left_work)();
  uint8_t no_start_conn;          // START_CONN goes to the default processing too
  uint8_t diproc_no_sched_again;  // DIPROC posts no SCHED_AGAIN after a request
  uint8_t send_keys_no_pending;   // send_keys leaves sched_pending alone
  uint8_t box_system_modal;       // status boxes always system-modal (also when box_caption is set)
  // Timer 2 of the shut-down: 0 go on (stop, exit_code, quit), 1 a hang-up is still pending
  // (after exit_code, timer 3 posts the quit instead), 2 wait (the tick does nothing).
  int (*shutdown_pending)();
  // Guard of the trace ring's drain (and the build's own queues); null: the queue-busy flag.
  // critical_interrupts_off/on and critical_none (frame.h) are ready-made guards.
  void (*critical_enter)();
  void (*critical_leave)();
  // Start-up pools: ncb_count request blocks of this many bytes, no spare; 0: the core's
  // ncb_count + 1 blocks of NCB_BYTES. ncb_per_session: the count is that many per session.
  uint16_t ncb_record_bytes;
  uint16_t ncb_per_session;
  // Device interface.
  const char* transport_text;     // DIPROC 48, offset 148 (at most 7 characters); null: "IPX/SPX"
  // Terminal.
  // The connection keys (0x8236 reconnect, 0x8255 ONLINE TOGGLE, 0x8256 next gateway) are
  // the build's alone when set.
  void (*connection_key)(uint16_t key, DEV* dev);
  // SYS REQ: 1 when the build dealt with the key (the terminal then does nothing more).
  int (*sys_req_key)(DEV* dev);
  // Status-line indicators 57 and 58: the 10 characters of the connection field at column 60;
  // 0 leaves the core's gateway name and LU address.
  int (*connection_field)(int session, char text[10]);
  // set_status_all works on this session only; -1, or null, every session.
  int (*status_session)();
  // SNA node: a +RSP to NOTIFY (FMD, 81 06 20) is discarded instead of routed shortened.
  uint8_t drop_notify_response;
  // About box: caption, item 110 and item 108; the session lines (item 111 + index) and a
  // left click with Shift held (the click's vertical position).
  const char* about_caption;
  const char* about_title;
  const char* about_version;
  void (*about_session_line)(int session, int shift_held, char* line, int size);
  void (*about_shift_click)(int y);
};

// The transport this engine runs over; set by the program before WinMain starts the engine.
extern FRAME_TRANSPORT* frame_transport;

}  // namespace ENGINE_NS
