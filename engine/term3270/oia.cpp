// The status line (OIA): one table row per indicator number, the common tail that every
// change runs, and the small display operations that go with the line.
#include <cstdio>
#include <cstring>

#include "engine/term3270/sf.h"
#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

// Turns a numbered state change into the bytes, attributes and group flags of one device's status
// line, then passes the change on. The centre is oia_update: it finds the row for the number,
// copies the row's bytes, applies its group changes, runs its special step and ends in a tail that
// refreshes the cursor-dependent columns and publishes the line. Rows read device fields such as
// status_number, so callers like set_status_all store the field first and call oia_update second.
// Keyboard state, cursor moves, alarms and clears travel separately, as events posted through aq.
inline namespace ENGINE_NS {

// Overwrites the 0 that row 0 of the table carries as a placeholder for column 0.
uint8_t oia_column0_symbol = 0xFC;
// Read when the port has no status_table_selector callback. Values above 111 choose the high
// tables, 111 and below the low ones.
uint8_t oia_status_table_selector = 0;
// Once nonzero, oia_update returns before touching any device; the port's engine_exiting callback
// can stop it in the same way.
uint8_t oia_engine_exiting = 0;
// One flag for all devices: indicator 58 on one of them also lets indicator 57 redraw the field on
// the others.
uint8_t oia_gateway_field_on = 0;
// Eight characters with no terminating null, so a reader must bound the length itself, as the
// precision in gateway_field's format does.
char oia_gateway_name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// Shown by the debug_mu display in oia_update when the port supplies no mu_high_water callback.
int oia_mu_high_water = 0;

namespace {

// What an indicator does beside writing its bytes and changing its groups.
enum Special : uint8_t {
  X_NONE,
  X_CLOCK,         // 7: nothing when the clock is already shown
  X_MACHINE,       // 14: number from column 11
  X_INHIBIT13,     // 15, 16: number from column 13
  X_STATUS21,      // 21: number from column 21
  X_UNLOCK,        // 27
  X_STATUS_CLEAR,  // 28
  X_STATUS40,      // 40: bytes and number by the table selector
  X_GATEWAY,       // 57
  X_GATEWAY_ON,    // 58
  X_GATEWAY_NAME,  // 59
  X_NUM_ON,        // 60
  X_NUM_OFF,       // 61
  X_SILENT,        // 66: refresh only, never published
  X_COLOUR_RESET,  // 71
  X_HL_RESET,      // 80
  X_DEAD_KEY,      // 93 to 99
};

// One change to a group byte, computed as (old | or_mask) & and_mask. Row 3 uses 0x10 and 0xD7: an
// old value of 0x28 becomes 0x38 and then 0x10, so the flags of rows 4 and 5 go out as its own
// comes on.
struct GroupOp {
  int8_t group;  // -1: none
  uint8_t or_mask;
  uint8_t and_mask;
};

struct IndicatorRow {
  uint8_t first, last;  // indicator numbers this row serves
  int8_t column;        // -1: writes nothing
  uint8_t count;
  // The copy in oia_update trusts count, so it may not exceed these ten bytes, and column plus
  // count must stay inside the status line.
  uint8_t bytes[10];
  Special special;
  // The list must end with N unless all five entries are used, as in row 27. Entries left out are
  // zero-filled, which reads as group 0 with an and_mask of 0 and would wipe group 0.
  GroupOp ops[5];
};

constexpr GroupOp N = {-1, 0, 0xFF};
constexpr GroupOp OR(int g, uint8_t v) { return {(int8_t)g, v, 0xFF}; }
constexpr GroupOp AND(int g, uint8_t v) { return {(int8_t)g, 0, v}; }
// The same value in both masks forces the group to exactly v: the OR sets its bits and the AND
// removes the rest.
constexpr GroupOp SET(int g, uint8_t v) { return {(int8_t)g, v, v}; }
constexpr GroupOp ORAND(int g, uint8_t o, uint8_t a) { return {(int8_t)g, o, a}; }

#define B10 0x10
// The ranges do not overlap and together cover 0 to 99, so row order has no effect on the result.
// A number that changes nothing still needs a row, because without one oia_update skips its common
// tail as well.
const IndicatorRow indicator_table[] = {
    {0, 0, 0, 1, {0}, X_NONE, {N}},  // column-0 symbol, filled in at run time
    {1, 1, 0, 1, {0x26}, X_NONE, {N}},
    {2, 2, 1, 1, {0xDC}, X_NONE, {OR(0, 0x0C), N}},
    {3, 3, 2, 4, {0xDF, B10, B10, B10}, X_NONE, {ORAND(0, 0x10, 0xD7), N}},
    {4, 4, 2, 4, {0xFF, B10, B10, B10}, X_NONE, {ORAND(0, 0x20, 0xE7), N}},
    {5, 5, 2, 4, {0xDE, B10, B10, B10}, X_NONE, {ORAND(0, 0x08, 0xCF), N}},
    {6, 6, 2, 4, {0xB3, 0xA4, 0xB2, 0xB3}, X_NONE, {SET(0, 0x40), N}},
    {7, 7, 7, 9, {0xF6, B10, 0xF4, 0xF5, B10, B10, B10, B10, B10}, X_CLOCK, {OR(8, 0x40), N}},
    {8, 8, 7, 9, {0xF6, B10, 0xB2, 0xB8, 0xB2, 0xB3, 0xA4, 0xAC, B10}, X_NONE, {OR(10, 0x20), N}},
    {9, 9, 7, 9, {0xF6, B10, 0x18, 0x35, B10, B10, B10, B10, B10}, X_NONE, {OR(7, 0x04), N}},
    {10, 10, 7, 9, {0xF6, B10, 0xF8, 0xDB, 0xD8, B10, B10, B10, B10}, X_NONE, {OR(9, 0x08), N}},
    {11, 11, 7, 9, {0xF6, B10, 0xDB, 0x08, B10, B10, B10, B10, B10}, X_NONE, {OR(8, 0x08), N}},
    {12, 12, 7, 9, {0xF6, B10, 0xDB, 0x2C, 0x18, B10, B10, B10, B10}, X_NONE, {OR(8, 0x01), N}},
    {13, 13, 7, 9, {0xF6, B10, 0x31, 0xD1, B10, B10, B10, B10, B10}, X_NONE, {OR(8, 0x20), N}},
    {14, 14, 7, 9, {0xF6, B10, 0xD9, B10, B10, B10, B10, B10, B10}, X_MACHINE, {OR(7, 0x20), N}},
    {15, 15, 7, 9, {0xF6, B10, 0xF1, 0xF0, 0xF2, 0xF3, B10, B10, B10}, X_INHIBIT13, {OR(7, 0x10), N}},
    {16, 16, 7, 9, {0xF6, B10, 0xAF, 0xB1, 0xAE, 0xA6, 0x20, 0x20, 0x20}, X_INHIBIT13, {OR(7, 0x08), N}},
    {17, 17, 7, 9, {0xF6, B10, 0x31, 0x85, B10, B10, B10, B10, B10}, X_NONE, {OR(8, 0x10), N}},
    {18, 18, 7, 9, {0xF6, B10, 0xD7, 0xF1, 0xD9, B10, B10, B10, B10}, X_NONE, {ORAND(7, 0x02, 0xFE), AND(8, 0x7F), N}},
    {19, 19, 7, 9, {0xF6, B10, 0xD7, 0xF1, 0xD7, 0xF4, 0xF5, B10, B10}, X_NONE, {AND(7, 0xFC), OR(8, 0x80), N}},
    {20, 20, 7, 9, {0xF6, B10, 0xD7, 0xF1, 0xD7, 0xF4, 0xF5, 0xF4, 0xF5}, X_NONE, {ORAND(7, 0x01, 0xFD), AND(8, 0x7F), N}},
    {21, 21, 17, 7, {0xF1, 0xF0, 0xF2, 0xF3, B10, B10, B10}, X_STATUS21, {OR(15, 0x80), N}},
    {22, 22, 53, 7, {0xD7, 0xF1, 0xD7, B10, B10, B10, B10}, X_NONE, {SET(16, 0x04), N}},
    {23, 23, 53, 7, {0xD7, 0xF1, 0xF9, B10, B10, B10, B10}, X_NONE, {SET(16, 0x40), N}},
    {24, 24, 0, 1, {B10}, X_NONE, {N}},
    {25, 25, 1, 1, {B10}, X_NONE, {AND(0, 0xFB), N}},
    {26, 26, 2, 4, {B10, B10, B10, B10}, X_NONE, {AND(0, 0x04), N}},
    {27, 27, 7, 9, {B10, B10, B10, B10, B10, B10, B10, B10, B10}, X_UNLOCK,
     {SET(7, 0), SET(8, 0), SET(9, 0), SET(10, 0), AND(11, 0x40)}},
    {28, 28, 17, 7, {B10, B10, B10, B10, B10, B10, B10}, X_STATUS_CLEAR, {SET(15, 0), N}},
    {29, 29, 53, 7, {B10, B10, B10, B10, B10, B10, B10}, X_NONE, {SET(16, 0), N}},
    {30, 30, 53, 7, {0xD7, 0xF1, 0xF7, B10, B10, B10, B10}, X_NONE, {SET(16, 0x20), N}},
    {31, 31, 7, 9, {0xF6, B10, 0xDB, 0xF6, B10, B10, B10, B10, B10}, X_NONE, {OR(9, 0x40), N}},
    {32, 32, 51, 1, {0xD3}, X_NONE, {SET(6, 0x80), N}},
    {33, 33, 51, 1, {B10}, X_NONE, {SET(6, 0), N}},
    {34, 34, -1, 0, {0}, X_NONE, {N}},
    {35, 35, 25, 4, {0xB2, 0xA2, 0xB1, 0xA3}, X_NONE, {N}},
    {36, 36, 25, 4, {B10, B10, B10, B10}, X_NONE, {N}},
    {37, 37, 7, 9, {0xA3, 0xB2, 0xAA, B10, 0xA8, 0xAE, 0xA4, 0xB1, 0xB1}, X_NONE, {N}},
    {38, 38, 7, 9, {0xA3, 0xA8, 0xB2, 0xAA, B10, 0xA5, 0xB4, 0xAB, 0xAB}, X_NONE, {N}},
    {39, 39, 1, 1, {0xFD}, X_NONE, {OR(0, 0x1C), N}},
    {40, 40, 17, 7, {0}, X_STATUS40, {OR(15, 0x80), N}},
    {41, 41, 53, 7, {0xD7, 0xF1, 0xD7, B10, B10, 0x08, 0xA5}, X_NONE, {SET(16, 0x04), N}},
    {42, 42, 53, 7, {0xD7, 0xF1, 0xF7, B10, B10, 0x08, 0xA5}, X_NONE, {SET(16, 0x20), N}},
    {45, 45, 7, 9, {0xA3, 0xA8, 0xB2, 0xAA, B10, 0xA4, 0xAE, 0xA5, B10}, X_NONE, {N}},
    {47, 47, 0, 1, {B10}, X_NONE, {N}},
    {50, 50, 60, 10, {B10, B10, B10, B10, B10, B10, B10, B10, B10, B10}, X_NONE, {N}},
    {53, 53, 1, 1, {B10}, X_NONE, {AND(0, 0xFB), N}},
    {54, 54, -1, 0, {0}, X_NONE, {SET(2, 0), N}},  // columns 38, 40, 41, 42 blanked in code
    {55, 55, 30, 3, {B10, B10, B10}, X_NONE, {AND(1, 0xBF), N}},
    {56, 56, 30, 3, {0xA0, 0xAF, 0xAB}, X_NONE, {OR(1, 0x40), N}},
    {57, 57, 60, 0, {0}, X_GATEWAY, {N}},
    {58, 58, 60, 0, {0}, X_GATEWAY_ON, {N}},
    {59, 59, 60, 0, {0}, X_GATEWAY_NAME, {N}},
    {60, 60, 35, 3, {0xAD, 0xB4, 0xAC}, X_NUM_ON, {N}},
    {61, 61, 35, 3, {B10, B10, B10}, X_NUM_OFF, {N}},
    {63, 63, 60, 10, {0xA5, 0xB3, B10, 0xB1, 0xA4, 0xB0, B10, 0xAF, 0xAD, 0xA3}, X_NONE, {N}},
    {64, 64, 53, 7, {0xD7, 0xF1, 0xF9, B10, B10, 0x08, 0xA5}, X_NONE, {SET(16, 0x40), N}},
    {66, 66, -1, 0, {0}, X_SILENT, {N}},
    {67, 67, 6, 1, {0xBF}, X_NONE, {OR(11, 0x40), N}},
    {68, 68, 6, 1, {B10}, X_NONE, {AND(11, 0xBF), N}},
    {71, 71, 48, 2, {B10, B10}, X_COLOUR_RESET, {SET(5, 0), SET(14, 0), N}},
    {72, 76, 48, 2, {B10, 0xFF}, X_NONE, {SET(5, 0x80), SET(14, 0x80), N}},
    {78, 79, 48, 2, {B10, 0xFF}, X_NONE, {SET(5, 0x80), SET(14, 0x80), N}},
    {80, 80, 45, 2, {B10, B10}, X_HL_RESET, {SET(4, 0), SET(13, 0), N}},
    {81, 83, 45, 2, {0x80, 0xFF}, X_NONE, {SET(4, 0x80), SET(13, 0x80), N}},
    {93, 99, 7, 9, {0xF6, B10, 0xDB, 0, 0x35, 0xDE, B10, B10, B10}, X_DEAD_KEY, {OR(9, 0x10), N}},
    // Accepted without a change of their own.
    {43, 44, -1, 0, {0}, X_NONE, {N}},
    {46, 46, -1, 0, {0}, X_NONE, {N}},
    {48, 49, -1, 0, {0}, X_NONE, {N}},
    {51, 52, -1, 0, {0}, X_NONE, {N}},
    {62, 62, -1, 0, {0}, X_NONE, {N}},
    {65, 65, -1, 0, {0}, X_NONE, {N}},
    {69, 70, -1, 0, {0}, X_NONE, {N}},
    {77, 77, -1, 0, {0}, X_NONE, {N}},
    {84, 92, -1, 0, {0}, X_NONE, {N}},
};
#undef B10

// Returns nullptr for a negative number or one above 99, which makes oia_update ignore the
// request.
const IndicatorRow* find_row(int indicator) {
  for (const auto& r : indicator_table)
    if (indicator >= r.first && indicator <= r.last) return &r;
  return nullptr;
}

// Indexed by indicator minus 93, so its seven entries must stay in step with the 93 to 99 row.
const uint8_t dead_key_accent[7] = {0x3E, 0x3D, 0x3A, 0x3C, 0x3F, 0x3B, 0x38};

// Converts one character per call with an explicit length of 1, since ascii_to_buffer_code takes a
// length of 0 to mean null-terminated text. Whatever would run past the last column is dropped.
void put_ascii(T3DEV* dev, int column, const char* text, int n) {
  for (int i = 0; i < n && column + i < OIA_COLS; ++i) {
    uint8_t c = (uint8_t)text[i];
    ascii_to_buffer_code(&c, &dev->status_text[column + i], 1);
  }
}

// Fills columns 60 to 69. The connection_field callback gets the first say and must then supply
// ten characters in the 16-byte buffer; if it is absent or returns zero, the field is built from
// the shared name and the low byte of lu_addr.
void gateway_field(T3DEV* dev) {
  char text[16];
  if (t3_connection.connection_field && t3_connection.connection_field(dev->session, text)) {
    put_ascii(dev, 60, text, 10);
    return;
  }
  // Eight name columns plus two for the hex byte make the ten that are copied. A single digit is
  // padded on the left, so an address of 5 appears as a space and 5.
  std::snprintf(text, sizeof text, "%8.8s%2x", oia_gateway_name, t3(dev)->lu_addr & 0xFF);
  put_ascii(dev, 60, text, 10);
}

}  // namespace

// No leading zeros are written: 0x33 takes two columns and leaves the third as it was, so the
// row's own bytes must already be in place. A value of 0x1234 shows as 234.
void oia_put_hex(int column, T3DEV* dev, unsigned value) {
  // The field has room for three digits.
  char text[8];
  int n = std::snprintf(text, sizeof text, "%x", value & 0xFFF);
  put_ascii(dev, column, text, n);
}

// Derives one keyboard value from the lock flag and the owner's send state, so kbd_unlocked must
// be stored before the call. A locked keyboard gives 1 whatever the send state is.
void update_keyboard_indicator(T3DEV* dev) {
  unsigned v;
  if (!dev->kbd_unlocked) {
    v = 1;
  } else {
    const T3TERM* t = t3(dev);
    int s;
    if (t && t->port && t->port->owner_send_state) {
      s = t->port->owner_send_state(dev);
    } else {
      // Without a node nothing moves a restored keyboard on: restored is allowed.
      s = t && t->lulu_input_state != 3 ? t->lulu_input_state : 0;
    }
    // For an unlocked keyboard, zero or a negative state gives 0, state 2 stays 2, and the rest
    // fall back to 1, the same value as locked.
    v = s < 0 || s == 0 ? 0 : s == 2 ? 2 : 1;
  }
  // The event goes out only on a real change, so calling this repeatedly costs nothing on the
  // queue.
  if (geo_get(dev->geom, GEO_KEYBOARD) != v) {
    geo_put(dev->geom, GEO_KEYBOARD, v);
    aq(dev, AQ_GEOMETRY);
  }
}

// Shows which highlight and colour the next typed character would get. An attribute chosen for
// typing wins; otherwise the field around the cursor decides. Each half runs only if its reply
// type is enabled, and without it the matching output stays 0x70. Either output pointer may be
// null.
void oia_field_indicators(T3DEV* dev, uint8_t* highlight_out, uint8_t* colour_out) {
  unsigned types = geo_get(dev->geom, GEO_REPLY_TYPES);
  uint16_t fa_pos = 0;
  uint8_t fa = find_field_attr(ps_cursor(dev), dev->ps, &fa_pos, ps_size(dev));
  uint8_t field_ea = fa ? dev->attr[fa_pos] : 0;
  uint8_t hl_attr = 0x70, colour_attr = 0x70;
  if (types & RT_HIGHLIGHT) {
    uint8_t hl;
    // Below 0x40 the two top bits are clear, meaning no highlight was chosen for typing, so the
    // field's own highlight is shown and groups 4 and 13 change to match.
    if (dev->typing_attr < 0x40) {
      dev->status_text[45] = 0x80;
      dev->status_text[46] = 0xF3;
      dev->group_ind[4] = 0xC0;
      dev->group_ind[13] = 0;
      hl = field_ea & EA_HIGHLIGHT;
    } else {
      hl = dev->typing_attr & EA_HIGHLIGHT;
    }
    // Keeps the colour bits of this cell and replaces everything else; the switch then adds bit 0
    // when there is a highlight to show.
    uint8_t a = (uint8_t)((dev->status_attr[45] & EA_COLOUR) | hl);
    hl_attr = 0x07;
    switch (hl) {
      case HL_BLINK: dev->status_text[45] = 0xF0; a |= 1; hl_attr = 0x87; break;
      case HL_REVERSE: dev->status_text[45] = 0xF2; a |= 1; hl_attr = 0x70; break;
      case HL_UNDERSCORE: dev->status_text[45] = 0xF1; a |= 1; hl_attr = 0x17; break;
      default: break;
    }
    dev->status_attr[45] = a;
  }
  if (types & RT_COLOUR) {
    uint8_t colour;
    if (dev->typing_attr & EA_COLOUR) {
      colour = (dev->typing_attr >> 3) & 7;
    } else {
      // The colour sits in bits 3 to 5: an attribute byte of 0x28 gives colour 5, which
      // monitor_colour turns into 0x30.
      colour = (field_ea >> 3) & 7;
      if (colour) {
        dev->status_text[48] = 0x10;
      } else {
        dev->status_text[48] = 0x20;
        // An intensified field without a colour of its own is shown as colour 7. The test on fa
        // keeps this from applying when the screen has no field at all.
        if (fa && (fa & FA_DISPLAY) == FA_INTENSIFIED) colour = 7;
      }
      dev->status_text[49] = 0xF3;
      dev->group_ind[5] = 0xC0;
      dev->group_ind[14] = 0;
    }
    dev->status_attr[48] = (uint8_t)((dev->status_attr[48] & ~EA_COLOUR) | (colour << 3));
    static const uint8_t monitor_colour[8] = {0x20, 0x10, 0x40, 0x50, 0x20, 0x30, 0x60, 0x70};
    colour_attr = monitor_colour[colour];
  }
  if (highlight_out) *highlight_out = hl_attr;
  if (colour_out) *colour_out = colour_attr;
}

static bool engine_exiting(const T3DEV* dev) {
  const T3PORT* port = t3(dev) ? t3(dev)->port : nullptr;
  return oia_engine_exiting || (port && port->engine_exiting && port->engine_exiting(const_cast<T3DEV*>(dev)));
}

// The port's answer takes precedence over the shared selector, so the choice can differ from one
// device to another.
static unsigned table_selector(const T3DEV* dev) {
  const T3PORT* port = dev && t3(dev) ? t3(dev)->port : nullptr;
  if (port && port->status_table_selector) return (unsigned)port->status_table_selector(const_cast<T3DEV*>(dev));
  return oia_status_table_selector;
}

// Applies one indicator to one device. A null device, one without a status line, an exiting engine
// or an unknown number leaves everything untouched. Past those checks the order matters: tests on
// the old line come first, then the row's bytes and groups, then the special step that writes over
// them, then the tail.
void oia_update(int indicator, T3DEV* dev) {
  if (!dev || !dev->status_text || engine_exiting(dev)) return;
  const IndicatorRow* row = find_row(indicator);
  if (!row) return;
  if (t3(dev)->options && t3(dev)->options->debug_mu) {
    char text[16];
    const T3PORT* port = t3(dev)->port;
    int high = port && port->mu_high_water ? port->mu_high_water(dev) : oia_mu_high_water;
    // The longest 32-bit value gives 15 characters, which with the null exactly fills the buffer.
    int n = std::snprintf(text, sizeof text, "mu %d ", high);
    put_ascii(dev, 54, text, n);
  }
  bool publish = true;
  uint8_t* g = dev->group_ind;
  // These cases need the line as it was, so they run before the row's bytes replace it.
  switch (row->special) {
    case X_CLOCK:
      // Column 9 holds row 7's third byte, 0xF4, while the clock is up. Returning here skips the
      // tail too, so a repeated clock request publishes nothing.
      if (dev->status_text[9] == 0xF4) return;
      break;
    case X_NUM_ON:
      // The bytes are rewritten either way, but the line is published only when the field goes
      // from blank to shown. X_NUM_OFF is the reverse, which lets update_cursor send 60 or 61 on
      // each call without flooding the queue.
      publish = dev->status_text[35] == 0x10;
      break;
    case X_NUM_OFF:
      publish = dev->status_text[35] != 0x10;
      break;
    case X_SILENT:
      publish = false;
      break;
    case X_GATEWAY:
      if (!oia_gateway_field_on) return;
      break;
    default:
      break;
  }
  if (row->column >= 0 && row->count)
    std::memcpy(dev->status_text + row->column, row->bytes, row->count);
  for (const GroupOp& op : row->ops) {
    if (op.group < 0) break;
    g[op.group] = (uint8_t)((g[op.group] | op.or_mask) & op.and_mask);
  }
  // Runs after the copy because these steps overlay the row: row 14 blanks columns 10 to 15 and
  // its number then goes in at column 11.
  switch (row->special) {
    case X_NONE:
      if (indicator == 0) dev->status_text[0] = oia_column0_symbol;
      if (indicator == 54) dev->status_text[38] = dev->status_text[40] = dev->status_text[41] = dev->status_text[42] = 0x10;
      break;
    case X_MACHINE:
      geo_put(dev->geom, GEO_INHIBIT_NUMBER, dev->status_number);
      // Number 0x590 leaves bit 0x80 of group 7 as it was; other numbers set it beside the 0x20
      // from the row.
      if (dev->status_number != 0x590) g[7] |= 0x80;
      oia_put_hex(11, dev, dev->status_number);
      break;
    case X_INHIBIT13:
      geo_put(dev->geom, GEO_INHIBIT_NUMBER, dev->status_number);
      oia_put_hex(13, dev, dev->status_number);
      break;
    case X_STATUS21:
      geo_put(dev->geom, GEO_STATUS_NUMBER, dev->status_number);
      oia_put_hex(21, dev, dev->status_number);
      break;
    case X_UNLOCK:
      // Must precede update_keyboard_indicator, which would otherwise still report the keyboard as
      // locked.
      dev->kbd_unlocked = 1;
      update_keyboard_indicator(dev);
      geo_put(dev->geom, GEO_INHIBIT_NUMBER, 0);
      break;
    case X_STATUS_CLEAR:
      geo_put(dev->geom, GEO_STATUS_NUMBER, 0);
      break;
    case X_STATUS40: {
      static const uint8_t high[7] = {0xF1, 0xF0, 0xF2, 0xF3, 0x25, 0x20, 0x24};
      static const uint8_t low[7] = {0xF1, 0xF0, 0xF2, 0xF3, 0x23, 0x23, 0x10};
      bool sel = table_selector(dev) > 111;
      // Replaces the seven zero bytes just copied from row 40. The number stored with them is
      // fixed by the selector and does not come from status_number.
      std::memcpy(dev->status_text + 17, sel ? high : low, 7);
      geo_put(dev->geom, GEO_STATUS_NUMBER, sel ? 0x504 : 0x33);
      break;
    }
    case X_GATEWAY_ON:
      oia_gateway_field_on = 1;
      gateway_field(dev);
      break;
    case X_GATEWAY:
      gateway_field(dev);
      break;
    case X_GATEWAY_NAME:
      put_ascii(dev, 60, oia_gateway_name, 8);
      break;
    case X_COLOUR_RESET:
      dev->status_attr[48] &= (uint8_t)~EA_COLOUR;
      break;
    case X_HL_RESET:
      dev->status_attr[45] &= EA_COLOUR;
      break;
    case X_DEAD_KEY:
      // Column 10 is the zero left open as the fourth byte of the row. Indicator 95 takes entry 2,
      // 0x3A.
      dev->status_text[10] = dead_key_accent[indicator - 93];
      break;
    default:
      break;
  }
  // Comes after the row so that columns 45 to 49 reflect the cursor's field even when the row has
  // just written there.
  oia_field_indicators(dev, nullptr, nullptr);
  // The screen changed hands: the structured-field exit learns the session state.
  if (indicator == 3 || indicator == 4 || indicator == 5 || indicator == 26) sf_sess_state(dev);
  uint8_t letter = (uint8_t)(t3(dev)->shortname ? t3(dev)->shortname : 'A');
  ascii_to_buffer_code(&letter, &dev->status_text[78], 1);
  const T3PORT* port = t3(dev)->port;
  // Placed before the publish test, so a silent refresh (66) still reaches the monitor.
  if (dev->monitor && port && port->monitor_status) port->monitor_status(dev);
  if (!publish) return;
  // Subscribers get an event for columns 0 to 79. Without them the port is told that a status is
  // pending, or failing that a countdown is started in the terminal block.
  if (dev->notify_subscribers) {
    aq(dev, AQ_STATUS_LINE, 0, 79);
  } else if (t3(dev)->port && t3(dev)->port->status_pending) {
    t3(dev)->port->status_pending(dev);
  } else {
    t3(dev)->status_countdown = 1;
  }
}

// A status of -1 keeps each device's own number; other values are cut to 16 bits and stored before
// the update that displays them. Null entries are skipped.
void oia_update_all(T3DEV** devs, int count, int indicator, int status) {
  for (int i = 0; i < count; ++i) {
    if (!devs[i]) continue;
    if (status != -1) devs[i]->status_number = (uint16_t)status;
    oia_update(indicator, devs[i]);
  }
}

// The lock comes first so that the keyboard event precedes the status line that explains it.
// Indicator 27 would undo the lock, so it does not belong here.
void input_inhibit_error(int indicator, T3DEV* dev) {
  dev->kbd_unlocked = 0;
  update_keyboard_indicator(dev);
  oia_update(indicator, dev);
  sound_alarm(dev);
}

void sound_alarm(T3DEV* dev) { aq(dev, AQ_ALARM); }

void update_cursor(T3DEV* dev) {
  uint16_t fa_pos;
  uint8_t fa = find_field_attr(ps_cursor(dev), dev->ps, &fa_pos, ps_size(dev));
  // True for 0xD0 to 0xDF only: 0xD8 is numeric, while 0xF0 passes the bit test but fails the
  // range. With no field fa is 0, and the indicator is turned off.
  bool numeric = fa >= 0xC0 && fa <= 0xDF && (fa & 0xD0) == 0xD0;
  oia_update(numeric ? 60 : 61, dev);
  if (dev->devtyp == 0) {
    oia_update(66, dev);
    const T3PORT* port = t3(dev)->port;
    if (dev->monitor && port && port->monitor_cursor) port->monitor_cursor(dev);
  }
  uint16_t cursor = ps_cursor(dev);
  // last_cursor remembers the position last reported, so a refresh without movement posts no
  // cursor event.
  if (cursor != dev->last_cursor) {
    aq(dev, AQ_CURSOR, cursor);
    dev->last_cursor = cursor;
  }
}

void clear_screen(T3DEV* dev, int reason) {
  clear_presentation_space(dev);
  // Clearing puts the cursor at 0, and the event below reports that. Recording it here keeps the
  // next update_cursor from reporting the same position again.
  dev->last_cursor = 0;
  if (dev->devtyp == 0 && dev->monitor && dev->update) dev->update(dev);
  aq(dev, AQ_RANGE_CLEARED, 0, ps_size(dev) - 1, 3, reason);
  aq(dev, AQ_CURSOR, ps_cursor(dev));
}

void repaint_screen(T3DEV* dev) {
  // The buffer address is the host's write position and must survive a repaint, whatever the
  // update callback does with it.
  uint16_t saved = dev->buffer_address;
  if (dev->monitor && dev->update) dev->update(dev);
  update_cursor(dev);
  dev->buffer_address = saved;
}

void reset_attributes(T3DEV* dev) {
  // The reply types must be zero before the updates at the end. Otherwise oia_field_indicators, in
  // the tail of 71 and 80, could fill the columns those two have just blanked.
  if (geo_get(dev->geom, GEO_REPLY_TYPES) != 0) {
    geo_put(dev->geom, GEO_REPLY_TYPES, 0);
    aq(dev, AQ_GEOMETRY);
  }
  dev->typing_attr = 0;
  dev->char_attr = 0;
  dev->reply_mode = 0;
  dev->cur_transparency = 0;
  oia_update(71, dev);
  oia_update(80, dev);
}

// Codes of 7 and above give 0, as does code 0. Code 4 gives 0x504 from the high table and 0x33
// from the low one.
unsigned status_number_for_code(unsigned code) {
  static const uint16_t high[7] = {0, 0x501, 0x510, 0x502, 0x504, 0x521, 0x520};
  static const uint16_t low[7] = {0, 0x33, 0, 0x34, 0x33, 0x22, 0x25};
  if (code >= 7) return 0;
  return oia_status_table_selector > 111 ? high[code] : low[code];
}

// Values from 0x900 up are shown as the number itself, values below 9 are mapped to a number and a
// sequence of indicators, and those between are ignored.
void set_status_all(T3DEV** devs, int count, unsigned code) {
  for (int i = 0; i < count; ++i) {
    T3DEV* dev = devs[i];
    if (!dev) continue;
    if (code >= 0x900) {
      dev->status_number = (uint16_t)code;
      oia_update(21, dev);
      continue;
    }
    if (code >= 9) continue;
    dev->status_number = (uint16_t)status_number_for_code(code);
    // Sets bits 0x0C in group 0. Where 25 or 53 and then 26 follow, the first clears 0x04 and the
    // second keeps nothing but 0x04, so the group ends at 0. Codes 5, 6 and 7 leave the bits on.
    oia_update(2, dev);
    switch (code) {
      case 0:
      case 8:
        oia_update(25, dev);
        oia_update(26, dev);
        oia_update(28, dev);
        break;
      case 7:
        oia_update(28, dev);
        break;
      case 5:
      case 6:
        oia_update(21, dev);
        break;
      case 2:
        oia_update(53, dev);
        oia_update(26, dev);
        oia_update(27, dev);
        sound_alarm(dev);
        break;
      default:  // 1, 3, 4
        oia_update(21, dev);
        oia_update(53, dev);
        oia_update(26, dev);
        oia_update(27, dev);
        sound_alarm(dev);
        break;
    }
  }
}

}  // namespace ENGINE_NS
