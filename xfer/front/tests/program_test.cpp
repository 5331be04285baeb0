#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/front/launch.h"
#include "xfer/front/qtran.h"

namespace {

// A window of the test's own that receives the front end's replies.
UINT g_reply_msg = 0;
WPARAM g_reply_wp = 0;
LPARAM g_reply_lp = 0;
LRESULT probe_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_reply_msg && msg == g_reply_msg) {
    g_reply_wp = wp;
    g_reply_lp = lp;
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

class Program : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/zur-qtran-front-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir;
    ASSERT_TRUE(desktop_open(c));
    desktop_boxes_clear();
  }
  void TearDown() override {
    if (HWND w = desktop_find_window("qtran", nullptr)) PostMessage(w, WM_CLOSE, 0, 0);
    desktop_run();
    desktop_knobs_reset();
    desktop_close();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  // The directory as a DOS path: a name starting with '/' would be an option.
  std::string dos(const std::string& host_path) {
    std::string d = "C:" + host_path;
    for (char& ch : d)
      if (ch == '/') ch = '\\';
    return d;
  }
  std::string title() {
    HWND w = desktop_find_window("qtran", nullptr);
    char buf[256] = "";
    if (w) GetWindowText(w, buf, sizeof buf);
    return buf;
  }
};

TEST_F(Program, StartsUntitledAndAnswersTheProbe) {
  ASSERT_GE(WinExec("QTRAN", SW_SHOWNORMAL), 32u);
  desktop_run();
  HWND w = desktop_find_window("qtran", nullptr);
  ASSERT_NE((HWND)0, w);
  EXPECT_NE(std::string::npos, title().find("Untitled(A) - IND$FILE / CMS")) << title();
  WNDCLASS wc{};
  wc.lpfnWndProc = probe_proc;
  wc.lpszClassName = "probe";
  RegisterClass(&wc);
  HWND probe = CreateWindow("probe", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  g_reply_msg = RegisterWindowMessage("QTRAN_ACTIVE");
  PostMessage(w, g_reply_msg, 256, (LPARAM)probe);
  desktop_run();
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(257u, g_reply_wp);
  EXPECT_EQ((LPARAM)w, g_reply_lp);
  DestroyWindow(probe);
}

TEST_F(Program, ProfileAndDirectionFromTheCommandLine) {
  FTPROF p;
  std::memset(&p, 0, sizeof p);
  FtEnv e{};
  e.session = 'C';
  e.current_dir = "C:\\";
  ftprof_reset(&p, &e);
  p.method = FT_LINK;
  p.host = FT_TSO;
  std::string path = dir + "/JOB.FT";
  ASSERT_TRUE(ft_write_profile_file(path.c_str(), &p));
  std::string cmd = "QTRAN /xr " + dos(dir) + "\\JOB";
  ASSERT_GE(WinExec(cmd.c_str(), SW_SHOWNORMAL), 32u);
  desktop_run();
  // The direction from the command line makes the profile differ from its file.
  EXPECT_NE(std::string::npos, title().find("JOB.FT*(C) - VELTlink / TSO")) << title() << (desktop_boxes().empty() ? "" : desktop_boxes()[0].text);
}

TEST_F(Program, DamagedProfileEndsTheProgram) {
  std::string path = dir + "/BAD.FT";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("qtran but short", f);
  std::fclose(f);
  std::string cmd = "QTRAN " + dos(path);
  HINSTANCE h = (HINSTANCE)WinExec(cmd.c_str(), SW_SHOWNORMAL);
  ASSERT_GE((UINT)h, 32u);
  desktop_run();
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find("is not a transfer profile")) << desktop_boxes()[0].text;
  EXPECT_EQ((HWND)0, desktop_find_window("qtran", nullptr));
}

TEST_F(Program, OptionWithoutValueIsRefused) {
  ASSERT_GE(WinExec("QTRAN /x", SW_SHOWNORMAL), 32u);
  desktop_run();
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find("/x"));
}

}  // namespace
