// The drawn keyboards as a user sees them, read back from the window's pixels: the faces in
// the button-face colour, the selected key blue with a white label, a fixed key's red label,
// a selection move that repaints only the two keys concerned, and a state button's click that
// repaints only its own half.
#include "gdi/surface.h"
#include "program_fixture.h"

using namespace layko;
using namespace layko_test;

namespace {

// Eight keys of 3 x 2 units in a row, standing on the baseline: 4 is fixed by the layout.
const TestLayout kEight{1,
                        {{0x8020, 0, 1, 0, 2}, {0x0041, 0, 2, 0, 2}, {0x0042, 0, 3, 0, 2},
                         {0x0043, 0, 4, 0, 2}, {0x0044, kKeyFixed, 5, 0, 2}, {0x0045, 0, 6, 0, 2},
                         {0x0046, 0, 7, 0, 2}, {0x0047, 0, 8, 0, 2}}};

struct Drawing : Program {
  void SetUp() override {
    Program::SetUp();
    write_host("/c/WINDOWS/101KEY.PKL", build_layout_file({kEight}));
    load_test_names();
    auto f = build_layout_file({kEight});
    auto map = std::make_unique<KMAP>();
    ASSERT_EQ(parse_layout(f.data(), f.size(), "101KEY.PKL", 1, map.get(), nullptr), LAYOUT_OK);
    MACTABLE m, s;
    init_table(&m, kMacroBase);
    init_table(&s, kScriptBase);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(save_map_bytes(&bytes, map.get(), 1, &m, &s), KM_OK);
    free_function_names();
    write_host("/c/EIGHT.KBD", bytes);
  }
  // The editor with a client area of 800 x 600.
  HWND open_editor() {
    HWND w = start("C:\\EIGHT.KBD");
    EXPECT_NE(w, 0);
    for (int i = 0; i < 2; ++i) {
      RECT win, client;
      GetWindowRect(w, &win);
      GetClientRect(w, &client);
      int cx = (win.right - win.left) + 800 - client.right;
      int cy = (win.bottom - win.top) + 600 - client.bottom;
      desktop_run_on(w, [=] { MoveWindow(w, 0, 0, cx, cy, TRUE); });
      desktop_run();
    }
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    return w;
  }
  gdi::Surface client(HWND w) {
    gdi::Surface s;
    EXPECT_TRUE(desktop_window_pixels(w, &s, true));
    return s;
  }
  // Units of 8 x 8 pixels from x 40, the baseline at y 288. Key i is outlined from (40 + 32 i,
  // 272) to (64 + 32 i, 288); inside its outline and bevel lies its face, x 43 + 32 i to
  // 61 + 32 i and y 275 to 285.
  static RECT face(int key) { return RECT{SHORT(43 + 32 * key), 275, SHORT(62 + 32 * key), 286}; }
  static LPARAM at(int key) { return MAKELONG(52 + 32 * key, 280); }
  static int count(const gdi::Surface& s, const RECT& r, uint32_t colour) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += s.at(x, y) == colour;
    return n;
  }
};

constexpr uint32_t kFace = 0xC0C0C0, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kRed = 0xFF0000;

}  // namespace

TEST_F(Drawing, FacesLabelsAndTheSelectedKey) {
  HWND w = open_editor();
  gdi::Surface s = client(w);
  // Key 1's face: its corners are button face; the outline, the white bevel inside its left
  // and top edges and the shadow inside its right and bottom ones lie around it.
  RECT f = face(1);
  EXPECT_EQ(s.at(f.left, f.top), kFace);
  EXPECT_EQ(s.at(f.right - 1, f.bottom - 1), kFace);
  EXPECT_EQ(s.at(72, 280), 0x000000u);  // left edge
  EXPECT_EQ(s.at(73, 280), kWhite);
  EXPECT_EQ(s.at(74, 280), kWhite);
  EXPECT_EQ(s.at(80, 272), 0x000000u);  // top edge
  EXPECT_EQ(s.at(80, 273), kWhite);
  EXPECT_EQ(s.at(96, 280), 0x000000u);  // right edge
  EXPECT_EQ(s.at(95, 280), 0x808080u);
  EXPECT_EQ(s.at(80, 288), 0x000000u);  // bottom edge
  EXPECT_EQ(s.at(80, 287), 0x808080u);
  // Its label is black on the face.
  EXPECT_GT(count(s, f, 0x000000), 0);
  // The fixed key's label is red.
  EXPECT_GT(count(s, face(4), kRed), 0);
  EXPECT_EQ(count(s, face(3), kRed), 0);

  // A double click selects key 3: blue face, white label.
  PostMessage(w, WM_LBUTTONDBLCLK, 0, at(3));
  desktop_run();
  s = client(w);
  f = face(3);
  EXPECT_EQ(s.at(f.left, f.top), kBlue);
  EXPECT_EQ(s.at(f.right - 1, f.bottom - 1), kBlue);
  EXPECT_GT(count(s, f, kWhite), 0);
  EXPECT_EQ(count(s, f, 0x000000), 0);
  EXPECT_EQ(s.at(face(2).left, face(2).top), kFace);
}

TEST_F(Drawing, MovingTheSelectionRepaintsOnlyTheTwoKeys) {
  HWND w = open_editor();
  PostMessage(w, WM_LBUTTONDBLCLK, 0, at(3));
  desktop_run();
  // Mark every face with a pixel that only a repaint of its key removes.
  HDC dc = GetDC(w);
  for (int k = 0; k < 8; ++k) SetPixel(dc, face(k).left, face(k).top, RGB(0, 255, 0));
  ReleaseDC(w, dc);
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  desktop_run_on(dlg, [=] { SendMessage(dlg, WM_COMMAND, 99, 7); });
  desktop_run();
  gdi::Surface s = client(w);
  for (int k = 0; k < 8; ++k) {
    uint32_t mark = s.at(face(k).left, face(k).top);
    if (k == 3) EXPECT_EQ(mark, kFace) << "key 3 repainted as it was left";
    else if (k == 7) EXPECT_EQ(mark, kBlue) << "key 7 repainted selected";
    else EXPECT_EQ(mark, 0x00FF00u) << "key " << k << " was not to be repainted";
  }
}

TEST_F(Drawing, AStateButtonRepaintsOnlyItsOwnHalf) {
  HWND w = open_editor();
  // The same map as the reference, drawn in the lower half (baseline at y 588).
  PostMessage(w, WM_COMMAND, 34, 0);
  desktop_run();
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0);
  desktop_set_text(item(dlg, ZUR_IDC_FILENAME), "C:\\EIGHT.KBD");
  desktop_click(item(dlg, IDOK));
  desktop_run();
  auto reference_face = [](int k) { RECT r = face(k); r.top += 300; r.bottom += 300; return r; };
  gdi::Surface s = client(w);
  ASSERT_EQ(s.at(reference_face(1).left, reference_face(1).top), kFace);
  HDC dc = GetDC(w);
  SetPixel(dc, face(1).left, face(1).top, RGB(0, 255, 0));
  SetPixel(dc, reference_face(1).left, reference_face(1).top, RGB(0, 255, 0));
  ReleaseDC(w, dc);
  // The reference map's Shift button: its half is drawn again, the edited half is not.
  HWND shift = 0;
  for (HWND h : desktop_windows()) {
    ControlState st{};
    if (GetParent(h) == w && desktop_control_state(h, &st) && st.text == "Shift" && st.visible &&
        st.id == 2)
      shift = h;
  }
  ASSERT_NE(shift, 0);
  desktop_click(shift);
  desktop_run();
  s = client(w);
  EXPECT_EQ(s.at(face(1).left, face(1).top), 0x00FF00u);
  EXPECT_EQ(s.at(reference_face(1).left, reference_face(1).top), kFace);
}
