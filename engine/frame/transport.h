// The transport as the engine frame sees it: one record of entry points that the LAN client
// (or a test transport) fills in. The frame calls only these; the SNA node reaches the link
// through its own dlput, and inbound PIUs go up through the node's piu_in_put.
#pragma once
#include <cstdint>

struct MU;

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
};

// The transport this engine runs over; set by the program before WinMain starts the engine.
extern FRAME_TRANSPORT* frame_transport;
