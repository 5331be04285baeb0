// A desktop for the queue library's tests: a fresh Windows directory (which is also the write
// directory of the logs), the library loaded, stand-in transfer programs that record how they
// were started, and a minimal list box for the status dialog's lists.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/queue/listbox.h"
#include "xfer/queue/qtran_internal.h"
#include "xfer/queue/qtranlib.h"
#include "listbox_stub.h"

using namespace qtran;

// One start of a stand-in transfer program.
struct StartedProgram {
  std::string program;     // module name
  std::string cmdline;     // as the program got it
  std::string block;       // the command block's text, copied before the first yield
  UINT show = 0;
  SHORT set_running = -1;  // the SETRUNNING result when the program registered itself
};
extern std::vector<StartedProgram> g_started;
// When set, a started stand-in registers its transfer with SETRUNNING on this session, with
// the block text as its description.
extern SHORT g_standin_session;

// An FTB as an engine fills it.
FTB make_ftb(char session, const char* description, const char* pc_file, char direction,
             const char* program_command = "QMTSO /e job");

struct QueueTest : ::testing::Test {
  std::string dir;        // host path of the Windows directory
  HINSTANCE lib = 0;
  // The status dialog's windows, when open_status() made them.
  HWND list = 0, details[4] = {}, messages = 0;

  void SetUp() override;
  void TearDown() override;

  void set_ini(const char* key, const char* value);
  void set_win_ini(const char* key, const char* value);  // in the suite's WIN.INI section
  std::string log_path(char letter);                     // host path of a session's log
  std::string read_file(const std::string& path);
  void write_file(const std::string& path, const std::string& bytes);
  bool file_exists(const std::string& path);

  // Creates the list boxes and detail texts and hands them to the library.
  void open_status();
  std::vector<std::string> list_lines();
  std::vector<std::string> fields(int index);      // a list line split at its tabs
  std::vector<std::string> message_lines();
  std::string detail(int i);
  void select(int index, bool on = true);
  int message_extent();
};

std::vector<std::string> split_tabs(const std::string& line);
// A log line as the library writes it.
std::string log_line(const std::string& text);
