// Private to the link transfer engines: the state of one run and the operations the states call.
#pragma once
#include "win16/windows.h"
#include "xfer/link/cmdline.h"
#include "xfer/link/coding.h"
#include "xfer/link/hubclient.h"

namespace qmlink {

enum { LINK_LINES = 24, LINK_LINE_LEN = 100, LINK_LAST_LEN = 256 };

// Results of a state's operation.
enum { OP_DONE = 0, OP_WAIT = 1, OP_FATAL = 2, OP_DATA_END = 3, OP_ABORT = 4, OP_NO_DATA = 6 };

struct LinkEngine {
  bool cms;
  const char* name;          // "QMTSO" or "QMCMS"
  HINSTANCE hinst;
  HWND hwnd, bar;
  HINSTANCE msgs;
  UINT wm_complete, wm_query_exit, wm_exit_denied, wm_wakeup;
  int font_h, font_w;         // line height (with external leading) and average character width
  int lines_shown;           // status lines that fit below the progress bar
  char short_title[16];
  char text[LINK_CMD_MAX + 1];
  LinkCmd cmd;
  SHORT session;
  WORD lang;
  WORD code_page_mode;

  // run flags
  bool started, queued, logging, finished, success, data_phase, end_reached, user_abort;
  bool abort_reported;
  bool held;                 // the session's action queue is held for the transfer
  bool queue_processed;     // PROCESSQUEUE ran after the hub session closed
  int state;
  int code;                  // completion code of the last message
  char last[LINK_LAST_LEN + 1];
  char lines[LINK_LINES][LINK_LINE_LEN + 1];
  int line_codes[LINK_LINES];
  int newest;

  // timeout
  DWORD last_write;
  bool written;
  DWORD first_attempt;
  bool attempting;

  DWORD size;                // for the progress bar

  HubClient hub;
  Coder coder;
  HFILE pc, tmp;

  // screen protocol
  int model;
  int first_attr, data_lo, data_hi, second_attr, seq_cell;   // copy indexes
  int k;                     // sequence counter
  BYTE data[CODER_MAXCELLS]; // prepared data area
  bool prologue_written, request_written;
  bool send_end_written;     // state 10: the empty screen is out
  char request[256];
  char prefix[10];
};

LinkEngine& link_engine();

// Engine services used by the protocol.
void link_report(int msg, ...);
void link_progress();
void link_success();
int link_ask(int text_id);   // IDYES / IDNO
int link_open_files(int mode);
void link_close_pc();

// Screen protocol operations (the states' work).
void proto_set_model(int model);
int proto_abort_busy();
int proto_start_host();      // state 4
int proto_request();         // state 5
int proto_request_ack();     // state 6
int proto_reply();           // state 7
int proto_fill();            // state 8
int proto_send_ack();        // state 9
int proto_send_end();        // state 10
int proto_exit();            // state 11
int proto_receive();         // state 12
int proto_decode();          // state 14
int proto_abort();           // state 13
int proto_wait_end();        // state 3

}  // namespace qmlink
