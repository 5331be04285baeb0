// CTL3D: the three-dimensional look of dialogs and controls. A program registers its instance,
// then subclasses its dialogs and controls (or has every dialog of its task subclassed as it is
// made). A subclassed dialog has the button-face grey for its face and for the backgrounds of
// its static texts, buttons and group boxes; its edit controls, list boxes and combo boxes sit
// sunken in it (a shadow line above and left of them, a highlight line below and right, and
// their own border black above and left, face grey below and right); push buttons are raised.
// Colours follow the system's scheme; Ctl3dColorChange takes a changed scheme.
#pragma once
#include "gdi/gdi.h"
#include "win16/windows.h"

// Ctl3dSubclassDlg's control kinds.
#define CTL3D_BUTTONS 0x0001
#define CTL3D_LISTBOXES 0x0002
#define CTL3D_EDITS 0x0004
#define CTL3D_COMBOS 0x0008
#define CTL3D_STATICTEXTS 0x0010
#define CTL3D_STATICFRAMES 0x0020
#define CTL3D_ALL 0xFFFF

// Ordinals of the library's exports that programs import by number.
enum { CTL3D_ORD_SUBCLASSCTL = 3, CTL3D_ORD_CTLCOLOREX = 18 };

BOOL Ctl3dRegister(HINSTANCE hinst);
BOOL Ctl3dUnregister(HINSTANCE hinst);
// Every dialog the instance's task creates from now on is subclassed with all its controls.
BOOL Ctl3dAutoSubclass(HINSTANCE hinst);
// One dialog and the controls of the kinds given.
BOOL Ctl3dSubclassDlg(HWND dlg, WORD kinds);
// One control, in a dialog or any window (whose painting then also draws the outer lines of its
// sunken controls).
BOOL Ctl3dSubclassCtl(HWND control);
// The system colours changed (WM_SYSCOLORCHANGE): the look follows them.
BOOL Ctl3dColorChange();
// WM_CTLCOLOR for a 3-D dialog: the face brush with the face colour as background and the
// button-text colour for text; 0 for edit controls, list boxes and scroll bars (they keep their
// default white) and while no instance is registered.
HBRUSH Ctl3dCtlColorEx(UINT msg, WPARAM wp, LPARAM lp);
// Whether a control or dialog has the 3-D look.
BOOL Ctl3dIsSubclassed(HWND hwnd);
