// List box messages the status list and its dialog are driven with. The desktop's user.h may not
// declare them (yet); the numbers are those every list box answers to.
#pragma once
#include "win16/windows.h"

#ifndef LB_ADDSTRING
// These offsets from WM_USER are the 16-bit Windows numbers; Win32 moved list box messages to a
// range that begins at 0x0180, so the two sets must not be mixed.
#define LB_ADDSTRING (WM_USER + 1)
#endif
#ifndef LB_INSERTSTRING
#define LB_INSERTSTRING (WM_USER + 2)
#endif
#ifndef LB_DELETESTRING
#define LB_DELETESTRING (WM_USER + 3)
#endif
#ifndef LB_RESETCONTENT
#define LB_RESETCONTENT (WM_USER + 5)
#endif
#ifndef LB_SETSEL
// The select flag travels in wParam and the index in lParam, while LB_SETCURSEL takes its index in
// wParam.
#define LB_SETSEL (WM_USER + 6)
#endif
#ifndef LB_SETCURSEL
#define LB_SETCURSEL (WM_USER + 7)
#endif
#ifndef LB_GETSEL
#define LB_GETSEL (WM_USER + 8)
#endif
#ifndef LB_GETCURSEL
#define LB_GETCURSEL (WM_USER + 9)
#endif
#ifndef LB_GETTEXT
// No buffer size is passed, so the caller's buffer must hold LB_GETTEXTLEN's count plus one for
// the NUL.
#define LB_GETTEXT (WM_USER + 10)
#endif
#ifndef LB_GETTEXTLEN
#define LB_GETTEXTLEN (WM_USER + 11)
#endif
#ifndef LB_GETCOUNT
#define LB_GETCOUNT (WM_USER + 12)
#endif
#ifndef LB_SETTABSTOPS
#define LB_SETTABSTOPS (WM_USER + 19)
#endif
#ifndef LB_GETHORIZONTALEXTENT
#define LB_GETHORIZONTALEXTENT (WM_USER + 20)
#endif
#ifndef LB_SETHORIZONTALEXTENT
// A list box does not measure its strings for scrolling, so the sender has to track the widest
// line itself.
#define LB_SETHORIZONTALEXTENT (WM_USER + 21)
#endif
#ifndef LB_GETSELCOUNT
#define LB_GETSELCOUNT (WM_USER + 17)
#endif
#ifndef LB_GETSELITEMS
#define LB_GETSELITEMS (WM_USER + 18)
#endif
#ifndef LB_SELITEMRANGE
#define LB_SELITEMRANGE (WM_USER + 28)
#endif
#ifndef LB_GETTOPINDEX
#define LB_GETTOPINDEX (WM_USER + 15)
#endif
#ifndef LB_SETTOPINDEX
#define LB_SETTOPINDEX (WM_USER + 24)
#endif
#ifndef LB_SETCARETINDEX
#define LB_SETCARETINDEX (WM_USER + 31)
#endif
#ifndef LB_GETCARETINDEX
#define LB_GETCARETINDEX (WM_USER + 32)
#endif
#ifndef LB_SETITEMHEIGHT
#define LB_SETITEMHEIGHT (WM_USER + 33)
#endif
#ifndef LB_GETITEMHEIGHT
#define LB_GETITEMHEIGHT (WM_USER + 34)
#endif
#ifndef LB_ERR
// The parentheses keep the minus sign bound to the 1 wherever the macro expands.
#define LB_ERR (-1)
#endif

// Keys a list box moves its caret with.
#ifndef VK_PRIOR
#define VK_PRIOR 0x21
#endif
#ifndef VK_NEXT
#define VK_NEXT 0x22
#endif
#ifndef VK_END
#define VK_END 0x23
#endif
#ifndef VK_HOME
#define VK_HOME 0x24
#endif
#ifndef VK_UP
#define VK_UP 0x26
#endif
#ifndef VK_DOWN
#define VK_DOWN 0x28
#endif
