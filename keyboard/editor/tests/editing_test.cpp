// The editor driven as a user drives it: mouse messages on the drawn keyboards, the assignment
// dialogs scripted control by control, the quick pad windows, and the files that result.
#include <algorithm>

#include "program_fixture.h"

using namespace layko;
using namespace layko_test;

namespace {

constexpr uint16_t kProtected = 0x0001;  // protected in the states with bit 0

// Five keys: PF1, A, B (protected in odd states), C (fixed by the layout), D (special).
const TestLayout kLayout{1,
                         {{0x8020, 0, 1},
                          {0x0041, 0, 2},
                          {0x0042, kProtected, 3},
                          {0x0043, kKeyFixed, 4},
                          {0x0044, kKeySpecial, 5}}};
// One pad of one key, high enough to sit above the pad's baseline.
const TestLayout kPad{0xFF6A, {{0x8020, 0, 1, 0, 3}}};

struct Editing : Program {
  void SetUp() override {
    Program::SetUp();
    write_host("/c/WINDOWS/101KEY.PKL", build_layout_file({kLayout}));
    write_host("/c/WINDOWS/LAYKO.PKL", build_layout_file({kPad}));
    load_test_names();
    auto f = build_layout_file({kLayout});
    auto map = std::make_unique<KMAP>();
    ASSERT_EQ(parse_layout(f.data(), f.size(), "101KEY.PKL", 1, map.get(), nullptr), LAYOUT_OK);
    MACTABLE m, s;
    init_table(&m, kMacroBase);
    init_table(&s, kScriptBase);
    // Protected keys are not editable in this map: the question is asked.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(save_map_bytes(&bytes, map.get(), 0, &m, &s), KM_OK);
    free_function_names();
    write_host("/c/MY.KBD", bytes);
  }
  HWND open_editor(const std::string& args = "") {
    HWND w = start("-h=" + std::to_string(emulator) + " " + args + " C:\\MY.KBD");
    EXPECT_NE(w, 0);
    desktop_send(w, WM_SIZE, 0, MAKELONG(800, 600));
    desktop_run();
    return w;
  }
  // Edited map keys at 8 x 8 pixels from x 40, face rows 289 to 304; reference keys below.
  static LPARAM edited_key(int i) { return MAKELONG(52 + 32 * i, 297); }
  static LPARAM reference_key(int i) { return MAKELONG(52 + 32 * i, 597); }
  void mouse(HWND w, UINT msg, LPARAM at) {
    PostMessage(w, msg, 0, at);
    desktop_run();
  }
  void drag(HWND w, bool right, LPARAM from, LPARAM to) {
    mouse(w, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, from);
    mouse(w, WM_MOUSEMOVE, to);
    mouse(w, right ? WM_RBUTTONUP : WM_LBUTTONUP, to);
  }
  void command(HWND w, WPARAM id) {
    PostMessage(w, WM_COMMAND, id, 0);
    desktop_run();
  }
  // A window by its title, owned or not.
  HWND dialog(const char* title) {
    for (HWND h : desktop_windows()) {
      char t[128] = "";
      GetWindowText(h, t, sizeof t);
      if (std::strcmp(t, title) == 0) return h;
    }
    return 0;
  }
  HWND pad_window(HWND w) {
    for (HWND h : desktop_windows())
      if (GetParent(h) == w && (GetWindowLong(h, GWL_STYLE) & WS_POPUP) && !dialog_of(h)) return h;
    return 0;
  }
  static bool dialog_of(HWND h) { return GetDlgItem(h, 111) || GetDlgItem(h, 117) || GetDlgItem(h, 112); }
  // The text of a combo box's edit field, typed by the user.
  void type_label(HWND dlg, int id, const std::string& label) {
    HWND box = item(dlg, id);
    desktop_run_on(box, [=] {
      SetWindowText(box, label.c_str());
      SendMessage(dlg, WM_COMMAND, id, MAKELONG(box, CBN_EDITCHANGE));
    });
    desktop_run();
  }
  void set(HWND dlg, int id, const std::string& text) {
    desktop_set_text(item(dlg, id), text);
    desktop_run();
  }
  void click(HWND dlg, int id) {
    desktop_click(item(dlg, id));
    desktop_run();
  }
  void pick(HWND dlg, int id, int index, bool dbl = false) {
    desktop_select(item(dlg, id), index, dbl);
    desktop_run();
  }
  ControlState state(HWND control) {
    ControlState s{};
    desktop_control_state(control, &s);
    return s;
  }
  int index_of(HWND dlg, int id, const std::string& text) {
    auto items = state(item(dlg, id)).items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == text) return static_cast<int>(i);
    return -1;
  }
  // The edited map's status field (the first of the two) or the reference map's.
  std::string status(HWND w, int which) {
    int n = 0;
    for (HWND h : desktop_windows()) {
      ControlState s;
      if (desktop_control_state(h, &s) && GetParent(h) == w && s.cls == "edit" && n++ == which)
        return s.text;
    }
    return "?";
  }
  HWND state_button(HWND w, const char* label, int map) {
    int n = 0;
    for (HWND h : desktop_windows()) {
      ControlState s;
      if (desktop_control_state(h, &s) && GetParent(h) == w && s.text == label && n++ == map) return h;
    }
    return 0;
  }
  // Save As under name; the bytes written.
  std::vector<uint8_t> save_as(HWND w, const char* name) {
    PostMessage(w, WM_COMMAND, 13, 0);
    desktop_run();
    HWND dlg = desktop_top_dialog();
    EXPECT_NE(dlg, 0);
    desktop_set_text(item(dlg, ZUR_IDC_FILENAME), std::string("C:\\") + name);
    desktop_click(item(dlg, IDOK));
    desktop_run();
    std::ifstream in(dir + "/c/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static uint16_t code(const std::vector<uint8_t>& b, int key, int st) {
    size_t at = kHdrSize + kKeyRecSize * key + kKeyCodes + 2 * st;
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0xDEAD;
  }
  static std::string cap(const std::vector<uint8_t>& b, int key, int st) {
    size_t at = kHdrSize + kKeyRecSize * key + kKeyCaps + kCapLen * st;
    return at + kCapLen <= b.size() ? std::string(reinterpret_cast<const char*>(&b[at])) : "?";
  }
};

}  // namespace

TEST_F(Editing, FunctionDialogShowsAssignsAndUndoes) {
  HWND w = open_editor();
  mouse(w, WM_LBUTTONDBLCLK, edited_key(1));
  HWND dlg = dialog("Functions");
  ASSERT_NE(dlg, 0);
  // Key 1 produces A: the characters are shown with A chosen, and the keys that produce it.
  ControlState cats = state(item(dlg, 112));
  ASSERT_GE(cats.selection, 0);
  EXPECT_EQ(cats.items[cats.selection], "Characters");
  ControlState funcs = state(item(dlg, 114));
  ASSERT_GE(funcs.selection, 0);
  EXPECT_EQ(funcs.items[funcs.selection], "Character 41");
  auto keys = state(item(dlg, 160)).items;
  EXPECT_NE(std::find(keys.begin(), keys.end(), "Key 2"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "Shift+Key 2"), keys.end());

  pick(dlg, 112, index_of(dlg, 112, "PF keys"));
  pick(dlg, 114, index_of(dlg, 114, "PF3"));
  click(dlg, 113);  // Assign
  auto b = save_as(w, "F1.KBD");
  EXPECT_EQ(code(b, 1, 0), 0x8022);
  EXPECT_EQ(cap(b, 1, 0), "PF3");
  EXPECT_EQ(code(b, 1, 1), 0x0041);  // only the current state changes

  click(dlg, 116);  // Undo
  b = save_as(w, "F2.KBD");
  EXPECT_EQ(code(b, 1, 0), 0x0041);
  // Closing the dialog unchecks its menu item.
  click(dlg, 115);
  EXPECT_EQ(dialog("Functions"), 0);
  for (const MenuItemState& m : desktop_menu_items(GetSubMenu(GetMenu(w), 1)))
    if (m.id == 1017) { EXPECT_FALSE(m.flags & MF_CHECKED); }
}

TEST_F(Editing, KeyCodeDialogValidatesAndApplies) {
  HWND w = open_editor();
  command(w, 33);
  HWND dlg = dialog("Key Codes");
  ASSERT_NE(dlg, 0);
  set(dlg, 135, "1");
  desktop_key(item(dlg, 135), VK_RETURN);  // go to key 1
  desktop_run();
  EXPECT_EQ(state(item(dlg, 137)).text, "0041");
  EXPECT_EQ(state(item(dlg, 136)).text, "c56");  // the label the file gave key 1

  set(dlg, 137, "00e1");
  click(dlg, 100);  // Apply
  EXPECT_TRUE(desktop_boxes().empty());
  auto b = save_as(w, "K1.KBD");
  EXPECT_EQ(code(b, 1, 0), 0x00E1);
  EXPECT_EQ(cap(b, 1, 0), "c56 ");  // the label kept, padded to four

  desktop_boxes_clear();
  set(dlg, 139, "12");
  click(dlg, 100);
  EXPECT_TRUE(box_with("four hexadecimal digits"));
  desktop_boxes_clear();
  set(dlg, 139, "12G4");
  click(dlg, 100);
  EXPECT_TRUE(box_with("four hexadecimal digits"));

  // Key 3 is fixed: refused, and the selected key gets back what it had when it was chosen.
  desktop_boxes_clear();
  set(dlg, 135, "3");
  desktop_key(item(dlg, 135), VK_RETURN);
  desktop_run();
  EXPECT_TRUE(box_with("no key of that number"));
  set(dlg, 135, "99");
  desktop_key(item(dlg, 135), VK_RETURN);
  desktop_run();
  EXPECT_EQ(state(item(dlg, 137)).text, "0041");
  b = save_as(w, "K2.KBD");
  EXPECT_EQ(code(b, 1, 0), 0x0041);
}

TEST_F(Editing, MacroSavedAssignedWrittenAndDeleted) {
  HWND w = open_editor();
  command(w, 10174);
  HWND dlg = dialog("Macros");
  ASSERT_NE(dlg, 0);
  type_label(dlg, 117, "ab");
  set(dlg, 118, "Greeting");
  set(dlg, 122, "hi<Enter>");
  click(dlg, 148);  // Save
  EXPECT_EQ(state(item(dlg, 117)).items, std::vector<std::string>{"ab  "});
  mouse(w, WM_LBUTTONDBLCLK, edited_key(0));  // selects key 0 in the open dialog
  click(dlg, 131);                             // Assign
  auto b = save_as(w, "M1.KBD");
  EXPECT_EQ(code(b, 0, 0), 0xA000);
  EXPECT_EQ(cap(b, 0, 0), "ab  ");
  // The macro section, byte for byte.
  std::vector<uint8_t> want = {1, 0, 0x00, 0xA0, 'a', 'b', ' ', ' ', 0, 9, 0};
  for (char c : std::string("Greeting")) want.push_back(static_cast<uint8_t>(c));
  want.insert(want.end(), {0, 10, 0});
  for (char c : std::string("hi<Enter>")) want.push_back(static_cast<uint8_t>(c));
  want.insert(want.end(), {0, 0, 0});  // and an empty script section
  ASSERT_EQ(b.size(), kMapFixedSize + want.size());
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + kMapFixedSize, b.end()), want);

  // Inserting a second AID is refused and leaves the text as it was.
  pick(dlg, 125, 0);
  pick(dlg, 123, index_of(dlg, 123, "Enter"));
  click(dlg, 140);
  EXPECT_TRUE(box_with("one AID key only"));
  EXPECT_EQ(state(item(dlg, 122)).text, "hi<Enter>");
  // A non-AID function goes in.
  pick(dlg, 123, index_of(dlg, 123, "Dup"));
  click(dlg, 140);
  EXPECT_EQ(state(item(dlg, 122)).text, "hi<Enter><Dup>");

  // Delete clears the macro from every key.
  click(dlg, 134);
  b = save_as(w, "M2.KBD");
  EXPECT_EQ(code(b, 0, 0), 0);
  EXPECT_EQ(cap(b, 0, 0), "    ");
  EXPECT_EQ(b.size(), kMapFixedSize + 4);
  EXPECT_TRUE(state(item(dlg, 117)).items.empty());
}

TEST_F(Editing, ScriptFileNameIsCheckedBeforeTheEntryChanges) {
  HWND w = open_editor();
  command(w, 10175);
  HWND dlg = dialog("Scripts");
  ASSERT_NE(dlg, 0);
  type_label(dlg, 152, "sc");
  set(dlg, 153, "Logon");
  set(dlg, 154, "a:b:c");
  click(dlg, 156);
  EXPECT_TRUE(box_with("not valid"));
  EXPECT_TRUE(state(item(dlg, 152)).items.empty());
  desktop_boxes_clear();
  set(dlg, 154, "C:\\LOGON.ISX");
  click(dlg, 156);
  EXPECT_TRUE(desktop_boxes().empty());
  EXPECT_EQ(state(item(dlg, 152)).items, std::vector<std::string>{"sc  "});
  mouse(w, WM_LBUTTONDBLCLK, edited_key(1));
  click(dlg, 155);  // Assign
  auto b = save_as(w, "S1.KBD");
  EXPECT_EQ(code(b, 1, 0), 0xB000);
}

TEST_F(Editing, MouseCopiesExchangesAndClears) {
  HWND w = open_editor();
  mouse(w, WM_MOUSEMOVE, edited_key(0));
  EXPECT_EQ(status(w, 0), "PF1");
  drag(w, false, edited_key(0), edited_key(1));  // copy PF1 onto key 1
  EXPECT_EQ(status(w, 0), "PF1");                 // the drop names its target's new function
  auto b = save_as(w, "C1.KBD");
  EXPECT_EQ(code(b, 1, 0), 0x8020);
  EXPECT_EQ(code(b, 0, 0), 0x8020);

  drag(w, true, edited_key(1), edited_key(4));  // special keys are not exchanged
  drag(w, true, edited_key(1), edited_key(2));  // exchange keys 1 and 2
  b = save_as(w, "C2.KBD");
  EXPECT_EQ(code(b, 1, 0), 0x0042);
  EXPECT_EQ(code(b, 2, 0), 0x8020);
  EXPECT_EQ(code(b, 4, 0), 0x0044);

  drag(w, false, edited_key(2), MAKELONG(10, 10));  // beside every key: cleared
  drag(w, false, edited_key(0), edited_key(0));     // onto itself: nothing
  drag(w, false, edited_key(0), edited_key(3));     // onto the fixed key: nothing
  b = save_as(w, "C3.KBD");
  EXPECT_EQ(code(b, 2, 0), 0);
  EXPECT_EQ(cap(b, 2, 0), "    ");
  EXPECT_EQ(code(b, 0, 0), 0x8020);
  EXPECT_EQ(code(b, 3, 0), 0x0043);
}

TEST_F(Editing, DragsShowTheProgramsOwnCursors) {
  HWND w = open_editor();
  mouse(w, WM_LBUTTONDOWN, edited_key(0));
  HCURSOR move = desktop_cursor();
  CursorShape shape;
  EXPECT_TRUE(desktop_cursor_shape(move, &shape)) << "a copy drag shows MoveCur";
  mouse(w, WM_LBUTTONUP, edited_key(1));
  EXPECT_EQ(desktop_cursor(), (HCURSOR)(uintptr_t)IDC_ARROW);
  mouse(w, WM_RBUTTONDOWN, edited_key(1));
  HCURSOR exchange = desktop_cursor();
  EXPECT_TRUE(desktop_cursor_shape(exchange, &shape)) << "an exchange drag shows ExchangeCur";
  EXPECT_NE(exchange, move);
  mouse(w, WM_RBUTTONUP, edited_key(2));
  EXPECT_EQ(desktop_cursor(), (HCURSOR)(uintptr_t)IDC_ARROW);
}

TEST_F(Editing, CopyFromTheReferenceMapKeepsTheStateRule) {
  HWND w = open_editor();
  PostMessage(w, WM_COMMAND, 34, 0);
  desktop_run();
  HWND open = desktop_top_dialog();
  ASSERT_NE(open, 0);
  desktop_set_text(item(open, ZUR_IDC_FILENAME), "C:\\MY.KBD");
  desktop_click(item(open, IDOK));
  desktop_run();
  mouse(w, WM_MOUSEMOVE, reference_key(0));
  EXPECT_EQ(status(w, 1), "PF1");
  drag(w, false, reference_key(0), edited_key(1));
  // A plain function from a normal state into an alternate state is refused.
  desktop_click(state_button(w, "Alternate", 0));
  desktop_run();
  drag(w, false, reference_key(1), edited_key(0));
  EXPECT_TRUE(box_with("normal into an alternate"));
  // The special reference key copies only onto itself in the same state.
  desktop_click(state_button(w, "Alternate", 0));
  desktop_run();
  drag(w, false, reference_key(4), edited_key(1));
  auto b = save_as(w, "R1.KBD");
  EXPECT_EQ(code(b, 1, 0), 0x8020);
  EXPECT_EQ(code(b, 0, 8), 0x8020);
}

TEST_F(Editing, ProtectedKeyAsksBeforeAChange) {
  HWND w = open_editor();
  desktop_click(state_button(w, "Shift", 0));  // state 1: key 2 is protected
  desktop_run();
  desktop_script_box("protected", IDNO);
  drag(w, false, edited_key(0), edited_key(2));
  EXPECT_TRUE(box_with("protected"));
  auto b = save_as(w, "P1.KBD");
  EXPECT_EQ(code(b, 2, 1), 0x0042);
  desktop_script_clear();
  desktop_script_box("protected", IDYES);
  drag(w, false, edited_key(0), edited_key(2));
  desktop_boxes_clear();
  drag(w, false, edited_key(0), edited_key(2));  // no second question after Yes
  EXPECT_FALSE(box_with("protected"));
  b = save_as(w, "P2.KBD");
  EXPECT_EQ(code(b, 2, 1), 0x8020);
  EXPECT_EQ(code(b, 2, 0), 0x0042);
  EXPECT_EQ(b[kHdrProtectEditable], 1);
}

TEST_F(Editing, QuickPadChosenSizedAndClosed) {
  HWND w = open_editor();
  PostMessage(w, WM_COMMAND, 20, 0);
  desktop_run();
  HWND q = dialog("New Quick Pad");
  ASSERT_NE(q, 0);
  pick(q, 111, 5);  // 16 rows: 16 leaves the other box
  EXPECT_EQ(state(item(q, 106)).items.size(), 5u);
  pick(q, 111, 3);  // 4: 16 comes back once
  EXPECT_EQ(state(item(q, 106)).items.size(), 6u);
  pick(q, 111, 0);
  pick(q, 106, 0);
  click(q, IDOK);
  HWND pad = pad_window(w);
  ASSERT_NE(pad, 0);
  RECT r;
  GetWindowRect(pad, &r);
  int borders = 2 * GetSystemMetrics(SM_CXBORDER);
  EXPECT_EQ(r.right - r.left, 6 * 90 + borders);
  EXPECT_EQ(r.bottom - r.top, 6 * 30 + borders + GetSystemMetrics(SM_CYCAPTION));
  command(w, 209);
  GetWindowRect(pad, &r);
  EXPECT_EQ(r.right - r.left, 10 * 90 + borders);
  command(w, 207);
  GetWindowRect(pad, &r);
  EXPECT_EQ(r.right - r.left, 10 * 90 + borders);

  // At 10 pixels the pad key is x 0..29, rows 271..290 of the pad's client area.
  mouse(pad, WM_MOUSEMOVE, MAKELONG(15, 280));
  EXPECT_EQ(status(w, 0), "PF1");
  drag(pad, false, MAKELONG(15, 280), MAKELONG(500, 20));  // cleared: the pad has changes
  desktop_script_box("Save the changes", IDCANCEL);
  PostMessage(pad, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_TRUE(IsWindow(pad));
  desktop_script_clear();
  desktop_script_box("Save the changes", IDNO);
  PostMessage(pad, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_FALSE(IsWindow(pad));
  char caption[256];
  GetWindowText(w, caption, sizeof caption);
  EXPECT_NE(std::string(caption).find("(Untitled)"), std::string::npos);
}

TEST_F(Editing, KeyLocateSendsTheChosenCode) {
  HWND w = start("-l -h=" + std::to_string(emulator) + " C:\\MY.KBD");
  ASSERT_NE(w, 0);
  EXPECT_FALSE(IsWindowVisible(w));
  HWND dlg = dialog("Locate Function");
  ASSERT_NE(dlg, 0);
  pick(dlg, 112, index_of(dlg, 112, "PF keys"));
  pick(dlg, 114, index_of(dlg, 114, "PF2"));
  g_emu.clear();
  click(dlg, 162);
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  ASSERT_EQ(g_emu.size(), 1u);
  EXPECT_EQ(g_emu[0].first, kEmuLocate);
  EXPECT_EQ(g_emu[0].second, 0x8021);
  click(dlg, 115);  // Close ends the editor
  EXPECT_FALSE(IsWindow(w));
  // Nothing named and the Open dialog cancelled: no map, so the hidden editor ends.
  g_emu.clear();
  HINSTANCE h = (HINSTANCE)WinExec("LAYKO -l", SW_SHOWNORMAL);
  ASSERT_GE(h, 32u);
  desktop_run();
  HWND open = desktop_top_dialog();
  ASSERT_NE(open, 0);
  desktop_click(item(open, IDCANCEL));
  desktop_run();
  EXPECT_EQ(desktop_instance_task(h), 0);
}

TEST_F(Editing, MenuGreysWithoutAMapAndPrintScreenWithoutAPrinterSaysSoOnce) {
  HWND w = start("-k");
  ASSERT_NE(w, 0);
  desktop_click(item(desktop_top_dialog(), IDCANCEL));
  desktop_run();
  desktop_send(w, WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(w)), 0);
  HMENU file = GetSubMenu(GetMenu(w), 0);
  for (const MenuItemState& m : desktop_menu_items(file))
    if (m.id == 12 || m.id == 321) { EXPECT_TRUE(m.flags & MF_GRAYED) << m.id; }
  // Keyboard maps only: New offers no quick pad.
  for (const MenuItemState& m : desktop_menu_items(GetSubMenu(file, 0))) EXPECT_NE(m.id, 20u);
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();
  // Quick pads only: the File menu starts with the new quick pad command.
  w = start("-q");
  ASSERT_NE(w, 0);
  EXPECT_TRUE(box_with("DEFAULT.QBD"));
  auto items = desktop_menu_items(GetSubMenu(GetMenu(w), 0));
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].id, 20u);
  PostMessage(w, WM_CLOSE, 0, 0);
  desktop_run();

  // WIN.INI names no printer and the printer dialog has none to offer: the print of the
  // screen, asked for twice within 200 ms, says so once (the printed cases are in
  // printing_test.cpp).
  w = open_editor();
  desktop_boxes_clear();
  command(w, 320);
  command(w, 320);
  EXPECT_TRUE(box_with("already on its way"));
  EXPECT_FALSE(box_with("no printer"));
  desktop_advance(250);
  EXPECT_TRUE(box_with("no printer"));
  size_t printed = 0;
  for (const MessageBoxRecord& m : desktop_boxes()) printed += m.text.find("no printer") != std::string::npos;
  EXPECT_EQ(printed, 1u);
}

TEST_F(Editing, KeyDroppedOnTheMacroDialogInsertsItsFunction) {
  HWND w = open_editor();
  command(w, 10174);
  HWND dlg = dialog("Macros");
  ASSERT_NE(dlg, 0);
  // A point inside the dialog, in the main window's client coordinates.
  RECT d;
  GetWindowRect(dlg, &d);
  POINT in_dialog{(SHORT)(d.left + 5), (SHORT)(d.top + 5)};
  ScreenToClient(w, &in_dialog);
  int x = in_dialog.x, y = in_dialog.y;
  drag(w, false, edited_key(1), MAKELONG(x, y));
  EXPECT_EQ(state(item(dlg, 122)).text, "A");
  auto b = save_as(w, "D1.KBD");
  EXPECT_EQ(code(b, 1, 0), 0x0041);  // the source is not cleared
  // Key 0 of the edited map is a key too: its function is chosen before the insertion.
  drag(w, false, edited_key(0), MAKELONG(x, y));
  EXPECT_EQ(state(item(dlg, 122)).text, "A<PF1>");
  // A second AID is refused.
  drag(w, false, edited_key(0), MAKELONG(x, y));
  EXPECT_TRUE(box_with("one AID key only"));
  EXPECT_EQ(state(item(dlg, 122)).text, "A<PF1>");
}

TEST_F(Editing, ReferenceMacroComesAlongWithItsKey) {
  // A reference map whose key 0 carries macro 3, labelled "rf".
  load_test_names();
  auto f = build_layout_file({kLayout});
  auto map = std::make_unique<KMAP>();
  ASSERT_EQ(parse_layout(f.data(), f.size(), "101KEY.PKL", 1, map.get(), nullptr), LAYOUT_OK);
  MACTABLE m, s;
  init_table(&m, kMacroBase);
  init_table(&s, kScriptBase);
  ASSERT_TRUE(set_table_entry(&m, 3, "rf  ", "Ref macro", "abc"));
  map->keys[0].codes[0] = 0xA003;
  copy_text_field(map->keys[0].caps[0], kCapLen, "rf  ");
  std::vector<uint8_t> bytes;
  ASSERT_EQ(save_map_bytes(&bytes, map.get(), 1, &m, &s), KM_OK);
  clear_table(&m);
  free_function_names();
  write_host("/c/REF.KBD", bytes);

  HWND w = open_editor();
  PostMessage(w, WM_COMMAND, 34, 0);
  desktop_run();
  HWND open = desktop_top_dialog();
  ASSERT_NE(open, 0);
  desktop_set_text(item(open, ZUR_IDC_FILENAME), "C:\\REF.KBD");
  desktop_click(item(open, IDOK));
  desktop_run();
  mouse(w, WM_MOUSEMOVE, reference_key(0));
  EXPECT_EQ(status(w, 1), "Ref macro");
  drag(w, false, reference_key(0), edited_key(1));
  drag(w, false, reference_key(0), edited_key(2));  // the same label: the same entry
  auto b = save_as(w, "RM.KBD");
  EXPECT_EQ(code(b, 1, 0), 0xA000);  // the first free entry of the edited table
  EXPECT_EQ(code(b, 2, 0), 0xA000);
  EXPECT_EQ(cap(b, 1, 0), "rf  ");
  std::vector<uint8_t> want = {1, 0, 0x00, 0xA0, 'r', 'f', ' ', ' ', 0, 10, 0};
  for (char c : std::string("Ref macro")) want.push_back(static_cast<uint8_t>(c));
  want.insert(want.end(), {0, 4, 0, 'a', 'b', 'c', 0, 0, 0});
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + kMapFixedSize, b.end()), want);
}

TEST_F(Editing, ReferencePadBesideTheEditedPad) {
  load_test_names();
  auto f = build_layout_file({kPad});
  auto map = std::make_unique<KMAP>();
  ASSERT_EQ(parse_layout(f.data(), f.size(), "LAYKO.PKL", 0xFF6A, map.get(), nullptr), LAYOUT_OK);
  map->keys[0].codes[0] = 0x8021;
  MACTABLE m, s;
  init_table(&m, kMacroBase);
  init_table(&s, kScriptBase);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(save_map_bytes(&bytes, map.get(), 1, &m, &s), KM_OK);
  free_function_names();
  ASSERT_EQ(bytes[kHdrKind], 0);  // a quick pad file
  write_host("/c/PAD.QBD", bytes);

  HWND w = open_editor();
  // A quick pad cannot be the reference of a keyboard map.
  PostMessage(w, WM_COMMAND, 34, 0);
  desktop_run();
  desktop_set_text(item(desktop_top_dialog(), ZUR_IDC_FILENAME), "C:\\PAD.QBD");
  desktop_click(item(desktop_top_dialog(), IDOK));
  desktop_run();
  EXPECT_TRUE(box_with("cannot be the reference"));

  PostMessage(w, WM_COMMAND, 20, 0);
  desktop_run();
  click(dialog("New Quick Pad"), IDOK);
  HWND pad = pad_window(w);
  ASSERT_NE(pad, 0);
  PostMessage(w, WM_COMMAND, 34, 0);
  desktop_run();
  desktop_set_text(item(desktop_top_dialog(), ZUR_IDC_FILENAME), "C:\\PAD.QBD");
  desktop_click(item(desktop_top_dialog(), IDOK));
  desktop_run();
  int pads = 0;
  for (HWND h : desktop_windows())
    if (GetParent(h) == w && (GetWindowLong(h, GWL_STYLE) & WS_CAPTION) && !dialog_of(h) &&
        (GetWindowLong(h, GWL_STYLE) & WS_POPUP))
      ++pads;
  EXPECT_EQ(pads, 2);
  command(w, 38);  // copy all: pads aligned at their bottom left, state 0
  auto b = save_as(w, "COPY.QBD");
  EXPECT_EQ(code(b, 0, 0), 0x8021);
  EXPECT_EQ(b[kHdrKind], 0);
  // Closing the edited pad takes the reference pad along.
  PostMessage(pad, WM_CLOSE, 0, 0);
  desktop_run();
  EXPECT_EQ(pad_window(w), 0);
}

TEST_F(Editing, SavingTheDefaultMapAsksTheEmulatorToReload) {
  std::ofstream(dir + "/c/WINDOWS/YKD.INI") << "[intl]\nkeyboard=MY.KBD\n";
  std::ifstream src(dir + "/c/MY.KBD", std::ios::binary);
  std::ofstream(dir + "/c/WINDOWS/MY.KBD", std::ios::binary) << src.rdbuf();
  HWND w = open_editor();
  auto pump = [] {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  };
  desktop_script_box("Load it into the emulator", IDYES);
  drag(w, false, edited_key(0), edited_key(1));
  g_emu.clear();
  command(w, 12);
  pump();
  EXPECT_TRUE(box_with("Load it into the emulator"));
  ASSERT_EQ(g_emu.size(), 1u);
  EXPECT_EQ(g_emu[0].first, kEmuReload);
  EXPECT_EQ(static_cast<HWND>(g_emu[0].second), w);
  // Saved again without a change: nothing to reload.
  desktop_boxes_clear();
  g_emu.clear();
  command(w, 12);
  pump();
  EXPECT_FALSE(box_with("Load it into the emulator"));
  EXPECT_TRUE(g_emu.empty());
  // Detached: no question either.
  PostMessage(w, g_emu_kbd, kEmuDetach, 0);
  drag(w, false, edited_key(0), edited_key(2));
  command(w, 12);
  pump();
  EXPECT_FALSE(box_with("Load it into the emulator"));
  EXPECT_TRUE(g_emu.empty());
}

TEST_F(Editing, AplCategorySetsTheAlternateAttribute) {
  HWND w = open_editor();
  desktop_click(state_button(w, "Alternate", 0));
  desktop_click(state_button(w, "Shift", 0));  // state 9
  desktop_run();
  mouse(w, WM_LBUTTONDBLCLK, edited_key(1));
  HWND dlg = dialog("Functions");
  ASSERT_NE(dlg, 0);
  auto cats = state(item(dlg, 112)).items;
  EXPECT_NE(std::find(cats.begin(), cats.end(), "APL characters"), cats.end());
  EXPECT_EQ(std::find(cats.begin(), cats.end(), "Characters"), cats.end());
  pick(dlg, 112, index_of(dlg, 112, "APL characters"));
  pick(dlg, 114, 0);
  click(dlg, 113);
  auto b = save_as(w, "A1.KBD");
  size_t alt9 = kHdrSize + kKeyRecSize * 1 + kKeyAlt + 1;
  EXPECT_EQ(b[alt9], 1);
  EXPECT_EQ(code(b, 1, 9), 0x0061);  // the first APL character
  EXPECT_EQ(code(b, 1, 1), 0x0041);  // other states untouched
  pick(dlg, 112, index_of(dlg, 112, "PF keys"));
  pick(dlg, 114, 0);
  click(dlg, 113);
  b = save_as(w, "A2.KBD");
  EXPECT_EQ(b[alt9], 0);
  EXPECT_EQ(code(b, 1, 9), 0x8020);
}

TEST_F(Editing, KeysFollowTheWindowSize) {
  HWND w = open_editor();
  // 800 wide: key 1 spans x 72..95, nothing at 100.
  mouse(w, WM_MOUSEMOVE, MAKELONG(100, 297));
  EXPECT_EQ(status(w, 0), std::string(20, ' '));
  // 900 wide: 9-pixel units from x 45, key 1 spans 81..107.
  desktop_send(w, WM_SIZE, 0, MAKELONG(900, 600));
  mouse(w, WM_MOUSEMOVE, MAKELONG(100, 297));
  EXPECT_EQ(status(w, 0), "Character 41");
  // A move alone keeps the geometry.
  desktop_send(w, WM_MOVE, 0, MAKELONG(10, 10));
  mouse(w, WM_MOUSEMOVE, MAKELONG(46, 297));
  EXPECT_EQ(status(w, 0), "PF1");
}
