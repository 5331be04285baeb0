// The PU name dialog (dialog 204, PUNAMEDLGPROC): asked before every CALL with option -ep.
#include <cstring>

#include "engine/cdgate/eicon.h"
#include "engine/frame/engine.h"
#include "win16/desktop.h"
#include "win16/windows.h"

using namespace eicon;

namespace {

enum : int { ID_EMPTY = 205, ID_PUNAME = 206 };
const DialogItemTemplate kItems[] = {
    {ID_EMPTY, "STATIC", "", SS_CENTER, 6, 2, 150, 10},
    {100, "STATIC", "   Enter &PU Name:", SS_RIGHT, 6, 14, 70, 10},
    {ID_PUNAME, "EDIT", "", WS_BORDER | WS_TABSTOP, 80, 13, 60, 12},
    {IDOK, "BUTTON", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 16, 34, 45, 14},
    {IDCANCEL, "BUTTON", "C&ancel", WS_TABSTOP, 96, 34, 45, 14},
};

char dialog_buffer[17];  // the 16-byte buffer and an end the text functions may rely on
int cancelled;

}  // namespace

const DialogTemplate puname_dialog = {
    204, nullptr, "EICON PU Name", DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 20, 20, 162, 56, kItems,
    DESKTOP_COUNT(kItems),
};

BOOL PUNAMEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      char shown[9] = {};
      for (int k = 0; k < 8 && dialog_buffer[k] && dialog_buffer[k] != ' '; k++) shown[k] = dialog_buffer[k];
      SetDlgItemText(dlg, ID_PUNAME, shown);
      SendDlgItemMessage(dlg, ID_PUNAME, EM_LIMITTEXT, 8, 0);
      return 1;
    }
    case WM_COMMAND:
      if (wp == IDOK) {
        memset(dialog_buffer, 0, sizeof dialog_buffer);
        GetDlgItemText(dlg, ID_PUNAME, dialog_buffer, 9);
        EndDialog(dlg, IDOK);
        return 1;
      }
      if (wp == IDCANCEL) {
        cancelled = 1;
        EndDialog(dlg, IDCANCEL);
        return 1;
      }
      if (wp == ID_PUNAME && HIWORD(lp) == EN_CHANGE) return 1;
      return 0;
    default:
      return 0;
  }
}

// Runs the dialog on the engine window with the session's PU name; `buffer` (16 bytes) gets the
// name typed. 1 when cancelled.
int puname_prompt(int session, char* buffer) {
  cancelled = 0;
  memset(dialog_buffer, 0, sizeof dialog_buffer);
  memcpy(dialog_buffer, eicsess[session].pu_name, 16);
  HWND focus = GetFocus();
  DialogBoxIndirect(engine_instance, &puname_dialog, engine_hwnd, PUNAMEDLGPROC);
  if (focus) SetFocus(focus);
  if (!cancelled) memcpy(buffer, dialog_buffer, 16);
  return cancelled;
}
