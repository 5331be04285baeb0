// Presentation space primitives: translate table set-up, buffer addresses, field search,
// scans, Repeat to Address, Program Tab and Erase Unprotected.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

// Holds the screen buffer's basic operations: code conversion, address coding, field search and
// the fill and erase loops behind the data stream orders. The buffer is treated as a ring, so
// searches and fills wrap from the last position to 0. A cell that passes bc_is_fa starts a field,
// and the attribute for any position is found by walking backward to the nearest one. The orders
// begin at buffer_address and leave it where the next write should go. The conversion tables are
// filled by a static object, and t3_dev_init must prepare a device before the rest can use it.
inline namespace ENGINE_NS {

uint8_t xlt_ebcdic_to_bc[256];
uint8_t xlt_bc_to_ebcdic[256];
uint8_t xlt_key_to_bc[256];
uint8_t xlt_bc_to_display[256];
uint8_t xlt_bc_to_ge[256];

// The low six bits of each code equal its index, which is why decoding needs only a mask and no
// reverse table.
const uint8_t address_code[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
};

// Inverts xlt_ebcdic_to_bc, so it must run again after that table changes. Buffer codes that
// nothing maps to stay 0.
void xlt_rebuild_bc_to_ebcdic() {
  std::memset(xlt_bc_to_ebcdic, 0, sizeof xlt_bc_to_ebcdic);
  // Counts down so that the lowest EBCDIC code is written last and wins when several share a
  // buffer code.
  for (int e = 255; e >= 1; --e) xlt_bc_to_ebcdic[xlt_ebcdic_to_bc[e]] = (uint8_t)e;
  xlt_bc_to_ebcdic[0] = 0;
}

// The rebuild reads the table copied first and clears its own output, so the attribute cells can
// be set only after it.
void xlt_tables_init() {
  std::memcpy(xlt_ebcdic_to_bc, xlt_ebcdic_to_bc_initial, 256);
  std::memcpy(xlt_key_to_bc, xlt_key_to_bc_initial, 256);
  std::memcpy(xlt_bc_to_display, xlt_bc_to_display_initial, 256);
  xlt_rebuild_bc_to_ebcdic();
  // Before any table is loaded, field attribute cells map to themselves.
  for (int b = 0xC0; b <= 0xFF; ++b) xlt_bc_to_ebcdic[b] = (uint8_t)b;

  // Table 8: a buffer code that exactly one GE code yields maps back to it.
  uint8_t count[256] = {};
  uint8_t code[256] = {};
  for (int e = 0; e < 256; ++e) {
    uint8_t b = xlt_ge_to_bc[e];
    // Stops at 2, since only "exactly one" matters and a byte counter could wrap to 0 if all 256
    // codes met in one cell.
    if (count[b] < 2) ++count[b];
    code[b] = (uint8_t)e;
  }
  for (int b = 0; b < 256; ++b) xlt_bc_to_ge[b] = count[b] == 1 ? code[b] : 0x60;
  // These fixed entries override whatever the counting loop chose, so they must follow it.
  xlt_bc_to_ge[BC_BLANK] = 0x60;
  xlt_bc_to_ge[BC_GE_NONE] = 0x60;
  xlt_bc_to_ge[BC_FIELD_MARK] = 0x1E;
  xlt_bc_to_ge[BC_DUP] = 0x1C;
  xlt_bc_to_ge[0] = 0;
}

namespace {
struct TablesAtLoad {
  TablesAtLoad() { xlt_tables_init(); }
} tables_at_load;
}  // namespace

// A length of 0 means null-terminated text. Data that may be empty or contain zero bytes needs
// care: an empty range passed as 0 would be read up to the next zero byte.
static int text_length(const uint8_t* src, int length) {
  if (length) return length;
  int n = 0;
  while (src[n]) ++n;
  return n;
}

void ascii_to_buffer_code(const uint8_t* src, uint8_t* dst, int length) {
  int n = text_length(src, length);
  for (int i = 0; i < n; ++i) {
    uint8_t c = src[i];
    dst[i] = c == 0x1C ? (uint8_t)BC_DUP : c == 0x1E ? (uint8_t)BC_FIELD_MARK : xlt_ascii_to_bc[c];
  }
}

void buffer_code_to_ascii(const uint8_t* src, uint8_t* dst, int length) {
  int n = text_length(src, length);
  for (int i = 0; i < n; ++i) dst[i] = xlt_bc_to_ascii[src[i]];
}

// A first byte below 0x40 marks a plain binary address; otherwise each byte carries six bits. Both
// 0x00 0x50 and 0xC1 0x50 give 80.
int decode_buffer_address(uint8_t first, uint8_t second) {
  if (first < 0x40) return (first << 8) | second;
  return ((first & 0x3F) << 6) | (second & 0x3F);
}

// Twelve bits fit in this form, so addresses above 4095 lose their high bits.
void encode_buffer_address(unsigned address, uint8_t* first, uint8_t* second) {
  *first = address_code[(address >> 6) & 0x3F];
  *second = address_code[address & 0x3F];
}

// Does no formatting unless the port has a trace callback, and cuts longer messages to 95
// characters.
void t3_trace(const T3DEV* dev, const char* format, ...) {
  const T3TERM* t = dev ? t3(dev) : nullptr;
  if (!t || !t->port || !t->port->trace) return;
  char text[96];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  t->port->trace(const_cast<T3DEV*>(dev), text);
}

// Without a terminal block, a port or an aq_post callback the event is dropped silently.
void aq(T3DEV* dev, int type, int a, int b, int c, int d, uint32_t e) {
  T3TERM* t = t3(dev);
  if (t && t->port && t->port->aq_post) t->port->aq_post(dev, type, a, b, c, d, e);
}

// Reads dev->session for the short name, so that must be set beforehand; session 2 becomes C. The
// port and options are kept as pointers and must outlive the terminal.
void t3_term_attach(T3DEV* dev, T3TERM* term, const T3PORT* port, const T3OPTIONS* options) {
  std::memset(term, 0, sizeof *term);
  term->port = port;
  term->options = options;
  term->shortname = (char)('A' + dev->session);
  dev->term = term;
}

// The device's buffers are all sections of psbuf, which must therefore live as long as the device.
// Both structures are zeroed first, and the session is stored before the attach that reads it.
void t3_dev_init(T3DEV* dev, PSBUF* psbuf, T3TERM* term, const T3PORT* port, const T3OPTIONS* options, int index) {
  std::memset(dev, 0, sizeof *dev);
  std::memset(psbuf, 0, sizeof *psbuf);
  dev->ps = psbuf->bytes + PSB_PS;
  dev->attr = psbuf->bytes + PSB_EA;
  dev->status_text = psbuf->bytes + PSB_OIA;
  dev->status_attr = psbuf->bytes + PSB_OIA_ATTR;
  dev->geom = psbuf->bytes + PSB_GEOM;
  dev->group_ind = psbuf->bytes + PSB_GROUPS;
  dev->transparency = psbuf->bytes + PSB_TBITS;
  dev->session = (uint16_t)index;
  dev->aid = 0x60;
  dev->kbd_unlocked = 1;
  dev->model = 2;
  dev->size[DEV_DEF] = 1920;
  dev->columns[DEV_DEF] = 80;
  dev->size[DEV_ALT] = 1920;
  dev->columns[DEV_ALT] = 80;
  dev->buffer_size = 2048;
  std::memset(dev->status_text, BC_BLANK, OIA_COLS);
  t3_term_attach(dev, term, port, options);
}

void clear_presentation_space(T3DEV* dev) {
  // Clears by the alternate size, capped at the buffer's capacity, whichever size is in use.
  unsigned n = dev->size[DEV_ALT];
  if (n > PS_CAPACITY) n = PS_CAPACITY;
  std::memset(dev->ps, 0, n);
  std::memset(dev->attr, 0, n);
  std::memset(dev->status_attr, 0, OIA_COLS);
  std::memset(dev->transparency, 0, TBITS_SIZE);
  dev->buffer_address = 0;
  set_cursor(dev, 0);
  dev->sscp_input_start = 0;
  dev->current_fa = 0;
  dev->fa_position = 0;
  dev->char_attr = 0;
  dev->typing_attr = 0;
}

// Tests the position itself first, then walks backward with wrap-around. With 1920 cells and a
// single attribute at 1900, a search from 5 passes 0, continues at 1919 and stops at 1900. A
// result of 0 means no field was found, and fa_position then equals the starting position.
uint8_t find_field_attr(unsigned position, const uint8_t* ps, uint16_t* fa_position, unsigned size) {
  if (size == 0 || position >= size) {
    *fa_position = (uint16_t)position;
    return 0;
  }
  unsigned p = position;
  do {
    if (bc_is_fa(ps[p])) {
      *fa_position = (uint16_t)p;
      return ps[p];
    }
    p = p == 0 ? size - 1 : p - 1;
  } while (p != position);
  *fa_position = (uint16_t)position;
  return 0;
}

// Tests start even when it equals limit, and returns limit when nothing matches, so a hit exactly
// there looks like a miss. The count bounds the loop to one turn of the buffer.
unsigned scan_attribute_forward(uint8_t mask, uint8_t value, unsigned start, unsigned limit, T3DEV* dev) {
  if (mask == 0) return limit;
  unsigned size = ps_size(dev);
  unsigned p = start;
  for (unsigned n = 0; n < size; ++n) {
    if ((dev->ps[p] & mask) == (value & mask)) return p;
    if (++p >= size) p = 0;
    if (p == limit) return limit;
  }
  return limit;
}

unsigned scan_attribute_backward(uint8_t mask, uint8_t value, unsigned start, unsigned limit, T3DEV* dev) {
  if (mask == 0) return limit;
  unsigned size = ps_size(dev);
  unsigned p = start;
  for (unsigned n = 0; n < size; ++n) {
    if ((dev->ps[p] & mask) == (value & mask)) return p;
    p = p == 0 ? size - 1 : p - 1;
    if (p == limit) return limit;
  }
  return limit;
}

static inline uint8_t geo_apl(const T3DEV* dev) { return (uint8_t)geo_get(dev->geom, GEO_APL_MODE); }

void repeat_to_address(T3DEV* dev, uint8_t character, uint8_t ea, unsigned stop) {
  repeat_fill(dev, character, ea, stop, dev->ext_attr_flag || geo_apl(dev) != 0);
}

// The first cell is filled before the stop test, so a stop equal to the current address fills the
// whole screen. With 1920 cells, address 1918 and stop 2 fill 1918, 1919, 0 and 1. The stop must
// be below the size or the loop never meets it.
void repeat_fill(T3DEV* dev, uint8_t character, uint8_t ea, unsigned stop, bool write_ea) {
  unsigned size = ps_size(dev);
  unsigned p = dev->buffer_address;
  int t = dev->cur_transparency;
  // Every position gets the same values, so each pass of the loop is a plain fill.
  do {
    set_transparency_bit(dev, p, t);
    dev->ps[p] = character;
    // The attribute byte is always rewritten: an older SA colour or highlight must not
    // survive under characters the host meant to write plain.
    dev->attr[p] = write_ea ? ea : 0;
    if (++p >= size) p = 0;
  } while (p != stop);
  dev->buffer_address = (uint16_t)stop;
}

static void refresh_current_fa(T3DEV* dev) {
  dev->current_fa = find_field_attr(dev->buffer_address, dev->ps, &dev->fa_position, ps_size(dev));
}

// Moves to the first position after the next unprotected field attribute, or to 0 if none lies
// before the end. With order_flag clear it first nulls the cells up to the next attribute: from 90
// with an unprotected attribute at 100, cells 90 to 99 are cleared and the address becomes 101.
void program_tab(T3DEV* dev) {
  unsigned size = ps_size(dev);
  unsigned start = dev->buffer_address;
  unsigned found;
  if (dev->order_flag) {
    found = scan_attribute_forward(0xE0, 0xC0, start, 0, dev);
  } else {
    unsigned p = start;
    found = 0;
    for (;;) {
      if (bc_is_fa(dev->ps[p])) {
        dev->current_fa = dev->ps[p];
        dev->fa_position = (uint16_t)p;
        found = scan_attribute_forward(0xE0, 0xC0, p, 0, dev);
        // Once an attribute is reached, a further tab only searches and clears no data. Running
        // off the end leaves the flag alone.
        dev->order_flag = 0xFF;
        break;
      }
      dev->ps[p] = 0;
      dev->attr[p] = 0;
      set_transparency_bit(dev, p, 0);
      if (++p >= size) {
        found = 0;
        break;
      }
    }
  }
  unsigned addr;
  // Zero means not found, but also an attribute at position 0, so the next branch checks that cell
  // separately.
  if (found != 0) {
    addr = found + 1 >= size ? 0 : found + 1;
  } else if (start == 0 && fa_unprotected(dev->ps[0]) && bc_is_fa(dev->ps[0])) {
    addr = 1;
  } else {
    addr = 0;
  }
  dev->buffer_address = (uint16_t)addr;
  refresh_current_fa(dev);
}

void erase_unprotected(T3DEV* dev, unsigned stop, int reset_mdt) {
  unsigned size = ps_size(dev);
  refresh_current_fa(dev);
  // The search wraps around the whole buffer, so a zero result means there is no field anywhere,
  // and one test before the loop is enough.
  bool formatted = dev->current_fa != 0;
  unsigned p = dev->buffer_address;
  do {
    uint8_t b = dev->ps[p];
    if (bc_is_fa(b)) {
      // Updates b as well as the cell, so that current_fa does not keep the old modified flag.
      if (reset_mdt && fa_unprotected(b)) dev->ps[p] = b = (uint8_t)(b & ~FA_MDT);
      dev->current_fa = b;
      dev->fa_position = (uint16_t)p;
    } else if (!formatted) {
      dev->ps[p] = 0;
    } else if (fa_unprotected(dev->current_fa)) {
      dev->ps[p] = 0;
      dev->attr[p] = 0;
      set_transparency_bit(dev, p, 0);
    }
    if (++p >= size) p = 0;
  } while (p != stop);
  dev->buffer_address = (uint16_t)stop;
}

}  // namespace ENGINE_NS
