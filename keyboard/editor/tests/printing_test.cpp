// The editor's prints on the desktop's PDF printer, read back from the files: the key listing's
// lines and pages, and the print of the screen with its scale, its bands and its Cancel.
#include <filesystem>
#include <sstream>

#include "gdi/printer.h"
#include "program_fixture.h"

using namespace layko;
using namespace layko_test;

namespace {

bool have_pdftotext() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

struct Printing : Program {
  void SetUp() override {
    Program::SetUp();
    WriteProfileString("windows", "device", "PDF Printer,PDFPRN,FILE:");
    WriteProfileString("devices", "PDF Printer", "PDFPRN,FILE:");
    spool = dir + "/c/WINDOWS/SPOOL/FILE";
  }
  std::vector<std::string> pdfs() {
    std::vector<std::string> out;
    if (!std::filesystem::exists(spool)) return out;
    for (const auto& f : std::filesystem::directory_iterator(spool)) out.push_back(f.path().string());
    return out;
  }
  // The lines of the file's text, with a form feed before each page after the first.
  std::vector<std::string> text_lines(const std::string& pdf) {
    std::string cmd = "pdftotext -layout '" + pdf + "' '" + pdf + ".txt'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(pdf + ".txt");
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
  }
  // Lines the printer's page holds, as the listing counts them.
  int page_lines() {
    HDC ic = CreateIC("PDFPRN", "PDF Printer", "FILE:", nullptr);
    TEXTMETRIC tm;
    GetTextMetrics(ic, &tm);
    int n = GetDeviceCaps(ic, VERTRES) / (tm.tmHeight + tm.tmExternalLeading);
    DeleteDC(ic);
    return n;
  }
  std::string spool;
};

}  // namespace

TEST_F(Printing, KeyListingFillsPagesFromLineSevenThenLineTwo) {
  if (!have_pdftotext()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
  // Seventy keys with the codes 21 to 66; key 5 is fixed and left out of the listing.
  TestLayout many{1, {}};
  for (int i = 0; i < 70; ++i)
    many.keys.push_back({static_cast<uint16_t>(0x21 + i), static_cast<uint16_t>(i == 5 ? kKeyFixed : 0),
                         static_cast<uint16_t>(i)});
  write_host("/c/WINDOWS/101KEY.PKL", build_layout_file({many}));
  HWND w = start("");
  HWND dlg = desktop_top_dialog();
  desktop_click(item(dlg, IDCANCEL));
  desktop_run();
  PostMessage(w, WM_COMMAND, 220, 0);
  desktop_run();
  PostMessage(w, WM_COMMAND, 321, 0);
  desktop_run();
  EXPECT_TRUE(desktop_boxes().empty());
  auto files = pdfs();
  ASSERT_EQ(files.size(), 1u);
  // The pages' lines; pdftotext ends each page with a form feed and drops the blank lines above
  // the first line of text.
  std::vector<std::vector<std::string>> pages(1);
  for (std::string l : text_lines(files[0])) {
    size_t ff;
    while ((ff = l.find('\f')) != std::string::npos) {
      if (ff) pages.back().push_back(l.substr(0, ff));
      pages.emplace_back();
      l.erase(0, ff + 1);
    }
    if (!l.empty() || !pages.back().empty()) pages.back().push_back(l);
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  ASSERT_EQ(pages.size(), 2u);
  // Page 1: the header on lines 2, 4, 5 and 6, the keys from line 7 to three lines above the
  // page's end.
  const std::vector<std::string>& p1 = pages[0];
  int per_page = page_lines() - 9;
  ASSERT_EQ(p1.size(), 5u + per_page);
  EXPECT_EQ(p1[0], "Key assignments");
  EXPECT_EQ(p1[1], "");
  EXPECT_EQ(p1[2].rfind("Map: (Untitled)", 0), 0u) << p1[2];
  EXPECT_EQ(p1[3].rfind("Function", 0), 0u);
  EXPECT_EQ(p1[4].rfind("-----", 0), 0u);
  // Each listing line: the name, the label, the code; the fixed key (code 26) is left out.
  auto code_of = [](const std::string& l) { return l.substr(l.size() - 4); };
  std::vector<std::string> keys(p1.begin() + 5, p1.end());
  keys.insert(keys.end(), pages[1].begin(), pages[1].end());
  ASSERT_EQ(keys.size(), 69u);
  for (size_t i = 0; i < keys.size(); ++i) {
    int code = 0x21 + static_cast<int>(i) + (i >= 5 ? 1 : 0);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", code);
    EXPECT_EQ(code_of(keys[i]), hex) << keys[i];
    EXPECT_EQ(keys[i].rfind("Character", 0), 0u) << keys[i];
  }
  // Page 2 begins with the next key on its line 2, without the header.
  EXPECT_EQ(pages[1][0].rfind("Character", 0), 0u);
  EXPECT_EQ(pages[1].size(), 69u - per_page);
}

namespace {

// The print screen's progress dialog is cancelled as soon as it is made.
void cancel_at_once(HWND dlg) { PostMessage(dlg, WM_COMMAND, IDCANCEL, 0); }

}  // namespace

TEST_F(Printing, PrintScreenScalesByAWholeNumberAndCancelLeavesNoFile) {
  HWND w = start("C:\\MY.KBD");
  ASSERT_NE(w, 0);
  // A client area of 640 x 400 on the printer's page.
  for (int i = 0; i < 2; ++i) {
    RECT win, client;
    GetWindowRect(w, &win);
    GetClientRect(w, &client);
    int cx = (win.right - win.left) + 640 - client.right, cy = (win.bottom - win.top) + 400 - client.bottom;
    desktop_run_on(w, [=] { MoveWindow(w, 0, 0, cx, cy, TRUE); });
    desktop_run();
  }
  HDC ic = CreateIC("PDFPRN", "PDF Printer", "FILE:", nullptr);
  int page_w = GetDeviceCaps(ic, HORZRES), page_h = GetDeviceCaps(ic, VERTRES);
  DeleteDC(ic);
  ASSERT_EQ(page_w, 2400);
  ASSERT_EQ(page_h, 3300);
  PostMessage(w, WM_COMMAND, 320, 0);
  desktop_run();
  // Twice within 200 ms: the second is refused, and one picture is printed.
  PostMessage(w, WM_COMMAND, 320, 0);
  desktop_run();
  EXPECT_TRUE(box_with("already on its way"));
  EXPECT_TRUE(pdfs().empty());
  desktop_advance(200);
  // The print pumps messages between its bands; each run takes it a step on.
  for (int i = 0; i < 1000 && !IsWindowEnabled(w); ++i) desktop_run();
  ASSERT_EQ(pdfs().size(), 1u);
  EXPECT_TRUE(IsWindowEnabled(w));
  // At scale 3 the group box's right edge (client x 629) lands near x 1887 of the printable
  // area: the page rendered at the printer's 300 dpi has its last dark column there.
  std::string pgm = dir + "/page";
  std::string cmd = "pdftoppm -r 300 -gray -singlefile '" + pdfs()[0] + "' '" + pgm + "' 2>/dev/null";
  if (have_pdftotext() && std::system(cmd.c_str()) == 0) {
    std::ifstream in(pgm + ".pgm", std::ios::binary);
    std::string magic;
    int pw = 0, ph = 0, maxval = 0;
    in >> magic >> pw >> ph >> maxval;
    in.get();
    std::vector<unsigned char> px(static_cast<size_t>(pw) * ph);
    in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
    int rightmost = -1;
    for (int y = 0; y < ph; ++y)
      for (int x = pw - 1; x > rightmost; --x)
        if (px[static_cast<size_t>(y) * pw + x] < 128) rightmost = x;
    int offset = (pw - 2400) / 2;
    EXPECT_GT(rightmost - offset, 3 * 620);
    EXPECT_LE(rightmost - offset, 3 * 640);
  }
  std::filesystem::remove_all(spool);

  // Cancel in the progress dialog aborts the job: no file.
  desktop_run_on(w, [] { desktop_set_dialog_hook(desktop_current_task(), cancel_at_once); });
  desktop_run();
  PostMessage(w, WM_COMMAND, 320, 0);
  desktop_run();
  desktop_advance(200);
  for (int i = 0; i < 1000 && !IsWindowEnabled(w); ++i) desktop_run();
  EXPECT_TRUE(pdfs().empty());
  EXPECT_EQ(desktop_top_dialog(), 0);
}
