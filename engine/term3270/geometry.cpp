// Screen geometry: the terminal model's alternate screen, the BIND's screen sizes, and the
// switches between the default and the alternate size.
#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

// Keeps three screen sizes per session: default, alternate and current. The model word fills in
// the alternate size, a BIND may replace the default or both, and flush_paint or
// use_alternate_size copies one of them into the current slot. Each such copy ends in
// publish_geometry, which carries the current size to the shared geometry block and posts the
// change, so a new size takes effect only through that step.
inline namespace ENGINE_NS {

// Alternate screen by model code. Codes below 2 get the model 2 screen and codes above 5
// (an override may reach 15) the largest one, so no code indexes past the table and no
// size passes the presentation space's capacity.
const uint16_t model_alt_size[16] = {1920, 1920, 1920, 2560, 3440, 3564, 3564, 3564,
                                     3564, 3564, 3564, 3564, 3564, 3564, 3564, 3564};

static unsigned alt_size_of(unsigned code) { return model_alt_size[code & 0x0F]; }
// Codes 5 to 15 are 132 columns wide, matching the 3564 entries of the table: 3564 / 132 = 27
// rows.
static unsigned alt_cols_of(unsigned code) { return (code & 0x0F) > 4 ? 132 : 80; }

// Publishes the current size after clamping it to the capacity and replacing zero columns by 80,
// which also keeps the row division valid. A cursor or buffer address outside the new size returns
// to 0, so neither points past a screen that shrank.
static void publish_geometry(T3DEV* dev) {
  unsigned size = dev->size[DEV_CUR], cols = dev->columns[DEV_CUR];
  if (size > PS_CAPACITY) size = PS_CAPACITY;
  if (cols == 0) cols = 80;
  geo_put(dev->geom, GEO_SIZE, size);
  geo_put(dev->geom, GEO_COLUMNS, cols);
  geo_put(dev->geom, GEO_ROWS, size / cols);
  t3_trace(dev, "Screen  h w s=%d %d %d", size / cols, cols, size);
  if (ps_cursor(dev) >= size) set_cursor(dev, 0);
  if (dev->buffer_address >= size) dev->buffer_address = 0;
  aq(dev, AQ_GEOMETRY);
}

void flush_paint(T3DEV* dev) {
  // A pending repaint runs before the size changes, so the announced range belongs to the screen
  // that was written.
  if (t3(dev)->repaint) {
    t3_trace(dev, "flush paint");
    repaint_screen(dev);
    aq(dev, AQ_PS_CHANGED, 0, ps_size(dev) - 1, PSC_ANEW, PSC_BY_HOST);
    t3(dev)->repaint = 0;
  }
  dev->size[DEV_CUR] = dev->size[DEV_DEF];
  dev->columns[DEV_CUR] = dev->columns[DEV_DEF];
  publish_geometry(dev);
}

void use_alternate_size(T3DEV* dev) {
  dev->size[DEV_CUR] = dev->size[DEV_ALT];
  dev->columns[DEV_CUR] = dev->columns[DEV_ALT];
  publish_geometry(dev);
}

void reset_alternate_size(T3DEV* dev) {
  dev->size[DEV_DEF] = 1920;
  dev->columns[DEV_DEF] = 80;
  dev->monitor_top = 0;
  flush_paint(dev);
  unsigned code = dev->model_override ? dev->model_override : dev->model;
  // An override of 1 ends here too: the session falls back to model 2, 1920 cells by 80 columns.
  if (code < 2 || code > 15) {
    dev->model = 2;
    code = 2;
  }
  dev->size[DEV_ALT] = (uint16_t)alt_size_of(code);
  dev->columns[DEV_ALT] = (uint8_t)alt_cols_of(code);
  if (dev->model_override) t3_trace(dev, "reset alt size %d, alt ln %d", dev->size[DEV_ALT], dev->columns[DEV_ALT]);
}

// With bit 0x8000 set, the low four bits are an override: 0x8004 gives 3440 cells by 80 columns.
// An override of 0 falls back to model 5. Without that bit, a low byte outside 2 to 5 becomes
// model 2.
void set_session_model(T3DEV* dev, unsigned model_word) {
  unsigned low = model_word & 0xFF;
  if (model_word & 0x8000) {
    dev->model = 5;
    dev->model_override = (uint16_t)(model_word & 0x0F);
    low = 5;
  } else {
    dev->model = (uint8_t)(low >= 2 && low <= 5 ? low : 2);
    dev->model_override = 0;
  }
  unsigned code = dev->model_override ? dev->model_override : dev->model;
  unsigned a = alt_size_of(code);
  dev->group_ind[21] |= 0x80;
  dev->buffer_size = 2048;
  dev->symset_mask = 0;
  for (auto& c : dev->charset_table) c = 0;
  unsigned cur = dev->size[DEV_CUR];
  // A current size that fits the new model stays: 1920 is kept for model 3 with its 2560 cells,
  // while 3564 is reset for model 2.
  if (cur != 0 && cur <= a) {
    publish_geometry(dev);
  } else {
    reset_alternate_size(dev);
  }
  uint8_t* g = dev->geom;
  geo_put(g, GEO_APL_MODE, t3(dev)->options && t3(dev)->options->apl_not_allowed ? 0 : 2);
  geo_put(g, GEO_DISPLAY_OPTION, 2);
  geo_put(g, GEO_CONST_A, 1);
  geo_put(g, GEO_CONST_B, 1);
  geo_put(g, GEO_MODEL_MARK, (model_word & 0xFF) == 6 ? 0 : 99);
  geo_put(g, GEO_SEND_COUNTER, 0xFFFF);
  geo_put(g, GEO_SF_COUNT, 0xFFFF);
  update_keyboard_indicator(dev);
  // Needed for the branch that kept the current size, which has not stored the alternate one.
  dev->size[DEV_ALT] = (uint16_t)a;
  dev->columns[DEV_ALT] = (uint8_t)alt_cols_of(code);
  t3_trace(dev, "alt size %d, alt ln %d", dev->size[DEV_ALT], dev->columns[DEV_ALT]);
  if (dev->devtyp == 0) geo_put(g, GEO_REPLY_TYPES, 0);
  dead_key_reset(dev);
  oia_update(27, dev);
  oia_update(34, dev);
}

// Rows x columns from two BIND bytes; 0 when they do not give a screen that fits.
static unsigned bind_area(uint8_t rows, uint8_t cols) {
  unsigned n = (unsigned)rows * cols;
  return (rows == 0 || cols == 0 || n > PS_CAPACITY) ? 0 : n;
}

void bind_screen_size(T3DEV* dev, const uint8_t* bind_ru, int bind_len) {
  // Bytes past the end of a short BIND read as 0, so they select the defaults or give an area of
  // 0.
  auto at = [&](int i) -> uint8_t { return i < bind_len ? bind_ru[i] : 0; };
  bool lu2 = at(14) == 2;
  uint8_t code = at(24) & 0x7F;
  switch (code) {
    case 0x00:
      dev->size[DEV_DEF] = lu2 ? 1920 : 3564;
      dev->columns[DEV_DEF] = lu2 ? 80 : 132;
      break;
    case 0x02:
      dev->size[DEV_DEF] = 1920;
      dev->columns[DEV_DEF] = 80;
      break;
    case 0x03:
      // For other LU types this code leaves the sizes and any pending repaint as they are.
      if (!lu2) return;
      dev->size[DEV_DEF] = 1920;
      dev->columns[DEV_DEF] = 80;
      break;
    case 0x7E:
    case 0x7F: {
      // A pair that gives no usable area leaves the earlier size standing. Bytes 24 and 80 give
      // 1920.
      unsigned d = bind_area(at(20), at(21));
      if (d) {
        dev->size[DEV_DEF] = (uint16_t)d;
        dev->columns[DEV_DEF] = at(21);
      }
      if (code == 0x7F) {
        unsigned a = bind_area(at(22), at(23));
        if (a) {
          dev->size[DEV_ALT] = (uint16_t)a;
          dev->columns[DEV_ALT] = at(23);
        }
      }
      break;
    }
    default:
      break;
  }
  flush_paint(dev);
}

}  // namespace ENGINE_NS
