// The start of a transfer program: the command text goes to the program in a command block
// whose handle follows "/gm=" on its command line. The block lives only for the start attempt.
#pragma once
#include <string>
#include <string_view>

#include "win16/windows.h"
#include "xfer/front/qtran.h"

enum FtStart {
  FTSTART_OK = 0,
  FTSTART_TOO_LONG,  // text 34: the text does not fit beside the command line
  FTSTART_NO_MEMORY, // the block could not be allocated or locked
  FTSTART_EXEC,      // WinExec failed; see `exec_result`
  FTSTART_STOPPED,   // the check before the start said no (it showed its own message)
};
struct FtStartResult {
  FtStart status;
  UINT exec_result;          // WinExec's result (FTSTART_OK and FTSTART_EXEC)
  std::string command_line;  // the command line built (empty when none was)
};
// The command line: `default_path` with a '\' when needed, the program name with its blank, one
// more blank, "/gm=", the handle in decimal and a blank.
std::string ft_start_command_line(std::string_view default_path, std::string_view program, unsigned handle);
// Allocates the block, checks the length, copies the text, runs `before_exec` (may be null;
// false stops the start with FTSTART_STOPPED)
// and otherwise starts the program minimised without activation; the block is freed on
// every path.
FtStartResult ft_start_program(std::string_view default_path, std::string_view program, std::string_view text,
                               bool (*before_exec)(void* context), void* context);
// The text number of a WinExec failure: 37 for 0 and 8, 19 for 2 and 3, else 26.
int ft_exec_failure_text(UINT result);
// WIN.INI defaultpath in the suite's section, at most 60 characters.
std::string ft_default_path();

// ---- .ft files --------------------------------------------------------------------------------
#include "xfer/front/ftprof.h"
// Reads a .ft file into the working record and the saved copy (the bytes as read). A file that
// cannot be opened or is shorter than a profile reads as not a profile; nothing is changed then.
FtLoad ft_read_profile_file(LPCSTR path, FTPROF* work, FTPROF* saved);
// Writes the profile's 912 bytes as the file, through a temporary file that replaces it once
// complete; false (errno set, the old file untouched) when that cannot be done.
bool ft_write_profile_file(LPCSTR path, const FTPROF* p);

// ---- the launch ---------------------------------------------------------------------------------
struct FtLaunchResult {
  FtCmdStatus command;  // FTCMD_OK, or why no text was built (nothing started then)
  const char* field;    // for FTCMD_BAD_FIELD
  FtStartResult start;
};
// Builds the profile's command text and starts its program with it.
FtLaunchResult ft_launch_transfer(const FTPROF* p, const FtCmdInput* in, std::string_view default_path,
                                  bool (*before_exec)(void* context), void* context);

// ---- the profile being edited ---------------------------------------------------------------------
struct FtDocument {
  FTPROF work, saved;
  std::string name;       // the current profile's full path; "" for a new or default profile
  std::string last_name;  // ini key FtProfile
  bool prompt_to_save = true;
  // Save As's choice of a name for an untitled profile (the file dialog); null: none offered.
  bool (*choose_name)(FtDocument* d, std::string* path) = nullptr;
};
// Writes the profile to its name; no name: returns false with `*needs_name` set. A failed
// write shows text 96 (system-modal, on `owner`) and returns false; the saved copy then stays.
bool ft_doc_save(FtDocument* d, HWND owner, bool* needs_name);
// Writes the profile under a new name (the Save As choice); checked like Save.
bool ft_doc_save_as(FtDocument* d, HWND owner, const std::string& path);
// 0 when nothing changed, else IDYES (saved), IDNO or IDCANCEL; IDNO when prompting is off.
// Yes whose save fails (or finds no name) answers IDCANCEL, so the caller keeps the changes.
int ft_doc_query_save(FtDocument* d, HWND owner);
// New: asks first (Cancel: false, nothing changed), then forgets both names and resets.
bool ft_doc_new(FtDocument* d, HWND owner, const FtEnv* env);
// Open of a chosen file: asks first; a failed read shows text 31 or 35 with the name and
// forgets the current name, leaving the record as it was.
bool ft_doc_open(FtDocument* d, HWND owner, const std::string& path);

// ---- settings -----------------------------------------------------------------------------------
// The host list settings of section "File Transfer" in the suite's ini file, and HostListWait
// from WIN.INI; list commands keep at most 29 characters.
void ft_read_list_settings(FtHostList* m);
