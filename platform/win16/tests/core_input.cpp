// The mouse as a person uses it: a drag on the caption moves the window and one on the frame
// sizes it, a click reaches the control under the pointer, the capture window keeps the
// messages while the pointer is outside it, double clicks come only within the double-click
// time to classes that ask for them, and the caption's buttons minimise and maximise.
#include <string>
#include <vector>
#include "core_paint_fixture.h"

namespace {

struct Seen {
  UINT msg;
  WPARAM wp;
  int x, y;
};
std::vector<Seen> seen;
bool capture_on_press = false;
HWND main_window = 0;

LRESULT mouse_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      seen.push_back(Seen{msg, wp, (SHORT)LOWORD(lp), (SHORT)HIWORD(lp)});
      if (msg == WM_LBUTTONDOWN && capture_on_press) SetCapture(h);
      if (msg == WM_LBUTTONUP && GetCapture() == h) ReleaseCapture();
      return 0;
    case WM_COMMAND:
      if (HIWORD(lp) == BN_CLICKED) seen.push_back(Seen{msg, wp, 0, 0});
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

UINT class_style = 0;

int mouse_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.style = class_style;
  wc.lpfnWndProc = mouse_proc;
  wc.hInstance = hinst;
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  wc.lpszClassName = "MouseApp";
  RegisterClass(&wc);
  main_window = CreateWindow("MouseApp", "Mouse", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 240, 160, 0, 0, hinst,
                             nullptr);
  CreateWindow("BUTTON", "One", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, main_window, (HMENU)101,
               hinst, nullptr);
  CreateWindow("BUTTON", "Two", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 100, 10, 80, 24, main_window, (HMENU)102,
               hinst, nullptr);
  CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 50, 170, 20, main_window, (HMENU)103, hinst,
               nullptr);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return 0;
}
DESKTOP_PROGRAM("MOUSEAPP", mouse_main);

class MouseTest : public PaintTest {
 protected:
  void SetUp() override {
    PaintTest::SetUp();
    seen.clear();
    capture_on_press = false;
    class_style = 0;
  }
  void start() {
    ASSERT_GE(WinExec("MOUSEAPP", SW_SHOW), 32u);
    desktop_run();
    ASSERT_TRUE(IsWindow(main_window));
    GetWindowRect(main_window, &at_start);
  }
  // A screen point of the main window's client area.
  POINT client(int x, int y) {
    POINT p{(SHORT)x, (SHORT)y};
    ClientToScreen(main_window, &p);
    return p;
  }
  void move(POINT p) {
    desktop_mouse_move(p.x, p.y);
    desktop_run();
  }
  void button(bool down) {
    desktop_mouse_button(1, down);
    desktop_run();
  }
  std::vector<UINT> messages(UINT msg) {
    std::vector<UINT> out;
    for (auto& s : seen)
      if (s.msg == msg) out.push_back((UINT)s.wp);
    return out;
  }
  RECT at_start{};
};

TEST_F(MouseTest, DraggingTheCaptionMovesTheWindowAndTheScreenShowsItThere) {
  start();
  int caption_y = at_start.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  POINT grab{(SHORT)(at_start.left + 120), (SHORT)caption_y};
  move(grab);
  button(true);
  move(POINT{(SHORT)(grab.x + 40), (SHORT)(grab.y + 25)});
  move(POINT{(SHORT)(grab.x + 70), (SHORT)(grab.y + 50)});
  button(false);
  RECT r;
  GetWindowRect(main_window, &r);
  EXPECT_EQ(r.left, at_start.left + 70);
  EXPECT_EQ(r.top, at_start.top + 50);
  EXPECT_EQ(r.right - r.left, at_start.right - at_start.left);
  // The window's caption colour is now where the window went, the desktop where it was.
  gdi::Surface screen;
  desktop_screen(&screen);
  EXPECT_EQ(screen.at(r.left + 40, caption_y + 50), sys(COLOR_ACTIVECAPTION));
  EXPECT_EQ(screen.at(at_start.left + 5, at_start.top + 5), sys(COLOR_BACKGROUND));
  // Nothing of the drag reached the program as client mouse messages.
  EXPECT_TRUE(messages(WM_LBUTTONDOWN).empty());
  // The pointer moved on after the release: the window stays.
  move(POINT{(SHORT)(grab.x + 200), (SHORT)(grab.y + 200)});
  GetWindowRect(main_window, &r);
  EXPECT_EQ(r.left, at_start.left + 70);
}

TEST_F(MouseTest, DraggingTheBottomRightCornerSizesTheWindow) {
  start();
  move(POINT{(SHORT)(at_start.right - 2), (SHORT)(at_start.bottom - 2)});
  button(true);
  move(POINT{(SHORT)(at_start.right + 58), (SHORT)(at_start.bottom + 38)});
  button(false);
  RECT r;
  GetWindowRect(main_window, &r);
  EXPECT_EQ(r.left, at_start.left);
  EXPECT_EQ(r.right, at_start.right + 60);
  EXPECT_EQ(r.bottom, at_start.bottom + 40);
}

TEST_F(MouseTest, AClickLandsOnTheControlUnderThePointer) {
  start();
  POINT two = client(140, 22);
  desktop_mouse_click(two.x, two.y);
  desktop_run();
  EXPECT_EQ(messages(WM_COMMAND), std::vector<UINT>{102});
  POINT edit = client(50, 60);
  desktop_mouse_click(edit.x, edit.y);
  desktop_run();
  EXPECT_EQ(GetFocus(), GetDlgItem(main_window, 103));
  // A press on a button released outside it does not click.
  seen.clear();
  POINT one = client(50, 22);
  move(one);
  button(true);
  move(client(50, 120));
  button(false);
  EXPECT_TRUE(messages(WM_COMMAND).empty());
  // The client area itself gets the press with its client coordinates.
  move(client(30, 110));
  button(true);
  button(false);
  ASSERT_FALSE(messages(WM_LBUTTONDOWN).empty());
  EXPECT_EQ(seen.back().msg, (UINT)WM_LBUTTONUP);
  EXPECT_EQ(seen.back().x, 30);
  EXPECT_EQ(seen.back().y, 110);
}

TEST_F(MouseTest, TheCaptureWindowKeepsTheMouseMessagesOutsideItUntilReleased) {
  capture_on_press = true;
  start();
  move(client(30, 110));
  button(true);
  POINT outside{(SHORT)(at_start.right + 50), (SHORT)(at_start.bottom + 30)};
  move(outside);
  ASSERT_FALSE(seen.empty());
  Seen last = seen.back();
  EXPECT_EQ(last.msg, (UINT)WM_MOUSEMOVE);
  EXPECT_EQ(last.wp & MK_LBUTTON, (WPARAM)MK_LBUTTON);
  POINT expect = outside;
  ScreenToClient(main_window, &expect);
  EXPECT_EQ(last.x, expect.x);
  EXPECT_EQ(last.y, expect.y);
  EXPECT_GT(last.x, 240);
  button(false);
  EXPECT_EQ(seen.back().msg, (UINT)WM_LBUTTONUP);
  EXPECT_EQ(GetCapture(), 0);
  size_t before = seen.size();
  move(POINT{(SHORT)(outside.x + 10), outside.y});
  EXPECT_EQ(seen.size(), before);
}

struct ClickCase {
  UINT style;
  DWORD gap_ms;
  UINT second;  // the message of the second press
};
class DoubleClickTest : public MouseTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(DoubleClickTest, TheSecondPressIsADoubleClickOnlyWithinTheTimeForAClassThatAsks) {
  class_style = GetParam().style;
  start();
  POINT p = client(30, 110);
  desktop_mouse_click(p.x, p.y);
  desktop_run();
  desktop_advance(GetParam().gap_ms);
  desktop_mouse_button(1, true);
  desktop_mouse_button(1, false);
  desktop_run();
  std::vector<UINT> presses;
  for (auto& s : seen)
    if (s.msg == WM_LBUTTONDOWN || s.msg == WM_LBUTTONDBLCLK) presses.push_back(s.msg);
  EXPECT_EQ(presses, (std::vector<UINT>{WM_LBUTTONDOWN, GetParam().second}));
}
INSTANTIATE_TEST_SUITE_P(Clicks, DoubleClickTest,
                         ::testing::Values(ClickCase{CS_DBLCLKS, 100, WM_LBUTTONDBLCLK},
                                           ClickCase{CS_DBLCLKS, 600, WM_LBUTTONDOWN},
                                           ClickCase{0, 100, WM_LBUTTONDOWN}));

TEST_F(MouseTest, TheCaptionButtonsMaximiseAndMinimise) {
  start();
  int size = GetSystemMetrics(SM_CXSIZE);
  int y = at_start.top + GetSystemMetrics(SM_CYFRAME) + 3;
  int frame = GetSystemMetrics(SM_CXFRAME) + 1;
  desktop_mouse_click(at_start.right - frame - size / 2, y);
  desktop_run();
  EXPECT_TRUE(IsZoomed(main_window));
  RECT r;
  GetWindowRect(main_window, &r);
  desktop_mouse_click(r.right - frame - size - size / 2, r.top + GetSystemMetrics(SM_CYFRAME) + 3);
  desktop_run();
  EXPECT_TRUE(IsIconic(main_window));
}

// ---- the menu bar ---------------------------------------------------------------------------------
const MenuItemTemplate kFileItems[] = {{MF_STRING, 11, "&New", nullptr, 0}, {MF_STRING, 12, "&Open", nullptr, 0}};
const MenuItemTemplate kEditItems[] = {{MF_STRING, 21, "Cu&t", nullptr, 0}, {MF_STRING, 22, "&Copy", nullptr, 0}};
const MenuItemTemplate kBar[] = {{MF_POPUP, 0, "&File", kFileItems, 2}, {MF_POPUP, 0, "&Edit", kEditItems, 2}};
const MenuTemplate kMenus[] = {{0, "MenuApp", kBar, 2}};
ModuleResources menu_res() {
  ModuleResources r;
  r.menus = kMenus;
  r.menu_count = 1;
  return r;
}
const ModuleResources kMenuRes = menu_res();
std::vector<WPARAM> menu_commands;
LRESULT menu_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) menu_commands.push_back(wp);
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(h, msg, wp, lp);
}
HWND menu_window = 0;
int menu_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = menu_proc;
  wc.hInstance = hinst;
  wc.lpszClassName = "MenuApp";
  RegisterClass(&wc);
  menu_window = CreateWindow("MenuApp", "Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 40, 300, 200, 0,
                             LoadMenu(hinst, "MenuApp"), hinst, nullptr);
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return 0;
}
DESKTOP_PROGRAM("MENUAPP", menu_main, &kMenuRes);

HWND open_popup() {
  for (HWND h : desktop_windows()) {
    ControlState c{};
    if (desktop_control_state(h, &c) && c.cls == "#32768" && c.visible) return h;
  }
  return 0;
}

class MenuTest : public PaintTest {
 protected:
  void SetUp() override {
    PaintTest::SetUp();
    menu_commands.clear();
    ASSERT_GE(WinExec("MENUAPP", SW_SHOW), 32u);
    desktop_run();
    ASSERT_TRUE(IsWindow(menu_window));
  }
  // A point on the bar over the item's text, screen coordinates.
  POINT bar(int x) {
    RECT c;
    GetClientRect(menu_window, &c);
    POINT p{(SHORT)x, (SHORT)-(GetSystemMetrics(SM_CYMENU) / 2)};
    ClientToScreen(menu_window, &p);
    return p;
  }
};

TEST_F(MenuTest, APressOnTheBarOpensThePopupUnderTheItemAndAClickChooses) {
  POINT edit = bar(50);  // "File" then "Edit", each a few characters wide
  desktop_mouse_click(edit.x, edit.y);
  desktop_run();
  HWND popup = open_popup();
  ASSERT_NE(popup, 0);
  RECT r;
  GetWindowRect(popup, &r);
  EXPECT_GT(r.top, edit.y);
  // The second item, Copy.
  desktop_mouse_move(r.left + 10, r.top + (r.bottom - r.top) * 3 / 4);
  desktop_mouse_button(1, true);
  desktop_mouse_button(1, false);
  desktop_run();
  EXPECT_EQ(menu_commands, std::vector<WPARAM>{22});
  EXPECT_EQ(open_popup(), 0);
  // A click outside an open popup closes it without a command.
  POINT file = bar(10);
  desktop_mouse_click(file.x, file.y);
  desktop_run();
  ASSERT_NE(open_popup(), 0);
  desktop_mouse_click(250, 400);
  desktop_run();
  EXPECT_EQ(open_popup(), 0);
  EXPECT_EQ(menu_commands.size(), 1u);
}

TEST_F(MenuTest, AltLetterOpensThePopupAndTheArrowsAndEnterChoose) {
  desktop_run_on(menu_window, [] { PostMessage(menu_window, WM_SYSCHAR, 'f', 1L << 29); });
  desktop_run();
  ASSERT_NE(open_popup(), 0);
  desktop_key(menu_window, VK_DOWN);
  desktop_key(menu_window, VK_DOWN);
  desktop_key(menu_window, VK_RETURN);
  desktop_run();
  EXPECT_EQ(menu_commands, std::vector<WPARAM>{12});
  // F10 opens the first popup; Escape closes it.
  desktop_run_on(menu_window, [] { PostMessage(menu_window, WM_SYSKEYDOWN, VK_F10, 0); });
  desktop_run();
  ASSERT_NE(open_popup(), 0);
  desktop_key(menu_window, VK_ESCAPE);
  desktop_run();
  EXPECT_EQ(open_popup(), 0);
  EXPECT_EQ(menu_commands.size(), 1u);
}

// With a popup of the bar open, Left and Right open the neighbouring popup, wrapping at the ends;
// Escape closes the popup and leaves its bar item lit, where the arrows move along the bar and
// Down opens; a second Escape leaves the bar.
TEST_F(MenuTest, TheArrowsMoveAlongTheBarAndEscapeLeavesItInTwoSteps) {
  struct Case {
    std::vector<WORD> keys;  // after F10 opened File's popup
    std::vector<WPARAM> commands;
    bool popup_open;
    int lit;  // the bar item lit afterwards, -1 none
  } cases[] = {
      {{VK_RIGHT, VK_DOWN, VK_RETURN}, {21}, false, -1},                      // Edit's Cut
      {{VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}, {11}, false, -1},            // round to File's New
      {{VK_LEFT, VK_DOWN, VK_DOWN, VK_RETURN}, {22}, false, -1},              // round to Edit's Copy
      {{VK_ESCAPE}, {}, false, 0},                                            // the bar stays lit
      {{VK_ESCAPE, VK_RIGHT}, {}, false, 1},                                  // moves along the bar
      {{VK_ESCAPE, VK_LEFT, VK_DOWN}, {}, true, 1},                           // Down opens Edit's
      {{VK_ESCAPE, VK_RIGHT, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, {22}, false, -1},
      {{VK_ESCAPE, VK_ESCAPE}, {}, false, -1},                                // leaves the bar
  };
  HMENU bar = GetMenu(menu_window);
  auto lit = [bar] {
    for (int i = 0; i < GetMenuItemCount(bar); i++)
      if (GetMenuState(bar, (UINT)i, MF_BYPOSITION) & MF_HILITE) return i;
    return -1;
  };
  for (const Case& c : cases) {
    menu_commands.clear();
    desktop_run_on(menu_window, [] { PostMessage(menu_window, WM_SYSKEYDOWN, VK_F10, 0); });
    desktop_run();
    ASSERT_NE(open_popup(), 0);
    EXPECT_EQ(lit(), 0);
    for (WORD k : c.keys) {
      desktop_key(menu_window, k);
      desktop_run();
    }
    std::string what = "keys";
    for (WORD k : c.keys) what += " " + std::to_string(k);
    EXPECT_EQ(menu_commands, c.commands) << what;
    EXPECT_EQ(open_popup() != 0, c.popup_open) << what;
    EXPECT_EQ(lit(), c.lit) << what;
    // Whatever is still open is left before the next case.
    if (open_popup()) desktop_key(menu_window, VK_ESCAPE), desktop_run();
    if (lit() >= 0) desktop_key(menu_window, VK_ESCAPE), desktop_run();
    ASSERT_EQ(lit(), -1) << what;
  }
}

constexpr DialogItemTemplate kAskItems[] = {{IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 4, 40, 14}};
constexpr DialogTemplate kAsk = {0, nullptr, "Ask", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 10, 60, 30, kAskItems, 1};
BOOL ask_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && wp == IDOK) EndDialog(dlg, IDOK);
  return msg == WM_INITDIALOG;
}

TEST_F(MenuTest, TheMenuOfAWindowUnderAModalDialogStaysClosed) {
  desktop_run_on(menu_window, [] { DialogBoxIndirect(0, &kAsk, menu_window, ask_proc); });
  desktop_run();
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  HWND ok = GetDlgItem(dlg, IDOK);
  desktop_run_on(ok, [ok] { PostMessage(ok, WM_SYSCHAR, 'f', 1L << 29); });
  desktop_run_on(ok, [ok] { PostMessage(ok, WM_SYSKEYDOWN, VK_F10, 0); });
  desktop_run();
  EXPECT_EQ(open_popup(), 0);
  desktop_click(ok);
  desktop_run();
  EXPECT_EQ(desktop_top_dialog(), 0);
}

}  // namespace
