// The debug monitor: one session's presentation space and status line rendered as PC text
// cells, painted into the engine window as runs of text of one colour pair in the window's
// font, and the trace lines the monitor window is given. Every run drawn is also kept on
// monitor_surface, the record of what each character cell of the window shows.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/frame/engine.h"
#include "gdi/gdi.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

uint16_t* monitor_image;
uint16_t monitor_size = 1920;
uint16_t monitor_trace_row;
uint8_t colour_display = 1;
const uint8_t* monitor_display_table;
char monitor_lines[25][82];
uint32_t monitor_paints;
MONITOR_FONT monitor_font;
MONITOR_SURFACE monitor_surface;
HWND monitor_window;
static HFONT monitor_hfont;
static HDC paint_dc;  // the display context of the WM_PAINT being served

// Keeps a text run on the surface at the cells its position names.
static void surface_keep(int x, int y, const char* text, int n, uint32_t text_colour, uint32_t back_colour) {
  monitor_surface.text_outs++;
  if (monitor_font.line_height <= 0 || monitor_font.char_width <= 0) return;
  int row = (y - 1) / monitor_font.line_height;
  int col = (x - 1) / monitor_font.char_width;
  if (row < 0 || row >= MONITOR_SURFACE_ROWS) return;
  for (int i = 0; i < n && col + i < MONITOR_SURFACE_COLUMNS; i++) {
    MONITOR_SURFACE_CELL& cell = monitor_surface.cells[row][col + i];
    cell.ch = text[i];
    cell.text_colour = text_colour;
    cell.back_colour = back_colour;
  }
}

static bool window_usable() { return monitor_window && IsWindow(monitor_window); }

// One run in the window's font, opaque, into the painting DC or a DC of the window.
static void window_draw(int x, int y, const char* text, int n, uint32_t text_colour, uint32_t back_colour) {
  surface_keep(x, y, text, n, text_colour, back_colour);
  // An icon shows its picture, not the monitor: the runs wait for the window's next paint.
  if (!window_usable() || IsIconic(monitor_window)) return;
  HDC dc = paint_dc ? paint_dc : GetDC(monitor_window);
  if (!dc) return;
  HGDIOBJ old_font = monitor_hfont ? SelectObject(dc, monitor_hfont) : 0;
  COLORREF old_text = SetTextColor(dc, text_colour);
  COLORREF old_back = SetBkColor(dc, back_colour);
  int old_mode = SetBkMode(dc, OPAQUE);
  TextOut(dc, x, y, text, n);
  SetBkMode(dc, old_mode);
  SetBkColor(dc, old_back);
  SetTextColor(dc, old_text);
  if (old_font) SelectObject(dc, old_font);
  if (!paint_dc) ReleaseDC(monitor_window, dc);
}
void (*monitor_draw)(int x, int y, const char* text, int n, uint32_t text_colour, uint32_t back_colour) = window_draw;

// Bits 0 to 2 (or 4 to 6) of a cell attribute: blue, green, red, each at full strength.
static uint32_t attr_colour(uint8_t bits) {
  return (uint32_t)((bits & 4) ? 0xFF : 0) | (uint32_t)((bits & 2) ? 0xFF00 : 0) | (uint32_t)((bits & 1) ? 0xFF0000 : 0);
}

static DEV* shown_dev() { return shown_session < MAX_SESSIONS ? dev_table[shown_session] : nullptr; }

// The shown session's columns; the monitor's own size decides them before it has a screen.
static int monitor_columns() {
  DEV* dev = shown_dev();
  if (dev && dev->geom) {
    int columns = geom_word(dev->geom, GEOM_COLUMNS);
    if (columns == 80 || columns == 132) return columns;
  }
  return monitor_size == 3564 ? 132 : 80;
}
static int monitor_rows() { return monitor_size / (monitor_size == 3564 ? 132 : 80); }
static int top_row() {
  DEV* dev = shown_dev();
  return dev ? dev->monitor_top : 0;
}

// Screen rows the window shows above its status row; 0 while that is unknown (no window, or
// an icon), when every row counts as shown.
static int window_rows() {
  if (!window_usable() || IsIconic(monitor_window) || monitor_font.line_height <= 0) return 0;
  RECT r;
  GetClientRect(monitor_window, &r);
  if (r.bottom <= 1) return 0;
  int lines = (r.bottom - 1) / monitor_font.line_height;
  return lines > 1 ? lines - 1 : 1;
}

// The status row goes right under the screen's rows the window shows.
static int status_row() {
  int row = monitor_rows() - top_row();
  int shown = window_rows();
  if (shown && row > shown) row = shown;
  return row < 0 ? 0 : row;
}

// The OEM fixed font's description with the face "Courier", fixed pitch; line height and
// character width from its metrics.
void init_font(HWND window) {
  monitor_window = window;
  LOGFONT lf{};
  GetObject(GetStockObject(OEM_FIXED_FONT), sizeof lf, &lf);
  lf.lfPitchAndFamily = (BYTE)((lf.lfPitchAndFamily & 0xF0) | FIXED_PITCH);
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Courier");
  if (monitor_hfont) DeleteObject(monitor_hfont);
  monitor_hfont = CreateFontIndirect(&lf);
  int height = 12, external_leading = 0, max_char_width = 8;  // the OEM font's, without a DC
  HDC dc = window_usable() ? GetDC(window) : 0;
  if (dc) {
    HGDIOBJ old = SelectObject(dc, monitor_hfont);
    TEXTMETRIC tm{};
    if (GetTextMetrics(dc, &tm)) {
      height = tm.tmHeight;
      external_leading = tm.tmExternalLeading;
      max_char_width = tm.tmMaxCharWidth;
    }
    SelectObject(dc, old);
    ReleaseDC(window, dc);
  }
  monitor_font.line_height = height + external_leading + 2;
  monitor_font.char_width = max_char_width;
}

void monitor_release_font() {
  if (monitor_hfont) DeleteObject(monitor_hfont);
  monitor_hfont = 0;
  monitor_window = 0;
}

static bool may_paint() { return opt.debug_view && engine_hwnd && monitor_image && monitor_font.line_height; }

// Runs of one attribute along one row of the image, drawn at a row of the window.
static void paint_row(int start, int end, int window_row) {
  char text[132];
  for (int at = start; at < end;) {
    uint8_t attr = (uint8_t)(monitor_image[at] >> 8);
    int n = 0;
    while (at + n < end && n < (int)sizeof text && (uint8_t)(monitor_image[at + n] >> 8) == attr) {
      uint8_t ch = (uint8_t)monitor_image[at + n];
      text[n] = ch ? (char)ch : ' ';
      n++;
    }
    monitor_draw((at - start) * monitor_font.char_width + 1, window_row * monitor_font.line_height + 1, text, n,
                 attr_colour(attr & 7), attr_colour((attr >> 4) & 7));
    at += n;
  }
}

// Whole rows of the screen's cells from the first cell's row to the last cell's, as far as
// the window shows them.
static void paint_image_cells(uint16_t first, uint16_t count) {
  if (!may_paint() || count == 0 || first >= monitor_size) return;
  int columns = monitor_columns();
  int last = first + count - 1;
  if (last >= monitor_size) last = monitor_size - 1;
  int shown = window_rows();
  for (int row = first / columns; row <= last / columns; row++) {
    if (shown && row >= shown) break;
    int start = row * columns;
    int end = start + columns;
    if (end > monitor_size) end = monitor_size;
    paint_row(start, end, row);
  }
}

void monitor_paint_cells(DEV* dev, uint16_t first, uint16_t count) {
  if (!dev || !dev->monitor) return;
  paint_image_cells(first, count);
}

void monitor_paint_oia() {
  if (!may_paint() || monitor_size + 80 > MONITOR_CELLS) return;
  paint_row(monitor_size, monitor_size + 80, status_row());
}

static const uint8_t plain_attr[4] = {0x0A, 0x0C, 0x0B, 0x0F};  // by protected and intensified
static const uint8_t colour_attr[16] = {0x02, 0x01, 0x04, 0x05, 0x02, 0x03, 0x0E, 0x07,
                                        0x82, 0x81, 0x84, 0x85, 0x82, 0x83, 0x8E, 0x87};

int alloc_monitor_image() {
  monitor_image = (uint16_t*)std::calloc(MONITOR_CELLS, sizeof(uint16_t));
  if (!monitor_image) {
    status_box("Error allocating screen buffer");
    return 1;
  }
  monitor_clear();
  return 0;
}

void monitor_clear() {
  if (!monitor_image) return;
  for (int i = 0; i < MONITOR_CELLS; i++) monitor_image[i] = 0x0220;
}

static uint8_t display_char(uint8_t b) { return monitor_display_table ? monitor_display_table[b] : b; }

static uint16_t render_one(uint8_t b, uint8_t& fa, uint8_t ea, uint8_t& field_ea, bool extended) {
  if ((b & 0xC0) == 0xC0) {
    fa = b;
    if (extended) field_ea = ea;
    return 0x0E20;
  }
  uint8_t ch = b == 0 ? ((fa & 0x20) ? 0x20 : 0) : display_char(b);
  if ((fa & 0x0C) == 0x0C) return (uint16_t)(0x0E00 | (b == 0 ? ch : 0x20));
  uint8_t attr;
  if (!extended) {
    attr = plain_attr[((fa & 0x20) ? 2 : 0) | ((fa & 0x08) ? 1 : 0)];
  } else if (colour_display) {
    uint8_t hl = (ea & 0xC0) ? (ea & 0xC0) : (field_ea & 0xC0);
    uint8_t colour = (ea & 0x38) ? (ea & 0x38) : (field_ea & 0x38);
    // The table has the eight colours and their blinking forms only: reverse and underscore
    // show the plain colour, and an intensified field of the default colour shows white.
    int c = colour >> 3;
    if (colour == 0 && (fa & 0x08)) c = 7;
    attr = colour_attr[(hl == 0x40 ? 8 : 0) + c];
  } else {
    uint8_t hl = ea & 0xC0;
    attr = hl == 0x40 ? 0x87 : hl == 0x80 ? 0x70 : hl == 0xC0 ? 0x01 : 0x07;
    attr = (uint8_t)(attr | (fa & 0x08));
  }
  return (uint16_t)(attr << 8 | ch);
}

// Image cell 0 is the first cell of the monitor's top row.
static uint16_t image_origin(DEV* dev, uint16_t size) {
  int columns = geom_word(dev->geom, GEOM_COLUMNS);
  if (columns <= 0) columns = 80;
  unsigned origin = (unsigned)dev->monitor_top * (unsigned)columns;
  return (uint16_t)(origin < size ? origin : 0);
}

void render_cells(DEV* dev, uint16_t first, uint16_t count) {
  if (!monitor_image || !dev || !dev->ps || !dev->monitor) return;
  uint16_t size = geom_word(dev->geom, GEOM_SIZE);
  if (size > PS_CAPACITY) size = PS_CAPACITY;
  if (size > monitor_size) size = monitor_size;
  if (first >= size) return;
  if (count > size - first) count = (uint16_t)(size - first);
  uint16_t origin = image_origin(dev, size);
  if (first + count <= origin) return;
  if (first < origin) {
    count = (uint16_t)(count - (origin - first));
    first = origin;
  }
  bool extended = dev->ext_attr_flag != 0;
  uint8_t fa = 0, field_ea = 0;
  // The field attribute in force at the first cell.
  for (int k = 1; k <= size; k++) {
    uint16_t pos = (uint16_t)((first + size - k) % size);
    if ((dev->ps[pos] & 0xC0) == 0xC0) {
      fa = dev->ps[pos];
      field_ea = dev->attr[pos];
      break;
    }
  }
  for (uint16_t k = 0; k < count; k++) {
    uint16_t pos = (uint16_t)(first + k);
    monitor_image[pos - origin] = render_one(dev->ps[pos], fa, dev->attr[pos], field_ea, extended);
  }
  monitor_paints++;
  monitor_paint_cells(dev, (uint16_t)(first - origin), count);
}

// The visible part: from the top row to the end of the screen; the cells after it are blank.
void update_monitor_screen(DEV* dev) {
  if (!dev || !dev->geom) return;
  uint16_t size = geom_word(dev->geom, GEOM_SIZE);
  if (size > monitor_size) size = monitor_size;
  uint16_t origin = image_origin(dev, size);
  if (monitor_image && dev->monitor)
    for (int i = size - origin; i < monitor_size; i++) monitor_image[i] = 0x0220;
  render_cells(dev, origin, (uint16_t)(size - origin));
  if (dev->monitor && origin) paint_image_cells((uint16_t)(size - origin), (uint16_t)(monitor_size - (size - origin)));
}

// Scrolls the monitor by whole rows so that the cursor's row is among the rows the window
// shows, and repaints when it moved.
void monitor_follow_cursor(DEV* dev) {
  if (!dev || !dev->monitor || !dev->geom) return;
  int columns = geom_word(dev->geom, GEOM_COLUMNS);
  int size = geom_word(dev->geom, GEOM_SIZE);
  if (columns <= 0 || size < columns) return;
  int rows = size / columns;
  int shown = window_rows();
  int top = dev->monitor_top;
  if (!shown || shown >= rows) {
    top = 0;
  } else {
    int row = geom_word(dev->geom, GEOM_CURSOR) % size / columns;
    if (top > rows - shown) top = rows - shown;
    if (row < top) top = row;
    if (row >= top + shown) top = row - shown + 1;
  }
  if (top == dev->monitor_top) return;
  dev->monitor_top = (uint16_t)top;
  if (dev->update) dev->update(dev);
  monitor_paint_oia();
}

void null_update(DEV*) {}

void render_oia(const uint8_t* status_text, uint16_t offset, uint8_t attr45, uint8_t attr48) {
  if (!monitor_image || offset + 80 > MONITOR_CELLS) return;
  for (int i = 0; i < 80; i++) {
    uint8_t attr = i == 45 ? attr45 : i == 48 ? attr48 : 0x70;
    monitor_image[offset + i] = (uint16_t)(attr << 8 | status_text[i]);
  }
  monitor_paints++;
  if (offset == monitor_size) monitor_paint_oia();
}

void monitor_paint_all() {
  monitor_paints++;
  paint_image_cells(0, monitor_size);
  monitor_paint_oia();
}

void monitor_paint_window(HDC dc) {
  paint_dc = dc;
  monitor_paint_all();
  paint_dc = 0;
}

static void monitor_text_out(int row, const char* text) {
  size_t n = strnlen(text, sizeof monitor_lines[row] - 1);
  std::memcpy(monitor_lines[row], text, n);
  monitor_lines[row][n] = 0;
}

void monitor_print_line(const char* format, ...) {
  char line[100];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  monitor_text_out(monitor_trace_row, line);
  // Red on black over the monitor's picture, while there is a window to draw in.
  if (engine_hwnd && monitor_font.line_height)
    monitor_draw(1, monitor_trace_row * monitor_font.line_height + 1, line, (int)std::strlen(line), 0x0000FF, 0);
  monitor_trace_row = (uint16_t)(monitor_trace_row >= 24 ? 0 : monitor_trace_row + 1);
}

}  // namespace ENGINE_NS
