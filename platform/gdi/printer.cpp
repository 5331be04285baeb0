// Printer DCs and their jobs: the page surface at the printer's resolution, its capabilities,
// the document and page calls and the printing escapes. A page is cut into PRINT_BANDS bands for
// programs that band (NEXTBAND); the abort procedure runs between bands, and when the program
// does not band, once for each band as the page is put out. Finished pages go to the job's PDF,
// which is saved under its final name at the end of the document.
#include "gdi/printer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "gdi/pdf.h"
#include "savefile/savefile.h"

namespace gdi {

struct PrintDevice {
  PrinterSpec spec;
  PageGeometry geo;
  ABORTPROC abort_proc = nullptr;
  // The document.
  bool in_doc = false;
  bool aborted = false;  // the abort procedure or a failure ended the job
  std::string doc_name;
  std::unique_ptr<PdfWriter> pdf;
  // The page.
  int band = -1;  // the band NEXTBAND gave last; -1 before the page's first
  std::vector<PrintedText> texts;
};

namespace {

PrinterLookup g_lookup = nullptr;
std::string g_last_file;
int g_job_counter = 0;

PrintDevice* device_of(HDC hdc, DC** out = nullptr) {
  DC* dc = dc_of(hdc);
  if (out) *out = dc;
  return dc && dc->printer ? dc->printer.get() : nullptr;
}

// A printer DC that can take a job (not an information context).
PrintDevice* job_device(HDC hdc, DC** out) {
  PrintDevice* p = device_of(hdc, out);
  return p && (*out)->kind == DCKind::Printer ? p : nullptr;
}

RECT band_rect(const PrintDevice* p, int band) {
  int h = p->geo.height;
  int top = h * band / PRINT_BANDS, bottom = h * (band + 1) / PRINT_BANDS;
  return RECT{0, static_cast<SHORT>(top), static_cast<SHORT>(p->geo.width), static_cast<SHORT>(bottom)};
}

void show_band(DC* dc, const RECT& r) {
  dc->place.vis = Region(r);
  dc->clip_dirty = true;
}

void whole_page(DC* dc) {
  dc->place.vis = Region::from(0, 0, dc->place.width, dc->place.height);
  dc->clip_dirty = true;
}

void clear_page(DC* dc, PrintDevice* p) {
  Surface& s = *dc->place.surface;
  std::fill(s.px.begin(), s.px.end(), 0xFFFFFFu);
  p->texts.clear();
  p->band = -1;
  whole_page(dc);
}

bool page_blank(const DC* dc, const PrintDevice* p) {
  if (!p->texts.empty()) return false;
  const Surface& s = *dc->place.surface;
  return std::all_of(s.px.begin(), s.px.end(), [](uint32_t v) { return (v & 0xFFFFFF) == 0xFFFFFF; });
}

void drop_job(PrintDevice* p) {
  p->pdf.reset();
  p->in_doc = false;
}

// The program's abort procedure; FALSE from it ends the job, which leaves no file.
bool keep_going(HDC hdc, PrintDevice* p) {
  if (!p->abort_proc) return true;
  if (p->abort_proc(hdc, 0)) return true;
  p->aborted = true;
  drop_job(p);
  return false;
}

int put_page(DC* dc, PrintDevice* p) {
  bool ok = p->pdf->add_page(*dc->place.surface, p->texts);
  clear_page(dc, p);
  if (ok) return 1;
  p->aborted = true;
  drop_job(p);
  return SP_OUTOFMEMORY;
}

// NEWFRAME / EndPage: the page goes out band by band.
int end_page(HDC hdc) {
  DC* dc = nullptr;
  PrintDevice* p = job_device(hdc, &dc);
  if (!p || !p->in_doc) return SP_ERROR;
  for (int b = 0; b < PRINT_BANDS; b++)
    if (!keep_going(hdc, p)) return SP_APPABORT;
  return put_page(dc, p);
}

int next_band(HDC hdc, RECT* out) {
  DC* dc = nullptr;
  PrintDevice* p = job_device(hdc, &dc);
  if (!p || !p->in_doc) return SP_ERROR;
  if (p->band + 1 < PRINT_BANDS) {
    if (!keep_going(hdc, p)) return SP_APPABORT;
    p->band++;
    RECT r = band_rect(p, p->band);
    show_band(dc, r);
    if (out) *out = r;
    return 1;
  }
  // Past the last band: the page is done, and an empty band says so.
  if (out) *out = RECT{0, 0, 0, 0};
  return put_page(dc, p);
}

std::string file_stem(const std::string& doc_name) {
  std::string s;
  for (char c : doc_name) {
    unsigned char u = static_cast<unsigned char>(c);
    bool keep = std::isalnum(u) || c == ' ' || c == '-' || c == '_' || c == '.';
    s += keep ? c : '_';
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  while (!s.empty() && (s.front() == ' ' || s.front() == '.')) s.erase(0, 1);
  if (s.size() > 40) s.resize(40);
  return s.empty() ? "job" : s;
}

bool make_dirs(const std::string& dir) {
  if (dir.empty()) return false;
  for (size_t i = 1; i <= dir.size(); i++) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name in the spool directory that no earlier job has: "NAME.pdf", then "NAME (2).pdf"...
std::string free_name(const std::string& dir, const std::string& stem) {
  for (int n = 1; n < 10000; n++) {
    std::string name = n == 1 ? stem + ".pdf" : stem + " (" + std::to_string(n) + ").pdf";
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return path;
  }
  return "";
}

// Hands the finished file to the CUPS queue without waiting for lp: the child it starts is
// reaped at once and lp itself belongs to init.
void send_to_lp(const std::string& queue, const std::string& path) {
  std::string dest = "-d" + queue;
  const char* argv[] = {"lp", "-s", dest.c_str(), path.c_str(), nullptr};
  pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) {
      execvp("lp", const_cast<char* const*>(argv));
      _exit(127);
    }
    _exit(0);
  }
  if (child > 0) waitpid(child, nullptr, 0);
}

int end_doc(HDC hdc) {
  DC* dc = nullptr;
  PrintDevice* p = job_device(hdc, &dc);
  if (!p || !p->in_doc) return SP_ERROR;
  // A page drawn on but never ended is put out with the document.
  if (!page_blank(dc, p)) {
    int r = put_page(dc, p);
    if (r < 0) return r;
  }
  clear_page(dc, p);
  std::unique_ptr<PdfWriter> pdf = std::move(p->pdf);
  p->in_doc = false;
  if (pdf->pages() == 0) return 1;  // nothing was printed: no file
  std::vector<uint8_t> bytes;
  if (!pdf->finish(&bytes)) return SP_OUTOFMEMORY;
  if (!make_dirs(p->spec.spool_dir)) return SP_OUTOFDISK;
  std::string path = free_name(p->spec.spool_dir, file_stem(p->doc_name));
  if (path.empty() || !savefile::save(path, bytes.data(), bytes.size())) return SP_OUTOFDISK;
  g_last_file = path;
  if (!p->spec.lp_queue.empty()) send_to_lp(p->spec.lp_queue, path);
  return 1;
}

WORD word_at(LPCSTR in) {
  const auto* b = reinterpret_cast<const unsigned char*>(in);
  return static_cast<WORD>(b[0] | (b[1] << 8));
}

bool supported(int escape) {
  switch (escape) {
    case NEWFRAME:
    case ABORTDOC:
    case NEXTBAND:
    case SETABORTPROC:
    case STARTDOC:
    case ENDDOC:
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET:
    case QUERYESCSUPPORT:
    case BANDINFO:
      return true;
    default:
      return false;
  }
}

}  // namespace

void set_printer_lookup(PrinterLookup lookup) { g_lookup = lookup; }

std::string last_print_file() { return g_last_file; }

PageGeometry page_geometry(const PrinterSpec& spec) {
  PageGeometry g;
  int dpi = spec.dpi > 0 ? spec.dpi : 300;
  if (spec.paper == Paper::A4) {
    g.phys_width = (2100 * dpi + 127) / 254;   // 210 x 297 mm
    g.phys_height = (2970 * dpi + 127) / 254;
    g.offset_x = (60 * dpi + 127) / 254;      // 6 mm each side
  } else {
    g.phys_width = dpi * 17 / 2;  // 8.5 x 11 inches
    g.phys_height = dpi * 11;
    g.offset_x = dpi / 4;         // a quarter of an inch each side
  }
  g.offset_y = 0;
  g.width = g.phys_width - 2 * g.offset_x;
  g.height = g.phys_height;
  return g;
}

HDC create_printer_dc(LPCSTR driver, LPCSTR device, LPCSTR port, bool info) {
  if (!g_lookup) return 0;
  PrinterSpec spec;
  std::string error;
  if (!g_lookup(driver, device, port, &spec, &error)) return 0;
  DC* dc = nullptr;
  HDC h = new_dc(info ? DCKind::Info : DCKind::Printer, &dc);
  if (!h) return 0;
  auto p = std::make_shared<PrintDevice>();
  p->spec = spec;
  p->geo = page_geometry(spec);
  dc->printer = p;
  dc->logpixels = spec.dpi > 0 ? spec.dpi : 300;
  // The page's text is in the printer's own font until a program selects another.
  dc->printer_font = true;
  SelectObject(h, GetStockObject(DEVICE_DEFAULT_FONT));
  dc->place.width = p->geo.width;
  dc->place.height = p->geo.height;
  if (!info) {
    dc->place.surface = std::make_shared<Surface>(p->geo.width, p->geo.height, !spec.color, 0xFFFFFF);
    whole_page(dc);
  }
  return h;
}

int printer_caps(const DC* dc, int index) {
  const PrintDevice* p = dc->printer.get();
  const PageGeometry& g = p->geo;
  int dpi = dc->logpixels;
  bool color = p->spec.color;
  switch (index) {
    case DRIVERVERSION: return 0x300;
    case TECHNOLOGY: return DT_RASPRINTER;
    case HORZSIZE: return g.width * 254 / (dpi * 10);
    case VERTSIZE: return g.height * 254 / (dpi * 10);
    case HORZRES: return g.width;
    case VERTRES: return g.height;
    case BITSPIXEL: return color ? 4 : 1;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return color ? 80 : 2;
    case NUMFONTS: return 0;
    case NUMCOLORS: return color ? 16 : 2;
    case ASPECTX: return dpi;
    case ASPECTY: return dpi;
    case ASPECTXY: return dpi * 1414 / 1000;
    case LOGPIXELSX: return dpi;
    case LOGPIXELSY: return dpi;
    case SIZEPALETTE: return 0;
    case RASTERCAPS:
      return RC_BITBLT | RC_BANDING | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT;
    case TEXTCAPS: return 0;
    case CLIPCAPS: return 1;
    default: return 0;
  }
}

void note_printed_text(DC* dc, int left, int top, const TEXTMETRIC& tm, LPCSTR text, int n,
                       const std::vector<int>& adv) {
  PrintDevice* p = dc->printer.get();
  if (!p || !p->in_doc || n <= 0) return;
  // Banded pages draw their text once per band: the run counts in the band that holds its start,
  // and text the clip hides is not on the page at all.
  int baseline = top + tm.tmAscent;
  if (baseline < 0 || left >= dc->place.width || top >= dc->place.height) return;
  int ax = std::clamp(left, 0, dc->place.width - 1), ay = std::clamp(top, 0, dc->place.height - 1);
  const std::vector<RECT>& clips = clip_rects(dc);
  if (std::none_of(clips.begin(), clips.end(),
                   [&](const RECT& r) { return ax >= r.left && ax < r.right && ay >= r.top && ay < r.bottom; }))
    return;
  PrintedText t;
  t.baseline = baseline;
  t.em = tm.tmHeight - tm.tmInternalLeading;
  t.fixed = !(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);
  t.charset = tm.tmCharSet;
  t.chars.assign(text, static_cast<size_t>(n));
  int pen = left;
  for (int i = 0; i < n; i++) {
    t.xs.push_back(pen);
    pen += adv[static_cast<size_t>(i)];
  }
  p->texts.push_back(std::move(t));
}

}  // namespace gdi

using namespace gdi;

int StartDoc(HDC hdc, const DOCINFO* di) {
  DC* dc = nullptr;
  PrintDevice* p = job_device(hdc, &dc);
  if (!p || p->in_doc) return SP_ERROR;
  auto pdf = std::make_unique<PdfWriter>();
  const PageGeometry& g = p->geo;
  if (!pdf->begin(g.phys_width, g.phys_height, dc->logpixels, g.offset_x, g.offset_y)) return SP_OUTOFMEMORY;
  p->pdf = std::move(pdf);
  p->in_doc = true;
  p->aborted = false;
  p->doc_name = di && di->lpszDocName ? di->lpszDocName : "";
  clear_page(dc, p);
  return ++g_job_counter;
}

int StartPage(HDC hdc) {
  DC* dc = nullptr;
  PrintDevice* p = job_device(hdc, &dc);
  return p && p->in_doc ? 1 : SP_ERROR;
}

int EndPage(HDC hdc) { return end_page(hdc); }
int EndDoc(HDC hdc) { return end_doc(hdc); }

int AbortDoc(HDC hdc) {
  DC* dc = nullptr;
  PrintDevice* p = job_device(hdc, &dc);
  if (!p) return SP_ERROR;
  if (!p->in_doc && !p->aborted) return SP_ERROR;
  drop_job(p);
  clear_page(dc, p);
  p->aborted = false;
  return 1;
}

int SetAbortProc(HDC hdc, ABORTPROC proc) {
  DC* dc = nullptr;
  PrintDevice* p = job_device(hdc, &dc);
  if (!p) return SP_ERROR;
  p->abort_proc = proc;
  return 1;
}

int Escape(HDC hdc, int escape, int count, LPCSTR in, void* out) {
  DC* dc = nullptr;
  PrintDevice* p = device_of(hdc, &dc);
  if (escape == QUERYESCSUPPORT) {
    if (!p || !in || count < 2) return 0;
    return supported(word_at(in)) ? 1 : 0;
  }
  if (!p) return SP_ERROR;
  switch (escape) {
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET: {
      if (!out) return SP_ERROR;
      bool size = escape == GETPHYSPAGESIZE;
      auto* pt = static_cast<POINT*>(out);
      pt->x = static_cast<SHORT>(size ? p->geo.phys_width : p->geo.offset_x);
      pt->y = static_cast<SHORT>(size ? p->geo.phys_height : p->geo.offset_y);
      return 1;
    }
    case SETABORTPROC:
      // The procedure itself is passed where the input data goes.
      return SetAbortProc(hdc, reinterpret_cast<ABORTPROC>(const_cast<char*>(in)));
    case STARTDOC: {
      std::string name;
      if (in) name.assign(in, strnlen(in, count > 0 ? static_cast<size_t>(count) : 0));
      DOCINFO di{static_cast<SHORT>(sizeof(DOCINFO)), name.c_str(), nullptr};
      return StartDoc(hdc, &di);
    }
    case NEWFRAME: return end_page(hdc);
    case NEXTBAND: return next_band(hdc, static_cast<RECT*>(out));
    case BANDINFO: {
      PrintDevice* jp = job_device(hdc, &dc);
      if (!jp || !jp->in_doc) return SP_ERROR;
      // Every band takes text and graphics alike.
      if (out) {
        auto* bi = static_cast<BANDINFOSTRUCT*>(out);
        bi->fGraphicsFlag = TRUE;
        bi->fTextFlag = TRUE;
        bi->rcGraphicsRect = jp->band >= 0 ? band_rect(jp, jp->band)
                                           : RECT{0, 0, static_cast<SHORT>(jp->geo.width), static_cast<SHORT>(jp->geo.height)};
      }
      return 1;
    }
    case ENDDOC: return end_doc(hdc);
    case ABORTDOC: return AbortDoc(hdc);
    default: return SP_ERROR;
  }
}
