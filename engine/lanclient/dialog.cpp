// The logon dialog (dialog 200) and its procedure: the user id and password for the next call.
#include <cstdio>
#include <cstring>

#include "engine/lanclient/lan_dialog.h"
#include "engine/lanclient/lanclient.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

namespace {

enum : int { ID_TEXT = 201, ID_USERID = 202, ID_PASSWORD = 203 };
const DialogItemTemplate kLogonItems[] = {
    {ID_TEXT, "STATIC", "", SS_CENTER, 6, 2, 177, 10},
    {100, "STATIC", "Enter &UserId:", SS_RIGHT, 6, 12, 66, 10},
    {ID_USERID, "EDIT", "", WS_BORDER | WS_TABSTOP, 78, 11, 79, 12},
    {101, "STATIC", "Enter &Password:", SS_RIGHT, 6, 27, 66, 10},
    {ID_PASSWORD, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_PASSWORD, 78, 26, 79, 12},
    {IDOK, "BUTTON", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 11, 48, 45, 14},
    {IDCANCEL, "BUTTON", "C&ancel", WS_TABSTOP, 116, 48, 43, 14},
};

}  // namespace

const DialogTemplate lan_logon_dialog = {
    200, nullptr, "ZUZAVEV Userid/Password", DS_SYSMODAL | DS_MODALFRAME | DS_SETFONT | WS_CAPTION | WS_SYSMENU,
    18, 13, 187, 69, kLogonItems, DESKTOP_COUNT(kLogonItems), "Helv", 8,
};

// The dialog's place is relative to the engine window, which is mostly an icon at the foot of
// the screen: it is moved up and left as far as it needs to be seen whole.
static void keep_on_screen(HWND dlg) {
    RECT r;
    GetWindowRect(dlg, &r);
    int cx = r.right - r.left, cy = r.bottom - r.top;
    int x = r.left, y = r.top;
    int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    if (x + cx > sx) x = sx - cx;
    if (y + cy > sy) y = sy - cy;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x != r.left || y != r.top) MoveWindow(dlg, x, y, cx, cy, FALSE);
}

BOOL LANUIDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    LANCFG& c = lan_lscb.cfg;
    switch (msg) {
        case WM_INITDIALOG:
            keep_on_screen(dlg);
            EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
            SendDlgItemMessage(dlg, ID_USERID, EM_LIMITTEXT, 8, 0);
            SendDlgItemMessage(dlg, ID_PASSWORD, EM_LIMITTEXT, 8, 0);
            memset(c.userid, 0, sizeof c.userid);
            memset(c.password, 0, sizeof c.password);
            // The gateway name has eight characters and no end of its own: eight are shown.
            if (lan.logon_attempts == 0)
                snprintf(lan.message_text, sizeof lan.message_text, "Attempting connection with: %.8s",
                         lan.display_name);
            SetDlgItemText(dlg, ID_TEXT, lan.message_text);
            return 1;
        case WM_COMMAND:
            if (wp == IDOK) {
                GetDlgItemText(dlg, ID_USERID, c.userid, 9);
                GetDlgItemText(dlg, ID_PASSWORD, c.password, 9);
                EndDialog(dlg, IDOK);
                return 1;
            }
            if (wp == IDCANCEL) {
                lan.dialog_cancelled = 1;
                EndDialog(dlg, IDCANCEL);
                return 1;
            }
            if (wp == ID_USERID) {
                if (HIWORD(lp) == EN_CHANGE) {
                    char text[10] = {};
                    GetDlgItemText(dlg, ID_USERID, text, sizeof text);
                    EnableWindow(GetDlgItem(dlg, IDOK), text[0] ? TRUE : FALSE);
                }
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

int lan_userid_dialog(HINSTANCE instance, HWND owner) {
    lan.dialog_cancelled = 0;
    HWND focus = GetFocus();
    DialogBoxIndirect(instance, &lan_logon_dialog, owner, LANUIDDLGPROC);
    lan.logon_attempts++;
    if (focus) SetFocus(focus);
    return lan.dialog_cancelled;
}

}  // namespace ENGINE_NS
