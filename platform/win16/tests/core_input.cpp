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

}  // namespace
