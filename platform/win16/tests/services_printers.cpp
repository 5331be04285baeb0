// The printers WIN.INI names: the lists, the spool directory of each port and the settings GDI
// is told, as a table of WIN.INI files and lookups.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "win16/desktop.h"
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

}  // namespace
