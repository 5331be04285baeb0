// Modal dialogs asked on the console when there is no view: the fields in tab order (a password
// not echoed), check boxes and radio buttons by name, the buttons by their labels; a dialog that
// stays open is offered again; the end of the input cancels. And the end of the Windows session.
#include <unistd.h>

#include <cstring>
#include <string>
#include "core_fixture.h"

namespace {

constexpr DialogItemTemplate kItems[] = {
    {201, "STATIC", "", SS_CENTER, 6, 2, 177, 10},
    {100, "STATIC", "Enter &UserId:", SS_RIGHT, 6, 12, 66, 10},
    {202, "EDIT", "", WS_BORDER | WS_TABSTOP, 78, 11, 79, 12},
    {101, "STATIC", "Enter &Password:", SS_RIGHT, 6, 27, 66, 10},
    {203, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_PASSWORD, 78, 26, 79, 12},
    {204, "BUTTON", "&Keep", BS_AUTOCHECKBOX | WS_TABSTOP, 6, 40, 60, 10},
    {205, "BUTTON", "&Here", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 6, 50, 40, 10},
    {206, "BUTTON", "&There", BS_AUTORADIOBUTTON, 50, 50, 40, 10},
    {IDOK, "BUTTON", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 11, 62, 45, 14},
    {IDCANCEL, "BUTTON", "C&ancel", WS_TABSTOP, 116, 62, 43, 14},
};
constexpr DialogTemplate kLogon = {0, nullptr, "Userid/Password", DS_MODALFRAME | WS_CAPTION, 18, 13, 187, 80,
                                   kItems, DESKTOP_COUNT(kItems)};

struct Got {
  int result = 0;
  std::string user, password;
  UINT keep = 0, there = 0;
  int offers = 0;
} got;

BOOL logon_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetDlgItemText(dlg, 201, "Logon refused");
      SetDlgItemText(dlg, 202, "OLDUSER");
      return TRUE;
    case WM_COMMAND:
      if (wp == IDOK) {
        char u[16] = {}, p[16] = {};
        GetDlgItemText(dlg, 202, u, sizeof u);
        GetDlgItemText(dlg, 203, p, sizeof p);
        // An empty password keeps the dialog open, as a program's check would.
        got.offers++;
        if (!p[0]) return TRUE;
        got.user = u;
        got.password = p;
        got.keep = IsDlgButtonChecked(dlg, 204);
        got.there = IsDlgButtonChecked(dlg, 206);
        EndDialog(dlg, IDOK);
      } else if (wp == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
      }
      return TRUE;
  }
  return FALSE;
}

int logon_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  got.result = DialogBoxIndirect(hinst, &kLogon, 0, logon_proc);
  return 0;
}
DESKTOP_PROGRAM("CONLOGON", logon_main);

class ConsoleDialogTest : public DesktopTest {
 protected:
  int fds[2] = {-1, -1};
  void configure(DesktopConfig& c) override {
    ASSERT_EQ(pipe(fds), 0);
    c.console_fd = fds[0];
  }
  void TearDown() override {
    DesktopTest::TearDown();
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void type(const char* s) {
    ASSERT_EQ(write(fds[1], s, std::strlen(s)), (ssize_t)std::strlen(s));
    desktop_advance(50);
  }
};

TEST_F(ConsoleDialogTest, EachFieldIsAskedInTabOrderAndTheButtonPressedByItsLabel) {
  got = Got{};
  ASSERT_GE(WinExec("CONLOGON", SW_SHOW), 32u);
  desktop_advance(50);
  EXPECT_EQ(got.result, 0) << "the dialog waits for the console";
  // User id, password, Keep, the radio group (by name), then the button.
  type("NEWUSER\n");
  type("secret\n");
  type("y\n");
  type("there\n");
  type("ok\n");
  EXPECT_EQ(got.result, IDOK);
  EXPECT_EQ(got.user, "NEWUSER");
  EXPECT_EQ(got.password, "secret");
  EXPECT_EQ(got.keep, 1u);
  EXPECT_EQ(got.there, 1u);
}

TEST_F(ConsoleDialogTest, AnEmptyLineKeepsAFieldAndADialogThatStaysOpenIsOfferedAgain) {
  got = Got{};
  ASSERT_GE(WinExec("CONLOGON", SW_SHOW), 32u);
  desktop_advance(50);
  // No password: the program keeps the dialog open; the second offer gets one. "maybe" is no
  // button and is asked again; the empty button line is the default (OK).
  type("\n\n\n\nmaybe\n\n");
  EXPECT_EQ(got.offers, 1);
  EXPECT_EQ(got.result, 0);
  type("\npw\nn\n2\n\n");
  EXPECT_EQ(got.result, IDOK);
  EXPECT_EQ(got.offers, 2);
  EXPECT_EQ(got.user, "OLDUSER");
  EXPECT_EQ(got.password, "pw");
  EXPECT_EQ(got.there, 1u);
}

TEST_F(ConsoleDialogTest, TheEndOfTheInputCancels) {
  got = Got{};
  ASSERT_GE(WinExec("CONLOGON", SW_SHOW), 32u);
  desktop_advance(50);
  close(fds[1]);
  fds[1] = -1;
  desktop_advance(50);
  EXPECT_EQ(got.result, IDCANCEL);
}

// ---- the end of the session ---------------------------------------------------------------------
std::vector<std::string> session_log;
bool refuse = false;
LRESULT session_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  char name[16] = {};
  if (msg == WM_QUERYENDSESSION || msg == WM_ENDSESSION) GetWindowText(h, name, sizeof name);
  switch (msg) {
    case WM_QUERYENDSESSION:
      session_log.push_back(std::string(name) + " query");
      return refuse && std::strcmp(name, "second") == 0 ? FALSE : TRUE;
    case WM_ENDSESSION:
      session_log.push_back(std::string(name) + (wp ? " end" : " goes on"));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}
int session_main(HINSTANCE hinst, HINSTANCE, LPSTR cmdline, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = session_proc;
  wc.hInstance = hinst;
  wc.lpszClassName = "Session";
  RegisterClass(&wc);
  CreateWindow("Session", cmdline, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, 0, 0, hinst, nullptr);
  return message_loop();
}
DESKTOP_PROGRAM("SESSION", session_main);

TEST_F(DesktopTest, EndingTheSessionAsksEveryWindowAndARefusalKeepsItGoing) {
  session_log.clear();
  refuse = true;
  ASSERT_GE(WinExec("SESSION first", SW_SHOW), 32u);
  ASSERT_GE(WinExec("SESSION second", SW_SHOW), 32u);
  desktop_run();
  desktop_end_session();
  desktop_run();
  EXPECT_EQ(session_log, (std::vector<std::string>{"first query", "second query", "first goes on", "second goes on"}));
  EXPECT_EQ(desktop_task_count(), 2);
  session_log.clear();
  refuse = false;
  desktop_end_session();
  desktop_run();
  EXPECT_EQ(session_log, (std::vector<std::string>{"first query", "second query", "first end", "second end"}));
  EXPECT_EQ(desktop_task_count(), 0);
}

}  // namespace
