// The host list settings dialogs: the profile's list keys, all-pages and layout flags, and the
// list commands and screen positions of section "File Transfer" (kept in the list machine until
// the program writes them at exit).
#include "xfer/front/listdlg.h"

#include <cstdio>
#include <string>

#include "zurutils/zurutils.h"

namespace {

// Loads the profile and the list machine's settings into a modal dialog and writes them back only
// on OK. One dialog procedure serves both hosts: `tso` chooses the template, the control ids and
// the fields that are touched. The caller keeps this record on its stack and passes its address as
// the init parameter. list_proc holds that address in the window, fills the controls from the two
// records behind it, and stores into them on OK.
struct ListDialog {
  FtHostList* list;
  FTPROF* profile;
  bool tso;
};

// Whatever the field holds, at most 29 characters come back, so a text of 30 is stored without its
// last one.
std::string text_of(HWND dlg, int id) {
  char buf[64] = "";
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return std::string(buf).substr(0, 29);
}
// Reads an unsigned number; an empty field or one that is not a number gives 0, which for the
// first and last rows means none set.
int number_of(HWND dlg, int id) {
  BOOL ok = FALSE;
  UINT v = GetDlgItemInt(dlg, id, &ok, FALSE);
  return ok ? (int)v : 0;
}
void show_number(HWND dlg, int id, int v, bool shown) { SetDlgItemText(dlg, id, shown ? std::to_string(v).c_str() : ""); }

void enable_rows(ListDialog* d, HWND dlg, bool focus) {
  bool def = IsDlgButtonChecked(dlg, d->tso ? 111 : 113) != 0;
  const int cms[] = {108, 109, 120, 121}, tso[] = {110, 125};
  const int* ids = d->tso ? tso : cms;
  int n = d->tso ? 2 : 4;
  for (int i = 0; i < n; ++i)
    if (HWND h = GetDlgItem(dlg, ids[i])) EnableWindow(h, !def);
  // Focus moves only after a click that leaves the box clear; during fill the dialog manager still
  // places the first focus itself.
  if (!def && focus) SetFocus(GetDlgItem(dlg, ids[0]));
}

void fill(ListDialog* d, HWND dlg) {
  FtHostList* m = d->list;
  CheckDlgButton(dlg, 100, d->profile->all_pages ? 1 : 0);
  CheckDlgButton(dlg, 101, d->profile->member_layout ? 1 : 0);
  for (int id : {104, 105, 114}) SendDlgItemMessage(dlg, id, EM_LIMITTEXT, 30, 0);
  if (d->tso) {
    SetDlgItemText(dlg, 104, m->tso_command.c_str());
    SetDlgItemText(dlg, 114, m->member_command.c_str());
    CheckDlgButton(dlg, 111, m->set.tso_def_first_row ? 1 : 0);
    show_number(dlg, 110, m->set.tso_first_row, m->set.tso_first_row != 0);
  } else {
    for (int id : {102, 103}) {
      // The keys go in by number, so the list index is the key less one: PF 3 sits at index 2. The
      // selections below and store count on this.
      for (int k = 1; k <= 24; ++k) SendDlgItemMessage(dlg, id, CB_ADDSTRING, 0, (LPARAM)("PF " + std::to_string(k)).c_str());
    }
    SendDlgItemMessage(dlg, 102, CB_SETCURSEL, (WPARAM)(d->profile->quit_key - 1), 0);
    SendDlgItemMessage(dlg, 103, CB_SETCURSEL, (WPARAM)(d->profile->forward_key - 1), 0);
    SetDlgItemText(dlg, 104, m->cms_command.c_str());
    SetDlgItemText(dlg, 105, m->set.cms_ident.c_str());
    show_number(dlg, 106, m->set.cms_ident_row, true);
    show_number(dlg, 107, m->set.cms_ident_col, true);
    CheckDlgButton(dlg, 113, m->set.cms_def_range ? 1 : 0);
    // A range needs both ends: with a first row of 5 and a last row of 0, both fields stay blank.
    bool both = m->set.cms_first_row && m->set.cms_last_row;
    show_number(dlg, 108, m->set.cms_first_row, both);
    show_number(dlg, 109, m->set.cms_last_row, both);
  }
  enable_rows(d, dlg, false);
}

void store(ListDialog* d, HWND dlg) {
  FtHostList* m = d->list;
  d->profile->all_pages = IsDlgButtonChecked(dlg, 100) ? 1 : 0;
  d->profile->member_layout = IsDlgButtonChecked(dlg, 101) ? 1 : 0;
  if (d->tso) {
    m->tso_command = text_of(dlg, 104);
    m->member_command = text_of(dlg, 114);
    m->set.tso_def_first_row = IsDlgButtonChecked(dlg, 111) ? 1 : 0;
    // With the default ticked the old row stays stored and shows again when the dialog is next
    // opened.
    if (!m->set.tso_def_first_row) m->set.tso_first_row = number_of(dlg, 110);
    return;
  }
  LRESULT quit = SendDlgItemMessage(dlg, 102, CB_GETCURSEL, 0, 0), forward = SendDlgItemMessage(dlg, 103, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers -1 when nothing is chosen; the profile then keeps its key.
  if (quit >= 0) d->profile->quit_key = (uint8_t)(quit + 1);
  if (forward >= 0) d->profile->forward_key = (uint8_t)(forward + 1);
  m->cms_command = text_of(dlg, 104);
  m->set.cms_ident = text_of(dlg, 105);
  m->set.cms_ident_row = number_of(dlg, 106);
  m->set.cms_ident_col = number_of(dlg, 107);
  m->set.cms_def_range = IsDlgButtonChecked(dlg, 113) ? 1 : 0;
  if (!m->set.cms_def_range) {
    m->set.cms_first_row = number_of(dlg, 108);
    m->set.cms_last_row = number_of(dlg, 109);
  }
}

BOOL list_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  ListDialog* d = reinterpret_cast<ListDialog*>(GetWindowPtr(dlg, DWL_USER));
  if (msg == WM_INITDIALOG) {
    d = reinterpret_cast<ListDialog*>(lp);
    SetWindowPtr(dlg, DWL_USER, lp);
    fill(d, dlg);
    CENTERPOPUP(dlg, GetParent(dlg));
    return TRUE;
  }
  if (!d || msg != WM_COMMAND) return FALSE;
  switch (wp) {
    case IDOK:
      store(d, dlg);
      EndDialog(dlg, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
    case 257:
      WinHelp(dlg, "qtran.hlp", HELP_CONTEXT, d->tso ? 4750 : 4700);
      return TRUE;
    case 111:
    case 113:
      enable_rows(d, dlg, true);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int ft_run_host_list_settings(HINSTANCE res, HWND owner, FtHostList* list, FTPROF* profile) {
  // Every host but FT_CMS gets the TSO dialog. The record may live on the stack because
  // DialogBoxParam returns only after the dialog has ended.
  ListDialog d{list, profile, profile->host != FT_CMS};
  return DialogBoxParam(res, d.tso ? "TSOHOSTLIST" : "CMSHOSTLIST", owner, list_proc, (LPARAM)&d);
}
