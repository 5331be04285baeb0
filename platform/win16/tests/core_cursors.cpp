// Cursor and icon resources: LoadCursor and LoadIcon from a module's art, SetCursor passed on to
// the view, a minimised window drawn with its class icon, DrawIcon and icon statics.
#include <array>
#include <string>
#include "core_paint_fixture.h"

namespace {

// 32 rows: a black square with a white rim at the top left, a '~' column at x 20, and an
// icon-only blue bar at row 30; the rest shows the screen.
struct Art {
  std::array<std::string, 32> text;
  // These point into the strings of text, in the form the resource tables take. An Art must
  // therefore stay where it was built: the rows of a copy would still point into the original.
  std::array<const char*, 32> rows;
  Art(bool colour, char fill) {
    for (int y = 0; y < 32; y++) {
      std::string r(32, '.');
      // Row 0 starts with eight F, and with fill '0' row 4 starts "F0000000". From row 8 down the
      // loop ends at once and the square is over.
      for (int x = 0; x < 8 && y < 8; x++) r[x] = (x == 0 || y == 0) ? 'F' : fill;
      r[20] = '~';
      // Ten characters replace ten, x 4 to 13, so the row stays 32 wide and the '~' at x 20 is
      // untouched.
      if (colour && y == 30) r.replace(4, 10, std::string(10, 'C'));
      text[y] = r;
    }
    // The pointers are taken from text, not from the local r, which is gone after each pass.
    for (int y = 0; y < 32; y++) rows[y] = text[y].c_str();
  }
};
const Art g_cursor_art(false, '0');
const Art g_icon_art(true, '9');  // red inside
const Art g_colour_cursor(true, '0');
// A single row of four pixels, for the entry that must fail to load because it is no full cursor.
const char* const g_short_art[] = {"F0F0"};

// An entry is found by its id or by its name: the id is 0 where there is a name, and the name is
// null where there is an id. The next two numbers are the hot spot, x before y.
const CursorResource kCursors[] = {
    {500, nullptr, 3, 4, g_cursor_art.rows.data(), 32},
    {0, "MoveCur", 0, 0, g_cursor_art.rows.data(), 32},
    {501, nullptr, 0, 0, g_colour_cursor.rows.data(), 32},  // colours a cursor cannot hold
    {502, nullptr, 0, 0, g_short_art, 1},
};
const CursorResource kIcons[] = {
    {0, "TESTICON", 0, 0, g_icon_art.rows.data(), 32},
};
ModuleResources make_res() {
  ModuleResources r;
  r.cursors = kCursors;
  r.cursor_count = DESKTOP_COUNT(kCursors);
  r.icons = kIcons;
  r.icon_count = DESKTOP_COUNT(kIcons);
  return r;
}
const ModuleResources res = make_res();
// The library exports nothing, so it is declared with a count of 0; the one null entry is there
// because an array cannot be empty.
const ModuleExport none[] = {{0, nullptr, nullptr}};
DESKTOP_LIBRARY("TESTCURS", none, 0, &res);

// A mask row is 4 bytes for 32 pixels, with the leftmost pixel in the high bit. For x 20, y 10
// that is byte 10 * 4 + 2 = 42 and bit 0x80 >> 4 = 0x08.
bool bit(const BYTE* mask, int x, int y) { return mask[y * 4 + x / 8] & (0x80 >> (x % 8)); }

TEST_F(PaintTest, LoadCursorMakesTheModulesMasksAndHotSpot) {
  HINSTANCE lib = LoadLibrary("TESTCURS.DLL");
  ASSERT_GE(lib, 32);
  HCURSOR c = LoadCursor(lib, MAKEINTRESOURCE(500));
  CursorShape s;
  ASSERT_TRUE(desktop_cursor_shape(c, &s));
  EXPECT_FALSE(s.icon);
  EXPECT_EQ(s.hot_x, 3);
  EXPECT_EQ(s.hot_y, 4);
  struct Pixel {
    int x, y;
    bool and_bit, xor_bit;
    const char* what;
  };
  // The screen is ANDed with the first mask and then XORed with the second. Bits 0,0 give black
  // and 0,1 white, 1,0 keeps the screen and 1,1 inverts it.
  const Pixel kPixels[] = {
      {0, 0, false, true, "white"},      {4, 4, false, false, "black"},
      {20, 10, true, true, "inverted"},  {30, 30, true, false, "the screen"},
  };
  for (const Pixel& p : kPixels) {
    EXPECT_EQ(bit(s.and_mask, p.x, p.y), p.and_bit) << p.what;
    EXPECT_EQ(bit(s.xor_mask, p.x, p.y), p.xor_bit) << p.what;
  }
  EXPECT_EQ(LoadCursor(lib, MAKEINTRESOURCE(500)), c) << "made once";
  HCURSOR named = LoadCursor(lib, "movecur");
  // A null shape only asks whether the handle has one.
  EXPECT_TRUE(desktop_cursor_shape(named, nullptr));
  EXPECT_NE(named, c);
  // What the module does not hold, or cannot be made, is no cursor.
  for (LPCSTR bad : {MAKEINTRESOURCE(501), MAKEINTRESOURCE(502), MAKEINTRESOURCE(503), (LPCSTR) "NOSUCH"})
    EXPECT_EQ(LoadCursor(lib, bad), 0);
  // A system cursor's handle is its id, and it has no masks to hand out. LoadIcon differs from
  // LoadCursor for an unknown name: it falls back to the application icon instead of 0.
  EXPECT_EQ(LoadCursor(0, IDC_WAIT), (HCURSOR)(uintptr_t)IDC_WAIT);
  EXPECT_FALSE(desktop_cursor_shape((HCURSOR)(uintptr_t)IDC_WAIT, &s));
  EXPECT_EQ(LoadIcon(lib, "NOSUCH"), (HICON)(uintptr_t)IDI_APPLICATION);
  FreeLibrary(lib);
}

std::vector<HCURSOR> g_view_cursors;
// The hook table takes a screen function too; this one does nothing, as the test watches only the
// cursors.
void no_screen(const gdi::Surface&) {}
void on_cursor(HCURSOR c) { g_view_cursors.push_back(c); }
const DesktopViewHooks kHooks = {no_screen, on_cursor};

TEST_F(PaintTest, SetCursorTellsTheView) {
  HINSTANCE lib = LoadLibrary("TESTCURS.DLL");
  ASSERT_GE(lib, 32);
  g_view_cursors.clear();
  desktop_set_view(&kHooks);
  HCURSOR own = LoadCursor(lib, "MoveCur");
  HCURSOR wait = LoadCursor(0, IDC_WAIT);
  SetCursor(own);
  EXPECT_EQ(desktop_cursor(), own);
  // SetCursor answers the cursor set before, so this line checks that answer and also makes the
  // second change the view must hear of.
  EXPECT_EQ(SetCursor(wait), own);
  SetCursor(wait);  // no change, nothing to tell
  EXPECT_EQ(desktop_cursor(), wait);
  desktop_set_view(nullptr);
  // Three calls but two changes. The size is asserted because the next lines index the vector.
  ASSERT_EQ(g_view_cursors.size(), 2u);
  EXPECT_EQ(g_view_cursors[0], own);
  EXPECT_EQ(g_view_cursors[1], wait);
  FreeLibrary(lib);
}

TEST_F(PaintTest, AMinimisedWindowShowsItsClassIcon) {
  HINSTANCE lib = LoadLibrary("TESTCURS.DLL");
  ASSERT_GE(lib, 32);
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.hInstance = lib;
  wc.lpszClassName = "ICONIC";
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.hIcon = LoadIcon(lib, "TESTICON");
  ASSERT_TRUE(RegisterClass(&wc));
  HWND h = CreateWindow("ICONIC", "Iconic", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 300, 200, 0, 0, lib, nullptr);
  ShowWindow(h, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(h));
  RECT r;
  GetWindowRect(h, &r);
  gdi::Surface screen;
  desktop_screen(&screen);
  // The expected values are worked out from the desktop colour, since the transparent and inverted
  // parts of the icon depend on what lies behind it.
  uint32_t back = sys(COLOR_BACKGROUND);
  EXPECT_EQ(screen.at(r.left, r.top), 0xFFFFFFu) << "the white rim";
  EXPECT_EQ(screen.at(r.left + 4, r.top + 4), 0xFF0000u) << "red inside";
  // The area is the single row 30 across the icon's width, right and bottom edges excluded; the
  // bar fills x 4 to 13 of it, which makes 10.
  EXPECT_EQ(count(screen, 0x0000FFu, r.left, r.top + 30, r.left + 32, r.top + 31), 10) << "the blue bar";
  EXPECT_EQ(screen.at(r.left + 20, r.top + 10), back ^ 0xFFFFFFu) << "the screen inverted";
  EXPECT_EQ(screen.at(r.left + 28, r.top + 20), back) << "the screen shows through";
  // The order matters: a class cannot be unregistered while it has a window, and its icon and
  // instance come from the library, which goes last.
  DestroyWindow(h);
  UnregisterClass("ICONIC", lib);
  FreeLibrary(lib);
}

// Icon statics of a dialog of the module, on a green background so that the icon's white,
// its transparent and its inverted pixels can be told apart.
HBRUSH g_green;
// WM_CTLCOLOR is answered with the brush handle itself in place of TRUE. Its high word tells the
// kind of control, so only the statics get the green background.
BOOL icon_dialog_proc(HWND, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_CTLCOLOR && HIWORD(lp) == CTLCOLOR_STATIC) return (BOOL)g_green;
  return FALSE;
}
// The text of an SS_ICON static names its icon, and "#" with a number gives an id. The three items
// cover an icon the module has, a name it lacks and a system icon.
const DialogItemTemplate kIconItems[] = {
    {301, "STATIC", "TESTICON", SS_ICON, 4, 4, 8, 8},
    {302, "STATIC", "NOSUCH", SS_ICON, 40, 4, 0, 0},
    {303, "STATIC", "#32515", SS_ICON, 80, 4, 0, 0},
};
const DialogTemplate kIconDialog = {0, nullptr, "Icons", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 120, 40,
                                    kIconItems, DESKTOP_COUNT(kIconItems)};

TEST_F(PaintTest, IconStaticsDrawTheIconTheirTextNames) {
  HINSTANCE lib = LoadLibrary("TESTCURS.DLL");
  ASSERT_GE(lib, 32);
  g_green = CreateSolidBrush(RGB(0, 128, 0));
  HWND dlg = CreateDialogIndirect(lib, &kIconDialog, 0, icon_dialog_proc);
  ASSERT_NE(dlg, 0);
  ShowWindow(dlg, SW_SHOW);
  HWND own = GetDlgItem(dlg, 301);
  RECT r;
  GetClientRect(own, &r);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXICON)) << "the icon's size, not the template's";
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYICON));
  const uint32_t green = 0x008000;
  gdi::Surface icon = pixels(own);
  struct Pixel {
    int x, y;
    uint32_t want;
    const char* what;
  };
  // The inverted pixel is expected as FF00FF, which is not the bitwise complement of the green
  // 008000; that would be FF7FFF.
  const Pixel kPixels[] = {
      {0, 0, 0xFFFFFF, "the white rim"},        {4, 4, 0xFF0000, "red inside"},
      {8, 30, 0x0000FF, "the blue bar"},        {28, 20, green, "the background shows through"},
      {20, 10, 0xFF00FF, "the background inverted"},
  };
  for (const Pixel& p : kPixels) EXPECT_EQ(icon.at(p.x, p.y), p.want) << p.what;
  // A name the module lacks shows the application icon (its caption bar), a system id its sign.
  EXPECT_EQ(pixels(GetDlgItem(dlg, 302)).at(10, 6), sys(COLOR_ACTIVECAPTION));
  gdi::Surface sign = pixels(GetDlgItem(dlg, 303));
  EXPECT_GT(count(sign, 0xFFFF00u), 50) << "the yellow exclamation sign";
  // STM_SETICON replaces the icon and answers the old one.
  HICON mine = (HICON)SendDlgItemMessage(dlg, 301, STM_GETICON, 0, 0);
  // The handles can be compared because loading the same icon again gives the same handle.
  EXPECT_EQ(mine, LoadIcon(lib, "TESTICON"));
  EXPECT_EQ((HICON)SendDlgItemMessage(dlg, 303, STM_SETICON, mine, 0), (HICON)(uintptr_t)IDI_EXCLAMATION);
  EXPECT_EQ(pixels(GetDlgItem(dlg, 303)).at(4, 4), 0xFF0000u);
  DestroyWindow(dlg);
  // The brush must outlive the dialog, whose statics are painted with it.
  DeleteObject(g_green);
  FreeLibrary(lib);
}

TEST_F(PaintTest, DrawIconPutsTheIconOnAnyDCAndRefusesWhatIsNoIcon) {
  HINSTANCE lib = LoadLibrary("TESTCURS.DLL");
  ASSERT_GE(lib, 32);
  HDC screen = GetDC(0);
  HDC mem = CreateCompatibleDC(screen);
  // The 32x32 icon drawn at 4, 2 fits with a margin around it, so a pixel outside it can be
  // checked as well.
  HBITMAP bm = CreateCompatibleBitmap(screen, 40, 40);
  HGDIOBJ old = SelectObject(mem, bm);
  PatBlt(mem, 0, 0, 40, 40, BLACKNESS);
  SetTextColor(mem, RGB(255, 0, 0));  // the DC's colours play no part
  SetBkColor(mem, RGB(0, 0, 255));
  EXPECT_TRUE(DrawIcon(mem, 4, 2, LoadIcon(lib, "TESTICON")));
  // Both refused calls aim at the same spot before any pixel is read, so anything they drew there
  // could show in the checks below.
  EXPECT_FALSE(DrawIcon(mem, 4, 2, (HICON)0x1234));
  EXPECT_FALSE(DrawIcon(mem, 4, 2, 0));
  // A pixel of the DC is the icon's pixel plus 4, 2: here 8, 6 is the icon's 4, 4 inside the
  // square, 24, 12 its '~' at 20, 10, and 32, 22 its transparent 28, 20.
  EXPECT_EQ(GetPixel(mem, 4, 2), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mem, 8, 6), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(mem, 24, 12), RGB(255, 255, 255)) << "black inverted";
  EXPECT_EQ(GetPixel(mem, 32, 22), RGB(0, 0, 0)) << "left as it was";
  EXPECT_EQ(GetPixel(mem, 2, 2), RGB(0, 0, 0)) << "nothing left of the icon";
  // The bitmap has to leave the DC first, since one that is still selected cannot be deleted.
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
  ReleaseDC(0, screen);
  FreeLibrary(lib);
}

}  // namespace
