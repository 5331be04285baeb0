// A small engine for the hub's tests: a DIPROC over up to four sessions with a presentation
// space each, run as the desktop program "SHUBTENG", and a second client program "SHUBTCLI"
// that runs whatever the test puts in `other_client_body`.
#pragma once
#include <functional>
#include <vector>
#include "shub/shub.h"

namespace testeng {

struct Call {
  WORD func;
  WORD lt;
  WORD arg;
  WORD length;
  WORD keep;
  HTASK task;
};

struct Sess {
  BYTE letter;
  BYTE kind;          // 0 display, 1 printer
  WORD aq_target;
  bool held;
  int opens;
  BYTE psbuf[7860];   // presentation space, attributes, status line, PSGEOM, indicators, bitmap
};

enum { PS = 0, ATTR = 3564, STATUS = 7128, GEOM = 7288, GROUP = 7336, BITMAP = 7358 };
enum { MSG_POST = 0x0400 + 1, MSG_SHUTDOWN_ALL = 0x0400 + 2, MSG_DEREGISTER = 0x0400 + 3, MSG_QUIT_SILENTLY = 0x0400 + 4,
       MSG_HOSTNOTIFY = 0x0400 + 5 };

struct Engine {
  std::vector<Sess> sessions;
  LTENT lts[33];
  std::vector<Call> calls;
  std::vector<WORD> keys;       // keys received, in order
  WORD hub_status;
  bool declare;                 // pass the session table to DIREGISTER
  bool clear_bit2 = true;       // behave as an engine that serves its requests
  bool no_pointers;             // function 38 answers served but hands out nothing
  bool terminating;
  int registrations;
  HWND hwnd;
  HTASK task;
  AQEVENT to_post;              // what MSG_POST posts (wParam: the lt)
  // What the structured-field functions saw.
  SFCHANNEL* channel_seen;
  std::vector<BYTE> sf_data_seen;
  void* deliver_block;          // function 26 also delivers a device block back when set
  std::function<void(DIREQ*)> on_call;  // extra work inside a call
};

Engine& engine();
// Fresh engine state: sessions "letters" (lower case letter = printer), 1920-position displays.
void reset(const char* letters, bool declare);
void set_ps_text(int session, int pos, const char* ascii);
void aq_post(int session, WORD type, WORD a = 0, WORD b = 0, WORD c = 0, WORD d = 0, DWORD e = 0);
WORD DIPROC(DIREQ* req, DIOUT* out);
// Calls with this function code, in order.
std::vector<Call> calls_of(WORD func);

extern std::function<void()> other_client_body;

}  // namespace testeng
