// The printers WIN.INI names: the lists, the spool directory of each port and the settings GDI
// is told, as a table of WIN.INI files and lookups.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "win16/desktop.h"
#include "win16/files.h"
#include "gdi/gdi.h"
#include "win16/printers.h"
#include "win16/windows.h"

namespace {

struct PrintersTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/zur-printers-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(system(("mkdir -p '" + dir + "/win' '" + dir + "/c/PRINTS'").c_str()), 0);
    DesktopConfig c;
    c.virtual_clock = true;
    c.windows_dir = dir + "/win";
    c.drives = {{'C', dir + "/c"}};
    ASSERT_TRUE(desktop_open(c));
  }
  void TearDown() override {
    desktop_close();
    files_reset();  // the drive map goes with the desktop, for the tests after this one
    if (system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE();
  }
  void win_ini(const std::string& text) { std::ofstream(dir + "/win/WIN.INI") << text; }
};

TEST_F(PrintersTest, ListsAndTheDefaultPrinter) {
  win_ini("[windows]\ndevice = Office Laser , LASER ,LPT1:\n"
          "[devices]\nPDF Printer=PDFPRN,FILE:\nOffice Laser=LASER, LPT1:, LPT2:\n");
  std::vector<DesktopPrinter> all = desktop_printers();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].device + "|" + all[0].driver + "|" + all[0].port, "PDF Printer|PDFPRN|FILE:");
  EXPECT_EQ(all[2].device + "|" + all[2].driver + "|" + all[2].port, "Office Laser|LASER|LPT2:");
  DesktopPrinter def;
  ASSERT_TRUE(desktop_default_printer(&def));
  EXPECT_EQ(def.device + "|" + def.driver + "|" + def.port, "Office Laser|LASER|LPT1:");
  // A WIN.INI with only [PrinterPorts]: its time-outs are no ports.
  win_ini("[PrinterPorts]\nPDF Printer=PDFPRN,FILE:,15,45\n");
  all = desktop_printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].port, "FILE:");
  EXPECT_FALSE(desktop_default_printer(&def));
}

TEST_F(PrintersTest, SpoolDirectoriesAndSettings) {
  win_ini("[devices]\nPDF Printer=PDFPRN,FILE:,LPT1:,C:\\PRINTS\nColour=CLR,LPT2:\n"
          "[ports]\nLPT1:=C:\\PRINTS\nLPT2:=" + dir + "/host\n"
          "[PDF Printer,LPT1:]\npaper=A4\n[Colour,LPT2:]\ncolor=1\npaper=9\nlp=office\n");
  struct Case {
    const char* device;
    const char* port;
    bool ok;
    std::string spool;
    gdi::Paper paper;
    bool color;
    const char* lp;
  } cases[] = {
      {"PDF Printer", nullptr, true, dir + "/win/SPOOL/FILE", gdi::Paper::Letter, false, ""},
      {"pdf printer", "FILE:", true, dir + "/win/SPOOL/FILE", gdi::Paper::Letter, false, ""},
      {"PDF Printer", "LPT1:", true, dir + "/c/PRINTS", gdi::Paper::A4, false, ""},
      {"PDF Printer", "C:\\PRINTS", true, dir + "/c/PRINTS", gdi::Paper::Letter, false, ""},
      {"Colour", "", true, dir + "/host", gdi::Paper::A4, true, "office"},
      {"No Such Printer", nullptr, false, "", gdi::Paper::Letter, false, ""},
      {"", nullptr, false, "", gdi::Paper::Letter, false, ""},
  };
  for (const Case& c : cases) {
    gdi::PrinterSpec spec;
    std::string error;
    bool ok = desktop_printer_spec(nullptr, c.device, c.port, &spec, &error);
    ASSERT_EQ(ok, c.ok) << c.device << " " << (c.port ? c.port : "") << ": " << error;
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(spec.spool_dir, c.spool) << c.device;
    EXPECT_EQ(spec.paper, c.paper) << c.device;
    EXPECT_EQ(spec.color, c.color) << c.device;
    EXPECT_EQ(spec.lp_queue, c.lp) << c.device;
  }
}

// GDI asks the desktop: CreateDC opens the printers WIN.INI names, and only those.
TEST_F(PrintersTest, CreateDcOpensThePrintersOfWinIni) {
  win_ini("[devices]\nPDF Printer=PDFPRN,FILE:\n[PDF Printer,FILE:]\npaper=A4\n");
  HDC dc = CreateDC("PDFPRN", "PDF Printer", "FILE:", nullptr);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 3508);
  DeleteDC(dc);
  EXPECT_EQ(CreateDC("PDFPRN", "Another", "FILE:", nullptr), 0);
}

// A banding program whose abort procedure runs its message pump, as a print progress dialog's
// does: the Cancel the user gives while it prints reaches the program between two bands, and
// the job ends with ABORTDOC and leaves no file.
struct BandJob {
  bool cancelled = false;
  int bands = 0;
  int last = 0;
  HWND hwnd = 0;
} g_job;

enum : UINT { WM_CANCEL_PRINT = WM_USER + 7 };

LRESULT job_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CANCEL_PRINT) {
    g_job.cancelled = true;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

BOOL pumping_abort(HDC, int) {
  MSG m;
  while (!g_job.cancelled && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  return !g_job.cancelled;
}

int band_job_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
  WNDCLASS wc{};
  wc.lpfnWndProc = job_wndproc;
  wc.hInstance = hinst;
  wc.lpszClassName = "BANDJOB";
  RegisterClass(&wc);
  g_job.hwnd = CreateWindow("BANDJOB", "job", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, hinst, nullptr);
  HDC dc = CreateDC("PDFPRN", "PDF Printer", "FILE:", nullptr);
  Escape(dc, SETABORTPROC, 0, reinterpret_cast<LPCSTR>(pumping_abort), nullptr);
  Escape(dc, STARTDOC, 6, "Banded", nullptr);
  RECT band{};
  for (;;) {
    g_job.last = Escape(dc, NEXTBAND, 0, nullptr, &band);
    if (g_job.last <= 0 || IsRectEmpty(&band) || g_job.cancelled) break;
    g_job.bands++;
    PatBlt(dc, band.left, band.top, band.right - band.left, band.bottom - band.top, BLACKNESS);
    // The user cancels while the first band prints.
    if (g_job.bands == 1) PostMessage(g_job.hwnd, WM_CANCEL_PRINT, 0, 0);
  }
  if (g_job.cancelled) Escape(dc, ABORTDOC, 0, nullptr, nullptr);
  else Escape(dc, ENDDOC, 0, nullptr, nullptr);
  DeleteDC(dc);
  DestroyWindow(g_job.hwnd);
  return 0;
}
DESKTOP_PROGRAM("BANDJOB", band_job_main);

TEST_F(PrintersTest, CancelThroughTheAbortProceduresMessagePumpStopsTheJob) {
  win_ini("[devices]\nPDF Printer=PDFPRN,FILE:\n");
  g_job = BandJob{};
  UINT h = WinExec("BANDJOB", SW_SHOW);
  ASSERT_GE(h, 32u);
  desktop_run_until([&] { return desktop_instance_task((HINSTANCE)h) == 0; }, 10000);
  EXPECT_TRUE(g_job.cancelled);
  EXPECT_EQ(g_job.bands, 1);
  EXPECT_EQ(g_job.last, SP_APPABORT);  // the next band's abort procedure said stop
  EXPECT_NE(system(("ls '" + dir + "/win/SPOOL/FILE/'*.pdf >/dev/null 2>&1").c_str()), 0) << "no file";
}

}  // namespace
