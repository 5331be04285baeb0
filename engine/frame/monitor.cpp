// The debug monitor: one session's presentation space and status line rendered as PC text
// cells, and the trace lines the monitor window is given. Drawing goes to the window's
// record of painted rows (this desktop has no graphics device).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/frame/engine.h"

uint16_t* monitor_image;
uint16_t monitor_size = 1920;
uint16_t monitor_trace_row;
uint8_t colour_display = 1;
const uint8_t* monitor_display_table;
char monitor_lines[25][82];
uint32_t monitor_paints;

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
    int index = (colour == 0 && (fa & 0x08)) ? (hl >> 6) + 0x20 : (hl + colour) / 8;
    attr = colour_attr[index & 15];
  } else {
    uint8_t hl = ea & 0xC0;
    attr = hl == 0x40 ? 0x87 : hl == 0x80 ? 0x70 : hl == 0xC0 ? 0x01 : 0x07;
    attr = (uint8_t)(attr | (fa & 0x08));
  }
  return (uint16_t)(attr << 8 | ch);
}

void render_cells(DEV* dev, uint16_t first, uint16_t count) {
  if (!monitor_image || !dev || !dev->ps || !dev->monitor) return;
  uint16_t size = geom_word(dev->geom, GEOM_SIZE);
  if (size > PS_CAPACITY) size = PS_CAPACITY;
  if (first >= size) return;
  if (count > size - first) count = (uint16_t)(size - first);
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
    monitor_image[pos] = render_one(dev->ps[pos], fa, dev->attr[pos], field_ea, extended);
  }
  monitor_paints++;
}

void update_monitor_screen(DEV* dev) {
  if (!dev) return;
  render_cells(dev, 0, geom_word(dev->geom, GEOM_SIZE));
}

void null_update(DEV*) {}

void render_oia(const uint8_t* status_text, uint16_t offset, uint8_t attr45, uint8_t attr48) {
  if (!monitor_image || offset + 80 > MONITOR_CELLS) return;
  for (int i = 0; i < 80; i++) {
    uint8_t attr = i == 45 ? attr45 : i == 48 ? attr48 : 0x70;
    monitor_image[offset + i] = (uint16_t)(attr << 8 | status_text[i]);
  }
  monitor_paints++;
}

void monitor_paint_all() { monitor_paints++; }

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
  monitor_trace_row = (uint16_t)(monitor_trace_row >= 24 ? 0 : monitor_trace_row + 1);
}
