// QTRANR, the resource module of the transfer programs, and the numbers of the texts QTRANLIB
// shows (the front end uses the numbers its Parts give, as they are).
#pragma once

#define QTRANR_NAME "QTRANR"

// The text of a number in the module's table, or "" when there is none.
const char* qtranr_text(int id);

#define QTRANR_START_NOT_FOUND 19     // a queued program cannot be found: command line, result
#define QTRANR_START_FAILED 26        // a queued program did not start: command line, result
#define QTRANR_START_NO_MEMORY 37     // no memory to start a queued program: command line, result
#define QTRANR_WORD_INITIALIZING 20503
#define QTRANR_WORD_RUNNING 20504
#define QTRANR_WORD_ERROR 20505
#define QTRANR_WORD_COMPLETE 20512
#define QTRANR_WORD_QUEUED 20513
#define QTRANR_WORD_SEND 20514
#define QTRANR_WORD_RECEIVE 20515
#define QTRANR_WORD_IDLE 20516
#define QTRANR_QUEUED_NOW_RUNNING 20737  // a queued line whose transfer has started meanwhile
#define QTRANR_LOG_CREATE_FAILED 20738   // a log cannot be created: its file name
