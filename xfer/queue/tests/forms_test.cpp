// The front end's forms as a user meets them: each fits the screen, no control hides another,
// and every field says what it is for.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <string>

#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/queue/qtranr_forms.h"

namespace {

bool is(const DialogItemTemplate& it, const char* cls) { return it.cls && strcasecmp(it.cls, cls) == 0; }
bool group_box(const DialogItemTemplate& it) { return is(it, "BUTTON") && (it.style & 0x0F) == BS_GROUPBOX; }
bool takes_input(const DialogItemTemplate& it) { return !is(it, "STATIC") && !group_box(it); }
bool has_text(const DialogItemTemplate& it) { return it.text && *it.text; }
// A closed drop-down combo box is one field high; its height is the dropped list's.
int height(const DialogItemTemplate& it) { return is(it, "COMBOBOX") ? 12 : it.cy; }
bool overlap(const DialogItemTemplate& a, const DialogItemTemplate& b) {
  return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + height(b) && b.y < a.y + height(a);
}

// The panel's host lists share a place: the host's lists in the layout chosen are the ones shown.
bool shares_place(const DialogTemplate& d, const DialogItemTemplate& a, const DialogItemTemplate& b) {
  auto host_list = [](const DialogItemTemplate& it) { return is(it, "LISTBOX") && it.id >= 243 && it.id <= 250; };
  return std::strcmp(d.name, "PRIMARY") == 0 && host_list(a) && host_list(b);
}

TEST(Forms, EachFormFitsTheScreenAndNoControlHidesAnother) {
  DesktopConfig c;
  ASSERT_TRUE(desktop_open(c));
  LONG units = GetDialogBaseUnits();
  int bx = LOWORD(units), by = HIWORD(units);
  int caption = GetSystemMetrics(SM_CYCAPTION);
  desktop_close();
  for (size_t i = 0; i < kQtranrDialogCount; ++i) {
    const DialogTemplate& d = kQtranrDialogs[i];
    SCOPED_TRACE(d.name);
    EXPECT_LE(d.cx * bx / 4, 640);
    EXPECT_LE(d.cy * by / 8 + caption, 480);
    for (size_t a = 0; a < d.count; ++a) {
      const DialogItemTemplate& it = d.items[a];
      SCOPED_TRACE(it.id);
      EXPECT_LE(it.x + it.cx, d.cx) << "inside the form";
      EXPECT_LE(it.y + height(it), d.cy) << "inside the form";
      if (!takes_input(it)) continue;
      for (size_t b = a + 1; b < d.count; ++b)
        if (takes_input(d.items[b]) && !shares_place(d, it, d.items[b])) {
          EXPECT_FALSE(overlap(it, d.items[b])) << it.id << " and " << d.items[b].id;
        }
    }
  }
}

// Check boxes and radio buttons carry their own words; a field or list has a label in its row,
// to its left. The panel and the tip get their words from the texts at run time.
TEST(Forms, EveryFieldHasItsLabel) {
  for (size_t i = 0; i < kQtranrDialogCount; ++i) {
    const DialogTemplate& d = kQtranrDialogs[i];
    if (std::strcmp(d.name, "PRIMARY") == 0 || std::strcmp(d.name, "DLG_QTRANTIP") == 0) continue;
    SCOPED_TRACE(d.name);
    for (size_t a = 0; a < d.count; ++a) {
      const DialogItemTemplate& it = d.items[a];
      if (is(it, "BUTTON") && !group_box(it)) {
        EXPECT_TRUE(has_text(it)) << it.id;
      }
      if (!is(it, "EDIT") && !is(it, "COMBOBOX")) continue;
      bool labelled = false;
      for (size_t b = 0; b < d.count; ++b) {
        const DialogItemTemplate& l = d.items[b];
        bool beside = l.x + l.cx <= it.x && l.y < it.y + height(it) && it.y < l.y + l.cy;
        labelled = labelled || (beside && has_text(l) && (is(l, "STATIC") || is(l, "BUTTON")));
      }
      EXPECT_TRUE(labelled) << it.id;
    }
  }
}

}  // namespace
