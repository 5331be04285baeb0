// List and combo boxes in a dialog, filled by the program and chosen by the test driver.
#include <string>
#include <vector>
#include "core_fixture.h"

namespace {

enum { ID_HOSTS = 301, ID_MODEL = 302 };
const DialogItemTemplate pick_items[] = {
    {ID_HOSTS, "LISTBOX", "", LBS_NOTIFY | LBS_SORT | WS_TABSTOP, 5, 5, 80, 40},
    {ID_MODEL, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP, 5, 50, 80, 40},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 70, 40, 14},
};
const DialogTemplate pick_dialog = {0, nullptr, "Session", WS_POPUP | WS_CAPTION, 0, 0, 100, 90, pick_items, 3};

struct PickSeen {
  std::vector<std::string> changes;
  std::string host, model;
  LPARAM host_data = 0;
  int dbl = 0;
};
PickSeen pick;

BOOL pick_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    for (const char* h : {"SYSB", "sysa", "CICS1"}) {
      int at = (int)SendDlgItemMessage(dlg, ID_HOSTS, LB_ADDSTRING, 0, (LPARAM)h);
      SendDlgItemMessage(dlg, ID_HOSTS, LB_SETITEMDATA, at, h[0]);
    }
    for (const char* m : {"Model 2", "Model 3", "Model 4", "Model 5"})
      SendDlgItemMessage(dlg, ID_MODEL, CB_ADDSTRING, 0, (LPARAM)m);
    SendDlgItemMessage(dlg, ID_MODEL, CB_SETCURSEL, 0, 0);
    return TRUE;
  }
  if (msg == WM_COMMAND && (wp == ID_HOSTS || wp == ID_MODEL)) {
    if (HIWORD(lp) == LBN_DBLCLK) pick.dbl++;
    if (HIWORD(lp) == LBN_SELCHANGE) pick.changes.push_back(wp == ID_HOSTS ? "hosts" : "model");
    return TRUE;
  }
  if (msg == WM_COMMAND && wp == IDOK) {
    char buf[32];
    int sel = (int)SendDlgItemMessage(dlg, ID_HOSTS, LB_GETCURSEL, 0, 0);
    if (sel != LB_ERR && SendDlgItemMessage(dlg, ID_HOSTS, LB_GETTEXTLEN, sel, 0) < (LRESULT)sizeof buf) {
      SendDlgItemMessage(dlg, ID_HOSTS, LB_GETTEXT, sel, (LPARAM)buf);
      pick.host = buf;
      pick.host_data = SendDlgItemMessage(dlg, ID_HOSTS, LB_GETITEMDATA, sel, 0);
    }
    GetDlgItemText(dlg, ID_MODEL, buf, sizeof buf);
    pick.model = buf;
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  return FALSE;
}

int picker_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) { return DialogBoxIndirect(hinst, &pick_dialog, 0, pick_proc); }
DESKTOP_PROGRAM("PICKER", picker_main);

TEST_F(DesktopTest, ListAndComboBoxesChosenByTheDriver) {
  pick = {};
  UINT inst = WinExec("PICKER", SW_SHOW);
  ASSERT_GE(inst, 32u);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  ControlState hosts, model;
  ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, ID_HOSTS), &hosts));
  EXPECT_EQ(hosts.items, (std::vector<std::string>{"CICS1", "sysa", "SYSB"}));  // sorted, case ignored
  EXPECT_EQ(hosts.selection, -1);
  ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, ID_MODEL), &model));
  EXPECT_EQ(model.text, "Model 2");
  desktop_select(GetDlgItem(dlg, ID_HOSTS), 1, true);
  desktop_select(GetDlgItem(dlg, ID_MODEL), 2);
  desktop_select(GetDlgItem(dlg, ID_MODEL), 9);  // no such item: nothing
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
  EXPECT_EQ(pick.changes, (std::vector<std::string>{"hosts", "model"}));
  EXPECT_EQ(pick.dbl, 1);
  EXPECT_EQ(pick.host, "sysa");
  EXPECT_EQ(pick.host_data, 's');
  EXPECT_EQ(pick.model, "Model 4");
  EXPECT_EQ(desktop_task_exit_code(inst), IDOK);
}

TEST_F(DesktopTest, ListBoxAnswersErrorsForItemsItDoesNotHave) {
  HWND dlg = CreateDialogIndirect(0, &pick_dialog, 0, nullptr);
  ASSERT_NE(dlg, 0);
  HWND list = GetDlgItem(dlg, ID_HOSTS);
  struct Case {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result;
  };
  const Case cases[] = {
      {LB_GETCOUNT, 0, 0, 0},
      {LB_GETTEXTLEN, 0, 0, LB_ERR},
      {LB_DELETESTRING, 0, 0, LB_ERR},
      {LB_SETCURSEL, 3, 0, LB_ERR},
      {LB_ADDSTRING, 0, (LPARAM) "B", 0},
      {LB_ADDSTRING, 0, (LPARAM) "a", 0},
      {LB_FINDSTRING, 0xFFFF, (LPARAM) "b", 1},
      {LB_SELECTSTRING, 0xFFFF, (LPARAM) "A", 0},
      {LB_GETCURSEL, 0, 0, 0},
      {LB_DELETESTRING, 0, 0, 1},
      {LB_GETCURSEL, 0, 0, LB_ERR},  // the selected item went
      {LB_GETITEMDATA, 5, 0, LB_ERR},
  };
  for (const Case& c : cases) EXPECT_EQ(SendMessage(list, c.msg, c.wp, c.lp), c.result) << c.msg - WM_USER;
  DestroyWindow(dlg);
}

// A closed drop-down combo box in a dialog without a font of its own is one field high, so
// that the button below it, inside its dropped height, can be seen and clicked.
TEST_F(DesktopTest, ClosedComboBoxLeavesTheControlsBelowItFree) {
  HWND dlg = CreateDialogIndirect(0, &pick_dialog, 0, nullptr);
  ASSERT_NE(dlg, 0);
  RECT combo, ok;
  GetWindowRect(GetDlgItem(dlg, ID_MODEL), &combo);
  GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
  EXPECT_LE(combo.bottom, ok.top);
  POINT inside_ok{(SHORT)((ok.left + ok.right) / 2), (SHORT)((ok.top + ok.bottom) / 2)};
  ScreenToClient(dlg, &inside_ok);
  EXPECT_EQ(ChildWindowFromPoint(dlg, inside_ok), GetDlgItem(dlg, IDOK));
  DestroyWindow(dlg);
}

// The caret (the item with the focus rectangle) follows the selection and the items around it,
// and LB_SETCARETINDEX moves it without changing the selection.
TEST_F(DesktopTest, ListBoxCaretFollowsTheSelectionAndMovesAlone) {
  HWND dlg = CreateDialogIndirect(0, &pick_dialog, 0, nullptr);
  ASSERT_NE(dlg, 0);
  HWND list = GetDlgItem(dlg, ID_HOSTS);
  struct Case {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result;
    int caret, selection;
  };
  const Case cases[] = {
      {LB_GETCARETINDEX, 0, 0, 0, 0, LB_ERR},  // an empty list has its caret on the first line
      {LB_SETCARETINDEX, 0, 0, LB_ERR, 0, LB_ERR},
      {LB_ADDSTRING, 0, (LPARAM) "c", 0, 0, LB_ERR},
      {LB_ADDSTRING, 0, (LPARAM) "d", 1, 0, LB_ERR},
      {LB_ADDSTRING, 0, (LPARAM) "e", 2, 0, LB_ERR},
      {LB_SETCARETINDEX, 2, 0, 0, 2, LB_ERR},
      {LB_SETCARETINDEX, 3, 0, LB_ERR, 2, LB_ERR},
      {LB_SETCURSEL, 1, 0, 1, 1, 1},
      {LB_SETCARETINDEX, 0, 0, 0, 0, 1},  // the selection stays
      {LB_ADDSTRING, 0, (LPARAM) "a", 0, 1, 2},  // an item above moves both down
      {LB_DELETESTRING, 0, 0, 3, 0, 1},
      {LB_SETCARETINDEX, 2, 0, 0, 2, 1},
      {LB_DELETESTRING, 2, 0, 2, 1, 1},  // the last item went: the caret is on the one before
      {LB_SELECTSTRING, 0xFFFF, (LPARAM) "c", 0, 0, 0},
      {LB_RESETCONTENT, 0, 0, 0, 0, LB_ERR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessage(list, c.msg, c.wp, c.lp), c.result) << c.msg - WM_USER;
    EXPECT_EQ(SendMessage(list, LB_GETCARETINDEX, 0, 0), c.caret) << c.msg - WM_USER;
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), c.selection) << c.msg - WM_USER;
  }
  DestroyWindow(dlg);
}

}  // namespace
