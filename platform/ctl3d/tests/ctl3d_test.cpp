// The 3-D look on a dialog of a program that registers and auto-subclasses, checked by its
// pixels: the grey face, the sunken edit control, and the colours the library hands out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ctl3d/ctl3d.h"
#include "gdi/surface.h"
#include "win16/desktop.h"

namespace {

// Runs small programs inside a test desktop, then reads back the pixels of their windows to check
// the frames and colours. One program has its dialog subclassed through the task's hook, the other
// subclasses a single edit control in its own window. The programs hand their window handles to
// the tests through globals, so a test must start the program and run the desktop before it reads
// a handle or a pixel. The last test needs no program and calls the colour function directly on a
// memory DC.
enum { IDC_NAME = 101, IDC_LABEL = 102 };

// The edit control needs WS_BORDER: paint_control_border draws nothing without it, and the border
// pixels are checked below.
const DialogItemTemplate kItems[] = {
    {IDC_LABEL, "STATIC", "Name:", 0, 8, 8, 40, 10},
    {IDC_NAME, "EDIT", "", WS_BORDER | WS_TABSTOP, 8, 22, 100, 14},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 120, 22, 40, 14},
};
const DialogTemplate kDialog = {0, "LOOK", "Look", WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE, 10, 10, 170, 50,
                                kItems, DESKTOP_COUNT(kItems)};

bool g_use_ctl3d = true;
HWND g_dlg = 0;

// Answers only WM_INITDIALOG. Its FALSE for WM_CTLCOLOR lets dialog_subclass go on to
// Ctl3dCtlColorEx, which gives the grey face.
BOOL look_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

int look_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  if (g_use_ctl3d) {
    // Registering comes first, as Ctl3dAutoSubclass returns FALSE for an unknown instance, and
    // both come before the dialog is made, as the hook acts on dialogs created after it is set.
    Ctl3dRegister(hinst);
    Ctl3dAutoSubclass(hinst);
  }
  g_dlg = CreateDialogIndirect(hinst, &kDialog, 0, look_proc);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    // A message that IsDialogMessage has handled must not be dispatched a second time.
    if (!IsDialogMessage(g_dlg, &m)) DispatchMessage(&m);
  }
  if (g_use_ctl3d) Ctl3dUnregister(hinst);
  return 0;
}
DESKTOP_PROGRAM("LOOK3D", look_main);

struct Ctl3dTest : ::testing::Test {
  void SetUp() override {
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = ::testing::TempDir();
    ASSERT_TRUE(desktop_open(c));
    g_dlg = 0;
  }
  void TearDown() override { desktop_close(); }
  // The dialog's client pixels once it has painted.
  gdi::Surface shown(bool use_ctl3d) {
    // Set before WinExec, because look_main reads it when the program runs.
    g_use_ctl3d = use_ctl3d;
    EXPECT_GE(WinExec("LOOK3D", SW_SHOW), 32u);
    desktop_run();
    gdi::Surface s;
    EXPECT_TRUE(desktop_window_pixels(g_dlg, &s, true));
    return s;
  }
  // The edit control's place in the dialog's client area.
  RECT edit_place() {
    HWND edit = GetDlgItem(g_dlg, IDC_NAME);
    RECT r;
    GetWindowRect(edit, &r);
    // Right and bottom are exclusive, so the row e.bottom and the column e.right lie just outside
    // the control, while e.bottom - 1 and e.right - 1 are its own border.
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(g_dlg, &a);
    ScreenToClient(g_dlg, &b);
    return RECT{a.x, a.y, b.x, b.y};
  }
};

// Each value has three equal bytes, so the order of red, green and blue does not matter in the
// comparisons.
const uint32_t kFace = 0xC0C0C0, kShadow = 0x808080, kHighlight = 0xFFFFFF, kBlack = 0x000000, kWhite = 0xFFFFFF;

TEST_F(Ctl3dTest, AutoSubclassedDialogHasTheGreyFaceAndASunkenEdit) {
  gdi::Surface s = shown(true);
  ASSERT_GT(s.width, 0);
  RECT e = edit_place();
  EXPECT_TRUE(Ctl3dIsSubclassed(g_dlg));
  EXPECT_TRUE(Ctl3dIsSubclassed(GetDlgItem(g_dlg, IDC_NAME)));
  // The points step away from the corners, by 10 across or 5 down, because at a corner the two
  // colours of a ring meet.
  struct Pixel {
    const char* what;
    int x, y;
    uint32_t want;
  } pixels[] = {
      {"the face", 2, 2, kFace},
      {"the face below the controls", s.width / 2, s.height - 3, kFace},
      {"the shadow above the edit", e.left + 10, e.top - 1, kShadow},
      {"the shadow left of the edit", e.left - 1, e.top + 5, kShadow},
      {"the highlight below the edit", e.left + 10, e.bottom, kHighlight},
      {"the highlight right of the edit", e.right, e.top + 5, kHighlight},
      {"the edit's border above", e.left + 10, e.top, kBlack},
      {"the edit's border left", e.left, e.top + 5, kBlack},
      {"the edit's border below", e.left + 10, e.bottom - 1, kFace},
      {"the edit's border right", e.right - 1, e.top + 5, kFace},
      {"inside the edit", e.left + 10, e.top + 5, kWhite},
  };
  for (const Pixel& p : pixels) EXPECT_EQ(s.at(p.x, p.y), p.want) << p.what << " at " << p.x << "," << p.y;
}

TEST_F(Ctl3dTest, WithoutTheLibraryTheDialogStaysFlat) {
  gdi::Surface s = shown(false);
  RECT e = edit_place();
  EXPECT_FALSE(Ctl3dIsSubclassed(g_dlg));
  EXPECT_EQ(s.at(2, 2), kWhite);
  EXPECT_EQ(s.at(e.left + 10, e.top - 1), kWhite);
  // With no subclass procedure the border is black below as well, where the 3-D look has face
  // grey.
  EXPECT_EQ(s.at(e.left + 10, e.bottom - 1), kBlack);
}

// A program's own window with controls it subclasses one by one, as the editor's main window.
HWND g_main = 0, g_edit = 0;

LRESULT main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CTLCOLOR) {
    // The main window is subclassed as a Frame, which adds only painting and leaves WM_CTLCOLOR to
    // this procedure. A 0, as for the edit control, falls through to DefWindowProc.
    if (HBRUSH b = Ctl3dCtlColorEx(msg, wp, lp)) return b;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

int main_window_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  Ctl3dRegister(hinst);
  WNDCLASS wc{};
  wc.lpfnWndProc = main_proc;
  wc.hInstance = hinst;
  // A class background may be a system colour's index plus one in place of a brush handle.
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszClassName = "MAIN3D";
  RegisterClass(&wc);
  g_main = CreateWindow("MAIN3D", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, 0, 0, hinst, nullptr);
  g_edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 30, 120, 24, g_main, (HMENU)5, hinst, nullptr);
  // This also subclasses g_main as the frame, since the edit's outer lines lie on its parent.
  Ctl3dSubclassCtl(g_edit);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
  Ctl3dUnregister(hinst);
  return 0;
}
DESKTOP_PROGRAM("MAIN3D", main_window_main);

TEST_F(Ctl3dTest, ControlsSubclassedOneByOneInAProgramsWindowAreSunkenToo) {
  ASSERT_GE(WinExec("MAIN3D", SW_SHOW), 32u);
  desktop_run();
  gdi::Surface s;
  ASSERT_TRUE(desktop_window_pixels(g_main, &s, true));
  EXPECT_TRUE(Ctl3dIsSubclassed(g_edit));
  EXPECT_EQ(s.at(5, 5), kFace);
  // The edit covers x 20 to 139 and y 30 to 53. Grown by one pixel on each side, its outer ring
  // has its lines at x 19 and 140 and at y 29 and 54.
  EXPECT_EQ(s.at(40, 29), kShadow);     // above the edit
  EXPECT_EQ(s.at(19, 40), kShadow);     // left of it
  EXPECT_EQ(s.at(40, 54), kHighlight);  // below it
  EXPECT_EQ(s.at(140, 40), kHighlight); // right of it
  EXPECT_EQ(s.at(40, 30), kBlack);      // its own border above
  EXPECT_EQ(s.at(40, 53), kFace);       // and below
}

TEST_F(Ctl3dTest, ColoursForEachKindOfControl) {
  HDC dc = CreateCompatibleDC(0);
  // The list of registered instances is static and outlives a test, so this holds only if earlier
  // programs have unregistered.
  EXPECT_EQ(Ctl3dCtlColorEx(WM_CTLCOLOR, dc, MAKELONG(0, CTLCOLOR_STATIC)), 0) << "nothing registered";
  ASSERT_TRUE(Ctl3dRegister((HINSTANCE)0x1234));
  struct Case {
    int type;
    bool face;
  } cases[] = {{CTLCOLOR_DLG, true},  {CTLCOLOR_STATIC, true},   {CTLCOLOR_BTN, true},       {CTLCOLOR_MSGBOX, true},
               {CTLCOLOR_EDIT, false}, {CTLCOLOR_LISTBOX, false}, {CTLCOLOR_SCROLLBAR, false}};
  for (const Case& c : cases) {
    // A colour unlike the face shows whether the call changed the DC or left it alone.
    SetBkColor(dc, RGB(1, 2, 3));
    HBRUSH b = Ctl3dCtlColorEx(WM_CTLCOLOR, dc, MAKELONG(0, c.type));
    if (c.face) {
      EXPECT_EQ(b, GetSysColorBrush(COLOR_BTNFACE)) << c.type;
      EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE)) << c.type;
    } else {
      EXPECT_EQ(b, 0) << c.type;
      EXPECT_EQ(GetBkColor(dc), RGB(1, 2, 3)) << c.type;
    }
  }
  EXPECT_TRUE(Ctl3dColorChange());
  EXPECT_TRUE(Ctl3dUnregister((HINSTANCE)0x1234));
  // The first call removed the only entry, so the second finds none and returns FALSE.
  EXPECT_FALSE(Ctl3dUnregister((HINSTANCE)0x1234));
  DeleteDC(dc);
}

}  // namespace
