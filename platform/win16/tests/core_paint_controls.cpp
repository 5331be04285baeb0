// The standard controls drawn in their states, checked at the pixels that show the state: the
// default button's frame, the pressed look, focus rectangles, the check mark and the radio dot,
// greyed text, the caret, selection highlights, password stars, owner drawing, scroll bars,
// combo boxes and the menu bar; and dialog units.
#include <string>
#include <vector>
#include "core_paint_fixture.h"

namespace {

// The ink (non-background pixels) of an area: its bounding box and count.
struct Ink {
  // The start values are reversed on purpose: the first pixel found replaces all four edges. With
  // no ink, n stays 0 and left stays at 1 << 30, so an "is further right than" check on left
  // passes by itself and needs a check of n beside it.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, n = 0;
};
// The area is clipped to the surface, so callers may pass a generous right and bottom such as 100,
// 100 for a small label.
Ink ink(const gdi::Surface& s, uint32_t background, int l, int t, int r, int b) {
  Ink k;
  for (int y = std::max(0, t); y < std::min(b, s.height); y++)
    for (int x = std::max(0, l); x < std::min(r, s.width); x++)
      if (s.at(x, y) != background) {
        k.left = std::min(k.left, x), k.top = std::min(k.top, y);
        // The right and bottom edges are exclusive: a single pixel at (5, 2) gives left 5, right
        // 6, top 2, bottom 3.
        k.right = std::max(k.right, x + 1), k.bottom = std::max(k.bottom, y + 1);
        k.n++;
      }
  return k;
}

// Counts the unequal pixels in the part both surfaces share. A difference in size is not counted,
// so a result of 0 means equal pictures only for surfaces of equal size.
int differing(const gdi::Surface& a, const gdi::Surface& b) {
  int n = 0;
  for (int y = 0; y < std::min(a.height, b.height); y++)
    for (int x = 0; x < std::min(a.width, b.width); x++) n += a.at(x, y) != b.at(x, y);
  return n;
}

std::vector<UINT> notes;        // notification codes the dialog received
// Copies of the structures that came with WM_DRAWITEM, in the order of drawing. Tests that look at
// one particular repaint clear this just before it.
std::vector<DRAWITEMSTRUCT> drawn;
// Each entry is copied before controls_proc fills in itemHeight, so it holds the request and not
// the answer.
std::vector<MEASUREITEMSTRUCT> measured;
// While this is not 0, controls_proc hands it out as the background of label 112. The test that
// sets it also deletes it.
HBRUSH static_brush;
HBRUSH dialog_brush;
// Heights for list 301, chosen by item number modulo 3. Items 0, 1 and 2 therefore start at 0, 10
// and 30, and the third ends at 60.
int item_heights[] = {10, 20, 30};

// The dialog procedure is mostly a recorder: it stores what the controls send to their parent in
// the variables above, where the tests read it. Its answers to the measuring, drawing and colour
// messages are fixed, so that the tests can compute with them.
BOOL controls_proc(HWND, UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      // In the 16-bit WM_COMMAND the high word of lp is the notification code and the low word is
      // the control's window; wp carries the control's number.
      notes.push_back(HIWORD(lp));
      return TRUE;
    case WM_DRAWITEM:
      drawn.push_back(*(const DRAWITEMSTRUCT*)lp);
      // The whole item is painted black, so a test can recognise the parent's drawing by counting
      // pixels of value 0 against the full area.
      FillRect(((const DRAWITEMSTRUCT*)lp)->hDC, &((const DRAWITEMSTRUCT*)lp)->rcItem,
               (HBRUSH)GetStockObject(BLACK_BRUSH));
      return TRUE;
    case WM_MEASUREITEM: {
      auto* m = (MEASUREITEMSTRUCT*)lp;
      measured.push_back(*m);
      // Lists other than 301 get 20 for whatever item they ask about.
      m->itemHeight = m->CtlID == 301 ? (UINT)item_heights[m->itemID % 3] : 20;
      return TRUE;
    }
    case WM_CTLCOLOR:
      // The low word of lp is the window being coloured and the high word its CTLCOLOR_ type. A
      // brush handle goes back through the BOOL result; FALSE leaves the colours to the default
      // handling.
      if (dialog_brush && HIWORD(lp) == CTLCOLOR_DLG) return (BOOL)dialog_brush;
      if (static_brush && HIWORD(lp) == CTLCOLOR_STATIC && GetDlgCtrlID(LOWORD(lp)) == 112) return (BOOL)static_brush;
      return FALSE;
  }
  return FALSE;
}

// Each row is number, class, text, style, then x, y, width and height in dialog units. Several
// tests depend on these values: 201 and 202 must keep the same size and text length to be compared
// pixel by pixel, and the positions of OK are repeated in the dialog unit test.
const DialogItemTemplate kItems[] = {
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 100, 40, 14},
    {IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 60, 100, 40, 14},
    {101, "BUTTON", "Check", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 10, 60, 10},
    {102, "BUTTON", "Radio", BS_AUTORADIOBUTTON, 10, 24, 60, 10},
    {103, "BUTTON", "Maybe", BS_3STATE, 10, 38, 60, 10},
    {104, "BUTTON", "Group", BS_GROUPBOX, 80, 10, 60, 40},
    {105, "BUTTON", "", BS_OWNERDRAW, 150, 10, 20, 20},
    {110, "STATIC", "Left", SS_LEFT, 10, 60, 60, 8},
    {111, "STATIC", "Right", SS_RIGHT, 10, 70, 60, 8},
    {112, "STATIC", "&Name", SS_LEFT, 80, 60, 40, 8},
    {113, "STATIC", "Name", SS_LEFT, 80, 70, 40, 8},
    {114, "STATIC", "", SS_BLACKRECT, 130, 60, 10, 10},
    {200, "EDIT", "abc", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 10, 120, 60, 12},
    {201, "EDIT", "abc", WS_BORDER | ES_PASSWORD, 80, 120, 60, 12},
    {202, "EDIT", "***", WS_BORDER, 150, 120, 60, 12},
    {203, "EDIT", "0123456789012345678901234567890123456789", WS_BORDER | ES_AUTOHSCROLL, 10, 136, 60, 12},
    {300, "LISTBOX", "", WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 180, 10, 60, 40},
    {301, "LISTBOX", "", WS_BORDER | LBS_OWNERDRAWVARIABLE | LBS_NOTIFY, 180, 60, 60, 40},
    {302, "LISTBOX", "", WS_BORDER | LBS_OWNERDRAWFIXED, 250, 10, 60, 40},
    {303, "LISTBOX", "", WS_BORDER | LBS_USETABSTOPS, 250, 60, 80, 20},
    {400, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 180, 140, 60, 60},
    {500, "SCROLLBAR", "", SBS_VERT, 320, 10, 10, 60},
};
// The size of 340 by 160 is in dialog units of the 8 point Helv named at the end, so changing the
// font changes the pixel size of the dialog and its controls.
const DialogTemplate kDialog = {0,      nullptr, "Controls", WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
                                0,      0,       340,        160,
                                kItems, DESKTOP_COUNT(kItems), "Helv",     8};

// Gives each test a freshly created dialog with the controls of kItems. The recorders and brushes
// live outside the class and outlast a test, which is why SetUp resets them.
class Controls : public PaintTest {
 protected:
  // The recorders are emptied before the dialog is created, so messages sent during creation are
  // kept and count in the tests. A failed creation is a fatal failure here, and the test body is
  // then not run.
  void SetUp() override {
    PaintTest::SetUp();
    notes.clear();
    drawn.clear();
    measured.clear();
    static_brush = dialog_brush = 0;
    dlg = CreateDialogIndirect(0, &kDialog, 0, controls_proc);
    ASSERT_NE(dlg, 0);
    ShowWindow(dlg, SW_SHOW);
  }
  HWND item(int id) { return GetDlgItem(dlg, id); }
  // Takes a picture of one control as it is now. Some tests call it only for its effect: after
  // InvalidateRect it brings about the repaint that fills drawn.
  gdi::Surface look(int id) { return pixels(item(id)); }
  HWND dlg = 0;
};

TEST_F(Controls, PushButtonsShowTheDefaultFramePressedLookFocusAndGreyedText) {
  gdi::Surface ok = look(IDOK), cancel = look(IDCANCEL);
  uint32_t black = sys(COLOR_WINDOWFRAME), face = sys(COLOR_BTNFACE), white = sys(COLOR_BTNHIGHLIGHT);
  int h = cancel.height, w = cancel.width;
  // The following checks walk down from the top edge. A plain button has its frame in row 0 and
  // the highlight in row 1; the default button has frame in row 1 too, which moves its highlight
  // to row 2.
  EXPECT_EQ(cancel.at(0, 0), sys(COLOR_WINDOW)) << "the corners are left out";
  EXPECT_EQ(cancel.at(w / 2, 0), black);
  EXPECT_EQ(cancel.at(w / 2, 1), white) << "a plain button's highlight";
  EXPECT_EQ(ok.at(ok.width / 2, 1), black) << "the default button's second frame line";
  EXPECT_EQ(ok.at(ok.width / 2, 2), white);
  EXPECT_EQ(cancel.at(w / 2, h - 2), sys(COLOR_BTNSHADOW));
  // The margin of 4 pixels keeps frame and bevel out, so what differs from the face colour is the
  // label. The count below must equal this ink, which shows that the label has no second colour in
  // it.
  Ink text = ink(cancel, face, 4, 4, w - 4, h - 4);
  EXPECT_GT(text.n, 10) << "the text is drawn";
  EXPECT_EQ(count(cancel, sys(COLOR_BTNTEXT), 4, 4, w - 4, h - 4), text.n);
  // BM_SETSTATE changes only the look, without a click, so Cancel sends no command and the dialog
  // stays as it is.
  SendMessage(item(IDCANCEL), BM_SETSTATE, TRUE, 0);
  gdi::Surface pressed = look(IDCANCEL);
  EXPECT_EQ(pressed.at(w / 2, 1), sys(COLOR_BTNSHADOW)) << "pressed: the shadow is at the top";
  EXPECT_EQ(pressed.at(w / 2, h - 2), face);
  EXPECT_EQ(SendMessage(item(IDCANCEL), BM_GETSTATE, 0, 0) & 0x0004, 0x0004);
  // The button has to be released again before the focus checks, since they compare with the first
  // picture, taken unpressed.
  SendMessage(item(IDCANCEL), BM_SETSTATE, FALSE, 0);
  SetFocus(item(IDCANCEL));
  gdi::Surface focused = look(IDCANCEL);
  EXPECT_GT(differing(focused, cancel), 10) << "the focus rectangle";
  SetFocus(0);
  // A difference of exactly 0 shows that losing the focus repaints the button and leaves no trace
  // of the rectangle.
  EXPECT_EQ(differing(look(IDCANCEL), cancel), 0) << "the focus rectangle goes with the focus";
  EnableWindow(item(IDCANCEL), FALSE);
  gdi::Surface grey = look(IDCANCEL);
  EXPECT_EQ(count(grey, sys(COLOR_BTNTEXT), 4, 4, w - 4, h - 4), 0);
  EXPECT_GT(count(grey, sys(COLOR_GRAYTEXT), 4, 4, w - 4, h - 4), 10) << "greyed text";
}

TEST_F(Controls, CheckBoxesShowTheirXRadioButtonsTheirDot) {
  gdi::Surface off = look(101);
  // The box is 13 pixels high and centred in the control: in a control 20 pixels high it starts at
  // row (20 - 13) / 2 = 3. The same offset serves for 102 and 103, which have the same template
  // height.
  int top = (off.height - 13) / 2;
  int mid = 2 + 4;  // a point on the X's diagonal, inside the square
  EXPECT_EQ(off.at(0, top + 6), sys(COLOR_WINDOWFRAME)) << "the square";
  EXPECT_EQ(off.at(mid, top + mid), sys(COLOR_WINDOW));
  CheckDlgButton(dlg, 101, 1);
  gdi::Surface on = look(101);
  EXPECT_EQ(on.at(mid, top + mid), 0u);
  EXPECT_EQ(on.at(12 - mid, top + mid), 0u) << "both diagonals";
  // This is column 6, row 12 - 6 - 2 = 4 of the square. In that row the diagonals pass through
  // columns 4 and 8, so column 6 lies between them.
  EXPECT_EQ(on.at(mid, top + 12 - mid - 2), sys(COLOR_WINDOW)) << "off the diagonals stays white";
  // The value 2 is the third state, which 103 can take because it has the style BS_3STATE.
  CheckDlgButton(dlg, 103, 2);
  EXPECT_EQ(look(103).at(6, top + 6), sys(COLOR_BTNFACE)) << "indeterminate: grey";
  gdi::Surface radio_off = look(102);
  EXPECT_EQ(radio_off.at(6, top + 6), sys(COLOR_WINDOW));
  CheckDlgButton(dlg, 102, 1);
  gdi::Surface radio_on = look(102);
  EXPECT_EQ(radio_on.at(6, top + 6), 0u) << "the dot";
  EXPECT_EQ(radio_on.at(6, top), 0u) << "the circle";
  // The search starts at column 13, just past the square at columns 0 to 12, so the box itself
  // does not count as label ink.
  Ink label = ink(on, sys(COLOR_WINDOW), 13, 0, on.width, on.height);
  EXPECT_GE(label.left, 13 + 2) << "the text is right of the box";
}

TEST_F(Controls, GroupBoxesAndStaticControlsDrawTheirFramesAndTexts) {
  gdi::Surface group = look(104);
  EXPECT_EQ(group.at(0, group.height - 1), sys(COLOR_WINDOWFRAME));
  EXPECT_EQ(group.at(group.width - 1, group.height / 2), sys(COLOR_WINDOWFRAME));
  EXPECT_GT(ink(group, sys(COLOR_WINDOW), 4, 0, group.width / 2, 8).n, 10) << "the text over the frame";
  uint32_t white = sys(COLOR_WINDOW);
  gdi::Surface left = look(110), right = look(111);
  Ink l = ink(left, white, 0, 0, left.width, left.height), r = ink(right, white, 0, 0, right.width, right.height);
  EXPECT_LT(l.left, 3);
  EXPECT_GT(r.right, right.width - 3);
  EXPECT_GT(r.left, right.width / 2);
  // "&Name" underlines the N and does not show the "&".
  Ink amp = ink(look(112), white, 0, 0, 100, 100), plain = ink(look(113), white, 0, 0, 100, 100);
  EXPECT_EQ(amp.left, plain.left);
  EXPECT_EQ(amp.right, plain.right);
  // Equal left and right edges show that the "&" takes up no room; the additional ink is the
  // underline.
  EXPECT_GT(amp.n, plain.n);
  EXPECT_EQ(count(look(114), 0u), look(114).width * look(114).height) << "a black rectangle";
  EnableWindow(item(110), FALSE);
  EXPECT_EQ(count(look(110), 0u), 0);
  EXPECT_GT(count(look(110), sys(COLOR_GRAYTEXT)), 10);
  // The parent's WM_CTLCOLOR brush is the background.
  static_brush = CreateSolidBrush(RGB(255, 0, 0));
  // controls_proc consults static_brush only when the label asks for its colours, so the label
  // must be repainted before the new brush can show.
  InvalidateRect(item(112), nullptr, TRUE);
  // The last column lies beyond the short text, so it shows pure background. Surface pixels hold
  // red in the high byte, 0xFF0000, while the COLORREF made by RGB(255, 0, 0) holds it in the low
  // byte.
  EXPECT_EQ(look(112).at(look(112).width - 1, 0), 0xFF0000u);
  // The dialog goes first, so that no label can still ask for the brush after it is deleted.
  DestroyWindow(dlg);
  DeleteObject(static_brush);
  static_brush = 0;
}

// A disabled label is grey; where the scheme has no grey for text (COLOR_GRAYTEXT black) its ink
// is halved through a checkerboard instead, so it still does not look enabled.
TEST_F(Controls, DisabledLabelsAreGreyOrHalfInked) {
  uint32_t white = sys(COLOR_WINDOW), grey = sys(COLOR_GRAYTEXT);
  gdi::Surface on = look(113);
  int ink_on = count(on, 0u);
  EXPECT_GT(ink_on, 20);
  EXPECT_EQ(count(on, grey), 0);
  EnableWindow(item(113), FALSE);
  gdi::Surface off = look(113);
  EXPECT_EQ(count(off, 0u), 0);
  // Equal counts mean the disabled text has the same shape pixel for pixel in number, only in
  // another colour.
  EXPECT_EQ(count(off, grey), ink_on) << "the same letters, in grey";
  int index = COLOR_GRAYTEXT;
  COLORREF none = RGB(0, 0, 0), was = GetSysColor(COLOR_GRAYTEXT);
  SetSysColors(1, &index, &none);
  InvalidateRect(item(113), nullptr, TRUE);
  gdi::Surface halved = look(113);
  // System colours outlive the test, so the old grey is put back right after the picture is taken
  // and before the checks, one of which can leave the function.
  SetSysColors(1, &index, &was);
  int ink_half = count(halved, 0u);
  // A checkerboard keeps about half of the ink, but how much depends on the letters, hence the
  // wide limits: of 40 pixels, 11 to 29 may remain.
  EXPECT_GT(ink_half, ink_on / 4);
  EXPECT_LT(ink_half, ink_on * 3 / 4);
  // White and black together fill the label, so no third colour has been mixed in.
  EXPECT_EQ(count(halved, white) + ink_half, halved.width * halved.height);
  for (int y = 0; y < halved.height; y++)
    for (int x = 0; x + 1 < halved.width; x++)
      ASSERT_FALSE(halved.at(x, y) == 0 && halved.at(x + 1, y) == 0) << "no two inked pixels side by side at " << x << "," << y;
  EnableWindow(item(113), TRUE);
  EXPECT_EQ(count(look(113), 0u), ink_on) << "enabled again: black";
}

TEST_F(Controls, EditFieldsShowTheCaretTheSelectionAndPasswordStars) {
  HWND e = item(200);
  // The reference without focus, selection or caret. Later pictures of this field are compared
  // with it.
  gdi::Surface idle = look(200);
  EXPECT_EQ(count(idle, sys(COLOR_HIGHLIGHT)), 0);
  SetFocus(e);
  gdi::Surface all = look(200);
  EXPECT_GT(count(all, sys(COLOR_HIGHLIGHT)), 20) << "the focus selects the text";
  EXPECT_GT(count(all, sys(COLOR_HIGHLIGHTTEXT)), 0);
  // The 16-bit EM_SETSEL packs the start in the low word and the end in the high word of lp. Start
  // and end both at 3 give an empty selection, which places the caret behind "abc".
  SendMessage(e, EM_SETSEL, 0, MAKELONG(3, 3));
  gdi::Surface caret = look(200);
  EXPECT_EQ(count(caret, sys(COLOR_HIGHLIGHT)), 0);
  POINT at;
  GetCaretPos(&at);
  Ink text = ink(idle, sys(COLOR_WINDOW), 0, 0, idle.width, idle.height);
  // The right edge of the ink is exclusive, so right - 1 is the last inked column; the caret may
  // touch it but not stand further left.
  EXPECT_GE(at.x, text.right - 1) << "the caret follows the text";
  // The same point, two rows below the caret's top, is read with the caret, without the focus and
  // with the caret hidden, so only the caret can explain the change.
  EXPECT_EQ(caret.at(at.x, at.y + 2), 0u) << "the caret inverts the white";
  EXPECT_EQ(idle.at(at.x, at.y + 2), sys(COLOR_WINDOW));
  HideCaret(e);
  EXPECT_EQ(look(200).at(at.x, at.y + 2), sys(COLOR_WINDOW));
  ShowCaret(e);
  EXPECT_GT(GetCaretBlinkTime(), 0u);
  SetFocus(0);
  EXPECT_EQ(differing(look(200), idle), 0) << "no caret without the focus";
  // Field 202 holds three literal stars at the same size, so equal pictures show both the
  // character used and the number of them. The text read back below is still "abc".
  EXPECT_EQ(differing(look(201), look(202)), 0) << "a password shows one star per character";
  char buf[8];
  GetWindowText(item(201), buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  // A long text with the caret at its end shows its end.
  HWND longer = item(203);
  // The focus comes first because gaining it selects the text; the message after it then sets the
  // caret behind the last of the 40 characters.
  SetFocus(longer);
  SendMessage(longer, EM_SETSEL, 0, MAKELONG(40, 40));
  gdi::Surface tail = look(203);
  GetCaretPos(&at);
  // The caret must be inside the field and in its right half, which is possible here only if the
  // text has scrolled left.
  EXPECT_LT(at.x, tail.width);
  EXPECT_GT(at.x, tail.width / 2);
  EnableWindow(item(202), FALSE);
  EXPECT_EQ(count(look(202), sys(COLOR_WINDOWTEXT), 0, 1, 1000, 1000), 0);
  EXPECT_GT(count(look(202), sys(COLOR_GRAYTEXT)), 5);
}

TEST_F(Controls, ListBoxesHighlightTheSelectionAndScrollByTheirTopIndex) {
  HWND l = item(300);
  for (const char* s : {"one", "two", "three", "four", "five", "six", "seven"})
    SendMessage(l, LB_ADDSTRING, 0, (LPARAM)s);
  SendMessage(l, LB_SETCURSEL, 1, 0);
  RECT r1;
  ASSERT_EQ(SendMessage(l, LB_GETITEMRECT, 1, (LPARAM)&r1), 1);
  int ih = r1.bottom - r1.top;
  EXPECT_GT(ih, 8);
  // Item 1 starting at exactly one item height means that item 0 starts at 0 and has the same
  // height.
  EXPECT_EQ(r1.top, ih);
  gdi::Surface s = look(300);
  uint32_t hi = sys(COLOR_HIGHLIGHT);
  EXPECT_EQ(count(s, hi, 0, 0, s.width, ih), 0);
  // More than half of the row is enough, since the letters of the selected item cover part of the
  // highlight.
  EXPECT_GT(count(s, hi, 0, ih, s.width, 2 * ih), s.width * ih / 2);
  EXPECT_EQ(SendMessage(l, LB_SETTOPINDEX, 1, 0), 0);
  EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 1);
  SendMessage(l, LB_GETITEMRECT, 1, (LPARAM)&r1);
  // Item rectangles are relative to the visible area, so scrolling by one moves item 1 from ih to
  // 0.
  EXPECT_EQ(r1.top, 0);
  EXPECT_GT(count(look(300), hi, 0, 0, s.width, ih), s.width * ih / 2);
  // A click selects the item under it and tells the dialog.
  SendMessage(l, WM_LBUTTONDOWN, 0, MAKELONG(5, ih + 2));
  // The click is two pixels into the second visible row. With item 1 at the top, that row holds
  // item 1 + 1 = 2.
  EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
  ASSERT_FALSE(notes.empty());
  // Only the last code is compared, so other notifications may come before the selection change.
  EXPECT_EQ(notes.back(), (UINT)LBN_SELCHANGE);
  EXPECT_EQ(GetFocus(), l) << "the click took the focus";
  SetFocus(0);
  gdi::Surface unfocused = look(300);
  SetFocus(l);
  EXPECT_GT(differing(look(300), unfocused), 10) << "the focus rectangle on the selected item";
}

// The focus rectangle sits on the caret: a plain list draws it there, an owner-drawn list is told
// ODS_FOCUS for the caret's item only; the highlight stays on the selection.
TEST_F(Controls, TheFocusRectangleIsOnTheCaret) {
  HWND l = item(300), fixed = item(302);
  for (const char* s : {"one", "two", "three"}) {
    SendMessage(l, LB_ADDSTRING, 0, (LPARAM)s);
    SendMessage(fixed, LB_ADDSTRING, 0, (LPARAM)s);
  }
  SendMessage(l, LB_SETCURSEL, 0, 0);
  // The caret is placed after the selection because LB_SETCURSEL can move the caret as well.
  // Selection and caret are now on different lines, 0 and 2, and can be told apart.
  ASSERT_EQ(SendMessage(l, LB_SETCARETINDEX, 2, 0), 0);
  SetFocus(l);
  gdi::Surface focused = look(300);
  SetFocus(0);
  gdi::Surface unfocused = look(300);
  int ih = (int)SendMessage(l, LB_GETITEMHEIGHT, 0, 0);
  // Counts the pixels of one line that the focus changed. It multiplies the line number by the
  // item height, which holds only while the list is not scrolled; the second loop condition stops
  // at a line cut off by the lower edge.
  auto changed_in = [&](int line) {
    int n = 0;
    for (int y = line * ih; y < (line + 1) * ih && y < focused.height; y++)
      for (int x = 0; x < focused.width; x++) n += focused.at(x, y) != unfocused.at(x, y);
    return n;
  };
  EXPECT_EQ(changed_in(0), 0) << "the selected line has no focus rectangle";
  EXPECT_GT(changed_in(2), 10) << "the caret's line has it";
  uint32_t hi = sys(COLOR_HIGHLIGHT);
  EXPECT_GT(count(focused, hi, 0, 0, focused.width, ih), focused.width * ih / 2) << "the selection is highlighted";

  SendMessage(fixed, LB_SETCURSEL, 0, 0);
  SendMessage(fixed, LB_SETCARETINDEX, 1, 0);
  SetFocus(fixed);
  // The loop below checks each recorded drawing, so those made before selection, caret and focus
  // were in place have to be dropped first.
  drawn.clear();
  InvalidateRect(fixed, nullptr, TRUE);
  look(302);
  ASSERT_GE(drawn.size(), 3u);
  for (const DRAWITEMSTRUCT& d : drawn) {
    // Both sides are compared as truth values, so the flag must be present on the one item and
    // absent from the others.
    EXPECT_EQ((d.itemState & ODS_FOCUS) != 0, d.itemID == 1u) << d.itemID;
    EXPECT_EQ((d.itemState & ODS_SELECTED) != 0, d.itemID == 0u) << d.itemID;
  }
}

TEST_F(Controls, AListBoxShowsItsScrollBarOnlyWhileThereIsSomethingToScroll) {
  HWND l = item(300);
  RECT empty, full;
  // Taken before items are added, this is the client width without a bar. The template asks for
  // WS_VSCROLL, yet the list's current style lacks it until there is something to scroll.
  GetClientRect(l, &empty);
  EXPECT_FALSE(GetWindowLong(l, GWL_STYLE) & WS_VSCROLL) << "an empty list has no bar";
  for (int i = 0; i < 20; i++) SendMessage(l, LB_ADDSTRING, 0, (LPARAM)"line");
  GetClientRect(l, &full);
  EXPECT_TRUE(GetWindowLong(l, GWL_STYLE) & WS_VSCROLL);
  // The client loses one pixel less than the bar's width: with a bar of 17 pixels it becomes 16
  // narrower.
  EXPECT_EQ(empty.right - full.right, GetSystemMetrics(SM_CXVSCROLL) - 1) << "the bar takes the client's right";
  // The bar lies outside the client area, so this picture has to be of the whole window.
  gdi::Surface s = pixels(l, true);
  EXPECT_EQ(s.at(s.width - 1 - GetSystemMetrics(SM_CXVSCROLL) / 2, GetSystemMetrics(SM_CXVSCROLL) / 2 + 1),
            sys(COLOR_BTNTEXT)) << "the up arrow";
  SendMessage(l, LB_SETTOPINDEX, 19, 0);
  // The list need not accept 19 as its top item, as the last page would then be nearly empty, so
  // the bar is compared with the index the list reports.
  EXPECT_EQ(GetScrollPos(l, SB_VERT), SendMessage(l, LB_GETTOPINDEX, 0, 0));
  SendMessage(l, LB_RESETCONTENT, 0, 0);
  EXPECT_FALSE(GetWindowLong(l, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(Controls, OwnerDrawnListsAreMeasuredAndDrawnByTheirParent) {
  HWND var = item(301), fixed = item(302);
  for (int i = 0; i < 3; i++) SendMessage(var, LB_ADDSTRING, 0, (LPARAM)"x");
  // The count covers the time since SetUp, so it also requires that the fixed list 302 has not
  // asked for its height by now.
  ASSERT_EQ(measured.size(), 3u) << "a variable list measures every item";
  RECT r;
  SendMessage(var, LB_GETITEMRECT, 2, (LPARAM)&r);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.bottom, 60);
  SendMessage(var, LB_SETCURSEL, 1, 0);
  // This lets outstanding painting happen before the recorder is cleared, so that drawn[0] and
  // drawn[1] below are items 0 and 1 of one full repaint.
  look(301);
  drawn.clear();
  InvalidateRect(var, nullptr, TRUE);
  look(301);
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].CtlType, (UINT)ODT_LISTBOX);
  EXPECT_EQ(drawn[1].itemID, 1u);
  EXPECT_EQ(drawn[1].rcItem.top, 10);
  EXPECT_EQ(drawn[1].itemState & ODS_SELECTED, (UINT)ODS_SELECTED);
  EXPECT_EQ(drawn[0].itemState & ODS_SELECTED, 0u);
  measured.clear();
  SendMessage(fixed, LB_ADDSTRING, 0, (LPARAM)"a");
  SendMessage(fixed, LB_ADDSTRING, 0, (LPARAM)"b");
  SendMessage(fixed, LB_GETITEMRECT, 1, (LPARAM)&r);
  EXPECT_EQ(r.top, 20) << "a fixed list's one measured height";
  // Two items were added, yet at most one question may have been asked.
  EXPECT_LE(measured.size(), 1u);
}

TEST_F(Controls, OwnerDrawnButtonsAreDrawnByTheirParentWithTheirState) {
  drawn.clear();
  look(105);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().CtlType, (UINT)ODT_BUTTON);
  EXPECT_EQ(drawn.back().CtlID, 105u);
  EXPECT_EQ(drawn.back().itemState & ODS_SELECTED, 0u);
  SendMessage(item(105), BM_SETSTATE, TRUE, 0);
  look(105);
  // The last entry is the drawing caused by the new state; older ones stay in the list before it.
  EXPECT_EQ(drawn.back().itemState & ODS_SELECTED, (UINT)ODS_SELECTED);
  EXPECT_EQ(count(look(105), 0u), look(105).width * look(105).height) << "what the parent drew";
}

TEST_F(Controls, TabStopsPlaceTheColumnsOfAListBox) {
  HWND l = item(303);
  SendMessage(l, LB_ADDSTRING, 0, (LPARAM)"a\tb");
  // Tab stops are given in dialog units. A base width of at least 4 pixels turns 40 units into 40
  // pixels or more, so the limit of 30 below leaves some room.
  SHORT stops[1] = {40};
  SendMessage(l, LB_SETTABSTOPS, 1, (LPARAM)stops);
  gdi::Surface s = look(303);
  RECT r;
  SendMessage(l, LB_GETITEMRECT, 0, (LPARAM)&r);
  Ink first = ink(s, sys(COLOR_WINDOW), 0, 0, 20, r.bottom);
  Ink second = ink(s, sys(COLOR_WINDOW), 20, 0, s.width, r.bottom);
  EXPECT_GT(first.n, 0);
  // This check is needed for the next one: with no ink at all, left would be 1 << 30 and pass as
  // further right than 30.
  EXPECT_GT(second.n, 0);
  EXPECT_GT(second.left, 30) << "the b is at the tab stop, not after the a";
}

TEST_F(Controls, ScrollBarsPlaceTheirThumbByThePosition) {
  HWND bar = item(500);
  SetScrollRange(bar, SB_CTL, 0, 100, TRUE);
  SetScrollPos(bar, SB_CTL, 0, TRUE);
  gdi::Surface top = look(500);
  // SetScrollPos returns the position before the call, here the 0 set above.
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 100, TRUE), 0);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 100);
  gdi::Surface bottom = look(500);
  // The arrow buttons are taken to be as high as the bar is wide. In a bar 20 wide and 120 high
  // the test reads rows 38 and 81: each holds the thumb's frame at one end of the range and bare
  // shaft at the other.
  int arrow = top.width;
  uint32_t shaft = sys(COLOR_SCROLLBAR);
  // The thumb's frame line: right below the first arrow at 0, right above the last at 100.
  EXPECT_EQ(top.at(top.width / 2, 2 * arrow - 2), sys(COLOR_WINDOWFRAME));
  EXPECT_EQ(bottom.at(top.width / 2, 2 * arrow - 2), shaft);
  EXPECT_EQ(bottom.at(top.width / 2, top.height - 2 * arrow + 1), sys(COLOR_WINDOWFRAME));
  EXPECT_EQ(top.at(top.width / 2, top.height - 2 * arrow + 1), shaft);
  int lo, hi;
  GetScrollRange(bar, SB_CTL, &lo, &hi);
  EXPECT_EQ(hi, 100);
  // 500 is cut to the maximum of 100. The returned 100 is the old position, so the next line reads
  // the new one separately.
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 500, FALSE), 100);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 100) << "kept in the range";
}

TEST_F(Controls, ComboBoxesShowTheSelectionAndDropTheirList) {
  HWND c = item(400);
  for (const char* s : {"alpha", "beta", "gamma"}) SendMessage(c, CB_ADDSTRING, 0, (LPARAM)s);
  gdi::Surface empty = look(400);
  SendMessage(c, CB_SETCURSEL, 0, 0);
  gdi::Surface chosen = look(400);
  EXPECT_GT(differing(empty, chosen), 10) << "the field shows the item";
  RECT cr;
  GetWindowRect(c, &cr);
  // The template's height of 60 units includes the dropped list. At a base height of 13 pixels
  // that is 60 * 13 / 8 = 97, and the closed box must be lower.
  EXPECT_LT(cr.bottom - cr.top, 60 * 13 / 8) << "closed, the box is as high as its field";
  SendMessage(c, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_TRUE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
  // The list has no number in the dialog, so it is found by a point five pixels below the closed
  // box. The checks after it make sure the hit is a separate window and not the dialog behind.
  HWND drop = WindowFromPoint(POINT{(SHORT)(cr.left + 5), (SHORT)(cr.bottom + 5)});
  ASSERT_NE(drop, 0);
  ASSERT_NE(drop, dlg);
  EXPECT_EQ(GetParent(drop), c);
  gdi::Surface list = pixels(drop);
  EXPECT_GT(count(list, sys(COLOR_HIGHLIGHT)), 20) << "the selected item is highlighted in the list";
  int ih = (int)SendMessage(c, CB_GETITEMHEIGHT, 0, 0);
  // Two pixels into the second row, so the click picks item 1, "beta". This single click must
  // select, close the list and destroy its window.
  SendMessage(drop, WM_LBUTTONDOWN, 0, MAKELONG(5, ih + 2));
  EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 1);
  EXPECT_FALSE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_FALSE(IsWindow(drop));
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back(), (UINT)CBN_SELCHANGE);
}

TEST_F(Controls, TheDialogsBackgroundIsTheBrushItsProcedureGives) {
  gdi::Surface white = pixels(dlg);
  // Three pixels in from the top right corner there is no control: they start 10 units down and
  // end at 330 of the 340 units.
  EXPECT_EQ(white.at(white.width - 3, 3), sys(COLOR_WINDOW)) << "3.1 dialogs are white";
  // A system colour brush belongs to the system and is not deleted, unlike the brush made for
  // label 112.
  dialog_brush = GetSysColorBrush(COLOR_BTNFACE);
  InvalidateRect(dlg, nullptr, TRUE);
  gdi::Surface grey = pixels(dlg);
  EXPECT_EQ(grey.at(grey.width - 3, 3), sys(COLOR_BTNFACE));
  dialog_brush = 0;
}

TEST_F(Controls, DialogUnitsComeFromTheDialogsFont) {
  // A rectangle of 4 by 8 units is exactly one base unit each way, so its mapped corner gives the
  // pixels for the formulas x * bx / 4 and y * by / 8. With bx = 6, OK at x 10 lies 15 pixels in.
  RECT r{0, 0, 4, 8};
  MapDialogRect(dlg, &r);
  int bx = r.right, by = r.bottom;
  EXPECT_GT(bx, 3);
  EXPECT_GT(by, 8);
  RECT ok;
  GetWindowRect(item(IDOK), &ok);
  // Window rectangles are in screen coordinates but template positions count from the client area,
  // so its origin is subtracted.
  POINT o{0, 0};
  ClientToScreen(dlg, &o);
  EXPECT_EQ(ok.left - o.x, 10 * bx / 4);
  EXPECT_EQ(ok.top - o.y, 100 * by / 8);
  EXPECT_EQ(ok.right - ok.left, 40 * bx / 4);
  RECT c;
  GetClientRect(dlg, &c);
  EXPECT_EQ(c.right, 340 * bx / 4) << "the template's size is the client area's";
  EXPECT_EQ(c.bottom, 160 * by / 8);
  // These units belong to the system font and may differ from bx and by, so only their
  // plausibility is checked: width in the low word, a greater height in the high word.
  LONG system = GetDialogBaseUnits();
  EXPECT_GT(LOWORD(system), 0);
  EXPECT_GT(HIWORD(system), LOWORD(system));
}

TEST_F(Controls, TheMenuBarShowsItsItemsGreyedOnesGrey) {
  HMENU m = CreateMenu();
  AppendMenu(m, MF_STRING, 1, "&File");
  AppendMenu(m, MF_STRING | MF_GRAYED, 2, "&Edit");
  // Placing the window at 0, 0 makes screen coordinates and coordinates in its picture the same,
  // which the checks below use when they index the picture with the client origin o.
  HWND w = CreateWindow("#32770", "Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, m, 0, nullptr);
  ASSERT_NE(w, 0);
  gdi::Surface s = pixels(w, true);
  POINT o{0, 0};
  ClientToScreen(w, &o);
  // The bar ends where the client area begins. With a menu height of 18 and a client origin at row
  // 42, its top is row 23 and the line under it row 41.
  int bar_top = o.y - GetSystemMetrics(SM_CYMENU) - 1;
  EXPECT_EQ(s.at(250, o.y - 1), sys(COLOR_WINDOWFRAME)) << "the line under the bar";
  EXPECT_EQ(s.at(250, bar_top + 2), sys(COLOR_MENU));
  EXPECT_GT(count(s, sys(COLOR_MENUTEXT), o.x, bar_top, o.x + 60, o.y - 1), 10) << "File";
  // The column ranges of the two items overlap; the text colour, not the position, tells File from
  // Edit.
  EXPECT_GT(count(s, sys(COLOR_GRAYTEXT), o.x + 30, bar_top, o.x + 150, o.y - 1), 10) << "Edit, greyed";
  // Destroying the window destroys the menu attached to it as well.
  DestroyWindow(w);
}

// ---- popup menus -----------------------------------------------------------------------------------
UINT chosen;
// The program below stores its window and menu here for the test, which runs outside the program's
// own functions.
HWND popper;
HMENU popup;
// WM_USER is the test's signal to open the menu at screen position 100, 100. TrackPopupMenu runs
// its own message loop inside this call; the choice arrives afterwards as WM_COMMAND with the
// item's number in wp.
LRESULT popper_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) chosen = wp;
  if (msg == WM_USER) TrackPopupMenu(popup, TPM_LEFTALIGN, 100, 100, 0, h, nullptr);
  return DefWindowProc(h, msg, wp, lp);
}

int popper_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = popper_proc;
  wc.hInstance = hinst;
  wc.lpszClassName = "POPPER";
  RegisterClass(&wc);
  popper = CreateWindow("POPPER", "Popper", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, hinst, nullptr);
  popup = CreatePopupMenu();
  // The tab splits the item into its label and the accelerator column at the right.
  AppendMenu(popup, MF_STRING | MF_CHECKED, 11, "&Open\tCtrl+O");
  AppendMenu(popup, MF_STRING | MF_GRAYED, 12, "&Save");
  AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenu(popup, MF_STRING, 13, "E&xit");
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  DestroyMenu(popup);
  return 0;
}
DESKTOP_PROGRAM("POPPER", popper_main);

TEST_F(PaintTest, PopupMenusShowChecksGreyedItemsSeparatorsAndAcceleratorsAndChooseByKey) {
  chosen = 0;
  // WinExec reports errors as values below 32.
  ASSERT_GE(WinExec("POPPER", SW_SHOW), 32u);
  desktop_run();
  // The message is posted because a sent one would not return until the menu closes, and the test
  // has to act while it is open.
  PostMessage(popper, WM_USER, 0, 0);
  desktop_run();
  HWND pop = 0;
  // TrackPopupMenu does not give out the popup's window, so it is looked up by the class name of
  // menu windows.
  for (HWND h : desktop_windows()) {
    ControlState st;
    if (desktop_control_state(h, &st) && st.cls == "#32768") pop = h;
  }
  ASSERT_NE(pop, 0) << "the popup is open";
  RECT pr;
  GetWindowRect(pop, &pr);
  EXPECT_EQ(pr.left, 100);
  EXPECT_EQ(pr.top, 100);
  gdi::Surface s = pixels(pop);
  // The height is 3.5 rows. At 63 pixels a row is 18: Open covers rows 0 to 17, Save 18 to 35, the
  // separator 36 to 44 and Exit 45 to 62.
  int h = (s.height - 0) * 2 / 7;  // three items and a half-height separator
  uint32_t text = sys(COLOR_MENUTEXT), grey = sys(COLOR_GRAYTEXT);
  EXPECT_GT(count(s, text, 0, 0, 14, h), 4) << "the check mark";
  EXPECT_EQ(count(s, text, 0, 3 * h, 14, s.height), 0) << "no check mark on Exit";
  EXPECT_GT(count(s, text, s.width / 2, 0, s.width, h), 10) << "the accelerator's column";
  EXPECT_GT(count(s, grey, 0, h, s.width, 2 * h), 10) << "Save greyed";
  EXPECT_EQ(count(s, text, 16, h, s.width, 2 * h), 0);
  EXPECT_GE(count(s, text, 0, 2 * h, s.width, 2 * h + h / 2), s.width - 2) << "the separator's line";
  desktop_key(pop, VK_DOWN);
  desktop_run();
  gdi::Surface hot = pixels(pop);
  EXPECT_GT(count(hot, sys(COLOR_HIGHLIGHT), 0, 0, s.width, h), s.width * h / 2) << "Open highlighted";
  // The highlight does stop on the greyed Save, so Return is pressed there and must neither close
  // the menu nor send a command.
  desktop_key(pop, VK_DOWN);
  desktop_key(pop, VK_RETURN);
  desktop_run();
  EXPECT_TRUE(IsWindow(pop)) << "a greyed item is not chosen";
  EXPECT_EQ(chosen, 0u);
  desktop_key(pop, VK_DOWN);  // over the separator to Exit
  desktop_key(pop, VK_RETURN);
  desktop_run();
  EXPECT_FALSE(IsWindow(pop));
  EXPECT_EQ(chosen, 13u);
  PostMessage(popper, WM_CLOSE, 0, 0);
  desktop_run();
}

// ---- message boxes ------------------------------------------------------------------------------------
int box_answer;
// MessageBox returns only when the box is answered, so box_answer keeps the 0 set by the test,
// which is no button's number, while the box is open.
int boxer_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  box_answer = MessageBox(0, "The link is down.", "Gateway", MB_RETRYCANCEL | MB_ICONSTOP);
  return 0;
}
DESKTOP_PROGRAM("BOXER", boxer_main);

TEST_F(PaintTest, AMessageBoxThatWaitsIsOnTheScreenAndItsButtonsAnswerIt) {
  box_answer = 0;
  desktop_script_box("The link*", 0);
  ASSERT_GE(WinExec("BOXER", SW_SHOW), 32u);
  desktop_run();
  HWND box = desktop_find_window("#32770", "Gateway");
  ASSERT_NE(box, 0);
  RECT r;
  GetWindowRect(box, &r);
  // The tolerance of 1 absorbs the rounding when the box or the screen has an odd width.
  EXPECT_NEAR((r.left + r.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1) << "centred";
  HWND retry = GetDlgItem(box, IDRETRY), cancel = GetDlgItem(box, IDCANCEL);
  ASSERT_NE(retry, 0);
  ASSERT_NE(cancel, 0);
  RECT a, b;
  GetWindowRect(retry, &a);
  GetWindowRect(cancel, &b);
  EXPECT_EQ(a.top, b.top) << "one row";
  EXPECT_LT(a.right, b.left);
  gdi::Surface s = pixels(box);
  // Subtracting r.top turns the button's screen position into a row of the box's picture; 4 more
  // pixels keep the buttons out of the count.
  EXPECT_GT(count(s, sys(COLOR_WINDOWTEXT), 0, 0, s.width, a.top - r.top - 4), 50) << "the text and the icon";
  // This is the second column from the right, where only a default button still has frame: for a
  // width of 60 it is column 58.
  EXPECT_EQ(pixels(retry).at(a.right - a.left - 1 - 1, (a.bottom - a.top) / 2), sys(COLOR_WINDOWFRAME))
      << "Retry, the default, has the thick frame";
  desktop_click(retry);
  desktop_run();
  EXPECT_EQ(box_answer, IDRETRY);
  EXPECT_FALSE(IsWindow(box));
  ASSERT_FALSE(desktop_boxes().empty());
  // The desktop's own record of message boxes must agree with what the program received.
  EXPECT_EQ(desktop_boxes().back().answer, IDRETRY);
}

}  // namespace
