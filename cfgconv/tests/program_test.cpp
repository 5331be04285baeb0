// RECASTX on a desktop: the file dialog, the question before converting, the messages, the
// restart dialog, and the store the run leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cfgconv/recastx.h"
#include "gdi/surface.h"
#include "sitecfg/sitecfg.h"
#include "sitecfg/store.h"
#include "win16/desktop.h"
#include "win16/windows.h"
#include "zurutils/zurutils.h"

namespace fs = std::filesystem;

namespace {

// Drives RECASTX through its dialogs on a simulated desktop and checks the boxes it shows, its
// exit code and the store file it leaves. The fixture seeds a small store in a scratch directory,
// points ZUR_CFGDIR at it and opens the desktop; a test then starts the program and answers its
// dialogs with choose. Both start and choose run the desktop, so the answer to a message box is
// scripted before the step that raises it. Results are read back from the list of boxes and from
// the store on disk. The path test at the end needs none of this and stands outside the fixture.
const char kNetware[] =
    "Q41ICFG\r\nCOUNTRYCODE: 1\r\nGATEWAYUSERID/PSWDOPTION: 0\r\nGATEWAYNAME: GW1\r\n"
    "GATEWAYSEARCHMODE: 0\r\nGATEWAYLOCALSEARCH: 0\r\nNUMBEROFTRANSMITECB'S: 2\r\n"
    "NUMBEROFRECEIVEECB'S: 2\r\nMAXIMUMLISTEN: 4\r\n"
    "HOSTSESSION1 SHORTNAME: A\r\nHOSTSESSION1 DEVICETYPE: C\r\nHOSTSESSION1 MODELNUMBER: 3\r\n";

// Gives a host path the form the program's dialogs take: /tmp/x/LAN.CFG becomes C:\tmp\x\LAN.CFG.
std::string dos(const fs::path& p) {
  std::string s = "C:" + p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

class RecastxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep runs side by side out of each other's directory; what
    // an earlier run with the same name left is removed first.
    dir_ = fs::temp_directory_path() /
           ("recastx_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "windows");
    setenv("ZUR_CFGDIR", dir_.c_str(), 1);
    store_ = (dir_ / "COM.CFG").string();
    sitecfg::Store s;
    // ALONG is the one type 5 record, and kNetware describes the one session A, so the tests look
    // for the converted session there.
    struct { WORD type; const char* name; size_t size; } seeds[] = {
        {2, "", 341}, {19, "NETWARE", 280}, {6, "NETWARE", 431}, {5, "ALONG", 92}};
    for (auto& r : seeds) ASSERT_EQ(s.add(r.type, r.name, r.size, nullptr, nullptr), CFG_OK);
    ASSERT_EQ(sitecfg::save_file(store_, s), CFG_OK);
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = (dir_ / "windows").string();
    ASSERT_TRUE(desktop_open(c));
  }
  // The desktop closes first, because its windows directory lies inside the tree removed at the
  // end.
  void TearDown() override {
    desktop_close();
    unsetenv("ZUR_CFGDIR");
    fs::remove_all(dir_);
  }
  std::string write_text(const char* name, const std::string& text) {
    // Binary mode keeps the \r\n pairs as written. The stream is a temporary, so the file is
    // flushed and closed before the path is handed out.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dos(dir_ / name);
  }
  // Checks with EXPECT, because ASSERT cannot be used in a function that returns a value. WinExec
  // reports a failure as a value below 32.
  HINSTANCE start(const std::string& cmdline = "") {
    HINSTANCE h = HINSTANCE(WinExec(("RECASTX " + cmdline).c_str(), SW_SHOW));
    EXPECT_GE(h, 32);
    desktop_run();
    return h;
  }
  // Types a name into the open file dialog and presses OK (or Cancel for an empty name).
  void choose(const std::string& path) {
    // A failed ASSERT leaves only this function, so the calling test runs on after it.
    HWND dlg = desktop_top_dialog();
    ASSERT_NE(dlg, 0) << "no file dialog";
    if (path.empty()) {
      desktop_click(GetDlgItem(dlg, IDCANCEL));
    } else {
      desktop_set_text(GetDlgItem(dlg, ZUR_IDC_FILENAME), path);
      desktop_click(GetDlgItem(dlg, IDOK));
    }
    desktop_run();
  }
  // Reads the file afresh, so it sees what was saved and not what a task holds in memory. The
  // record is returned as a copy because the store it was found in ends with this function; a name
  // that is not found gives a default record.
  sitecfg::Record record(const std::string& file, WORD type, const char* name) {
    sitecfg::Store s;
    EXPECT_EQ(sitecfg::load_file(file, &s), CFG_OK);
    const sitecfg::Record* r = s.find_named(name, type);
    return r ? *r : sitecfg::Record{};
  }
  std::vector<std::string> box_texts() {
    std::vector<std::string> t;
    for (const auto& b : desktop_boxes()) t.push_back(b.text);
    return t;
  }

  fs::path dir_;
  std::string store_;
};

TEST_F(RecastxTest, ConvertsIntoTheCurrentConfiguration) {
  std::string text = write_text("LAN.CFG", kNetware);
  // Registered before the start, since the question comes up while choose is still running the
  // desktop.
  desktop_script_box("Convert into*", IDYES);
  HINSTANCE h = start();
  choose(text);
  EXPECT_EQ(desktop_task_count(), 0);
  EXPECT_EQ(desktop_task_exit_code(h), 1);
  EXPECT_TRUE(desktop_failures().empty()) << "1 says a configuration was converted: no failure of the desktop's";
  std::string current = dos(dir_ / "COM.CFG");
  // The boxes show the path in capitals. The cast matters because toupper is undefined for a
  // negative char.
  for (char& c : current) c = char(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(desktop_boxes().size(), 2u);
  EXPECT_EQ(desktop_boxes()[0].text, "Convert into the current configuration " + current + "?");
  EXPECT_EQ(desktop_boxes()[0].flags, UINT(MB_YESNOCANCEL | MB_ICONQUESTION));
  // Cutting one past the last backslash keeps it: C:\TMP\X\COM.CFG gives C:\TMP\X\, and the file
  // name follows separately.
  EXPECT_EQ(desktop_boxes()[1].text,
            "The configuration was saved in " + current.substr(0, current.rfind('\\') + 1) + " as COM.CFG.");
  EXPECT_EQ(desktop_boxes()[1].caption, "Configuration Converter");
  sitecfg::Record a = record(store_, 5, "ALONG");
  // In a session record the connection's name starts at byte 48, and byte 80 holds the model
  // number, here the 3 from MODELNUMBER.
  EXPECT_STREQ(reinterpret_cast<const char*>(a.data.data() + 48), "NETWARE");
  EXPECT_EQ(a.data[80], 3);
}

// A text that fails its check shows why and brings the file dialog back; the store keeps nothing
// of it, and the next file converts alone.
TEST_F(RecastxTest, FailedTextReturnsToTheFileDialog) {
  // 55 characters against the limit of 50; the rest of the text is the one that converts in the
  // test above.
  std::string bad = write_text("BAD.CFG", std::string(kNetware) + "COMMANDLINEOPTIONS: " + std::string(55, 'x') + "\r\n");
  std::string good = write_text("GOOD.CFG", std::string(kNetware).replace(std::string(kNetware).find("GW1"), 3, "GW9"));
  desktop_script_box("Convert into*", IDYES);
  HINSTANCE h = start();
  choose(bad);
  // The task is still alive, waiting in the file dialog that the second choose answers.
  EXPECT_EQ(desktop_task_count(), 1);
  choose(good);
  EXPECT_EQ(desktop_task_exit_code(h), 1);
  std::vector<std::string> texts = box_texts();
  // Question, refusal, question, saved: the check comes after the user's Yes, so the refusal is
  // the second box.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], "COMMANDLINEOPTIONS is longer than the 50 characters the engines read.");
  sitecfg::Record nw = record(store_, 19, "NETWARE");
  EXPECT_STREQ(reinterpret_cast<const char*>(nw.data.data() + 13), "GW9");
}

TEST_F(RecastxTest, EndsWithoutConvertingWhenTheUserStops) {
  std::vector<uint8_t> before;
  {
    // The inner block closes the stream before the program opens the same file.
    std::ifstream f(store_, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(f), {});
  }
  struct Case {
    const char* what;
    std::string file;      // "" cancels the file dialog
    const char* message;   // the last box, "" for none
  };
  const Case cases[] = {
      {"cancelled file dialog", "", ""},
      {"no memory for the text", write_text("BIG.CFG", std::string(kNetware) + std::string(6000, ' ')),
       "Not enough memory, or the file name is longer than 12 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop_boxes_clear();
    // The limit is in place before the program starts and is lifted before the checks. The padded
    // text is over 6000 bytes and so exceeds 5000, while the cancelled dialog runs under the same
    // limit without showing a box.
    memory_fail_above(5000);
    HINSTANCE h = start();
    choose(c.file);
    memory_reset_faults();
    EXPECT_EQ(desktop_task_count(), 0);
    EXPECT_EQ(desktop_task_exit_code(h), 0);
    std::vector<std::string> texts = box_texts();
    if (*c.message) {
      ASSERT_FALSE(texts.empty());
      // The text, then on its own line the file it was reading.
      std::string last = texts.back();
      EXPECT_EQ(last.substr(0, last.find('\n')), c.message);
      EXPECT_NE(last.find("\n"), std::string::npos) << last;
      // The last eight characters are the backslash and the seven of BIG.CFG; the directory before
      // them changes from run to run.
      EXPECT_EQ(last.substr(last.size() - 8), "\\BIG.CFG") << last;
    } else {
      EXPECT_TRUE(texts.empty());
    }
  }
  // Cancel at the question brings the file dialog back; cancelling that ends the run.
  std::string text = write_text("LAN.CFG", kNetware);
  desktop_script_box("Convert into*", IDCANCEL);
  HINSTANCE h = start();
  choose(text);
  EXPECT_EQ(desktop_task_count(), 1);
  choose("");
  EXPECT_EQ(desktop_task_exit_code(h), 0);
  std::ifstream f(store_, std::ios::binary);
  // Compares the whole file byte for byte, so even a rewrite that changed one unrelated field
  // would show.
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}), before);
}

// No to the question: the save-as dialog names another store file, and the current one stays.
TEST_F(RecastxTest, SaveAsAnotherStore) {
  std::vector<uint8_t> before;
  {
    std::ifstream f(store_, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::string text = write_text("LAN.CFG", kNetware);
  desktop_script_box("Convert into*", IDNO);
  HINSTANCE h = start();
  choose(text);
  // The save-as dialog is now on top and has the same control ids, so choose answers it just as it
  // did the open dialog.
  choose(dos(dir_ / "OTHER.CFG"));
  EXPECT_EQ(desktop_task_exit_code(h), 1);
  EXPECT_TRUE(box_texts().back().ends_with("\\ as OTHER.CFG.")) << box_texts().back();
  sitecfg::Record a = record((dir_ / "OTHER.CFG").string(), 5, "ALONG");
  EXPECT_EQ(a.data[80], 3);
  std::ifstream f(store_, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}), before);
}

TEST_F(RecastxTest, RestartDialogAfterTheRunWhenAsked) {
  // The command line makes the difference: started without one, the same cancel ends the task with
  // no further dialog.
  HINSTANCE h = start("C:\\CFG 1");
  choose("");
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0) << "no restart dialog";
  ControlState st;
  ASSERT_TRUE(desktop_control_state(GetDlgItem(dlg, IDC_RESTART_PICTURE), &st));
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
  EXPECT_EQ(desktop_task_count(), 0);
  EXPECT_EQ(desktop_task_exit_code(h), 0);
}

// The restart dialog as the screen shows it: its text and its OK button where the template
// puts them (in dialog units of the system font), nothing between them.
TEST_F(RecastxTest, TheRestartDialogShowsItsTextsWhereItsTemplatePutsThem) {
  start("C:\\CFG 1");
  choose("");
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0) << "no restart dialog";
  ASSERT_TRUE(desktop_snapshot((dir_ / "restart.png").string()));
  gdi::Surface s;
  ASSERT_TRUE(desktop_window_pixels(dlg, &s, true));
  // Rectangles in dialog units, turned into pixels by MapDialogRect below. The text ends at 40 and
  // the button begins at 48, so the gap from 41 to 47 touches neither.
  RECT text{48, 8, 48 + 150, 8 + 32}, ok{80, 48, 80 + 40, 48 + 14}, gap{48, 41, 198, 47};
  for (RECT* r : {&text, &ok, &gap}) MapDialogRect(dlg, r);
  // Counts the pixels that differ from the background, stopping at the surface's right and bottom
  // edges so that a rectangle reaching past them is not read outside.
  auto ink = [&](const RECT& r, uint32_t background) {
    int n = 0;
    for (int y = r.top; y < r.bottom && y < s.height; y++)
      for (int x = r.left; x < r.right && x < s.width; x++) n += s.at(x, y) != background;
    return n;
  };
  uint32_t white = gdi::display_color(GetSysColor(COLOR_WINDOW));
  EXPECT_GT(ink(text, white), 100) << "the restart text";
  RECT ok_face = ok;
  // Three pixels off each side leave out the button's border, so what differs from the face colour
  // is its label.
  InflateRect(&ok_face, -3, -3);
  EXPECT_GT(ink(ok_face, gdi::display_color(GetSysColor(COLOR_BTNFACE))), 10) << "OK";
  EXPECT_EQ(s.at(ok.left + (ok.right - ok.left) / 2, ok.top), gdi::display_color(GetSysColor(COLOR_WINDOWFRAME)));
  EXPECT_EQ(ink(gap, white), 0);
  // Only the height of 8 needs mapping. The width is already in pixels and would be scaled a
  // second time, so it is put back afterwards.
  RECT top_band{0, 0, (SHORT)s.width, 8};
  MapDialogRect(dlg, &top_band);
  top_band.right = (SHORT)s.width;
  EXPECT_EQ(ink(top_band, white), 0) << "nothing above the text";
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
}

// The converter's bitmap EXIT at the picture control's top-left corner, at its own size: the
// display's dark frame, its blue screen with the yellow arrow, the white around it.
TEST_F(RecastxTest, TheRestartDialogDrawsItsBitmapAtThePicturesPlace) {
  start("C:\\CFG 1");
  choose("");
  HWND dlg = desktop_top_dialog();
  ASSERT_NE(dlg, 0) << "no restart dialog";
  ASSERT_TRUE(desktop_snapshot((dir_ / "restart.png").string()));
  gdi::Surface s;
  ASSERT_TRUE(desktop_window_pixels(dlg, &s, true));
  RECT picture{8, 8, 8 + 32, 8 + 32};
  MapDialogRect(dlg, &picture);
  // Offsets are pixels from the mapped corner, not dialog units, because the bitmap keeps its own
  // size whatever the font.
  auto at = [&](int x, int y) { return s.at(picture.left + x, picture.top + y); };
  EXPECT_EQ(at(1, 1), gdi::display_color(RGB(0, 0, 0))) << "frame";
  EXPECT_EQ(at(8, 6), gdi::display_color(RGB(0, 0, 128))) << "screen";
  EXPECT_EQ(at(15, 7), gdi::display_color(RGB(255, 255, 0))) << "arrow";
  EXPECT_EQ(at(0, 0), gdi::display_color(RGB(255, 255, 255)));
  EXPECT_EQ(at(33, 10), gdi::display_color(GetSysColor(COLOR_WINDOW))) << "nothing right of the bitmap";
  desktop_click(GetDlgItem(dlg, IDOK));
  desktop_run();
}

TEST_F(RecastxTest, SecondInstanceEndsAtOnce) {
  // The first instance stays in its file dialog, so it is still running when the second starts;
  // the one task left afterwards is the first.
  HINSTANCE first = start();
  HINSTANCE second = HINSTANCE(WinExec("RECASTX", SW_SHOW));
  desktop_run();
  EXPECT_EQ(desktop_task_exit_code(second), 0);
  EXPECT_EQ(desktop_task_count(), 1);
  choose("");
  EXPECT_EQ(desktop_task_exit_code(first), 0);
}

TEST_F(RecastxTest, DamagedStoreEndsWithItsMessage) {
  // One missing byte is enough for the store to be refused, before a file dialog needs an answer.
  fs::resize_file(store_, fs::file_size(store_) - 1);
  HINSTANCE h = start();
  EXPECT_EQ(desktop_task_count(), 0);
  EXPECT_EQ(desktop_task_exit_code(h), 0);
  ASSERT_EQ(box_texts().size(), 1u);
  // The second line is the host path with its forward slashes, unlike the DOS form in the question
  // and the saved message.
  EXPECT_EQ(box_texts()[0], "The configuration store cannot be opened, read or written.\n" + store_);
}

// The store libraries as desktop modules: the converter's ordinals and the engines' names.
TEST_F(RecastxTest, StoreModulesExportTheirEntries) {
  HINSTANCE w = LoadLibrary("SITECFGW");
  HINSTANCE r = LoadLibrary("SITECFG.DLL");
  ASSERT_GE(w, 32);
  ASSERT_GE(r, 32);
  struct Entry {
    HINSTANCE module;
    LPCSTR name;
    FARPROC want;
  };
  const Entry entries[] = {
      {w, MAKEINTRESOURCE(3), reinterpret_cast<FARPROC>(&CFGWOPEN)},
      {w, MAKEINTRESOURCE(4), reinterpret_cast<FARPROC>(&CFGWLOAD)},
      {w, MAKEINTRESOURCE(6), reinterpret_cast<FARPROC>(&CFGWCLOSE)},
      {w, MAKEINTRESOURCE(7), reinterpret_cast<FARPROC>(&CFGWSAVE)},
      {w, MAKEINTRESOURCE(8), reinterpret_cast<FARPROC>(&CFGWLINK)},
      {w, MAKEINTRESOURCE(11), reinterpret_cast<FARPROC>(&CFGWCREATELINKED)},
      {w, MAKEINTRESOURCE(13), reinterpret_cast<FARPROC>(&CFGWRELEASE)},
      {w, MAKEINTRESOURCE(21), reinterpret_cast<FARPROC>(&CFGWFINDRECORD)},
      {w, MAKEINTRESOURCE(24), reinterpret_cast<FARPROC>(&CFGWGETFIRSTRID)},
      {w, MAKEINTRESOURCE(28), reinterpret_cast<FARPROC>(&CFGWREADRECORD)},
      {w, MAKEINTRESOURCE(30), reinterpret_cast<FARPROC>(&CFGWWRITERECORD)},
      {w, MAKEINTRESOURCE(43), reinterpret_cast<FARPROC>(&CFGWSETADAPTER)},
      {r, "CFGINITIALIZE", reinterpret_cast<FARPROC>(&CFGINITIALIZE)},
      {r, "CFGREADCONFIG", reinterpret_cast<FARPROC>(&CFGREADCONFIG)},
      {r, "CFGGETFIRSTRID", reinterpret_cast<FARPROC>(&CFGGETFIRSTRID)},
      {r, "CFGGETNEXTRID", reinterpret_cast<FARPROC>(&CFGGETNEXTRID)},
      {r, "CFGREADRECORD", reinterpret_cast<FARPROC>(&CFGREADRECORD)},
      {r, "CFGTERMINATE", reinterpret_cast<FARPROC>(&CFGTERMINATE)},
  };
  // An ordinal is a small number carried in the name pointer, so a failure prints it as a number;
  // reading it as a string would access an invalid address.
  for (const Entry& e : entries)
    EXPECT_EQ(GetProcAddress(e.module, e.name), e.want)
        << (IS_INTRESOURCE(e.name) ? std::to_string(uintptr_t(e.name)) : std::string(e.name));
  // An ordinal with no entry behind it gives null instead of a neighbouring function.
  EXPECT_EQ(GetProcAddress(w, MAKEINTRESOURCE(5)), nullptr);
  FreeLibrary(r);
  FreeLibrary(w);
}

// The blank is part of the directory name: nothing is cut at it, and a backslash and COM.CFG are
// appended.
TEST(RecastxPaths, StoreFileWithoutCurrentConfiguration) {
  char out[160];
  find_config_path("C:\\CFG 1", out, sizeof out);
  EXPECT_STREQ(out, "C:\\CFG 1\\COM.CFG");
}

}  // namespace
