// The file transfer block of one link transfer, as an engine fills it and the queue library keeps
// it, and the command block that hands a command text to a program being started. The engines,
// the queue library and the front end all take them from here.
// Both stay inside the desktop (a far pointer or a memory handle passes them between tasks),
// so they are plain records; the sizes are fixed because every program of the suite shares them.
#pragma once
#include <cstddef>
#include "win16/windows.h"

#define FTB_SESSION_LEN 2
#define FTB_DESCRIPTION_LEN 80
#define FTB_HOST_COMMAND_LEN 65
#define FTB_PC_FILE_LEN 80
#define FTB_HOST_FILE_LEN 256
#define FTB_PROGRAM_COMMAND_LEN 320

// Direction of a transfer, as the PC sees it.
#define FTB_SEND 'S'
#define FTB_RECEIVE 'R'

#pragma pack(push, 1)
struct FTB {
  HLOCAL link;                                  // next queued FTB of the session, 0 at the end
  char session[FTB_SESSION_LEN];                // session letter and NUL
  char description[FTB_DESCRIPTION_LEN];        // title shown for the transfer
  char host_command[FTB_HOST_COMMAND_LEN];      // host program command and host-side switches
  char pc_file[FTB_PC_FILE_LEN];                // absolute path of the PC file
  char host_file[FTB_HOST_FILE_LEN];            // host file name and host options
  char direction;                               // FTB_SEND or FTB_RECEIVE
  char program_command[FTB_PROGRAM_COMMAND_LEN];  // program name, a blank, its command text
  WORD log_state;                               // 0: neither logged nor listed
};
#pragma pack(pop)
static_assert(offsetof(FTB, session) == 2 && offsetof(FTB, description) == 4, "FTB head");
static_assert(offsetof(FTB, host_command) == 84 && offsetof(FTB, pc_file) == 149, "FTB names");
static_assert(offsetof(FTB, host_file) == 229 && offsetof(FTB, direction) == 485, "FTB host file");
static_assert(offsetof(FTB, program_command) == 486 && offsetof(FTB, log_state) == 806, "FTB tail");
static_assert(sizeof(FTB) == 808, "FTB is 808 bytes");
typedef FTB* LPFTB;

// A movable global block of this size holds the command text; its handle follows " /gm=" in
// decimal on the started program's command line. The starter frees it when WinExec returns.
#define CMDBLOCK_SIZE 320
#define CMDBLOCK_SWITCH " /gm="
