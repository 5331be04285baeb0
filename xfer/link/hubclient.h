// The session hub client module of the link transfer engines (the front end has its own copy
// with its own result check): register, open and connect one session, read the presentation
// space and the status line into a screen copy, write cells, send keys, hold and release the
// action queue. Every result goes through one check that reports failures by message number.
#pragma once
#include "shub/shub.h"

enum { HUB_COPY_STATUS = 80, HUB_COPY_SIZE = 80 + 3564 };

// Key codes the engines send.
enum : WORD {
  KEY_PA1 = 0x8001,
  KEY_CLEAR = 0x8007,
  KEY_ENTER = 0x800A,
  KEY_PF2 = 0x8021,
  KEY_ERASE_EOF = 0x8206,
  KEY_RESET = 0x820A,
  KEY_BACKTAB = 0x823B,
};

// msg 73 (request name, code) or 74 (no result at all).
typedef void (*HubReportProc)(void* ctx, int msg, const char* request, WORD code);

struct HubClient {
  WORD client;
  SHUBREQ* req;
  bool open, connected;
  bool registered;
  bool lost;          // a lost-session code came back: leave at the next step
  bool done;          // the session was closed: the engine's cue for the queue
  int busy_mode;      // 1 when KLIPPA is loaded, else 2
  WORD last_aid;
  int model;
  WORD ps_size;
  WORD cursor;
  WORD inhibited;
  BYTE screen[HUB_COPY_SIZE];
  HubReportProc report;
  void* report_ctx;
};

int hub_model_of(WORD ps_size);
int hub_model_cells(int model);
// The result check: 0 success, else the failing code (0xFFFF when there was no result).
WORD hub_check(HubClient* h, SHUBRESULT* r, const char* request);

int shub_register(HubClient* h);              // 0, or 1 on failure
int shub_open_session(HubClient* h, char letter);   // 1 when all succeeded
void shub_close_session(HubClient* h);
void shub_deregister(HubClient* h);
WORD shub_read_status(HubClient* h);
WORD shub_read_ps(HubClient* h);
WORD shub_write_ps(HubClient* h, const BYTE* cells, int index, int count);
WORD shub_send_key(HubClient* h, WORD code);
WORD shub_send_key_string(HubClient* h, const char* text, int n);
WORD shub_hold_action_queue(HubClient* h);
WORD shub_release_action_queue(HubClient* h);
