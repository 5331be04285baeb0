// LoadLibrary of real shared objects from the configured directory only, and the registry.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include "core_fixture.h"

namespace {

// Only tests built on this fixture get a directory to load shared objects from. It is set in
// configure because the desktop takes its settings when it starts.
class ModulesTest : public DesktopTest {
 protected:
  void configure(DesktopConfig& c) override { c.library_dir = WIN16_FIXTURE_DIR; }
};

TEST_F(ModulesTest, LoadsARealSharedObjectAndFindsItsExports) {
  HINSTANCE h = LoadLibrary("FIXTLIB.DLL");
  // Handles begin at 32; smaller results are error codes, as with WinExec.
  ASSERT_GE(h, 32);
  auto add = (int (*)(int, int))GetProcAddress(h, "fixture_add");
  auto times_by_name = (int (*)(int, int))GetProcAddress(h, "fixture_times");
  // An ordinal takes the place of the name here. Ordinal 7 is the multiplying export, so 4 and 5
  // give 20, and the unused ordinal 8 finds nothing.
  auto times_by_ordinal = (int (*)(int, int))GetProcAddress(h, MAKEINTRESOURCE(7));
  ASSERT_NE(add, nullptr);
  ASSERT_NE(times_by_name, nullptr);
  ASSERT_NE(times_by_ordinal, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(times_by_ordinal(4, 5), 20);
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(8)), nullptr);
  EXPECT_EQ(GetProcAddress(h, "no_such_export"), nullptr);
  EXPECT_EQ(LoadLibrary("fixtlib"), h);  // loaded once, used twice
  // The second load, in another case and without the extension, only raised the usage count. Two
  // calls of FreeLibrary are therefore needed before the module goes.
  EXPECT_EQ(GetModuleUsage(h), 2);
  EXPECT_EQ(GetModuleHandle("FIXTLIB.DLL"), h);
  FreeLibrary(h);
  FreeLibrary(h);
  EXPECT_EQ(GetModuleHandle("FIXTLIB"), 0);
  EXPECT_EQ(GetProcAddress(h, "fixture_add"), nullptr);
}

TEST_F(ModulesTest, RefusesNamesThatLeaveTheLibraryDirectory) {
  const std::string dir = WIN16_FIXTURE_DIR;
  const std::string outside[] = {
      dir + "/fixtlib.so",           // absolute path, even to the right file
      "../fixture_libs/fixtlib.so",  // relative path
      "..",
      "sub/fixtlib.so",
      "C:\\WINDOWS\\FIXTLIB.DLL",
      "C:FIXTLIB.DLL",
      "..\\FIXTLIB.DLL",
  };
  // Both kinds of slash, a drive letter and a bare parent directory are tried. A result below 32
  // is a refusal.
  for (const std::string& name : outside) EXPECT_LT(LoadLibrary(name.c_str()), 32) << name;
  // Code 2 means that the file was not found.
  EXPECT_EQ(LoadLibrary("NOSUCH.DLL"), 2);
  EXPECT_EQ(LoadLibrary(""), 2);
}

TEST_F(ModulesTest, RefusesALinkThatLeadsOutOfTheDirectory) {
  const std::string link = std::string(WIN16_FIXTURE_DIR) + "/escape.so";
  const std::string target = ::testing::TempDir() + "/escape.so";
  FILE* f = std::fopen(target.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // A link left by an interrupted run would make symlink fail, so it is removed first.
  unlink(link.c_str());
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The name itself is plain and the link exists, so the refusal rests on where the link leads.
  // Code 3 sets it apart from the 2 of a missing file.
  EXPECT_EQ(LoadLibrary("ESCAPE.DLL"), 3);
  unlink(link.c_str());
  unlink(target.c_str());
}

TEST_F(DesktopTest, NothingIsLoadedWithoutALibraryDirectory) {
  // The same name loads in ModulesTest, so the missing directory setting makes the difference.
  EXPECT_EQ(LoadLibrary("FIXTLIB.DLL"), 2);
}

int lib_inits, lib_exits;
// The first two starts succeed and the third is refused, counted over unloads. The test resets the
// counters because they outlive a load of the library.
BOOL lib_init(HINSTANCE) { return ++lib_inits < 3; }
void lib_exit() { lib_exits++; }
const ModuleExport no_exports[] = {{1, "NOTHING", nullptr}};
DESKTOP_LIBRARY("INITLIB", no_exports, DESKTOP_COUNT(no_exports), nullptr, lib_init, lib_exit);

TEST_F(DesktopTest, LibraryStartsAtFirstLoadAndEndsAtLastFree) {
  lib_inits = lib_exits = 0;
  HINSTANCE a = LoadLibrary("INITLIB");
  HINSTANCE b = LoadLibrary("initlib.dll");
  ASSERT_GE(a, 32);
  EXPECT_EQ(a, b);
  EXPECT_EQ(lib_inits, 1);
  // Both loads returned the same handle, so it is freed twice. The exit function runs only at the
  // second call, when the usage count drops to zero.
  FreeLibrary(a);
  EXPECT_EQ(lib_exits, 0);
  FreeLibrary(a);
  EXPECT_EQ(lib_exits, 1);
  EXPECT_GE(LoadLibrary("INITLIB"), 32);  // second start
  // GetModuleHandle does not raise the usage count, so this one call undoes the load above.
  FreeLibrary(GetModuleHandle("INITLIB"));
  EXPECT_LT(LoadLibrary("INITLIB"), 32);  // third start refused by the library
  // A library that refuses to start must not stay behind as a loaded module.
  EXPECT_EQ(GetModuleHandle("INITLIB"), 0);
}

}  // namespace

namespace {

// Each test gets a fresh temporary directory as drive C:, so the results do not depend on the
// machine's own files.
class ModuleFileTest : public DesktopTest {
 protected:
  std::string drive, windir;  // C: and its ZURWIN, the test's own
  void configure(DesktopConfig& c) override {
    drive = ::testing::TempDir() + "zur-modfile-XXXXXX";
    // mkdtemp replaces the X's in place, so drive holds the real path from here on and windir has
    // to be built after it.
    if (!mkdtemp(drive.data())) ADD_FAILURE() << drive;
    windir = drive + "/zurwin";
    mkdir(windir.c_str(), 0755);
    c.windows_dir = windir;
    c.drives = {{'C', drive}};
  }
  void TearDown() override {
    // The desktop is shut down before its drive is deleted. The error_code overload keeps a failed
    // removal from throwing.
    DesktopTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(drive, ignored);
  }
};

TEST_F(ModuleFileTest, ModulesLiveInTheWindowsDirectory) {
  HINSTANCE lib = LoadLibrary("SHAREDLIB");
  ASSERT_GE(lib, 32);
  char name[128];
  int n = GetModuleFileName(lib, name, sizeof name);
  // The name is given as the program sees it: the host directory becomes C:, and the lower-case
  // zurwin appears in capitals.
  EXPECT_EQ(std::string(name), "C:\\ZURWIN\\SHAREDLIB.DLL");
  EXPECT_EQ(n, (int)std::strlen(name));
  // A buffer of 4 holds three characters and the terminator, and the result counts only the
  // characters.
  EXPECT_EQ(GetModuleFileName(lib, name, 4), 3);  // cut to the buffer
  EXPECT_STREQ(name, "C:\\");
  EXPECT_EQ(GetModuleFileName(0x1234, name, sizeof name), 0);
}

}  // namespace

namespace {

// Two programs register a class of the same name, as two builds of one program family do: each
// gets its own, and a second registration in the same program is refused.
HWND same_class_window[2];
BOOL same_class_again[2];
// The two procedures differ only in their answer to WM_USER, which tells the test whose class a
// window was made from.
LRESULT first_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return msg == WM_USER ? 1 : DefWindowProc(h, msg, wp, lp);
}
LRESULT second_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return msg == WM_USER ? 2 : DefWindowProc(h, msg, wp, lp);
}
// make_window registers the class first, so the RegisterClass below is the second attempt. Its
// name is in lower case to show that case makes no second class.
int same_class_main(int which, WNDPROC proc, HINSTANCE hinst) {
  same_class_window[which] = make_window("SAMECLASS", proc, hinst);
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = hinst;
  wc.lpszClassName = "sameclass";
  same_class_again[which] = RegisterClass(&wc);
  return message_loop();
}
int first_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) { return same_class_main(0, first_proc, hinst); }
int second_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) { return same_class_main(1, second_proc, hinst); }
DESKTOP_PROGRAM("CLASSONE", first_main);
DESKTOP_PROGRAM("CLASSTWO", second_main);

TEST_F(DesktopTest, ProgramsKeepTheirOwnClassesOfTheSameName) {
  same_class_window[0] = same_class_window[1] = 0;
  HINSTANCE one = HINSTANCE(WinExec("CLASSONE", SW_SHOW));
  HINSTANCE two = HINSTANCE(WinExec("CLASSTWO", SW_SHOW));
  ASSERT_GE(one, 32u);
  ASSERT_GE(two, 32u);
  desktop_run();
  ASSERT_NE(same_class_window[0], 0);
  ASSERT_NE(same_class_window[1], 0);
  // Had the programs shared one class, both windows would give the same answer.
  EXPECT_EQ(SendMessage(same_class_window[0], WM_USER, 0, 0), 1);
  EXPECT_EQ(SendMessage(same_class_window[1], WM_USER, 0, 0), 2);
  EXPECT_FALSE(same_class_again[0]);
  EXPECT_FALSE(same_class_again[1]);
  WNDCLASS wc{};
  // The instance handle returned by WinExec selects whose class is looked up, and a third spelling
  // of the name still finds it.
  ASSERT_TRUE(GetClassInfo(one, "SameClass", &wc));
  EXPECT_EQ(wc.lpfnWndProc, first_proc);
  ASSERT_TRUE(GetClassInfo(two, "SameClass", &wc));
  EXPECT_EQ(wc.lpfnWndProc, second_proc);
  // A built-in class's name stays the desktop's.
  WNDCLASS button{};
  button.lpfnWndProc = first_proc;
  button.hInstance = one;
  button.lpszClassName = "BUTTON";
  EXPECT_FALSE(RegisterClass(&button));
  // Both tasks sit in their message loops, so each gets a WM_QUIT through its window and the test
  // leaves no task running.
  for (HWND h : same_class_window) PostMessage(h, WM_QUIT, 0, 0);
  desktop_run();
}

}  // namespace
