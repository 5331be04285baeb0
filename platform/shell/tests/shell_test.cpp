// File drops: a program's windows, one taking drops and one not, and drops from the desktop side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "win16/desktop.h"
#include "win16/files.h"

namespace {

// What drop_proc read from one drop. It holds copies, because DragFinish has freed the drop's
// memory by the time a test looks at them.
struct Received {
  HWND hwnd = 0;
  UINT count = 0;
  std::vector<std::string> names;
  std::string cut;        // the first name into a 6-byte buffer
  UINT length_needed = 0;  // the first name's length, asked with a null buffer
  POINT pt{};
  BOOL in_client = FALSE;
  // Kept only as a value after the drop is freed, so that a test can ask GlobalSize about it.
  HDROP drop = 0;
};
// Written by the program's window procedure and read by the test bodies. SetUp clears it, so each
// DropTest counts from zero.
std::vector<Received> g_received;
HWND g_accepting = 0, g_child = 0, g_other = 0;

// Window procedure of all three windows, so the recorded hwnd tells which of them got the message.
// Everything is read from the handle before DragFinish, and nothing may use its contents after
// that.
LRESULT drop_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DROPFILES) {
    HDROP drop = (HDROP)wp;
    Received r;
    r.hwnd = hwnd;
    r.drop = drop;
    r.count = DragQueryFile(drop, 0xFFFF, nullptr, 0);
    for (UINT i = 0; i < r.count; i++) {
      char name[130];
      DragQueryFile(drop, i, name, sizeof name);
      r.names.push_back(name);
    }
    char small[6];
    // Room for five characters and the zero: C:\DATA\FIRST.TXT comes back as C:\DA.
    DragQueryFile(drop, 0, small, sizeof small);
    r.cut = small;
    r.length_needed = DragQueryFile(drop, 0, nullptr, 0);
    r.in_client = DragQueryPoint(drop, &r.pt);
    DragFinish(drop);
    g_received.push_back(r);
    return 0;
  }
  // The child and the other window share this procedure, so the test on hwnd lets only the end of
  // the accepting window stop the message loop.
  if (msg == WM_DESTROY && hwnd == g_accepting) PostQuitMessage(0);
  return DefWindowProc(hwnd, msg, wp, lp);
}

// The program under test. It creates the accepting window first, because the child needs it as its
// parent, and leaves the handles in globals for the tests.
int droptarget_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = drop_proc;
  wc.hInstance = hinst;
  wc.lpszClassName = "DROPTARGET";
  RegisterClass(&wc);
  g_accepting = CreateWindow("DROPTARGET", "takes files", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, 0, 0,
                             hinst, nullptr);
  // Placed at (20, 20) in the parent's client area and never made to accept drops. A point (5, 5)
  // inside it is therefore (25, 25) for the parent.
  g_child = CreateWindow("DROPTARGET", "", WS_CHILD | WS_VISIBLE, 20, 20, 50, 50, g_accepting, 0, hinst, nullptr);
  g_other = CreateWindow("DROPTARGET", "takes none", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 350, 10, 200, 200, 0, 0,
                         hinst, nullptr);
  DragAcceptFiles(g_accepting, TRUE);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  return 0;
}
DESKTOP_PROGRAM("DROPTARGET", droptarget_main);

struct DropTest : ::testing::Test {
  std::string dir;
  // The directories must exist before the desktop opens with the drive map. The last step runs the
  // desktop so that the program has created its windows before a test body uses their handles.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tmpl = std::string("/tmp/shell_") + info->test_suite_name() + "_" + info->name() + "_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/c/DATA' '" + dir + "/elsewhere'").c_str()), 0);
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    // Only the c directory is mapped, so a path under elsewhere has no DOS name.
    c.drives = {{'C', dir + "/c"}};
    ASSERT_TRUE(desktop_open(c));
    g_received.clear();
    // WinExec reports failure with values below 32.
    ASSERT_GE(WinExec("DROPTARGET", SW_SHOW), 32u);
    desktop_run();
  }
  void TearDown() override {
    desktop_close();
    files_reset();  // the drive map goes with the desktop
    if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE();
  }
  // A screen point inside a window's client area, (dx, dy) from its top-left.
  POINT in_client(HWND hwnd, int dx, int dy) {
    POINT p{(SHORT)dx, (SHORT)dy};
    ClientToScreen(hwnd, &p);
    return p;
  }
};

// SetUp makes directories only, so the three names stand for files that do not exist: the drop
// carries names, not contents. The point (200, 150) lies clear of the child, which covers 20 to 70
// both ways.
TEST_F(DropTest, ThreeFilesReachTheWindowInOrderAsDosPaths) {
  std::string error;
  std::vector<std::string> files = {dir + "/c/DATA/first.txt", dir + "/c/second.dat", dir + "/c/DATA/third"};
  ASSERT_TRUE(shell_drop_files(in_client(g_accepting, 200, 150), files, &error)) << error;
  // The message is posted, not sent, so nothing is received until the desktop runs.
  desktop_run();
  ASSERT_EQ(g_received.size(), 1u);
  const Received& r = g_received[0];
  EXPECT_EQ(r.hwnd, g_accepting);
  EXPECT_EQ(r.count, 3u);
  EXPECT_EQ(r.names, (std::vector<std::string>{"C:\\DATA\\FIRST.TXT", "C:\\SECOND.DAT", "C:\\DATA\\THIRD"}));
  EXPECT_EQ(r.cut, "C:\\DA");  // a short buffer takes what fits and its zero
  EXPECT_EQ(r.length_needed, 17u);
  EXPECT_EQ(r.pt.x, 200);
  EXPECT_EQ(r.pt.y, 150);
  EXPECT_TRUE(r.in_client);
  EXPECT_EQ(GlobalSize(r.drop), 0u) << "DragFinish frees the drop";
}

TEST_F(DropTest, ADropOnAChildGoesToTheAncestorThatTakesFiles) {
  std::string error;
  ASSERT_TRUE(shell_drop_files(in_client(g_child, 5, 5), {dir + "/c/one"}, &error)) << error;
  desktop_run();
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].hwnd, g_accepting);
  EXPECT_EQ(g_received[0].pt.x, 25);  // the parent's client coordinates
  EXPECT_EQ(g_received[0].pt.y, 25);
}

TEST_F(DropTest, RefusedDropsGiveNothing) {
  struct Case {
    const char* what;
    bool on_other;
    std::vector<std::string> files;
    // A part of the error text that must appear, not the whole message.
    const char* reason;
  } cases[] = {
      {"a window that takes no drops", true, {"/c/a"}, "takes no dropped files"},
      {"a path outside the drives", false, {"/c/a", "/elsewhere/b"}, "outside every mapped drive"},
  };
  for (const Case& c : cases) {
    // In the second case the first path is good and only the second is outside the drives. One bad
    // path must refuse the whole drop, not just shorten the list.
    std::vector<std::string> files;
    for (const std::string& f : c.files) files.push_back(dir + f);
    std::string error;
    EXPECT_FALSE(shell_drop_files(in_client(c.on_other ? g_other : g_accepting, 10, 10), files, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    desktop_run();
    EXPECT_TRUE(g_received.empty()) << c.what;
  }
  // A window that stops taking drops gets none either.
  DragAcceptFiles(g_accepting, FALSE);
  std::string error;
  EXPECT_FALSE(shell_drop_files(in_client(g_accepting, 10, 10), {dir + "/c/a"}, &error));
  desktop_run();
  EXPECT_TRUE(g_received.empty());
}

// Opens its own desktop instead of using the fixture, since it needs global memory but no program
// or drive.
TEST(DropHandle, WhatIsNotADropReadsAsNothing) {
  DesktopConfig c;
  c.virtual_clock = true;
  c.windows_dir = ::testing::TempDir();
  ASSERT_TRUE(desktop_open(c));
  // Four zeroed bytes are shorter than the four-word drop header, and their first word is 0 where
  // a drop has 8.
  HGLOBAL other = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
  char name[16] = "x";
  POINT pt{};
  EXPECT_EQ(DragQueryFile(other, 0xFFFF, nullptr, 0), 0u);
  EXPECT_EQ(DragQueryFile(other, 0, name, sizeof name), 0u);
  EXPECT_FALSE(DragQueryPoint(other, &pt));
  DragFinish(other);
  EXPECT_EQ(GlobalSize(other), 4u) << "a block that is no drop is not freed";
  EXPECT_EQ(DragQueryFile(0, 0xFFFF, nullptr, 0), 0u);
  GlobalFree(other);
  desktop_close();
}

}  // namespace
