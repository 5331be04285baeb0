// The keyboard driver as the desktop's keyboard: scan codes at INT 9 become key messages for the
// focus window and characters through the driver's ToAscii (a national layout's letters, AltGr
// and dead keys included); accelerators with every shift key; Tab, arrows, Enter, Escape and
// mnemonics in a dialog; and the keys a modeless dialog passes on to its program's loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kbdrv.h"
#include "pchw/pchw.h"
#include "win16/desktop.h"
#include "win16/dos.h"
#include "win16/windows.h"

namespace {

// ---- a national layout library: Y and Z change places, 'ü' on the key right of L, AltGr+Q '@',
// an acute dead key right of P --------------------------------------------------------------------
BYTE g_seg[128];
WORD g_sel;

void put_word(LPBYTE h, int off, WORD v) {
  h[off] = LOBYTE(v);
  h[off + 1] = HIBYTE(v);
}

DWORD DeskGetKbdTable(WORD, LPBYTE vk_table, LPBYTE h) {
  std::memset(g_seg, 0, sizeof g_seg);
  WORD used = 0;
  auto put = [&](std::initializer_list<BYTE> run) {
    WORD at = used;
    for (BYTE b : run) g_seg[used++] = b;
    return at;
  };
  std::memset(h, 0, KB_HEADER_SIZE);
  h[KBH_FLAGS] = KBH_FLAG_ALTGR;
  put_word(h, 2, 3);
  put_word(h, 18, put({0xBA, 0x31, 0x20}));
  put_word(h, 34, put({0xFC, 0xDC, '1', '!', ' ', ' '}));
  WORD empty = put({0});
  put_word(h, 20, empty);
  put_word(h, 36, empty);
  put_word(h, 6, 1);
  put_word(h, 22, put({0x51}));
  put_word(h, 38, put({'@'}));
  put_word(h, 24, empty);
  put_word(h, 40, empty);
  put_word(h, 10, 2);
  put_word(h, 26, put({0xDD, 0x00}));
  put_word(h, 42, put({0xB4}));
  put_word(h, 16, 2);
  put_word(h, 28, put({'e', 0xB4}));
  put_word(h, 44, put({0xE9}));
  put_word(h, 30, empty);
  put_word(h, 32, empty);
  put_word(h, 46, empty);
  vk_table[0x15] = 0x5A;
  vk_table[0x2C] = 0x59;
  if (!g_sel) g_sel = pchw_segment_register(g_seg, sizeof g_seg);
  return MAKELONG(0, g_sel);
}
const ModuleExport kDeskLayout[] = {{1, "GetKbdTable", (FARPROC)DeskGetKbdTable}};
DESKTOP_LIBRARY("KBDDESK", kDeskLayout, DESKTOP_COUNT(kDeskLayout));

// ---- scan codes ----------------------------------------------------------------------------------
constexpr BYTE kShift = 0x2A, kCtrl = 0x1D, kAlt = 0x38, kTab = 0x0F, kEnter = 0x1C, kEsc = 0x01;
std::vector<BYTE> tap(BYTE scan) { return {scan, (BYTE)(scan | 0x80)}; }
std::vector<BYTE> with(std::vector<BYTE> mods, std::vector<BYTE> keys) {
  std::vector<BYTE> out = mods;
  out.insert(out.end(), keys.begin(), keys.end());
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) out.push_back((BYTE)(*it | 0x80));
  return out;
}
std::vector<BYTE> operator+(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- a program with a dialog and an accelerator table ----------------------------------------------
constexpr DialogItemTemplate kItems[] = {
    {0, "STATIC", "&Name:", SS_LEFT, 4, 4, 40, 10},
    {10, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 50, 4, 100, 12},
    {0, "STATIC", "&Password:", SS_LEFT, 4, 20, 40, 10},
    {11, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 50, 20, 100, 12},
    {12, "BUTTON", "&Wrap", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 4, 36, 60, 12},
    {13, "BUTTON", "&Left", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 4, 50, 60, 12},
    {14, "BUTTON", "&Right", BS_AUTORADIOBUTTON, 70, 50, 60, 12},
    {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 20, 70, 40, 14},
    {IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 70, 70, 40, 14},
};
constexpr DialogTemplate kDialog = {0, nullptr, "Keys", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 20, 20, 160, 90,
                                    kItems, DESKTOP_COUNT(kItems)};

int g_result = 0;
std::vector<WORD> g_commands;
HWND g_main = 0;
bool g_modeless = false;
HWND g_dlg = 0;

BOOL keys_dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_dlg = dlg;
    return TRUE;
  }
  if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) {
    if (g_modeless) g_commands.push_back((WORD)(1000 + wp));
    else EndDialog(dlg, (int)wp);
    return TRUE;
  }
  return FALSE;
}

const AcceleratorEntry kKeys[] = {
    {FVIRTKEY | FCONTROL, 'N', 1}, {FVIRTKEY | FCONTROL | FSHIFT, 'N', 2}, {FVIRTKEY, VK_F1, 3},
    {FVIRTKEY | FALT, 'X', 4},     {FVIRTKEY | FSHIFT, VK_F1, 5},
};
const AcceleratorTemplate kAccels[] = {{0, "Keys", kKeys, DESKTOP_COUNT(kKeys)}};
const ModuleResources kRes = {nullptr, 0, nullptr, 0, nullptr, 0, kAccels, 1};

LRESULT main_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) {
    g_commands.push_back((WORD)wp);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

int keys_main(HINSTANCE hinst, HINSTANCE, LPSTR cmdline, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = main_proc;
  wc.hInstance = hinst;
  wc.lpszClassName = "KeysMain";
  RegisterClass(&wc);
  g_main = CreateWindow("KeysMain", "Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, hinst, nullptr);
  if (std::strcmp(cmdline, "modal") == 0) {
    g_result = DialogBoxIndirect(hinst, &kDialog, g_main, keys_dialog);
    DestroyWindow(g_main);
  } else {
    g_modeless = true;
    CreateDialogIndirect(hinst, &kDialog, g_main, keys_dialog);
    ShowWindow(g_dlg, SW_SHOW);
  }
  HACCEL accel = LoadAccelerators(hinst, "Keys");
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    if (g_dlg && IsWindow(g_dlg) && IsDialogMessage(g_dlg, &m)) continue;
    if (TranslateAccelerator(g_main, accel, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return 0;
}
DESKTOP_PROGRAM("KEYSAPP", keys_main, &kRes);

class DesktopKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("keys-") + info->test_suite_name() + "-" + info->name() + "-XXXXXX";
    for (char& c : name)
      if (c == '/') c = '_';
    std::string tmpl = (std::filesystem::temp_directory_path() / name).string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    g_result = 0;
    g_commands.clear();
    g_main = g_dlg = 0;
    g_modeless = false;
  }
  void TearDown() override {
    desktop_close();
    std::filesystem::remove_all(dir);
  }
  void open(const std::string& system_ini) {
    FILE* f = std::fopen((dir / "system.ini").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(system_ini.c_str(), f);
    std::fclose(f);
    dos_reset_vectors();
    pchw_reset();
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir.string();
    ASSERT_TRUE(desktop_open(c));
    std::string error;
    ASSERT_TRUE(desktop_load_keyboard_driver(&error)) << error;
  }
  void start(const char* how) {
    ASSERT_GE(WinExec((std::string("KEYSAPP ") + how).c_str(), SW_SHOW), 32u);
    desktop_run();
    ASSERT_TRUE(IsWindow(g_dlg));
  }
  void type(const std::vector<BYTE>& scans) {
    // One key at a time, each taken by the program before the next, as a person types.
    for (BYTE b : scans) {
      ASSERT_TRUE(pchw_key_byte(b)) << "INT 9 not raised for " << int(b);
      desktop_run();
    }
  }
  std::string text(int id) {
    char buf[64] = {};
    GetWindowText(GetDlgItem(g_dlg, id), buf, sizeof buf);
    return buf;
  }
  int focus_id() { return GetDlgCtrlID(GetFocus()); }
  std::filesystem::path dir;
};

constexpr const char* kUs = "[boot]\nkeyboard.drv=keyboard.drv\n[keyboard]\ntype=4\n";
constexpr const char* kNational = "[boot]\nkeyboard.drv=orbkey.drv\n[keyboard]\ntype=4\nkeyboard.dll=kbddesk.dll\n";

TEST_F(DesktopKeys, ScanCodesReachTheFocusedFieldAsCharactersThroughTheDriver) {
  open(kUs);
  EXPECT_NE(GetModuleHandle("KEYBOARD"), 0);
  start("modal");
  ASSERT_EQ(focus_id(), 10);
  // "Hi 1!" and a backspace over a typed "x"
  type(with({kShift}, tap(0x23)) + tap(0x17) + tap(0x39) + tap(0x02) + with({kShift}, tap(0x02)) + tap(0x2D) +
       tap(0x0E));
  EXPECT_EQ(text(10), "Hi 1!");
  // Caps Lock makes letters capitals until pressed again.
  type(tap(0x3A) + tap(0x1E) + tap(0x3A) + tap(0x1E));
  EXPECT_EQ(text(10), "Hi 1!Aa");
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

TEST_F(DesktopKeys, ANationalLayoutGivesItsLettersAltGrAndDeadKeysAndTheBuildAnswersAsKeyboard) {
  open(kNational);
  // The driver SYSTEM.INI names is KEYBOARD for the programs that ask for it by that name.
  EXPECT_NE(GetModuleHandle("KEYBOARD"), 0);
  EXPECT_EQ(GetModuleHandle("KEYBOARD"), GetModuleHandle("ORBKEY"));
  start("modal");
  // Y's place gives z, the key right of L gives ü, right Alt (AltGr) with Q '@', the dead acute
  // and e give é.
  std::vector<BYTE> altgr_q = {0xE0, kAlt, 0x10, 0x90, 0xE0, 0xB8};
  type(tap(0x15) + tap(0x2C) + tap(0x27) + altgr_q + tap(0x1B) + tap(0x12));
  EXPECT_EQ(text(10), "zy\xFC@\xE9");
}

TEST_F(DesktopKeys, TabShiftTabArrowsAndMnemonicsMoveThroughTheDialogAndEnterPressesTheDefault) {
  open(kUs);
  start("modal");
  std::vector<int> order;
  for (int i = 0; i < 6; i++) {
    type(tap(kTab));
    order.push_back(focus_id());
  }
  // Only the first radio button of the group is a tab stop.
  EXPECT_EQ(order, (std::vector<int>{11, 12, 13, IDOK, IDCANCEL, 10}));
  type(with({kShift}, tap(kTab)));
  EXPECT_EQ(focus_id(), IDCANCEL);
  // Alt+R selects the Right radio button; the arrow goes back to Left and checks it.
  type(with({kAlt}, tap(0x13)));
  EXPECT_EQ(focus_id(), 14);
  EXPECT_EQ(IsDlgButtonChecked(g_dlg, 14), 1u);
  type(tap(0x4B));
  EXPECT_EQ(focus_id(), 13);
  EXPECT_EQ(IsDlgButtonChecked(g_dlg, 13), 1u);
  EXPECT_EQ(IsDlgButtonChecked(g_dlg, 14), 0u);
  // W alone on a button (which takes no characters) toggles Wrap; Alt+P goes to the password.
  type(tap(0x11));
  EXPECT_EQ(IsDlgButtonChecked(g_dlg, 12), 1u);
  type(with({kAlt}, tap(0x19)));
  EXPECT_EQ(focus_id(), 11);
  type(tap(0x10));
  EXPECT_EQ(text(11), "q");
  type(tap(kEnter));
  EXPECT_EQ(g_result, IDOK);
}

TEST_F(DesktopKeys, EscapeCancelsAModalDialog) {
  open(kUs);
  start("modal");
  type(tap(kEsc));
  EXPECT_EQ(g_result, IDCANCEL);
}

struct Chord {
  const char* name;
  std::vector<BYTE> scans;
  std::vector<WORD> commands;
};
class AcceleratorKeys : public DesktopKeys, public ::testing::WithParamInterface<Chord> {};

// The modeless dialog has the focus: the keys it has no use for go on to the program's
// accelerators; its own keys stay with it.
TEST_P(AcceleratorKeys, ReachTheProgramThroughAModelessDialog) {
  open(kUs);
  start("modeless");
  ASSERT_EQ(focus_id(), 10);
  type(GetParam().scans);
  EXPECT_EQ(g_commands, GetParam().commands);
}
INSTANTIATE_TEST_SUITE_P(
    Chords, AcceleratorKeys,
    ::testing::Values(Chord{"CtrlN", with({kCtrl}, tap(0x31)), {1}},
                      Chord{"CtrlShiftN", with({kCtrl, kShift}, tap(0x31)), {2}},
                      Chord{"PlainN", tap(0x31), {}},
                      Chord{"F1", tap(0x3B), {3}},
                      Chord{"ShiftF1", with({kShift}, tap(0x3B)), {5}},
                      Chord{"AltX", with({kAlt}, tap(0x2D)), {4}},
                      Chord{"EnterStaysWithTheDialog", tap(kEnter), {1000 + IDOK}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
