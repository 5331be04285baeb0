// Message boxes answered by script, dialogs driven by the test driver, resources.
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>
#include "core_fixture.h"

namespace {

// ---- message boxes ----------------------------------------------------------------------------------
int box_answers[3];
HWND box_owner;
// The program runs as a task of its own, so it leaves its answers in globals for the test to read
// after the run. The first two boxes have scripted answers and the third has none.
int asker_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  box_owner = make_window("BOXOWNER", DefWindowProc, hinst);
  box_answers[0] = MessageBox(box_owner, "Link lost. Retry?", "Gateway", MB_RETRYCANCEL | MB_ICONSTOP);
  box_answers[1] = MessageBox(box_owner, "Save changes?", "Editor", MB_YESNOCANCEL | MB_DEFBUTTON2);
  box_answers[2] = MessageBox(0, "Unscripted", nullptr, MB_OK);
  return 0;
}
DESKTOP_PROGRAM("BOXASKER", asker_main);

TEST_F(DesktopTest, MessageBoxAnswersByScriptAndRecordsTheBox) {
  // The scripts must be in place before the program starts, because its boxes come up as soon as
  // it runs. The second pattern matches in the middle of "Save changes?".
  desktop_script_box("Link lost*", IDCANCEL);
  desktop_script_box("changes", IDYES, 1);
  ASSERT_GE(WinExec("BOXASKER", SW_SHOW), 32u);
  desktop_run();
  // Both scripted answers differ from the default button, which is Retry in the first box and No
  // in the second, so they can only have come from the script.
  EXPECT_EQ(box_answers[0], IDCANCEL);
  EXPECT_EQ(box_answers[1], IDYES);
  EXPECT_EQ(box_answers[2], IDOK);  // the default button
  const auto& boxes = desktop_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, box_owner);
  EXPECT_EQ(boxes[0].text, "Link lost. Retry?");
  EXPECT_EQ(boxes[0].caption, "Gateway");
  EXPECT_EQ(boxes[0].flags, (UINT)(MB_RETRYCANCEL | MB_ICONSTOP));
  EXPECT_EQ(boxes[0].answer, IDCANCEL);
  EXPECT_EQ(boxes[2].caption, "Error");  // Windows' caption when none is given
}

TEST_F(DesktopTest, UnscriptedBoxAnswersItsDefaultButton) {
  struct Case {
    UINT flags;
    int answer;
  };
  // MB_DEFBUTTON2 and MB_DEFBUTTON3 count the buttons in the order the box type names them: the
  // third of Yes, No, Cancel is Cancel. Without such a flag the first button is the default.
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, IDCANCEL},  // beyond the last button: the last
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBox(0, "x", "y", c.flags), c.answer) << c.flags;
}

// A box held open runs its own message loop: the task's timer still ticks until the driver answers.
int held_answer;
int held_ticks;
LRESULT held_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    held_ticks++;
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The timer is set before the box opens, so its ticks can only be handled by the loop inside
// MessageBox. The program ends as soon as the box is answered.
int holder_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  HWND h = make_window("HOLDERWND", held_proc, hinst);
  SetTimer(h, 1, 100, nullptr);
  held_answer = MessageBox(h, "Really end the session?", "Engine", MB_YESNO);
  return 0;
}
DESKTOP_PROGRAM("HOLDER", holder_main);

TEST_F(DesktopTest, BoxHeldOpenKeepsDispatchingUntilTheDriverAnswers) {
  held_answer = held_ticks = 0;
  // An answer of 0 leaves the box open for the driver to answer later.
  desktop_script_box("Really end", 0);
  ASSERT_GE(WinExec("HOLDER", SW_SHOW), 32u);
  // The timer fires every 100 ms, so 350 ms bring the ticks at 100, 200 and 300, which makes 3.
  desktop_advance(350);
  MessageBoxRecord open;
  ASSERT_TRUE(desktop_open_box(&open));
  EXPECT_EQ(open.text, "Really end the session?");
  EXPECT_EQ(held_ticks, 3);
  // Still the value set at the start, since MessageBox has not returned.
  EXPECT_EQ(held_answer, 0);
  // The task goes on only in the desktop_run that follows, where MessageBox returns the answer.
  desktop_answer_open_box(IDNO);
  desktop_run();
  EXPECT_EQ(held_answer, IDNO);
  EXPECT_FALSE(desktop_open_box(nullptr));
  EXPECT_EQ(desktop_task_count(), 0);
}

// ---- a dialog driven by the test driver -----------------------------------------------------------------
enum { ID_USER = 101, ID_PASSWORD = 102, ID_LABEL = 103, ID_REMEMBER = 104 };
// The order of the items is the tab order. The label has no WS_TABSTOP and is passed over.
const DialogItemTemplate logon_items[] = {
    {ID_LABEL, "STATIC", "User id:", SS_LEFT, 5, 5, 40, 10},
    {ID_USER, "EDIT", "", ES_LEFT | ES_UPPERCASE | WS_TABSTOP, 50, 5, 60, 12},
    {ID_PASSWORD, "EDIT", "", ES_LEFT | ES_PASSWORD | WS_TABSTOP, 50, 20, 60, 12},
    {ID_REMEMBER, "BUTTON", "Remember", BS_AUTOCHECKBOX | WS_TABSTOP, 5, 35, 60, 12},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 50, 40, 14},
    {IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 50, 50, 40, 14},
};
const DialogTemplate logon_dialogs[] = {
    {200, nullptr, "Logon", DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, 0, 120, 70, logon_items,
     DESKTOP_COUNT(logon_items)},
};
const StringResource logon_strings[] = {{1, "Logon to the gateway"}, {2, "Logon refused"}};
// LOGON, DLGTHROW and MODELESS all use these resources, so a change to dialog 200 or to the
// strings touches the tests of all three programs.
const ModuleResources logon_res = {logon_strings, DESKTOP_COUNT(logon_strings), nullptr, 0,
                                   logon_dialogs, DESKTOP_COUNT(logon_dialogs)};

// What the LOGON program leaves behind for the test. It is reset before each dialog test, so that
// no result of an earlier run is taken for a new one.
struct LogonSeen {
  int changes = 0;
  std::string user, password;
  UINT remember = 0;
  int result = 0;
  char title[64] = {};
};
LogonSeen logon;

// OK starts disabled, and every change of the user field decides anew whether it is enabled: it is
// while the field holds text. Either button stores the fields and then ends the dialog with its
// own id as the result.
BOOL logon_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      SendDlgItemMessage(dlg, ID_USER, EM_LIMITTEXT, 8, 0);
      SendDlgItemMessage(dlg, ID_PASSWORD, EM_LIMITTEXT, 8, 0);
      EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
      return TRUE;
    case WM_COMMAND:
      // In the 16-bit message wParam is the control's id alone, and the notification code is the
      // high word of lParam.
      if (wp == ID_USER && HIWORD(lp) == EN_CHANGE) {
        logon.changes++;
        EnableWindow(GetDlgItem(dlg, IDOK), GetWindowTextLength(GetDlgItem(dlg, ID_USER)) > 0);
        return TRUE;
      }
      if (wp == IDOK || wp == IDCANCEL) {
        char buf[32];
        GetDlgItemText(dlg, ID_USER, buf, sizeof buf);
        logon.user = buf;
        GetDlgItemText(dlg, ID_PASSWORD, buf, sizeof buf);
        logon.password = buf;
        logon.remember = IsDlgButtonChecked(dlg, ID_REMEMBER);
        // The fields are read before this call, while the controls are sure to exist. The id
        // passed here is what DialogBox returns in logon_main.
        EndDialog(dlg, (int)wp);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

int logon_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  LoadString(hinst, 1, logon.title, sizeof logon.title);
  // DialogBox returns only after EndDialog, so result stays 0 while the dialog is open.
  logon.result = DialogBox(hinst, MAKEINTRESOURCE(200), 0, logon_proc);
  return 0;
}
DESKTOP_PROGRAM("LOGON", logon_main, &logon_res);

// Looks through the desktop's windows for a control with this id whose parent is dlg. The state is
// asked first because s.id means something only when that call succeeds. The answer is 0 when
// there is no such control.
HWND item(HWND dlg, int id) {
  for (HWND h : desktop_windows()) {
    ControlState s;
    if (desktop_control_state(h, &s) && GetParent(h) == dlg && s.id == id) return h;
  }
  return 0;
}

TEST_F(DesktopTest, DialogDrivenByTheTestDriver) {
  logon = {};
  ASSERT_GE(WinExec("LOGON", SW_SHOW), 32u);
  // Lets the program run until its dialog is up and waits for input.
  desktop_run();
  EXPECT_STREQ(logon.title, "Logon to the gateway");
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  ControlState ok;
  ASSERT_TRUE(desktop_control_state(item(dlg, IDOK), &ok));
  EXPECT_FALSE(ok.enabled);
  desktop_click(item(dlg, IDOK));  // disabled: nothing happens
  desktop_run();
  EXPECT_EQ(desktop_top_dialog(), dlg);

  desktop_type(item(dlg, ID_USER), "operator7x");  // two over the limit of 8
  desktop_type(item(dlg, ID_PASSWORD), "secret");
  desktop_click(item(dlg, ID_REMEMBER));
  desktop_run();
  ControlState user;
  ASSERT_TRUE(desktop_control_state(item(dlg, ID_USER), &user));
  EXPECT_EQ(user.text, "OPERATOR");
  EXPECT_EQ(user.limit, 8);
  // Each accepted character sends one EN_CHANGE. Ten are typed, the last two are refused by the
  // limit and bring none, so 8 remain.
  EXPECT_EQ(logon.changes, 8);
  ASSERT_TRUE(desktop_control_state(item(dlg, IDOK), &ok));
  EXPECT_TRUE(ok.enabled);

  // This replaces the whole text. ES_UPPERCASE applies here too, so the program reads "OPS", while
  // the password field lacks that style and keeps its small letters.
  desktop_set_text(item(dlg, ID_USER), "ops");
  desktop_click(item(dlg, IDOK));
  desktop_run();
  EXPECT_EQ(logon.result, IDOK);
  EXPECT_EQ(logon.user, "OPS");
  EXPECT_EQ(logon.password, "secret");
  EXPECT_EQ(logon.remember, 1u);
  EXPECT_EQ(desktop_top_dialog(), 0);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_EQ(desktop_task_count(), 0);
}

TEST_F(DesktopTest, DialogKeysPressTheDefaultAndCancelButtons) {
  logon = {};
  ASSERT_GE(WinExec("LOGON", SW_SHOW), 32u);
  desktop_run();
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  desktop_key(item(dlg, ID_USER), VK_RETURN);  // OK is disabled: nothing
  desktop_run();
  EXPECT_EQ(desktop_top_dialog(), dlg);
  // Escape stands for the Cancel button, which is enabled from the start, so it works while Enter
  // does not.
  desktop_key(item(dlg, ID_USER), VK_ESCAPE);
  desktop_run();
  EXPECT_EQ(logon.result, IDCANCEL);
}

TEST_F(DesktopTest, LoadStringCopiesNoMoreThanTheBuffer) {
  // The value WinExec returns is the program's instance, which LoadString takes as the module to
  // read from.
  UINT inst = WinExec("LOGON", SW_SHOW);
  ASSERT_GE(inst, 32u);
  struct Case {
    UINT id;
    int size;
    int count;
    const char* text;
  };
  // The size includes the closing zero: 6 bytes hold "Logon" and its zero, and the count returned
  // is 5. A size of 1 has room for the zero alone, and a missing string also leaves an empty text.
  const Case cases[] = {
      {2, 64, 13, "Logon refused"},
      {2, 6, 5, "Logon"},
      {2, 1, 0, ""},
      {9, 64, 0, ""},  // no such string
  };
  for (const Case& c : cases) {
    char buf[64];
    // The buffer is filled with x so that a missing closing zero would show in the comparison.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(LoadString(inst, c.id, buf, c.size), c.count) << c.id << "/" << c.size;
    EXPECT_STREQ(buf, c.text);
  }
}

}  // namespace

namespace {

// Throw out of a modal dialog's procedure back to WinMain: the dialog is gone and its owner is
// enabled again.
CATCHBUF dialog_point;
HWND dialog_owner;
int thrown_back;

// Throw does not return: it jumps from inside the dialog's loop to the Catch in
// dialog_thrower_main.
BOOL throwing_proc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && wp == IDOK) Throw(dialog_point, -1);
  return msg == WM_INITDIALOG;
}

int dialog_thrower_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  dialog_owner = make_window("DLGOWNER", DefWindowProc, hinst);
  // Catch returns 0 when it marks the point, so the program goes on to the dialog. After the Throw
  // it returns a second time, now with -1, and this branch runs a plain message loop. That keeps
  // the task alive, which is why the test still counts one.
  if (int r = Catch(dialog_point)) {
    thrown_back = r;
    return message_loop();
  }
  DialogBox(hinst, MAKEINTRESOURCE(200), dialog_owner, throwing_proc);
  return 1;
}
DESKTOP_PROGRAM("DLGTHROW", dialog_thrower_main, &logon_res);

TEST_F(DesktopTest, ThrowOutOfAModalDialogLeavesItsLoop) {
  thrown_back = 0;
  ASSERT_GE(WinExec("DLGTHROW", SW_SHOW), 32u);
  desktop_run();
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  // A modal dialog disables its owner. The jump skips the normal return of DialogBox, so the test
  // checks below that the owner is enabled again.
  EXPECT_FALSE(IsWindowEnabled(dialog_owner));
  desktop_set_text(item(dlg, ID_USER), "x");  // enables OK
  desktop_click(item(dlg, IDOK));
  desktop_run();
  EXPECT_EQ(thrown_back, -1);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_EQ(desktop_top_dialog(), 0);
  EXPECT_TRUE(IsWindowEnabled(dialog_owner));
  EXPECT_EQ(desktop_task_count(), 1);
}

// The task is still inside DialogBox when the desktop closes, so closing must end it although its
// dialog was never answered.
TEST_F(DesktopTest, ClosingTheDesktopEndsATaskInsideAModalDialog) {
  ASSERT_GE(WinExec("LOGON", SW_SHOW), 32u);
  desktop_run();
  ASSERT_NE(desktop_top_dialog(), 0);
  desktop_close();
  EXPECT_FALSE(desktop_is_open());
  DesktopConfig c;
  c.virtual_clock = true;
  ASSERT_TRUE(desktop_open(c));  // for TearDown
}

}  // namespace

namespace {

// A modeless dialog lives in the program's own loop through IsDialogMessage.
struct ModelessSeen {
  int changes = 0;
  int ok = 0;
  std::string text;
  // Starts as true, so that false can only come from the check made after EndDialog.
  bool visible_after = true;
};
ModelessSeen modeless;

// EndDialog does not end a modeless dialog's loop or destroy its window. The procedure therefore
// posts the quit message itself, and modeless_main destroys the dialog after its loop.
BOOL modeless_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetDlgItemText(dlg, ID_USER, "GUEST");  // a change like any other
    return TRUE;
  }
  if (msg == WM_COMMAND && wp == ID_USER && HIWORD(lp) == EN_CHANGE) {
    modeless.changes++;
    return TRUE;
  }
  if (msg == WM_COMMAND && wp == IDOK) {
    modeless.ok++;
    char buf[16];
    GetDlgItemText(dlg, ID_USER, buf, sizeof buf);
    modeless.text = buf;
    EndDialog(dlg, IDOK);  // hides a modeless dialog
    modeless.visible_after = IsWindowVisible(dlg);
    PostQuitMessage(0);
    return TRUE;
  }
  return FALSE;
}

int modeless_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  HWND owner = make_window("MODELESSOWNER", DefWindowProc, hinst);
  HWND dlg = CreateDialog(hinst, MAKEINTRESOURCE(200), owner, modeless_proc);
  if (!dlg) return 1;
  ShowWindow(dlg, SW_SHOW);
  MSG m;
  // IsDialogMessage handles the dialog's messages, among them Enter for the default button. What
  // it has handled must not be dispatched a second time, so only the rest goes through the usual
  // two calls.
  while (GetMessage(&m, 0, 0, 0))
    if (!IsDialogMessage(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  DestroyWindow(dlg);
  return 0;
}
DESKTOP_PROGRAM("MODELESS", modeless_main, &logon_res);

TEST_F(DesktopTest, ModelessDialogRunsInTheProgramsOwnLoop) {
  modeless = {};
  UINT inst = WinExec("MODELESS", SW_SHOW);
  ASSERT_GE(inst, 32u);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  // The one change comes from the text set in WM_INITDIALOG.
  EXPECT_EQ(modeless.changes, 1);
  desktop_type(item(dlg, ID_USER), "X");  // the focus is in the field: all of it is selected
  desktop_run();
  ControlState user;
  ASSERT_TRUE(desktop_control_state(item(dlg, ID_USER), &user));
  // The typed letter replaced the selected "GUEST" instead of joining it.
  EXPECT_EQ(user.text, "X");
  EXPECT_TRUE(user.focused);
  desktop_key(item(dlg, ID_USER), VK_RETURN);  // Enter presses the default button
  desktop_run();
  EXPECT_EQ(modeless.ok, 1);
  EXPECT_EQ(modeless.text, "X");
  EXPECT_FALSE(modeless.visible_after);
  EXPECT_EQ(desktop_task_exit_code(inst), 0);
}

}  // namespace

namespace {

// Boxes asked on the console: the answer is typed while the task's own messages go on.
class ConsoleTest : public DesktopTest {
 protected:
  // The desktop reads its console from the first end and the test writes to the second. A second
  // end of -1 means that it is closed already.
  int fds[2] = {-1, -1};
  void configure(DesktopConfig& c) override {
    ASSERT_EQ(pipe(fds), 0);
    c.console_fd = fds[0];
  }
  void TearDown() override {
    // The desktop is taken down before the pipe, since it has the reading end as its console.
    DesktopTest::TearDown();
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  // This only puts the line into the pipe; the task gets to it when the test next lets the desktop
  // run.
  void type(const char* s) { ASSERT_EQ(write(fds[1], s, std::strlen(s)), (ssize_t)std::strlen(s)); }
};

TEST_F(ConsoleTest, TypedLineAnswersWhileTheTaskGoesOn) {
  held_answer = held_ticks = 0;
  ASSERT_GE(WinExec("HOLDER", SW_SHOW), 32u);
  // 250 ms bring the ticks at 100 and 200. The later 100 ms reach 350 and add the one at 300, so
  // the refused line has not stopped the timer.
  desktop_advance(250);
  EXPECT_EQ(held_ticks, 2);
  EXPECT_EQ(held_answer, 0);
  EXPECT_FALSE(desktop_open_box(nullptr));  // the console's, not the driver's
  type("maybe\n");  // not a button: asked again
  desktop_advance(100);
  EXPECT_EQ(held_answer, 0);
  EXPECT_EQ(held_ticks, 3);
  // The first letter of the button's label is enough for an answer.
  type("n\n");
  desktop_run();
  EXPECT_EQ(held_answer, IDNO);
  ASSERT_EQ(desktop_boxes().size(), 1u);
  EXPECT_EQ(desktop_boxes()[0].answer, IDNO);
}

TEST_F(ConsoleTest, EndOfInputAnswersTheDefault) {
  held_answer = 0;
  ASSERT_GE(WinExec("HOLDER", SW_SHOW), 32u);
  desktop_run();
  // Closing the only writing end is what makes the reader see the end of the input. The -1 keeps
  // TearDown from closing it twice.
  close(fds[1]);
  fds[1] = -1;
  desktop_run();
  // MB_YESNO without a default flag has Yes as its default button.
  EXPECT_EQ(held_answer, IDYES);
}

}  // namespace
