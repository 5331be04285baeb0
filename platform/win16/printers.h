// The desktop's printers, as WIN.INI names them:
//
//   [windows]  device=PDF Printer,PDFPRN,FILE:        the default printer: device, driver, port
//   [devices]  PDF Printer=PDFPRN,FILE:               every printer: driver and its ports
//   [PrinterPorts] PDF Printer=PDFPRN,FILE:,15,45     (read as [devices] when that is missing)
//   [ports]    LPT1:=C:\PRINTS                        a port's spool directory, when one is given
//   [PDF Printer,FILE:] paper=A4 color=1 lp=QUEUE     the printer's settings on that port
//
// Every job of a printer becomes a PDF in its port's spool directory: the directory [ports]
// gives the port (a DOS path through the drive map, or a host path), else SPOOL/<port> in the
// Windows directory ("FILE:" spools to SPOOL/FILE). A port that is itself a DOS or host path
// names its directory. paper is Letter (the default) or A4, also as the paper numbers 1 and 9;
// color=1 gives colour pages, else they are monochrome; lp=QUEUE also hands each finished job
// to that CUPS queue.
#pragma once
#include <string>
#include <vector>
#include "gdi/printer.h"

struct DesktopPrinter {
  std::string device;
  std::string driver;
  std::string port;
};

// The printers of [devices] in their order, one entry for each port.
std::vector<DesktopPrinter> desktop_printers();
// [windows] device=, parsed; false when it names none.
bool desktop_default_printer(DesktopPrinter* out);
// What GDI is told of a printer (driver and port may be null or empty: the printer's own).
bool desktop_printer_spec(LPCSTR driver, LPCSTR device, LPCSTR port, gdi::PrinterSpec* out, std::string* error);
// Tells GDI where its printers come from; the desktop does it when it opens.
void printers_attach();
