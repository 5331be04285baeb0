// Printer DCs and their jobs: the page's capabilities, PDF files in the spool directory read
// back with poppler's tools, aborted jobs, the abort procedure and banding.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/printer.h"
#include "gdi/surface.h"

namespace {

std::string g_spool;
std::string g_lp;
bool g_color = false;
gdi::Paper g_paper = gdi::Paper::Letter;

bool test_lookup(LPCSTR, LPCSTR device, LPCSTR, gdi::PrinterSpec* out, std::string* error) {
  if (!device || std::string(device) != "Test Printer") {
    *error = "no such printer";
    return false;
  }
  out->device = device;
  out->driver = "TESTPRN";
  out->port = "FILE:";
  out->spool_dir = g_spool;
  out->color = g_color;
  out->paper = g_paper;
  out->lp_queue = g_lp;
  return true;
}

bool have_tool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A page of the PDF as grey or RGB pixels (pdftoppm at the printer's 300 dpi).
struct Picture {
  int width = 0, height = 0, channels = 1;
  std::vector<unsigned char> px;
  const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * channels]; }
};

bool read_pnm(const std::string& path, Picture* pic) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval;
  in >> magic >> pic->width >> pic->height >> maxval;
  in.get();
  if (!in || (magic != "P5" && magic != "P6")) return false;
  pic->channels = magic == "P6" ? 3 : 1;
  pic->px.resize(static_cast<size_t>(pic->width) * pic->height * pic->channels);
  in.read(reinterpret_cast<char*>(pic->px.data()), static_cast<std::streamsize>(pic->px.size()));
  return static_cast<bool>(in);
}

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi::reset_all();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tmpl = std::string("/tmp/gdi_") + info->test_suite_name() + "_" + info->name() + "_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    g_spool = dir_ + "/SPOOL/FILE";
    g_color = false;
    g_lp.clear();
    g_paper = gdi::Paper::Letter;
    gdi::set_printer_lookup(test_lookup);
  }
  void TearDown() override {
    gdi::set_printer_lookup(nullptr);
    gdi::reset_all();
    run("rm -rf '" + dir_ + "'");
  }
  HDC printer() { return CreateDC("TESTPRN", "Test Printer", "FILE:", nullptr); }
  std::vector<std::string> spooled() {
    std::vector<std::string> names;
    if (DIR* d = opendir(g_spool.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  std::string text_of(const std::string& pdf) { return run("pdftotext -layout '" + pdf + "' -"); }
  bool page_picture(const std::string& pdf, int page, bool color, Picture* pic) {
    std::string base = dir_ + "/page";
    std::string cmd = "pdftoppm -r 300 " + std::string(color ? "" : "-gray ") + "-f " + std::to_string(page) +
                      " -l " + std::to_string(page) + " -singlefile '" + pdf + "' '" + base + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    return read_pnm(base + (color ? ".ppm" : ".pgm"), pic);
  }
  std::string dir_;
};

#define NEED_POPPLER()                                                                  \
  if (!have_tool("pdftotext") || !have_tool("pdftoppm")) GTEST_SKIP() << "pdftotext or pdftoppm (poppler-utils) is missing"

TEST_F(PrintingTest, CapabilitiesAndEscapesOfThePage) {
  struct Case {
    gdi::Paper paper;
    bool color;
    int horz, vert, phys_w, phys_h, off_x, bits, colors;
  } cases[] = {
      {gdi::Paper::Letter, false, 2400, 3300, 2550, 3300, 75, 1, 2},
      {gdi::Paper::A4, true, 2338, 3508, 2480, 3508, 71, 4, 16},
  };
  for (const Case& c : cases) {
    g_paper = c.paper;
    g_color = c.color;
    for (bool info : {false, true}) {
      HDC dc = info ? CreateIC("TESTPRN", "Test Printer", nullptr, nullptr) : printer();
      ASSERT_NE(dc, 0);
      EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
      EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.horz);
      EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.vert);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
      EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.bits);
      EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.colors);
      EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), c.horz * 254 / 3000);
      EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT);
      EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING);
      POINT size{}, off{};
      EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size), 1);
      EXPECT_EQ(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &off), 1);
      EXPECT_EQ(size.x, c.phys_w);
      EXPECT_EQ(size.y, c.phys_h);
      EXPECT_EQ(off.x, c.off_x);
      EXPECT_EQ(off.y, 0);
      // A font asked for in points is realised at the printer's resolution.
      HFONT f = CreateFont(-50, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier");
      HGDIOBJ old = SelectObject(dc, f);
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 50);
      SelectObject(dc, old);
      // So is one asked for in a memory DC made for the printer.
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ mem_old = SelectObject(mem, f);
      TEXTMETRIC mtm{};
      GetTextMetrics(mem, &mtm);
      EXPECT_EQ(mtm.tmHeight, tm.tmHeight);
      SelectObject(mem, mem_old);
      DeleteDC(mem);
      DeleteObject(f);
      // An information context answers but takes no job.
      if (info) {
        EXPECT_EQ(StartDoc(dc, nullptr), SP_ERROR);
      }
      DeleteDC(dc);
    }
  }
  // Which escapes the printer takes.
  HDC dc = printer();
  struct Esc {
    WORD escape;
    int answer;
  } escapes[] = {{NEWFRAME, 1}, {ABORTDOC, 1}, {NEXTBAND, 1}, {SETABORTPROC, 1}, {STARTDOC, 1}, {ENDDOC, 1},
                 {GETPHYSPAGESIZE, 1}, {GETPRINTINGOFFSET, 1}, {QUERYESCSUPPORT, 1}, {BANDINFO, 1}, {100, 0}};
  for (const Esc& e : escapes) {
    BYTE in[2] = {static_cast<BYTE>(e.escape), static_cast<BYTE>(e.escape >> 8)};
    EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(in), nullptr), e.answer) << e.escape;
  }
  DeleteDC(dc);
  // Unknown printers and the display.
  EXPECT_EQ(CreateDC("TESTPRN", "Other Printer", "FILE:", nullptr), 0);
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  BYTE nb[2] = {NEXTBAND, 0};
  EXPECT_EQ(Escape(screen, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(nb), nullptr), 0);
  EXPECT_EQ(Escape(screen, STARTDOC, 3, "Doc", nullptr), SP_ERROR);
  DeleteDC(screen);
}

// The printer's own font, a new DC's: Courier of 12 points, 10 characters and 6 lines to the inch,
// so that a Letter page holds 66 lines of 80 characters and an A4 page 70 of 77. A font a program
// selects is its own, and DEVICE_DEFAULT_FONT brings the printer's back.
TEST_F(PrintingTest, ThePrintersOwnFontSetsSixLinesAndTenCharactersToTheInch) {
  struct Case {
    gdi::Paper paper;
    int lines, columns;
  } cases[] = {{gdi::Paper::Letter, 66, 80}, {gdi::Paper::A4, 70, 77}};
  for (const Case& c : cases) {
    g_paper = c.paper;
    for (bool info : {false, true}) {
      HDC dc = info ? CreateIC("TESTPRN", "Test Printer", nullptr, nullptr) : printer();
      ASSERT_NE(dc, 0);
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      EXPECT_EQ(tm.tmHeight + tm.tmExternalLeading, 50) << "a sixth of an inch at 300 dpi";
      EXPECT_EQ(tm.tmAveCharWidth, 30) << "a tenth of an inch";
      EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << "fixed pitch";
      EXPECT_EQ(GetDeviceCaps(dc, VERTRES) / (tm.tmHeight + tm.tmExternalLeading), c.lines);
      EXPECT_EQ(GetDeviceCaps(dc, HORZRES) / tm.tmAveCharWidth, c.columns);
      EXPECT_EQ(LOWORD(GetTextExtent(dc, "0123456789", 10)), 300);
      DeleteDC(dc);
    }
  }
  HDC dc = printer();
  HFONT own = CreateFont(-25, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier New");
  HGDIOBJ old = SelectObject(dc, own);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 25) << "a selected font keeps its own size";
  SelectObject(dc, GetStockObject(DEVICE_DEFAULT_FONT));
  GetTextMetrics(dc, &tm);
  EXPECT_EQ(tm.tmHeight, 50);
  SelectObject(dc, old);
  DeleteObject(own);
  DeleteDC(dc);
}

// A page of 66 lines in the printer's font: every line reads back, and no line's ink reaches
// into the next line's sixth of an inch.
TEST_F(PrintingTest, SixtySixLinesFillALetterPage) {
  NEED_POPPLER();
  HDC dc = printer();
  ASSERT_GT(Escape(dc, STARTDOC, 5, "Lines", nullptr), 0);
  for (int line = 0; line < 66; line++) {
    std::string text = "Line " + std::to_string(line + 1) + " gjpqy|_ ABC";
    TextOut(dc, 0, line * 50, text.c_str(), static_cast<int>(text.size()));
  }
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  DeleteDC(dc);
  std::vector<std::string> files = spooled();
  ASSERT_EQ(files.size(), 1u);
  std::string pdf = g_spool + "/" + files[0];
  std::string text = text_of(pdf);
  EXPECT_NE(text.find("Line 1 gjpqy"), std::string::npos);
  EXPECT_NE(text.find("Line 66 gjpqy"), std::string::npos) << "the last line is on the page";
  Picture pic;
  ASSERT_TRUE(page_picture(pdf, 1, false, &pic));
  if (const char* d = std::getenv("ZUR_TEST_SNAPSHOTS")) run("cp '" + dir_ + "/page.pgm' '" + std::string(d) + "/printer_lines.pgm'");
  // Where each line's ink lies, from the top of its cell, over the whole page.
  const int left = 75;  // the printable area starts a quarter of an inch in
  int top_most = 50, bottom_most = -1, inked_lines = 0;
  for (int line = 0; line < 66; line++) {
    bool inked = false;
    for (int y = line * 50; y < line * 50 + 50 && y < pic.height; y++)
      for (int x = left; x < left + 30 * 20 && x < pic.width; x++)
        if (*pic.at(x, y) < 128) {
          inked = true;
          top_most = std::min(top_most, y - line * 50);
          bottom_most = std::max(bottom_most, y - line * 50);
        }
    inked_lines += inked;
  }
  EXPECT_EQ(inked_lines, 66);
  EXPECT_GE(top_most, 0);
  EXPECT_LT(bottom_most, 50);
}

// Two pages of lines through the escapes: a PDF of two pages whose text reads back in order,
// and whose pixels sit where GDI drew them.
TEST_F(PrintingTest, PagesOfTextBecomeOnePdf) {
  NEED_POPPLER();
  HDC dc = printer();
  ASSERT_GT(Escape(dc, STARTDOC, 7, "Listing and more", nullptr), 0);
  HFONT f = CreateFont(-42, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier");
  HGDIOBJ old = SelectObject(dc, f);
  for (int page = 0; page < 2; page++) {
    for (int line = 0; line < 3; line++) {
      std::string text = "Page " + std::to_string(page + 1) + " line " + std::to_string(line + 1);
      TextOut(dc, 0, line * 50, text.c_str(), static_cast<int>(text.size()));
    }
    RECT box{100, 1000, 300, 1100};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Text the clip hides is not on the page, nor in the file's text.
    SaveDC(dc);
    ExcludeClipRect(dc, 0, 2000, 2400, 2100);
    TextOut(dc, 0, 2000, "Hidden", 6);
    RestoreDC(dc, -1);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  }
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteDC(dc);

  std::vector<std::string> files = spooled();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "Listing.pdf");  // the name's first 7 characters, as STARTDOC's count says
  std::string pdf = g_spool + "/" + files[0];
  EXPECT_EQ(gdi::last_print_file(), pdf);
  std::string text = text_of(pdf);
  std::istringstream lines(text);
  std::vector<std::string> got;
  std::string l;
  int pages = 0;
  while (std::getline(lines, l)) {
    if (!l.empty() && l[0] == '\f') pages++, l.erase(0, 1);
    if (l.find_first_not_of(' ') != std::string::npos) got.push_back(l.substr(l.find_first_not_of(' ')));
  }
  std::vector<std::string> want = {"Page 1 line 1", "Page 1 line 2", "Page 1 line 3",
                                   "Page 2 line 1", "Page 2 line 2", "Page 2 line 3"};
  EXPECT_EQ(got, want) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);

  Picture pic;
  ASSERT_TRUE(page_picture(pdf, 2, false, &pic));
  EXPECT_EQ(pic.width, 2550);
  EXPECT_EQ(pic.height, 3300);
  // The box sits at its place on the printable area, a quarter inch in from the sheet's edge.
  EXPECT_EQ(*pic.at(75 + 100, 1000), 0);
  EXPECT_EQ(*pic.at(75 + 299, 1099), 0);
  EXPECT_EQ(*pic.at(75 + 99, 1000), 255);
  EXPECT_EQ(*pic.at(75 + 300, 1050), 255);
  EXPECT_EQ(*pic.at(75 + 200, 1100), 255);
  // The text's ink is black on the sheet; the hidden text beneath it shows nowhere.
  int ink = 0;
  for (int y = 0; y < 150; y++)
    for (int x = 75; x < 75 + 600; x++) ink += *pic.at(x, y) == 0;
  EXPECT_GT(ink, 1000);
}

TEST_F(PrintingTest, ColourPagesKeepTheirColours) {
  NEED_POPPLER();
  g_color = true;
  HDC dc = printer();
  DOCINFO di{sizeof(DOCINFO), "Colours", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  EXPECT_EQ(StartPage(dc), 1);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{0, 0, 400, 400};
  FillRect(dc, &r, red);
  DeleteObject(red);
  EXPECT_EQ(EndPage(dc), 1);
  EXPECT_EQ(EndDoc(dc), 1);
  DeleteDC(dc);
  ASSERT_EQ(spooled().size(), 1u);
  Picture pic;
  ASSERT_TRUE(page_picture(g_spool + "/Colours.pdf", 1, true, &pic));
  const unsigned char* in = pic.at(75 + 200, 200);
  EXPECT_EQ(in[0], 255);
  EXPECT_EQ(in[1], 0);
  EXPECT_EQ(in[2], 0);
  const unsigned char* out = pic.at(75 + 500, 200);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 255);
}

// Jobs that end early leave no file: ABORTDOC, the DC deleted mid-job, and an empty job.
TEST_F(PrintingTest, EndedJobsLeaveNoFile) {
  enum How { ByEscape, ByAbortDoc, ByDelete, Empty };
  for (How how : {ByEscape, ByAbortDoc, ByDelete, Empty}) {
    HDC dc = printer();
    ASSERT_GT(Escape(dc, STARTDOC, 4, "Gone", nullptr), 0);
    if (how != Empty) {
      TextOut(dc, 10, 10, "first page", 10);
      EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
      TextOut(dc, 10, 10, "second page", 11);
    }
    if (how == ByEscape) {
      EXPECT_GT(Escape(dc, ABORTDOC, 0, nullptr, nullptr), 0);
    }
    if (how == ByAbortDoc) {
      EXPECT_GT(AbortDoc(dc), 0);
    }
    if (how == Empty) {
      EXPECT_EQ(EndDoc(dc), 1);
    }
    if (how != ByDelete && how != Empty) {
      EXPECT_EQ(EndDoc(dc), SP_ERROR);  // the job is gone
    }
    DeleteDC(dc);
    EXPECT_TRUE(spooled().empty()) << how;
  }
  // A DC without a job refuses the job's calls.
  HDC dc = printer();
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  EXPECT_EQ(AbortDoc(dc), SP_ERROR);
  DeleteDC(dc);
}

// A printer with a CUPS queue hands each finished file to lp (here a stand-in on the PATH that
// notes its arguments), without waiting for it.
TEST_F(PrintingTest, FinishedJobsGoToTheQueueThroughLp) {
  std::string bin = dir_ + "/bin", noted = dir_ + "/lp-args";
  ASSERT_EQ(std::system(("mkdir -p '" + bin + "' && printf '#!/bin/sh\\necho \"$@\" > \"" + noted + ".tmp\" && mv \"" +
                         noted + ".tmp\" \"" + noted + "\"\\n' > '" + bin + "/lp' && chmod +x '" + bin + "/lp'")
                            .c_str()),
            0);
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  g_lp = "office";
  HDC dc = printer();
  ASSERT_GT(Escape(dc, STARTDOC, 6, "Queued", nullptr), 0);
  TextOut(dc, 0, 0, "to the queue", 12);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  DeleteDC(dc);
  setenv("PATH", saved.c_str(), 1);
  std::string args;
  for (int i = 0; i < 500 && args.empty(); i++) {  // lp runs on its own; a bounded wait for its note
    std::ifstream in(noted);
    std::getline(in, args);
    if (args.empty()) usleep(10000);
  }
  EXPECT_EQ(args, "-s -doffice " + g_spool + "/Queued.pdf");
}

int g_abort_calls = 0;
int g_abort_after = 0;
BOOL counting_abort(HDC, int) { return ++g_abort_calls < g_abort_after; }

TEST_F(PrintingTest, AbortProcedureAnsweringFalseStopsTheJob) {
  g_abort_calls = 0;
  g_abort_after = gdi::PRINT_BANDS + 2;  // through page 1, then FALSE on page 2
  HDC dc = printer();
  EXPECT_EQ(Escape(dc, SETABORTPROC, 0, reinterpret_cast<LPCSTR>(counting_abort), nullptr), 1);
  ASSERT_GT(Escape(dc, STARTDOC, 3, "Job", nullptr), 0);
  TextOut(dc, 0, 0, "one", 3);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  EXPECT_EQ(g_abort_calls, gdi::PRINT_BANDS);  // once for each band as the page went out
  TextOut(dc, 0, 0, "two", 3);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_APPABORT);
  EXPECT_EQ(g_abort_calls, gdi::PRINT_BANDS + 2);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_ERROR);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
  DeleteDC(dc);
  EXPECT_TRUE(spooled().empty());
}

// A banding program: four bands a page, each clipping the drawing, then an empty band; the
// text drawn in every band is in the file once.
TEST_F(PrintingTest, BandsCoverThePageAndTextCountsOnce) {
  NEED_POPPLER();
  g_abort_calls = 0;
  g_abort_after = 1000;
  HDC dc = printer();
  SetAbortProc(dc, counting_abort);
  ASSERT_GT(Escape(dc, STARTDOC, 6, "Banded", nullptr), 0);
  std::vector<RECT> bands;
  RECT band{};
  BANDINFOSTRUCT in{TRUE, FALSE, {0, 0, 2400, 3300}}, out{};
  for (int guard = 0; guard < 10; guard++) {
    ASSERT_EQ(Escape(dc, NEXTBAND, 0, nullptr, &band), 1);
    if (band.left >= band.right || band.top >= band.bottom) break;
    bands.push_back(band);
    EXPECT_EQ(Escape(dc, BANDINFO, sizeof in, reinterpret_cast<LPCSTR>(&in), &out), 1);
    EXPECT_TRUE(out.fGraphicsFlag);
    EXPECT_EQ(out.rcGraphicsRect.top, band.top);
    // The whole page drawn in every band: each band keeps only its own part.
    TextOut(dc, 100, 100, "Banded text", 11);
    RECT whole{0, 0, 2400, 3300};
    InvertRect(dc, &whole);
  }
  ASSERT_EQ(bands.size(), static_cast<size_t>(gdi::PRINT_BANDS));
  EXPECT_EQ(g_abort_calls, gdi::PRINT_BANDS);
  EXPECT_EQ(bands.front().top, 0);
  EXPECT_EQ(bands.back().bottom, 3300);
  for (size_t i = 1; i < bands.size(); i++) EXPECT_EQ(bands[i].top, bands[i - 1].bottom);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
  DeleteDC(dc);
  std::string pdf = g_spool + "/Banded.pdf";
  std::string text = text_of(pdf);
  EXPECT_EQ(text.find("Banded text"), text.rfind("Banded text")) << text;
  EXPECT_NE(text.find("Banded text"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 1);
  Picture pic;
  ASSERT_TRUE(page_picture(pdf, 1, false, &pic));
  // Inverted once everywhere: black, the text white on it.
  for (int y : {1, 824, 825, 1650, 2474, 2475, 3299}) EXPECT_EQ(*pic.at(75 + 1200, y), 0) << y;
}

}  // namespace
