// The gateway password dialog (200, DECPWDDLGPROC), asked before every connect of a session
// with gateway security, and the session configuration dialog (300, DECCFGDLGPROC), which edits
// the session's hot-backup sections of deccfg.ini from the About box.
#include <cstdio>
#include <cstring>

#include "engine/dngate/dngate.h"
#include "engine/frame/engine.h"
#include "win16/desktop.h"

namespace dngate {

namespace {

// ---------------------------------------------------------------- password
enum : int { ID_ATTEMPT = 201, ID_PASSWORD = 203 };
const DialogItemTemplate kPasswordItems[] = {
    {ID_ATTEMPT, "STATIC", "", SS_CENTER, 6, 2, 170, 10},
    {202, "STATIC", "Enter &Password:", SS_RIGHT, 6, 16, 70, 10},
    {ID_PASSWORD, "EDIT", "", WS_BORDER | WS_TABSTOP, 80, 15, 60, 12},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 24, 36, 45, 14},
    {IDCANCEL, "BUTTON", "Cancel", WS_TABSTOP, 104, 36, 45, 14},
};

// Static because the dialog procedure fills it and password_prompt reads it once the box has
// closed. It holds the typed password only between those two steps and is zeroed on both ways out.
char password_buffer[21];  // the 20-byte buffer and an end the text functions may rely on
// Set by the Cancel branch of DECPWDDLGPROC. password_prompt clears it before opening the box and
// decides by it, not by the dialog's return value.
int password_cancelled;
// Zero-based index into decsess, unlike cfg_work.session, which counts from 1.
int password_session;

// ---------------------------------------------------------------- configuration
enum : int { ID_TITLE = 100, ID_GATEWAY = 102, ID_ACCESS = 104, ID_PULU = 106, ID_SECURITY = 108, ID_BACKUP = 110 };
const DialogItemTemplate kConfigItems[] = {
    {ID_TITLE, "STATIC", "", SS_CENTER, 6, 2, 150, 10},
    {101, "STATIC", "Gateway:", SS_RIGHT, 6, 16, 70, 10},
    {ID_GATEWAY, "EDIT", "", WS_BORDER | WS_TABSTOP, 80, 15, 70, 12},
    {103, "STATIC", "Access Name:", SS_RIGHT, 6, 30, 70, 10},
    {ID_ACCESS, "EDIT", "", WS_BORDER | WS_TABSTOP, 80, 29, 70, 12},
    {105, "STATIC", "PU.LU:", SS_RIGHT, 6, 44, 70, 10},
    {ID_PULU, "EDIT", "", WS_BORDER | WS_TABSTOP, 80, 43, 70, 12},
    {107, "STATIC", "Gateway Security:", SS_RIGHT, 6, 58, 70, 10},
    {ID_SECURITY, "EDIT", "", WS_BORDER | WS_TABSTOP, 80, 57, 20, 12},
    {109, "STATIC", "Hot Backup#(1-5):", SS_RIGHT, 6, 72, 70, 10},
    {ID_BACKUP, "EDIT", "", WS_BORDER | WS_TABSTOP, 80, 71, 20, 12},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 92, 45, 14},
    {IDCANCEL, "BUTTON", "Cancel", WS_TABSTOP, 96, 92, 45, 14},
};
// Nonzero while the program itself writes the fields, so that the EN_CHANGE this raises for the
// backup field is not taken for the user choosing another section.
int refilling;

void cfgdlg_set_fields(HWND dlg) {
  refilling = 1;
  SetDlgItemText(dlg, ID_GATEWAY, cfg_work.gateway);
  SetDlgItemText(dlg, ID_ACCESS, cfg_work.access_name);
  SetDlgItemText(dlg, ID_PULU, cfg_work.pu_lu);
  SetDlgItemText(dlg, ID_SECURITY, cfg_work.security);
  SetDlgItemText(dlg, ID_BACKUP, cfg_work.backup);
  refilling = 0;
}

// The backup number is left out on purpose: cfg_work.backup must go on naming the section these
// fields belong to until they have been written. Each size counts the ending zero, so 7 takes a
// gateway name of 6 characters.
void cfgdlg_get_fields(HWND dlg) {
  GetDlgItemText(dlg, ID_GATEWAY, cfg_work.gateway, 7);
  GetDlgItemText(dlg, ID_ACCESS, cfg_work.access_name, 17);
  GetDlgItemText(dlg, ID_PULU, cfg_work.pu_lu, 9);
  GetDlgItemText(dlg, ID_SECURITY, cfg_work.security, 2);
}

}  // namespace

const DialogTemplate password_dialog = {
    200, nullptr, "DEC SNA Gateway Password", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 20, 20, 180, 58,
    kPasswordItems, DESKTOP_COUNT(kPasswordItems),
};
const DialogTemplate config_dialog = {
    300, nullptr, "DEC Client Config", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 20, 20, 162, 112, kConfigItems,
    DESKTOP_COUNT(kConfigItems),
};

BOOL DECPWDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      SendDlgItemMessage(dlg, ID_PASSWORD, EM_LIMITTEXT, 8, 0);
      // With the whole buffer zeroed first, a short password reaches the caller padded with zeros
      // to 20 bytes.
      memset(password_buffer, 0, sizeof password_buffer);
      char text[64];
      snprintf(text, sizeof text, "Attempting connection with: %.6s", decsess[password_session].gateway);
      SetDlgItemText(dlg, ID_ATTEMPT, text);
      return 1;
    }
    case WM_COMMAND:
      if (wp == IDOK) {
        // Size 9 is the 8 characters the edit field accepts plus the ending zero.
        GetDlgItemText(dlg, ID_PASSWORD, password_buffer, 9);
        EndDialog(dlg, IDOK);
        return 1;
      }
      if (wp == IDCANCEL) {
        password_cancelled = 1;
        EndDialog(dlg, IDCANCEL);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

// Runs the box modally and returns 0 with 20 bytes copied to password20, or 1 on Cancel with
// password20 left untouched. The caller's buffer must hold 20 bytes.
int password_prompt(int index, char* password20) {
  password_session = index;
  password_cancelled = 0;
  HWND focus = GetFocus();
  DialogBoxIndirect(engine_instance, &password_dialog, engine_hwnd, DECPWDDLGPROC);
  if (focus) SetFocus(focus);
  if (password_cancelled) {
    memset(password_buffer, 0, sizeof password_buffer);
    status_box("Password canceled, Press ONLINE TOGGLE to try again.");
    return 1;
  }
  memcpy(password20, password_buffer, 20);
  memset(password_buffer, 0, sizeof password_buffer);
  return 0;
}

BOOL DECCFGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      SendDlgItemMessage(dlg, ID_GATEWAY, EM_LIMITTEXT, 6, 0);
      SendDlgItemMessage(dlg, ID_ACCESS, EM_LIMITTEXT, 16, 0);
      SendDlgItemMessage(dlg, ID_PULU, EM_LIMITTEXT, 12, 0);
      cfgdlg_set_fields(dlg);
      char text[32];
      snprintf(text, sizeof text, "Configure session %d", cfg_work.session);
      SetDlgItemText(dlg, ID_TITLE, text);
      return 1;
    }
    case WM_COMMAND:
      if (wp == IDOK) {
        cfgdlg_get_fields(dlg);
        // The number comes from the working copy, not from the edit field. The two agree here,
        // since OK is disabled while the field holds anything but a single digit 1 to 5, and a
        // valid new digit is copied over as it is typed.
        write_deccfg(cfg_work.session, cfg_work.backup[0] - '0');
        EndDialog(dlg, IDOK);
        return 1;
      }
      if (wp == IDCANCEL) {
        cfg_work.cancelled = 1;
        EndDialog(dlg, IDCANCEL);
        return 1;
      }
      if (wp == ID_BACKUP && HIWORD(lp) == EN_CHANGE) {
        if (refilling) return 1;
        char digit[4] = {};
        GetDlgItemText(dlg, ID_BACKUP, digit, sizeof digit);
        // An empty field, as when the old digit is deleted before a new one is typed, fails here,
        // and so does "12" through its second character. OK then stays disabled and the section in
        // use does not change.
        bool valid = digit[0] >= '1' && digit[0] <= '5' && digit[1] == 0;
        EnableWindow(GetDlgItem(dlg, IDOK), valid);
        // Deleting a 3 and typing 3 again ends here, so edits not yet written are not replaced by
        // a reload.
        if (!valid || digit[0] == cfg_work.backup[0]) return 1;
        // Going from 1 to 3, the fields on screen are first written to section 1, then backup
        // becomes '3' and section 3 is read and shown. Changing backup before the write would
        // store section 1's values under 3.
        cfgdlg_get_fields(dlg);
        write_deccfg(cfg_work.session, cfg_work.backup[0] - '0');
        cfg_work.backup[0] = digit[0];
        // A section that cannot be read is shown cleared, not with the previous section's values.
        if (read_deccfg(cfg_work.session, digit[0] - '0') != 0) cfgdlg_clear();
        cfgdlg_set_fields(dlg);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void configure_session(int y) {
  // The working copy must be filled before the box opens, because WM_INITDIALOG takes the fields
  // and the title from it.
  configure_prepare(session_at(y));
  cfg_work.cancelled = 0;
  HWND focus = GetFocus();
  DialogBoxIndirect(engine_instance, &config_dialog, engine_hwnd, DECCFGDLGPROC);
  if (focus) SetFocus(focus);
  if (cfg_work.cancelled) status_box("Config canceled.");
}

}  // namespace dngate
