// ZURTOOL, the suite's toolbar library, as far as the transfer front end uses it: a bar of
// buttons made from a resource, whose buttons tell the owner window through WM_COMMAND (the
// button id in wParam, the bar in the low word of lParam, a notification code in the high word).
// Nothing is painted: a button is a child window that can be clicked, enabled, shown pressed
// and removed.
#pragma once
#include "win16/windows.h"

#define ZURTOOL_NAME "ZURTOOL"

enum ZurtoolOrdinal : WORD {
  ZURTOOL_ORD_CREATE = 1,
  ZURTOOL_ORD_DESTROY = 2,
  ZURTOOL_ORD_ENABLE = 4,
  ZURTOOL_ORD_PRESS = 6,
  ZURTOOL_ORD_START = 15,
  ZURTOOL_ORD_END = 16,
  ZURTOOL_ORD_BITMAP = 17,
  ZURTOOL_ORD_REMOVE = 18,
};

// Notification codes.
#define ZT_PUSHED 103    // a push button was clicked
#define ZT_SELECTED 104  // a button of a group (one of them pressed) was clicked
#define ZT_HOVER 107     // the mouse is over a button
#define ZT_LEAVE 108     // the mouse left the buttons

// The bar's resource is a string of the resource module: one entry per button, separated by
// blanks, each the button id followed by "p" (push button) or the letter of its group (one
// button of a group is pressed at a time), then ":" and its bitmap number, e.g.
// "2000p:10000 2003h:10003 2004h:10004".
HWND ZTCREATEBAR(HINSTANCE resources, HWND owner, WORD resource, WORD x, WORD y);  // 0 on failure
void ZTDESTROYBAR(HWND bar);
void ZTENABLEBUTTON(HWND bar, WORD button, BOOL enable);
void ZTPRESSBUTTON(HWND bar, WORD button, BOOL pressed);  // pressing one releases its group's others
BOOL ZTSTART(HINSTANCE client);
void ZTEND();
void ZTSETBITMAP(HWND bar, WORD button, WORD bitmap);
void ZTREMOVEBUTTON(HWND bar, WORD button);

// For tests and the desktop's views: a button's state; false when the bar has no such button.
struct ZtButton {
  bool enabled;
  bool pressed;
  WORD bitmap;
};
bool zurtool_button(HWND bar, WORD button, ZtButton* out);
