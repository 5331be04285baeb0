// GDI's printers: what the desktop tells GDI of a printer named in WIN.INI, and the jobs they
// make. Every printer here is a page printer whose jobs become PDF files: the page is drawn at
// the printer's resolution on a GDI surface (monochrome or colour by the printer's entry) and
// written with the text drawn on it laid under the picture, so the file's text can be read back.
// A job goes to a temporary name and appears under its final name only when the document ends;
// an aborted or failed job leaves nothing behind.
#pragma once
#include <string>
#include <vector>
#include "gdi/gdi.h"

namespace gdi {

enum class Paper { Letter, A4 };

struct PrinterSpec {
  std::string device;     // the name programs use ("PDF Printer")
  std::string driver;     // as WIN.INI gives it
  std::string port;       // "FILE:", "LPT1:" ...
  std::string spool_dir;  // host directory the job's PDF goes to
  Paper paper = Paper::Letter;
  bool color = false;
  int dpi = 300;
  std::string lp_queue;   // when not empty, each finished job is also handed to `lp -d QUEUE`
};

// Finds the printer CreateDC / CreateIC name (any of driver and port may be null or empty:
// the printer's own then count). false with a reason when there is no such printer.
typedef bool (*PrinterLookup)(LPCSTR driver, LPCSTR device, LPCSTR port, PrinterSpec* out,
                              std::string* error);
// The desktop installs its WIN.INI lookup; without one, no printer opens.
void set_printer_lookup(PrinterLookup lookup);

// The page geometry of a printer, in device pixels.
struct PageGeometry {
  int phys_width = 0, phys_height = 0;  // the whole sheet
  int offset_x = 0, offset_y = 0;       // where the printable area starts on it
  int width = 0, height = 0;            // HORZRES x VERTRES
};
PageGeometry page_geometry(const PrinterSpec& spec);

// How many horizontal bands NEXTBAND cuts a page into.
enum { PRINT_BANDS = 4 };

// The last finished job's file (for the desktop's messages and tests); empty when none.
std::string last_print_file();

}  // namespace gdi
