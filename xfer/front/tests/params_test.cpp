// The parameter dialogs driven as a user would: a small program opens one on a profile, the test
// types into its fields, clicks and presses OK or Cancel, and looks at the boxes and the profile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gdi/gdi.h"
#include "gdi/surface.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "xfer/front/params.h"
#include "xfer/front/qtran.h"
#include "xfer/queue/qtranr.h"
#include "zurutils/zurutils.h"

namespace {

// These globals carry the input to the dialog program and its results back, since WinExec hands
// over no pointers. The test may look at them while the dialog is still open.
FTPROF g_prof;
std::string g_password;
int g_command = 0;
// -99 is neither IDOK nor IDCANCEL, so a dialog that has not ended cannot pass for one that has.
int g_result = -99;
int g_changed = 0;

// Runs one parameter dialog on g_prof. The result is stored once the dialog has ended, and the
// resource library is held until then.
int dialog_program(HINSTANCE, HINSTANCE, LPSTR, int) {
  HINSTANCE res = LoadLibrary("QTRANR");
  // The 2048 is the buffer figure that the packet size field shows when the profile has none. The
  // callback counts the changes reported, so a test can tell OK from Cancel by g_changed.
  FtParamEnv env{&g_prof, 0, 2048, &g_password, [](void*) { ++g_changed; }, nullptr};
  g_result = ft_run_param_dialog(res, 0, g_command, &env);
  FreeLibrary(res);
  return 0;
}
DESKTOP_PROGRAM("PARAMDLG", dialog_program);

// Answers every variable as unset, so that the environment of the machine running the tests does
// not reach the profile.
const char* no_env(const char*) { return nullptr; }

class Params : public ::testing::Test {
 protected:
  HWND dlg = 0;
  // Every test starts from a profile reset with the same session, directory, code pages and
  // language. A test changes g_prof after this and before open().
  void SetUp() override {
    DesktopConfig c;
    c.virtual_clock = true;
    ASSERT_TRUE(desktop_open(c));
    desktop_boxes_clear();
    FtEnv env{};
    env.session = 'A';
    env.current_dir = "C:\\";
    env.keyboard_code_page = 437;
    env.host_code_page = 37;
    env.language = 7;
    env.getenv = no_env;
    g_prof = FTPROF{};
    ftprof_reset(&g_prof, &env);
    g_password.clear();
    g_result = -99;
    g_changed = 0;
  }
  // A dialog left open by a test is cancelled first, so that its program can finish before the
  // desktop is closed.
  void TearDown() override {
    if (dlg && IsWindow(dlg)) desktop_click(GetDlgItem(dlg, IDCANCEL));
    desktop_run();
    desktop_close();
  }
  // Opens the command's dialog for a profile of this method, host and direction.
  void open(int method, int host, int direction, int command, int send_type = 0) {
    // The profile and command are filled in before WinExec, because the program reads them as it
    // starts. Fields a test has set itself are left as they are.
    g_prof.method = (uint16_t)method;
    g_prof.host = (uint16_t)host;
    g_prof.direction = (uint16_t)direction;
    g_prof.send_type = (uint16_t)send_type;
    g_command = command;
    ASSERT_GE(WinExec("PARAMDLG", SW_SHOWNORMAL), 32u);
    desktop_run();
    dlg = desktop_top_dialog();
    ASSERT_NE((HWND)0, dlg) << "no dialog for " << method << "/" << host << "/" << command;
  }
  HWND ctl(int id) { return GetDlgItem(dlg, id); }
  void type(int id, const std::string& text) {
    ASSERT_NE((HWND)0, ctl(id)) << id;
    desktop_set_text(ctl(id), text);
    desktop_run();
  }
  void click(int id) {
    ASSERT_NE((HWND)0, ctl(id)) << id;
    desktop_click(ctl(id));
    desktop_run();
  }
  std::string text(int id) {
    char buf[300] = "";
    GetDlgItemText(dlg, id, buf, sizeof buf);
    return buf;
  }
  bool enabled(int id) { return IsWindowEnabled(ctl(id)) != 0; }
  // OK; true when the dialog ended.
  bool ok() {
    click(IDOK);
    return !IsWindow(dlg);
  }
  // The boxes pile up in the order shown until they are cleared, so a test that presses OK twice
  // clears them in between.
  std::vector<std::string> box_texts() {
    std::vector<std::string> t;
    for (const MessageBoxRecord& b : desktop_boxes()) t.push_back(b.text);
    return t;
  }
};

// Direction 0 sends and 1 receives. The send type picks among the send dialogs of method 2, as in
// OPTXCMS_PU for type 2. A null name means that the combination has no dialog, for instance host
// data for host 2.
TEST(ParamTemplates, ChosenByMethodHostDirectionAndSendType) {
  struct Case {
    int method, host, direction, send_type, command;
    const char* name;
  } cases[] = {
      {0, 0, 0, 0, 108, "OPTS"},          {0, 2, 0, 0, 108, "OPTCICS"},        {0, 2, 1, 0, 108, "OPTCICS_RCV"},
      {0, 1, 0, 0, 110, "HDATATSO"},      {0, 2, 0, 0, 110, nullptr},          {0, 2, 0, 0, 111, "SYSSET"},
      {1, 0, 0, 0, 108, "OPTICMS"},       {1, 1, 0, 0, 110, "HDATITSO"},       {1, 1, 0, 0, 111, "SETITSO"},
      {2, 0, 1, 0, 108, "OPTXCMS_RCV"},   {2, 0, 0, 2, 108, "OPTXCMS_PU"},     {2, 1, 0, 1, 108, "OPTXTSO_PR"},
      {2, 1, 1, 0, 110, "HDATXTSO_RCV"},  {2, 0, 0, 0, 110, "HDATXCMS_SND"},   {2, 1, 0, 0, 111, "SYSFTQ"},
      {3, 1, 0, 0, 108, nullptr},         {3, 1, 0, 0, 111, "SYSTR"},          {0, 0, 0, 0, 150, nullptr},
  };
  for (const Case& c : cases) {
    FTPROF p{};
    p.method = (uint16_t)c.method, p.host = (uint16_t)c.host, p.direction = (uint16_t)c.direction;
    p.send_type = (uint16_t)c.send_type;
    // The choice rests on the profile's four fields and the command alone; the rest of the profile
    // is zero here.
    const char* got = ft_param_template(&p, c.command);
    EXPECT_STREQ(c.name ? c.name : "(none)", got ? got : "(none)") << c.method << "/" << c.host << "/" << c.command;
  }
}

// Blanks are allowed after the digits but not before, an empty field counts as 0, and the maximum
// itself is still valid: 32767 passes and 32768 does not.
TEST(ParamChecks, NumberFields) {
  struct Case {
    const char* text;
    long max;
    bool valid;
    long value;
  } cases[] = {
      {"80", 32767, true, 80},     {"80  ", 32767, true, 80},  {"", 32767, true, 0},      {"8a0", 32767, false, 0},
      {" 80", 32767, false, 0},    {"32767", 32767, true, 32767}, {"32768", 32767, false, 0}, {"256", 255, false, 0},
      {"99999999", 32767, false, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the empty field really stores a 0. For an invalid text the value
    // is not looked at.
    long v = -1;
    EXPECT_EQ(c.valid, ft_number_field(c.text, 0, c.max, &v)) << c.text;
    if (c.valid) {
      EXPECT_EQ(c.value, v) << c.text;
    }
  }
}

// Two forms are taken, month/day/year and a two-digit year with a three-digit day. 96366 is valid
// because 1996 has 366 days, while 97366 is not. Years below 91 are refused, which also rules out
// 2/29/00.
TEST(ParamChecks, ExpiryDates) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},          {"12/31/99", true},  {"2/29/96", true},  {"2/29/97", false}, {"13/1/96", false},
      {"0/1/96", false},   {"4/31/95", false},  {"1/1/90", false},  {"1/1/91", true},   {"99365", true},
      {"96366", true},     {"97366", false},    {"90100", false},   {"99000", false},   {"2/29/00", false},
      {"12/0/99", false},  {"12/31", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, ft_valid_expiry_date(c.text)) << c.text;
}

// The first OK shows one box, empties the field and keeps the dialog open. The same dialog is then
// corrected and ends, with the blanks after 132 ignored and one change reported.
TEST_F(Params, RecordLengthWithTrailingBlanksIsValidAndALetterIsRefused) {
  open(FT_INDFILE, FT_CMS, 0, FT_CMD_HOST_DATA);
  type(204, "8x0");
  EXPECT_FALSE(ok());
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_EQ(qtranr_text(3), desktop_boxes()[0].text);
  EXPECT_EQ("qtran", desktop_boxes()[0].caption);
  EXPECT_EQ("", text(204)) << "a field that is not a number is emptied";
  type(204, "132  ");
  click(FT_RECFM_V);
  EXPECT_TRUE(ok());
  EXPECT_EQ(IDOK, g_result);
  EXPECT_EQ(132, g_prof.lrecl);
  EXPECT_EQ(FT_RECFM_V, g_prof.recfm);
  EXPECT_EQ(1, g_changed);
}

TEST_F(Params, CancelStoresNothing) {
  open(FT_INDFILE, FT_TSO, 0, FT_CMD_HOST_DATA);
  // A copy of the whole profile, compared byte by byte after Cancel, so that a write to any field
  // would show.
  FTPROF before = g_prof;
  type(204, "255");
  type(209, "10");
  click(FT_UNIT_CYL);
  click(IDCANCEL);
  EXPECT_EQ(IDCANCEL, g_result);
  EXPECT_EQ(0, std::memcmp(&before, &g_prof, sizeof before));
  EXPECT_EQ(0, g_changed);
}

// Two of the four fields are bad, and each gets its own box in the order of the checks. The valid
// 5 and 7 must not be stored either while another field is wrong.
TEST_F(Params, EveryInvalidFieldShowsItsTextAndNothingIsStored) {
  open(FT_INDFILE, FT_TSO, 0, FT_CMD_HOST_DATA);
  FTPROF before = g_prof;
  type(204, "x");
  type(205, "99999");
  type(209, "5");
  type(211, "7");
  EXPECT_FALSE(ok());
  EXPECT_EQ((std::vector<std::string>{qtranr_text(3), qtranr_text(5)}), box_texts());
  EXPECT_EQ(0, std::memcmp(&before, &g_prof, sizeof before));
}

// An empty primary space leaves nothing unchecked: a bad average block keeps the dialog open.
TEST_F(Params, TsoHostDataChecksEveryFieldWhateverThePrimarySpace) {
  // The unit is set before opening, so that the average block is the field in use although the
  // primary space is emptied.
  g_prof.space_unit = FT_UNIT_AVBLOCK;
  open(FT_INDFILE, FT_TSO, 0, FT_CMD_HOST_DATA);
  type(209, "");
  type(216, "abc");
  EXPECT_FALSE(ok());
  EXPECT_EQ((std::vector<std::string>{qtranr_text(8)}), box_texts());
}

// Two conditions are at work. An empty primary space in 209 disables the secondary field and the
// units; the average block in 216 also needs its own unit chosen.
TEST_F(Params, TsoHostDataEnablesSpaceControlsByPrimaryAndAverageBlock) {
  open(FT_INDFILE, FT_TSO, 0, FT_CMD_HOST_DATA);
  type(209, "");
  EXPECT_FALSE(enabled(211));
  EXPECT_FALSE(enabled(FT_UNIT_TRACKS));
  type(209, "12");
  EXPECT_TRUE(enabled(211));
  EXPECT_TRUE(enabled(FT_UNIT_TRACKS));
  click(FT_UNIT_TRACKS);
  EXPECT_FALSE(enabled(216));
  click(FT_UNIT_AVBLOCK);
  EXPECT_TRUE(enabled(216));
  EXPECT_EQ(1u, IsDlgButtonChecked(dlg, FT_UNIT_AVBLOCK));
  EXPECT_EQ(0u, IsDlgButtonChecked(dlg, FT_UNIT_TRACKS)) << "one radio of the group";
}

// The "bytes" label after the average block follows its field: grey while the unit is another.
TEST_F(Params, TsoHostDataGreysTheBytesLabelWithItsField) {
  open(FT_INDFILE, FT_TSO, 0, FT_CMD_HOST_DATA);
  // Counts the pixels of the label that have exactly this colour. The grey is passed through
  // display_color first, so that it can be compared with the surface's pixels.
  auto ink = [&](uint32_t rgb) {
    gdi::Surface s;
    EXPECT_TRUE(desktop_window_pixels(ctl(217), &s, true));
    int n = 0;
    for (int y = 0; y < s.height; y++)
      for (int x = 0; x < s.width; x++) n += s.at(x, y) == rgb;
    return n;
  };
  const uint32_t black = 0x000000, grey = gdi::display_color(GetSysColor(COLOR_GRAYTEXT));
  ASSERT_FALSE(enabled(217));
  // The count is kept because the same letters drawn in black must give the same number, with no
  // grey pixel left.
  int letters = ink(grey);
  EXPECT_GT(letters, 20);
  EXPECT_EQ(0, ink(black));
  type(209, "12");
  click(FT_UNIT_AVBLOCK);
  ASSERT_TRUE(enabled(217));
  EXPECT_EQ(letters, ink(black));
  EXPECT_EQ(0, ink(grey));
}

// The new data set disposition makes no sense when receiving, so the dialog shows shared instead.
// The 7 for space has no part in receiving and must survive OK.
TEST_F(Params, HostProductTsoReceiveStoresOnlyPasswordVolumeAndDisposition) {
  g_prof.disposition = FT_DISP_NE;
  g_prof.space = 7;
  open(FT_TLVNS, FT_TSO, 1, FT_CMD_HOST_DATA);
  EXPECT_EQ(1u, IsDlgButtonChecked(dlg, FT_DISP_SH)) << "a new data set shows as shared when receiving";
  FTPROF before = g_prof;
  type(362, "SECRET");
  type(364, "VOL1  ");
  click(FT_DISP_OL);
  EXPECT_TRUE(ok());
  EXPECT_EQ("SECRET", g_password);
  EXPECT_EQ("VOL1", std::string(ftext(g_prof.volume)));
  EXPECT_EQ(FT_DISP_OL, g_prof.disposition);
  // The expected profile is the old one with two fields changed, and comparing all bytes proves
  // that nothing else was stored. The password goes to g_password, and the last check makes sure
  // its text is nowhere in the profile.
  FTPROF expect = before;
  ftset(expect.volume, "VOL1");
  expect.disposition = FT_DISP_OL;
  EXPECT_EQ(0, std::memcmp(&expect, &g_prof, sizeof expect));
  EXPECT_EQ(std::string::npos, std::string(reinterpret_cast<const char*>(&g_prof), sizeof g_prof).find("SECRET"));
}

// Three bad fields give three boxes in a fixed order that is not the order of their ids or message
// numbers. The retention of 12 is good from the start and is stored with the corrected values.
TEST_F(Params, HostProductTsoSendChecksInOrderAndTheExpiryDate) {
  g_prof.disposition = FT_DISP_NE;
  open(FT_TLVNS, FT_TSO, 0, FT_CMD_HOST_DATA);
  EXPECT_TRUE(enabled(368));
  type(368, "12a");
  type(366, "9x");
  type(378, "2/29/97");
  type(380, "12");
  EXPECT_FALSE(ok());
  EXPECT_EQ((std::vector<std::string>{qtranr_text(50), qtranr_text(49), qtranr_text(53)}), box_texts());
  desktop_boxes_clear();
  type(368, "12345");
  type(366, "10");
  type(378, "96366");
  EXPECT_TRUE(ok());
  EXPECT_EQ(12345u, g_prof.space);
  EXPECT_EQ(10, g_prof.dirblocks);
  EXPECT_EQ("96366", std::string(ftext(g_prof.expiry)));
  EXPECT_EQ(12, g_prof.retention);
}

// The fields for a new data set follow the disposition at once, both as the dialog opens and on a
// click.
TEST_F(Params, HostProductTsoSendEnablesNewDataSetFieldsOnlyForNew) {
  g_prof.disposition = FT_DISP_SH;
  open(FT_TLVNS, FT_TSO, 0, FT_CMD_HOST_DATA);
  EXPECT_FALSE(enabled(368));
  EXPECT_FALSE(enabled(360));
  click(FT_DISP_NE);
  EXPECT_TRUE(enabled(368));
  EXPECT_TRUE(enabled(360));
}

// The end of the range is 0 in the profile and a star in the field. With both fields bad just one
// box appears. 9 to 3 is refused as a range, but 9 to the star passes, since the star is no number
// to compare with.
TEST_F(Params, RecordRangeStarIsZeroAndOnlyTheFirstRangeFaultShows) {
  g_prof.ra1 = 5;
  g_prof.ra2 = 0;
  open(FT_TLVNS, FT_CMS, 0, FT_CMD_HOST_DATA);
  EXPECT_EQ("5", text(351));
  EXPECT_EQ("*", text(352));
  type(351, "x");
  type(352, "y");
  EXPECT_FALSE(ok());
  EXPECT_EQ((std::vector<std::string>{qtranr_text(45)}), box_texts());
  desktop_boxes_clear();
  type(351, "9");
  type(352, "3");
  EXPECT_FALSE(ok());
  EXPECT_EQ((std::vector<std::string>{qtranr_text(47)}), box_texts());
  type(352, "*");
  EXPECT_TRUE(ok());
  EXPECT_EQ(9, g_prof.ra1);
  EXPECT_EQ(0, g_prof.ra2);
}

// The default of 5 is written to the profile as the dialog opens, before OK. Switching the tabs
// off and on again over a width of 0 brings the 5 back into the field.
TEST_F(Params, HostProductOptionsTabWidth) {
  g_prof.tabs = 1;
  g_prof.tab_width = 0;
  open(FT_TLVNS, FT_CMS, 0, FT_CMD_OPTIONS);
  EXPECT_EQ(5, g_prof.tab_width) << "tabs on with no width: 5 at once";
  EXPECT_EQ("5", text(309));
  type(309, "256");
  EXPECT_FALSE(ok());
  EXPECT_EQ((std::vector<std::string>{qtranr_text(38)}), box_texts());
  type(309, "0");
  click(308);  // tabs off
  EXPECT_FALSE(enabled(309));
  click(308);  // on again with no width
  EXPECT_EQ("5", text(309));
  EXPECT_TRUE(ok());
  EXPECT_EQ(5, g_prof.tab_width);
}

TEST_F(Params, HostProductBinaryModeDisablesTextControls) {
  open(FT_TLVNS, FT_CMS, 0, FT_CMD_OPTIONS);
  EXPECT_TRUE(enabled(302));
  // Entry 1 of the list is binary mode and is stored as bi = 1. The controls for text are disabled
  // without OK being pressed.
  desktop_select(ctl(301), 1);
  desktop_run();
  EXPECT_FALSE(enabled(302));
  EXPECT_FALSE(enabled(308));
  EXPECT_FALSE(enabled(312));
  EXPECT_TRUE(ok());
  EXPECT_EQ(1, g_prof.bi);
}

// Send type 2 opens the punch dialog. Clicking 319 makes the terminal number count, so its empty
// field is refused along with the empty user, and terminal_given records the choice.
TEST_F(Params, PunchToCmsWantsAUserAndTerminalWantsANumber) {
  open(FT_TLVNS, FT_CMS, 0, FT_CMD_OPTIONS, 2);
  type(333, "");
  click(319);
  type(320, "");
  EXPECT_FALSE(ok());
  EXPECT_EQ((std::vector<std::string>{qtranr_text(40), qtranr_text(41)}), box_texts());
  type(333, "MAINT");
  type(320, "12");
  EXPECT_TRUE(ok());
  EXPECT_EQ("MAINT", std::string(ftext(g_prof.user)));
  EXPECT_EQ(12, g_prof.terminal);
  EXPECT_EQ(1, g_prof.terminal_given);
}

// The field is in kilobytes and the profile in bytes, so 8 is stored as 8192. The profile's field
// has 16 bits: 63 KB is 64512 and fits, 64 KB is 65536 and is one more than it can hold.
TEST_F(Params, PacketSizeInKilobytes) {
  g_prof.packet = 0;
  open(FT_INDFILE, FT_CMS, 0, FT_CMD_OPTIONS);
  EXPECT_EQ("2048", text(316)) << "no packet size: the session's buffer figure";
  EXPECT_TRUE(ok()) << "left as shown, the profile keeps no packet size";
  EXPECT_EQ(0, g_prof.packet);
  // OK ended the first dialog and its program, so the dialog is opened anew on the same profile.
  open(FT_INDFILE, FT_CMS, 0, FT_CMD_OPTIONS);
  type(316, "0");
  EXPECT_FALSE(ok());
  ASSERT_EQ(1u, desktop_boxes().size());
  EXPECT_NE(std::string::npos, desktop_boxes()[0].text.find("63")) << desktop_boxes()[0].text;
  desktop_boxes_clear();
  type(316, "64");
  EXPECT_FALSE(ok()) << "64 KB does not fit the profile's word";
  type(316, "8");
  // 80 characters go in and 79 are kept.
  type(218, std::string(80, 'X'));
  EXPECT_TRUE(ok());
  EXPECT_EQ(8 * 1024, g_prof.packet);
  EXPECT_EQ(79u, ftext(g_prof.extra).size());
}

// Clicking 203 clears 202, and the controls that apply to text alone are disabled with it.
TEST_F(Params, LinkOptionsTextAndBinaryArePairedAndEnableTheTextControls) {
  g_prof.text = 1;
  open(FT_LINK, FT_CMS, 0, FT_CMD_OPTIONS);
  EXPECT_TRUE(enabled(212));
  click(203);
  EXPECT_EQ(0u, IsDlgButtonChecked(dlg, 202));
  EXPECT_FALSE(enabled(212));
  EXPECT_FALSE(enabled(215));
  EXPECT_TRUE(ok());
  EXPECT_EQ(0, g_prof.text);
}

// A profile without a record format or unit gets F and cylinders while the dialog opens. The text
// in 219 ends in the letter O, not a zero, and is refused as a number.
TEST_F(Params, LinkHostDataTakeARecordFormatAtOnce) {
  g_prof.recfm = FT_RECFM_NONE;
  g_prof.space_unit = FT_UNIT_NONE;
  open(FT_LINK, FT_TSO, 0, FT_CMD_HOST_DATA);
  EXPECT_EQ(FT_RECFM_F, g_prof.recfm);
  EXPECT_EQ(FT_UNIT_CYL, g_prof.space_unit);
  EXPECT_EQ(1u, IsDlgButtonChecked(dlg, FT_RECFM_F));
  type(219, "1O");
  EXPECT_FALSE(ok());
  EXPECT_EQ((std::vector<std::string>{qtranr_text(10)}), box_texts());
  click(IDCANCEL);
  EXPECT_EQ(FT_RECFM_F, g_prof.recfm) << "the change at opening stays after Cancel";
}

// An empty program name is replaced in the profile at opening, not just in the field. Each refused
// OK leaves the dialog open for the next correction, and the blanks after MYPROG are dropped.
TEST_F(Params, SettingsNameTheHostProductProgramAndTakeTheXValuesFirstThreeCharacters) {
  ftset(g_prof.hp_program, "");
  open(FT_TLVNS, FT_CMS, 0, FT_CMD_SETTINGS);
  EXPECT_EQ("TLVNS", std::string(ftext(g_prof.hp_program)));
  EXPECT_EQ("TLVNS", text(200));
  type(202, "12x");
  EXPECT_FALSE(ok());
  EXPECT_EQ((std::vector<std::string>{qtranr_text(14)}), box_texts());
  type(202, "123");
  type(201, "abc");
  EXPECT_FALSE(ok());
  type(201, "30");
  type(200, "MYPROG   ");
  EXPECT_TRUE(ok());
  EXPECT_EQ(123, g_prof.x);
  EXPECT_EQ(30, g_prof.timeout);
  EXPECT_EQ("MYPROG", std::string(ftext(g_prof.hp_program)));
}

TEST_F(Params, SettingsHelpAndHelpQuit) {
  open(FT_INDFILE, FT_TSO, 0, FT_CMD_SETTINGS);
  // Help calls are added to a list, so the test counts from what was there before. Ending the
  // dialog must add a HELP_QUIT as the latest call.
  size_t before = desktop_help_calls().size();
  click(257);
  ASSERT_EQ(before + 1, desktop_help_calls().size());
  EXPECT_EQ(4200u, desktop_help_calls().back().data);
  EXPECT_EQ("qtran.hlp", desktop_help_calls().back().file);
  EXPECT_TRUE(ok());
  EXPECT_EQ((UINT)HELP_QUIT, desktop_help_calls().back().command);
}

TEST_F(Params, SettingsCaptionNamesMethodHostAndDirection) {
  open(FT_LINK, FT_CMS, 1, FT_CMD_SETTINGS);
  char caption[160] = "";
  GetWindowText(dlg, caption, sizeof caption);
  EXPECT_EQ(std::string(qtranr_text(20497)) + " - VELTlink / CMS / " + qtranr_text(20501), caption);
}

TEST_F(Params, SettingsHostLanguageSetsTheHostCodePage) {
  open(FT_INDFILE, FT_CMS, 0, FT_CMD_SETTINGS);
  HWND langs = ctl(214);
  ControlState s{};
  ASSERT_TRUE(desktop_control_state(langs, &s));
  ASSERT_GT(s.items.size(), 1u);
  // Takes an entry other than the selected one, so that the selection really changes.
  int pick = s.selection == 0 ? 1 : 0;
  WORD lang = (WORD)SendMessage(langs, CB_GETITEMDATA, (WPARAM)pick, 0);
  BYTE rec[ZUR_LANGREC_SIZE] = {};
  ASSERT_TRUE(GETHOSTLANGTABLE(lang, rec));
  desktop_select(langs, pick);
  desktop_run();
  EXPECT_TRUE(ok());
  EXPECT_EQ(lang, g_prof.language);
  // The code page is in the first two bytes of the language record, low byte first: 0x25 and 0x00
  // would give 37.
  EXPECT_EQ(rec[0] | rec[1] << 8, g_prof.host_cp);
}

}  // namespace
