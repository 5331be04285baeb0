// QTRANLIB: the per-session queue of link transfers, the per-session transfer logs and the status
// list of the front end. One data segment serves every program that loads the library; every
// operation runs on the calling task. Programs reach the operations by ordinal (QTRANLIB_ORD_*).
//
// Session numbers are 0 to 25 for the letters A to Z; -1 names no session. Any other number is
// refused by every operation (the result given for a failure).
#pragma once
#include "win16/windows.h"
#include "xfer/ftb.h"

#define QTRANLIB_NAME "QTRANLIB"
#define QTRANLIB_SESSIONS 26

enum QtranlibOrdinal : WORD {
  QTRANLIB_ORD_WEP = 1,
  QTRANLIB_ORD_ADDTOQUEUE = 2,
  QTRANLIB_ORD_SETRUNNING = 3,
  QTRANLIB_ORD_PROCESSQUEUE = 4,
  QTRANLIB_ORD_ISSESSIONBUSY = 5,
  QTRANLIB_ORD_LISTALLQUEUE = 6,
  QTRANLIB_ORD_LISTSPECIFICENTRY = 7,
  QTRANLIB_ORD_DELETEENTRY = 8,
  QTRANLIB_ORD_SHOWMSGES = 9,
  QTRANLIB_ORD_UPDATEBYTECOUNT = 10,
  QTRANLIB_ORD_GETSESSIONNO = 11,
  QTRANLIB_ORD_STATUSLISTBOXHNDL = 12,
  QTRANLIB_ORD_SETFILECURSOR = 13,
  QTRANLIB_ORD_CHECKUSERABORT = 14,
  QTRANLIB_ORD_LOGRECORD = 15,
  QTRANLIB_ORD_COMPRESSLOGFILES = 16,
  QTRANLIB_ORD_INCRUSERABORTREQUEST = 17,
  QTRANLIB_ORD_UPDATEDIRECTION = 18,
  QTRANLIB_ORD_RESETLOGFILES = 19,
  QTRANLIB_ORD_COPYFILE = 20,
};

// SETRUNNING results.
#define QTRAN_RUNNING 0
#define QTRAN_NO_MEMORY 1
#define QTRAN_FILE_IN_USE 2   // also: the session already has a running transfer

// LOGRECORD types and results.
#define QTRAN_LOG_ENTRY 0    // entry start: the marker line and the description
#define QTRAN_LOG_DATED 1    // a message with the date and time in front
#define QTRAN_LOG_PLAIN 2    // a line as it stands ("complete")
#define QTRAN_LOG_ERROR (-1L)
#define QTRAN_LOG_OFF 65535L  // logging is off for the session's running transfer

// ---- the queue --------------------------------------------------------------------------------
SHORT QTRANLIB_WEP(SHORT exit_code);  // exported as WEP
SHORT ADDTOQUEUE(SHORT session, const FTB* ftb);     // 1 queued, 0 no memory
SHORT SETRUNNING(SHORT session, const FTB* ftb);     // QTRAN_RUNNING, _NO_MEMORY, _FILE_IN_USE
SHORT PROCESSQUEUE(HWND window, SHORT session);      // 1, 0 when a queued program did not start
SHORT ISSESSIONBUSY(SHORT session);
void UPDATEBYTECOUNT(SHORT session, DWORD count);
SHORT GETSESSIONNO(char letter);
SHORT CHECKUSERABORT(SHORT session, SHORT mode);     // mode 1 reads the counter, else resets it
void INCRUSERABORTREQUEST(SHORT session);
void UPDATEDIRECTION(SHORT session, char direction);
SHORT COPYFILE(LPCSTR source, LPCSTR target);        // 0

// ---- the logs -----------------------------------------------------------------------------------
LONG LOGRECORD(SHORT type, SHORT session, LPCSTR text, SHORT length);
LONG SETFILECURSOR(SHORT session, LONG offset);
void RESETLOGFILES();
void COMPRESSLOGFILES();

// ---- the status list ------------------------------------------------------------------------------
HWND STATUSLISTBOXHNDL(HWND list, HWND text1, HWND text2, HWND text3, HWND text4, HWND messages);
SHORT LISTALLQUEUE();
SHORT LISTSPECIFICENTRY(SHORT index);
SHORT DELETEENTRY(SHORT index);
SHORT SHOWMSGES(SHORT index);
