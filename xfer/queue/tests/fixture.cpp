/*
 * Gives each test its own emulated desktop: SetUp makes a temporary Windows directory, opens the
 * desktop on it and loads the library, and TearDown unloads, closes and deletes them again.
 * Programs started as QMTSO or QMCMS run standin_main, which adds a record to g_started for the
 * test to examine. The list, message and detail helpers read windows that open_status creates, so
 * it has to be called first. The log helpers turn a session letter into a host path, which lets
 * tests compare the exact bytes of a log.
 */
#include "fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "listbox_stub.h"
#include "zurutils/zurutils.h"

std::vector<StartedProgram> g_started;
SHORT g_standin_session = -1;

namespace {

int standin_main(const char* program, LPSTR cmdline) {
  StartedProgram p;
  p.program = program;
  p.cmdline = cmdline ? cmdline : "";
  p.show = desktop_show_state(desktop_task_instance(GetCurrentTask()));
  size_t at = p.cmdline.find("/gm=");
  if (at != std::string::npos) {
    // The digits behind "/gm=" are a global memory handle in decimal; at + 4 steps over the tag.
    HGLOBAL block = (HGLOBAL)std::atoi(p.cmdline.c_str() + at + 4);
    if (const char* text = static_cast<const char*>(GlobalLock(block))) {
      // strnlen stops at the first NUL or at CMDBLOCK_SIZE, so a block filled to its end needs no
      // terminator.
      p.block.assign(text, strnlen(text, CMDBLOCK_SIZE));
      GlobalUnlock(block);
    }
  }
  if (g_standin_session >= 0) {
    FTB ftb = make_ftb((char)('A' + g_standin_session), p.block.c_str(), "C:\\STANDIN.TXT", 'S');
    p.set_running = SETRUNNING(g_standin_session, &ftb);
  }
  g_started.push_back(p);
  return 0;
}
int qmtso_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) { return standin_main("QMTSO", cmdline); }
int qmcms_main(HINSTANCE, HINSTANCE, LPSTR cmdline, int) { return standin_main("QMCMS", cmdline); }
DESKTOP_PROGRAM("QMTSO", qmtso_main);
DESKTOP_PROGRAM("QMCMS", qmcms_main);

}  // namespace

FTB make_ftb(char session, const char* description, const char* pc_file, char direction,
             const char* program_command) {
  FTB f;
  // strncpy adds no terminator when the text fills its count. Each copy stops one byte short of
  // its field, so the zero set here ends even a cut text.
  std::memset(&f, 0, sizeof f);
  f.session[0] = session;
  std::strncpy(f.description, description, sizeof f.description - 1);
  std::strncpy(f.host_command, "QMTSO /S", sizeof f.host_command - 1);
  std::strncpy(f.pc_file, pc_file, sizeof f.pc_file - 1);
  std::strncpy(f.host_file, "HOST.FILE (RECFM F", sizeof f.host_file - 1);
  f.direction = direction;
  std::strncpy(f.program_command, program_command, sizeof f.program_command - 1);
  return f;
}

void QueueTest::SetUp() {
  char tmpl[] = "/tmp/zur-qtran-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  DesktopConfig c;
  c.virtual_clock = true;
  c.windows_dir = dir;
  // Years count from 1900 and months from 0, so this is 3 February 1994, 09:05:03, the stamp the
  // log tests expect. timegm reads it as UTC, which keeps the host's time zone out of the result.
  struct tm t = {};
  t.tm_year = 94;
  t.tm_mon = 1;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  c.start_time_of_day = (DWORD)timegm(&t);
  ASSERT_TRUE(desktop_open(c));
  g_started.clear();
  g_standin_session = -1;
  lib = LoadLibrary(QTRANLIB_NAME);
  ASSERT_GE(lib, 32);
}

void QueueTest::TearDown() {
  // GoogleTest runs TearDown even when an assertion in SetUp failed, and a Win16 LoadLibrary
  // result below 32 is an error code, not a handle to free.
  if (lib >= 32) FreeLibrary(lib);
  memory_reset_faults();
  desktop_knobs_reset();
  desktop_close();
  // Comes after the desktop is closed because list_proc creates an entry for whatever window sends
  // it a message, closing included.
  listbox_stub_clear();
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
}

void QueueTest::set_ini(const char* key, const char* value) {
  char ini[260];
  GETYKDINIFILENAME(ini, sizeof ini);
  // A null value removes the key, which is how a test gets the library's default.
  ASSERT_TRUE(WritePrivateProfileString("File Transfer", key, value, ini));
}

void QueueTest::set_win_ini(const char* key, const char* value) {
  char app[32];
  GETYKDAPPNAME(app);
  ASSERT_TRUE(WriteProfileString(app, key, value));
}

std::string QueueTest::log_path(char letter) {
  char host[512];
  if (!files_dos_to_host(log_file_name(letter - 'A'), host, sizeof host)) return "";
  return host;
}

std::string QueueTest::read_file(const std::string& path) {
  // A missing file reads as an empty string, so tests ask file_exists when the difference matters.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void QueueTest::write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool QueueTest::file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void QueueTest::open_status() {
  listbox_stub_register();
  list = CreateWindow("QTESTLIST", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
  for (HWND& d : details) d = CreateWindow("QTESTTEXT", "", WS_POPUP, 0, 0, 100, 10, 0, 0, 0, nullptr);
  messages = CreateWindow("QTESTLIST", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
  ASSERT_NE(list, 0);
  ASSERT_NE(messages, 0);
  EXPECT_EQ(STATUSLISTBOXHNDL(list, details[0], details[1], details[2], details[3], messages), messages);
}

std::vector<std::string> QueueTest::list_lines() { return listbox_stub_lines(list); }
std::vector<std::string> QueueTest::message_lines() { return listbox_stub_lines(messages); }
int QueueTest::message_extent() { return listbox_stub_extent(messages); }

std::vector<std::string> QueueTest::fields(int index) {
  auto lines = list_lines();
  if (index < 0 || index >= (int)lines.size()) return {};
  return split_tabs(lines[index]);
}

std::string QueueTest::detail(int i) {
  char text[512] = "";
  GetWindowText(details[i], text, sizeof text);
  return text;
}

void QueueTest::select(int index, bool on) { SendMessage(list, LB_SETSEL, on, index); }

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t p = 0;
  // Empty fields are kept: "a\t\tb" gives "a", "" and "b", and an empty line gives one empty
  // field.
  for (;;) {
    size_t t = line.find('\t', p);
    out.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
    if (t == std::string::npos) break;
    p = t + 1;
  }
  return out;
}

std::string log_line(const std::string& text) {
  // The length covers the text and its CR LF but not the two length characters. "complete" has 8 +
  // 2 = 10, written as 0x40 0x4A, or "@J".
  int n = (int)text.size() + 2;
  std::string out;
  out += (char)(0x40 + (n >> 4));
  out += (char)(0x40 + (n & 15));
  return out + text + "\r\n";
}
