// QTRANR's forms: the front end's dialog templates, menus and accelerators, which the module
// carries beside its texts.
#pragma once
#include <cstddef>

#include "win16/desktop.h"

// The class of the STATUS dialog's lists: a list with several lines selected at once. The front
// end registers it before it opens the dialog.
#define QTRANR_STATUS_LIST_CLASS "QSTATLIST"

extern const DialogTemplate kQtranrDialogs[];
extern const size_t kQtranrDialogCount;
extern const MenuTemplate kQtranrMenus[];
extern const size_t kQtranrMenuCount;
extern const AcceleratorTemplate kQtranrAccelerators[];
extern const size_t kQtranrAcceleratorCount;
// The toolbar's button faces (bitmaps 10000 to 10014).
extern const BitmapResource kQtranrFaces[];
extern const size_t kQtranrFaceCount;
// The drag cursors 500 and 501.
extern const CursorResource kQtranrCursors[];
extern const size_t kQtranrCursorCount;
