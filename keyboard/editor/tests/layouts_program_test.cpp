// The editor with the layout files the build makes: a new map from every keyboard of the New
// menu, and a quick pad of every size the New Quick Pad dialog offers, each in its own window
// sized from the frame metrics.
#include <filesystem>

#include "program_fixture.h"

using namespace layko;
using namespace layko_test;

namespace {

struct GeneratedLayouts : Program {
  void SetUp() override {
    Program::SetUp();
    for (const auto& f : std::filesystem::directory_iterator(ZUR_LAYOUT_DIR))
      std::filesystem::copy_file(f.path(), dir + "/c/WINDOWS/" + f.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  HWND pad_window(HWND w) {
    // The pad is the owned popup without controls (the dialogs have some).
    for (HWND h : desktop_windows())
      if (GetParent(h) == w && (GetWindowLong(h, GWL_STYLE) & WS_POPUP) && IsWindowVisible(h) &&
          !GetDlgItem(h, 111) && !GetDlgItem(h, 117) && !GetDlgItem(h, 112))
        return h;
    return 0;
  }
  int index_of(HWND box, const std::string& text) {
    ControlState s{};
    desktop_control_state(box, &s);
    for (size_t i = 0; i < s.items.size(); ++i)
      if (s.items[i] == text) return static_cast<int>(i);
    return -1;
  }
};

}  // namespace

TEST_F(GeneratedLayouts, NewMapFromEveryKeyboardLayout) {
  HWND w = start("C:\\MY.KBD");
  ASSERT_NE(w, 0);
  // Both optional keyboards are found, so the New menu offers them.
  HMENU file = GetSubMenu(GetMenu(w), 0);
  HMENU new_menu = GetSubMenu(file, 0);
  std::vector<UINT> ids;
  for (const MenuItemState& m : desktop_menu_items(new_menu)) ids.push_back(m.id);
  EXPECT_NE(std::find(ids.begin(), ids.end(), 230u), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), 231u), ids.end());
  const struct {
    WPARAM command;
    const char* description;
  } kNew[] = {{220, "101-key"}, {221, "83-key"}, {222, "102-key"}, {224, "84-key"},
              {225, "122-key"}, {226, "Terminal emulation"}, {230, "Brazilian"}, {231, "German"}};
  for (const auto& n : kNew) {
    SCOPED_TRACE(n.command);
    desktop_boxes_clear();
    PostMessage(w, WM_COMMAND, n.command, 0);
    desktop_run();
    EXPECT_FALSE(box_with("cannot be opened"));
    EXPECT_TRUE(desktop_boxes().empty());
    EXPECT_NE(caption(w).find("(Untitled)"), std::string::npos) << caption(w);
    // The edited half's group box names the layout.
    bool named = false;
    for (HWND h : desktop_windows()) {
      ControlState s{};
      if (GetParent(h) == w && desktop_control_state(h, &s) && s.visible &&
          s.text.find(n.description) != std::string::npos)
        named = true;
    }
    EXPECT_TRUE(named);
  }
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
}

TEST_F(GeneratedLayouts, EveryQuickPadSizeOpensItsPadWindow) {
  HWND w = start("C:\\MY.KBD");
  ASSERT_NE(w, 0);
  const int kSizes[] = {1, 2, 3, 4, 8, 16};
  int cx = GetSystemMetrics(SM_CXBORDER), cy = GetSystemMetrics(SM_CYBORDER),
      caption_h = GetSystemMetrics(SM_CYCAPTION);
  for (int rows : kSizes)
    for (int cols : kSizes) {
      if (rows == 16 && cols == 16) continue;  // the dialog never offers both
      SCOPED_TRACE(testing::Message() << rows << " x " << cols);
      desktop_boxes_clear();
      PostMessage(w, WM_COMMAND, 20, 0);
      desktop_run();
      HWND dlg = desktop_top_dialog();
      ASSERT_NE(dlg, 0);
      desktop_select(item(dlg, 111), index_of(item(dlg, 111), std::to_string(rows)));
      desktop_run();
      desktop_select(item(dlg, 106), index_of(item(dlg, 106), std::to_string(cols)));
      desktop_run();
      desktop_click(item(dlg, IDOK));
      desktop_run();
      EXPECT_TRUE(desktop_boxes().empty());
      HWND pad = pad_window(w);
      ASSERT_NE(pad, 0);
      // Six pixels a unit, buttons of 6 x 4 units, the frame from the system's metrics.
      RECT r;
      GetWindowRect(pad, &r);
      EXPECT_EQ(r.right - r.left, 6 * 6 * cols + 2 * cx);
      EXPECT_EQ(r.bottom - r.top, 6 * 4 * rows + 2 * cy + caption_h);
    }
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
}
