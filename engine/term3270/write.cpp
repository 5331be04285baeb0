// The LU-LU data handler of display and 3270 printer sessions: command dispatch and the
// write path (WCC, orders, data). An order whose operands are cut at an RU boundary keeps
// its state in the device record (operands and the continuation step) until they arrive.
#include <cstring>

#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

// Runs a host's 3270 commands against the presentation space as their RUs arrive. lu2_receive_ru
// takes the command byte from the first RU, resets the write state and passes the rest to
// dispatch_3270_command; writes then go through wrtcmd_bytes for each RU and wrtcmd_end after the
// last. Between bytes the position in the data stream lives in the device record: continuation is
// the step that wants the next byte, and order_operand holds what earlier operands left. The first
// write error is kept in write_error until the next wrtcmd_begin, so the rest of a failed chain
// gets the same code back.
inline namespace ENGINE_NS {

namespace {

enum : uint8_t {
  CMD_WRITE = 0xF1,
  CMD_ERASE_WRITE = 0xF5,
  CMD_ERASE_WRITE_ALT = 0x7E,
  CMD_ERASE_ALL_UNPROT = 0x6F,
  CMD_READ_BUFFER = 0xF2,
  CMD_READ_MODIFIED = 0xF6,
  CMD_READ_MODIFIED_ALL = 0x6E,
  CMD_WSF = 0xF3,
  CMD_WSF_ALT = 0x11,
};

enum : uint8_t {
  ORD_PT = 0x05,
  ORD_GE = 0x08,
  ORD_SBA = 0x11,
  ORD_EUA = 0x12,
  ORD_IC = 0x13,
  ORD_SF = 0x1D,
  ORD_SA = 0x28,
  ORD_SFE = 0x29,
  ORD_MF = 0x2C,
  ORD_RA = 0x3C,
};

enum : uint8_t { WCC_RESET_MDT = 0x01, WCC_RESTORE = 0x02, WCC_ALARM = 0x04, WCC_PRINT = 0x08, WCC_RESET = 0x40 };

inline bool is_erase_write(const T3DEV* dev) {
  return t3(dev)->command == CMD_ERASE_WRITE || t3(dev)->command == CMD_ERASE_WRITE_ALT;
}
inline bool ge_available(const T3DEV* dev) { return geo_get(dev->geom, GEO_APL_MODE) != 0; }
inline bool is_print_control(uint8_t b) {
  return b == 0x0A || b == 0x0C || b == 0x0D || b == 0x15 || b == 0x19 || b == 0x1C || b == 0x1E;
}

// The presentation space is circular: on a 1920-position screen a write at 1919 leaves the address
// at 0.
inline void advance(T3DEV* dev) {
  if (++dev->buffer_address >= ps_size(dev)) dev->buffer_address = 0;
}

// Stores at the current address without moving it, so callers follow it with advance.
inline void put_cell(T3DEV* dev, uint8_t character, uint8_t ea) {
  unsigned p = dev->buffer_address;
  dev->ps[p] = character;
  dev->attr[p] = ea;
  set_transparency_bit(dev, p, dev->cur_transparency);
}

// Installed by write_failed, so a further byte returns the stored code instead of being taken as
// an operand.
int failed_step(T3DEV* dev, uint8_t) { return t3(dev)->write_error; }

void set_input_restored(T3DEV* dev) {
  T3TERM* t = t3(dev);
  t->lulu_input_state = 3;
  if (t->port && t->port->set_lulu_input_state) t->port->set_lulu_input_state(dev, 3);
}

// Sets or clears the transparency bits of n positions from `from`, a byte at a time where
// the run covers whole bytes.
void set_transparency_run(T3DEV* dev, unsigned from, unsigned n, int bit) {
  uint8_t* bits = dev->transparency;
  unsigned p = from, end = from + n;
  while (p < end && (p & 7)) set_transparency_bit(dev, p++, bit);
  // The first loop has brought p to a byte boundary or to end, so the subtraction cannot wrap.
  // With from 5 and n 20, bits 5 to 7 are set singly, bytes 1 and 2 by memset, and bit 24 singly.
  unsigned whole = (end - p) / 8;
  if (whole) {
    std::memset(bits + p / 8, bit ? 0xFF : 0x00, whole);
    p += whole * 8;
  }
  while (p < end) set_transparency_bit(dev, p++, bit);
}

// ---- attribute pairs (SA, SFE, MF)
enum PairTarget { FOR_SA, FOR_FIELD };

// Applies one type-value pair; for SA to the character attribute, else to the position.
int apply_pair(T3DEV* dev, uint8_t type, uint8_t value, PairTarget target) {
  unsigned p = dev->buffer_address;
  uint8_t* attr = target == FOR_SA ? &dev->char_attr : &dev->attr[p];
  switch (type) {
    case 0x00:
      // The reset-all type is valid only for SA, where the value byte is ignored.
      if (target != FOR_SA) return WERR_ADDRESS;
      dev->char_attr = 0;
      dev->cur_transparency = 0;
      return 0;
    case 0x41: {
      dev->ext_attr_flag = 1;
      uint8_t hl;
      switch (value) {
        case 0x00: hl = 0; break;
        case 0xF1: hl = HL_BLINK; break;
        case 0xF2: hl = HL_REVERSE; break;
        case 0xF4: hl = HL_UNDERSCORE; break;
        case 0xF0:
          // 0xF0 passes as no highlighting only with the zr option; otherwise it is a bad value
          // like the rest.
          if (t3(dev)->options && t3(dev)->options->zr) {
            t3_trace(dev, "bad highlight value 0xf0");
            hl = 0;
            break;
          }
          return WERR_VALUE;
        default:
          return WERR_VALUE;
      }
      *attr = (uint8_t)((*attr & ~EA_HIGHLIGHT) | hl);
      return 0;
    }
    case 0x42: {
      // take_wcc clears these bits at the start of an erase write, so a colour pair has to set
      // them again for each such write.
      if (is_erase_write(dev)) dev->status_attr[79] |= 0x38;
      dev->ext_attr_flag = 1;
      dev->colour_flag = 1;
      // The colour number goes into bits 3 to 5: value 0xF2 gives c = 2, which is stored as 0x10.
      uint8_t c;
      if (value == 0x00) c = 0;
      else if (value >= 0xF1 && value <= 0xF7) c = (uint8_t)(value - 0xF0);
      else return WERR_VALUE;
      *attr = (uint8_t)((*attr & ~EA_COLOUR) | (c << 3));
      return 0;
    }
    case 0x43: {
      uint8_t set;
      if (value == 0x00) {
        set = 0;
      } else if (value == 0xF1) {
        if (target != FOR_SA) return WERR_ADDRESS;
        set = 1;
      } else {
        // Sets 0 and 1 are taken by the values 0x00 and 0xF1, so a match at table index 0 becomes
        // set 2 and one at index 5 becomes set 7.
        int i = 0;
        while (i < 6 && dev->charset_table[i] != value) ++i;
        if (i == 6) return WERR_CHARSET;
        set = (uint8_t)(i + 2);
      }
      *attr = (uint8_t)((*attr & ~EA_CHARSET) | set);
      return 0;
    }
    case 0x46: {
      int t = transparency_value(value);
      // Later characters copy their transparency from cur_transparency, so SA has to change it; a
      // field pair affects only its own position.
      if (target == FOR_SA) dev->cur_transparency = (uint8_t)t;
      set_transparency_bit(dev, p, t);
      return 0;
    }
    case 0xC0:
      if (target == FOR_SA) return WERR_ADDRESS;
      // Stored in the same form as by sf_attr: a value of 0x20 becomes 0xE0. current_fa and
      // fa_position must follow the new attribute.
      dev->ps[p] = (uint8_t)(value | 0xC0);
      dev->current_fa = dev->ps[p];
      dev->fa_position = (uint16_t)p;
      return 0;
    default:
      t3_trace(dev, target == FOR_SA ? "SA1 error character %x\n" : "SFE error character %x\n", type);
      return WERR_ADDRESS;
  }
}

// ---- continuation steps; each takes one operand byte
int address_operand(T3DEV* dev, uint8_t byte, int* address) {
  *address = decode_buffer_address(dev->order_operand[0], byte);
  // The highest valid address is ps_size - 1: with 1920 positions, 1919 passes and 1920 is
  // refused.
  return *address > ps_size(dev) - 1 ? WERR_ADDRESS : 0;
}

// On a bad address the continuation is left alone, because the error return makes wrtcmd_bytes
// call write_failed, which replaces it. The other steps rely on the same rule.
int sba_second(T3DEV* dev, uint8_t b) {
  int a;
  if (address_operand(dev, b, &a)) {
    t3_trace(dev, "SBA error stopadd %x character %x\n", a, b);
    return WERR_ADDRESS;
  }
  dev->buffer_address = (uint16_t)a;
  dev->continuation = nullptr;
  return 0;
}
int sba_first(T3DEV* dev, uint8_t b) {
  dev->order_operand[0] = b;
  dev->continuation = sba_second;
  return 0;
}

int eua_second(T3DEV* dev, uint8_t b) {
  int a;
  if (address_operand(dev, b, &a)) {
    t3_trace(dev, "EUA error stopadd %x character %x\n", a, b);
    return WERR_ADDRESS;
  }
  // The order is complete with its second address byte, so the next byte must be read as data or a
  // new order.
  dev->continuation = nullptr;
  erase_unprotected(dev, (unsigned)a, 0);
  return 0;
}
int eua_first(T3DEV* dev, uint8_t b) {
  dev->order_operand[0] = b;
  dev->continuation = eua_second;
  return 0;
}

// RA: the stop address waits in operands 0 and 1 (decoded), the character comes last.
void ra_fill_ge(T3DEV* dev, uint8_t ebcdic) {
  unsigned stop = (unsigned)((dev->order_operand[0] << 8) | dev->order_operand[1]);
  // Without the APL mode the fill still runs up to the stop address, but with the substitute
  // character and the current attribute unchanged.
  if (ge_available(dev))
    repeat_to_address(dev, xlt_ge_to_bc[ebcdic], (uint8_t)((dev->char_attr & ~EA_CHARSET) | 1), stop);
  else
    repeat_to_address(dev, BC_GE_NONE, dev->char_attr, stop);
}
int ra_ge_char(T3DEV* dev, uint8_t b) {
  dev->continuation = nullptr;
  ra_fill_ge(dev, b);
  return 0;
}
int ra_char(T3DEV* dev, uint8_t b) {
  // A graphic escape here is a prefix and not the fill character, so one more byte is awaited
  // while the stop address stays in the operands.
  if (b == ORD_GE) {
    dev->continuation = ra_ge_char;
    return 0;
  }
  dev->continuation = nullptr;
  // An earlier SA may already have selected character set 1; a plain fill byte then goes through
  // the graphic table as if it had been escaped.
  if ((dev->char_attr & EA_CHARSET) == 1) {
    ra_fill_ge(dev, b);
    return 0;
  }
  unsigned stop = (unsigned)((dev->order_operand[0] << 8) | dev->order_operand[1]);
  // A print control stored as a character carries character set 1 in every position it fills.
  if (t3(dev)->options && t3(dev)->options->xltb && is_print_control(b)) {
    repeat_fill(dev, xlt_ebcdic_to_bc[b], (uint8_t)((dev->char_attr & ~EA_CHARSET) | 1), stop, true);
    return 0;
  }
  repeat_to_address(dev, xlt_ebcdic_to_bc[b], dev->char_attr, stop);
  return 0;
}
int ra_second(T3DEV* dev, uint8_t b) {
  int a;
  if (address_operand(dev, b, &a)) {
    t3_trace(dev, "RA error stopadd %x character %x\n", a, b);
    return WERR_ADDRESS;
  }
  // The decoded address replaces the raw first byte: 1919 is 0x077F and is kept as 0x07 and 0x7F,
  // which the fill steps join again. Decoding here refuses a bad address before the fill character
  // is awaited.
  dev->order_operand[0] = (uint8_t)(a >> 8);
  dev->order_operand[1] = (uint8_t)a;
  dev->continuation = ra_char;
  return 0;
}
int ra_first(T3DEV* dev, uint8_t b) {
  dev->order_operand[0] = b;
  dev->continuation = ra_second;
  return 0;
}

int sf_attr(T3DEV* dev, uint8_t b) {
  dev->continuation = nullptr;
  unsigned p = dev->buffer_address;
  dev->ps[p] = (uint8_t)(b | 0xC0);
  dev->current_fa = dev->ps[p];
  dev->fa_position = (uint16_t)p;
  // A plain SF starts the field with no extended attributes, so whatever the position held before
  // is wiped along with its transparency bit.
  dev->attr[p] = 0;
  set_transparency_bit(dev, p, 0);
  advance(dev);
  return 0;
}

int sa_value(T3DEV* dev, uint8_t b) {
  // A 0x08 after type 0x43 is skipped and the continuation stays on this step: the operands 0x43
  // 0x08 0xF1 end up applying 0xF1.
  if (dev->order_operand[0] == 0x43 && b == 0x08) return 0;  // the value follows
  dev->continuation = nullptr;
  return apply_pair(dev, dev->order_operand[0], b, FOR_SA);
}
int sa_type(T3DEV* dev, uint8_t b) {
  dev->order_operand[0] = b;
  dev->continuation = sa_value;
  return 0;
}

// SFE and MF share their pair steps; operands[2] counts the pairs still to come.
int pair_type(T3DEV* dev, uint8_t b);
int pair_value(T3DEV* dev, uint8_t b) {
  int err = apply_pair(dev, dev->order_operand[0], b, FOR_FIELD);
  if (err) return err;
  // The address stays on the field attribute until the last pair, because apply_pair writes at
  // buffer_address. With a count of 2, the first value leaves 1 and goes back to pair_type, and
  // the second leaves 0 and advances.
  if (--dev->order_operand[2] == 0) {
    dev->continuation = nullptr;
    advance(dev);
  } else {
    dev->continuation = pair_type;
  }
  return 0;
}
int pair_type(T3DEV* dev, uint8_t b) {
  dev->order_operand[0] = b;
  dev->continuation = pair_value;
  return 0;
}
int pair_count(T3DEV* dev, uint8_t b) {
  dev->order_operand[2] = b;
  // A count of zero must end the order here; pair_value decrements before it tests, so a zero
  // count would wrap to 255.
  if (b == 0) {
    dev->continuation = nullptr;
    advance(dev);
  } else {
    dev->continuation = pair_type;
  }
  return 0;
}

int ge_char(T3DEV* dev, uint8_t b) {
  dev->continuation = nullptr;
  // The APL character takes character set 1 for this one position only; char_attr itself does not
  // change.
  if (ge_available(dev))
    put_cell(dev, xlt_ge_to_bc[b], (uint8_t)((dev->char_attr & ~EA_CHARSET) | 1));
  else
    put_cell(dev, BC_GE_NONE, dev->char_attr);
  advance(dev);
  return 0;
}

// One data character (step shared by data bytes and stored controls).
inline void data_char(T3DEV* dev, uint8_t b) {
  dev->order_flag = 0;
  const uint8_t* table = (dev->char_attr & EA_CHARSET) == 1 ? xlt_ge_to_bc : xlt_ebcdic_to_bc;
  put_cell(dev, table[b], dev->char_attr);
  advance(dev);
}

// Receives only the bytes 0x01 to 0x3F, since wrtcmd_bytes treats zero and everything from 0x40 up
// as data. Orders with operands just install their first step; a byte that is no order is stored
// as a print control, refused or stored as data, depending on the options.
int order(T3DEV* dev, uint8_t b) {
  switch (b) {
    case ORD_PT:
      program_tab(dev);
      // Set after the call, so program_tab runs with order_flag as the earlier bytes left it.
      dev->order_flag = 0xFF;
      return 0;
    case ORD_GE:
      dev->continuation = ge_char;
      return 0;
    case ORD_SBA:
      dev->order_flag = 0xFF;
      dev->continuation = sba_first;
      return 0;
    case ORD_EUA:
      dev->order_flag = 0xFF;
      dev->continuation = eua_first;
      return 0;
    case ORD_IC:
      dev->order_flag = 0xFF;
      set_cursor(dev, dev->buffer_address);
      return 0;
    case ORD_SF:
      dev->order_flag = 0xFF;
      dev->continuation = sf_attr;
      return 0;
    case ORD_SA:
      dev->order_flag = 0xFF;
      dev->continuation = sa_type;
      return 0;
    case ORD_SFE: {
      dev->order_flag = 0xFF;
      unsigned p = dev->buffer_address;
      // The default attribute is in place before the first pair arrives, so a pair changes only
      // its own property and a count of zero still leaves a complete field attribute.
      dev->ps[p] = BC_FA;
      dev->current_fa = BC_FA;
      dev->fa_position = (uint16_t)p;
      dev->attr[p] = 0;
      set_transparency_bit(dev, p, 0);
      dev->continuation = pair_count;
      return 0;
    }
    case ORD_MF:
      dev->order_flag = 0xFF;
      // MF changes an existing field attribute and creates none. Character and attribute stay as
      // they are, so properties that no pair names keep their values.
      if (!bc_is_fa(dev->ps[dev->buffer_address])) {
        t3_trace(dev, "MF error character %x\n", dev->ps[dev->buffer_address]);
        return WERR_ADDRESS;
      }
      dev->continuation = pair_count;
      return 0;
    case ORD_RA:
      dev->order_flag = 0xFF;
      dev->continuation = ra_first;
      return 0;
    default:
      break;
  }
  if (is_print_control(b) && t3(dev)->options && t3(dev)->options->xltb) {
    t3_trace(dev, "<wrtcmd>PrntCtrl: ebc=%x bc=%x ", b, xlt_ebcdic_to_bc[b]);
    put_cell(dev, xlt_ebcdic_to_bc[b], (uint8_t)((dev->char_attr & ~EA_CHARSET) | 1));
    advance(dev);
    return 0;
  }
  // With the zo option a control that is no order ends the write with an error; without it the
  // byte is stored like any data character.
  if (t3(dev)->options && t3(dev)->options->zo) {
    dev->order_flag = 0;
    return WERR_CONTROL;
  }
  data_char(dev, b);
  return 0;
}

// Takes the first byte after the command and fixes where the write starts. It needs the command
// from wrtcmd_begin and the screen size already settled by the dispatcher.
void take_wcc(T3DEV* dev, uint8_t wcc) {
  dev->wcc = wcc;
  dev->wcc_received = 1;
  unsigned size = ps_size(dev);
  // Only a plain write needs this walk over the field attributes; for an erase write the
  // dispatcher has already called clear_presentation_space.
  if ((wcc & WCC_RESET_MDT) && t3(dev)->command == CMD_WRITE) {
    for (unsigned p = 0; p < size; ++p)
      if (bc_is_fa(dev->ps[p])) dev->ps[p] &= (uint8_t)~FA_MDT;
  }
  if (is_erase_write(dev)) dev->status_attr[79] &= (uint8_t)~0x38;
  if ((wcc & WCC_RESET) && t3(dev)->command != CMD_WRITE) reset_attributes(dev);
  dev->buffer_address = ps_cursor(dev);
  // On a printer, a WCC with 0x08 set and both 0x30 bits clear starts at position 0; with 0x18 the
  // masked value is 0x18 and the write starts at the cursor.
  if (dev->devtyp != 0 && (wcc & 0x38) == 0x08) dev->buffer_address = 0;
  if (dev->buffer_address >= size) dev->buffer_address = 0;
}

// Records the first error and locks the keyboard. Later bytes of the chain are refused through
// write_error.
void write_failed(T3DEV* dev, int code) {
  t3(dev)->write_error = (uint8_t)code;
  dev->order_operand[0] = (uint8_t)code;
  dev->continuation = failed_step;
  dev->status_number = 0x402;
  dev->kbd_unlocked = 0;
  update_keyboard_indicator(dev);
  oia_update(16, dev);
  // wrtcmd_end returns early after an error, so a restore asked for by the WCC has to set the
  // input state here.
  if (dev->wcc & WCC_RESTORE) set_input_restored(dev);
}

}  // namespace

uint32_t write_error_sense(int code) {
  switch (code) {
    case 0: return 0;
    case WERR_VALUE: return SENSE_VALUE;
    case WERR_CHARSET: return SENSE_CHARSET;
    case WERR_CONTROL: return SENSE_CONTROL;
    default: return SENSE_ADDRESS;
  }
}

// Must run before the first byte of a chain, because take_wcc and apply_pair decide by the stored
// command. The buffer address is not touched here; the WCC sets it.
void wrtcmd_begin(T3DEV* dev, uint8_t command) {
  t3(dev)->command = command;
  dev->wcc = 0;
  dev->wcc_received = 0;
  dev->order_flag = 0xFF;
  dev->continuation = nullptr;
  dev->char_attr = 0;
  dev->cur_transparency = 0;
  t3(dev)->write_error = 0;
}

// Accepts a chain cut at any point and returns 0 or the error code. An empty RU before the WCC
// changes nothing, and the WCC is then taken from the next RU that has data.
int wrtcmd_bytes(T3DEV* dev, const uint8_t* data, int len) {
  if (t3(dev)->write_error) return t3(dev)->write_error;
  int i = 0;
  if (!dev->wcc_received) {
    if (len <= 0) return 0;
    take_wcc(dev, data[0]);
    i = 1;
  }
  const unsigned size = ps_size(dev);
  uint8_t* const ps = dev->ps;
  uint8_t* const ea = dev->attr;
  while (i < len) {
    uint8_t b = data[i];
    // Checked before the byte is classified, because operand values overlap with data: an address
    // byte can be 0x40 or above.
    if (dev->continuation) {
      int err = dev->continuation(dev, b);
      ++i;
      if (err) {
        write_failed(dev, err);
        return err;
      }
      continue;
    }
    if (b >= 0x40 || b == 0) {
      // A run of data characters: the hot path of every screen.
      dev->order_flag = 0;
      // Table, attribute and transparency are read once for the run, as only an order can change
      // them and an order ends the run.
      const uint8_t* table = (dev->char_attr & EA_CHARSET) == 1 ? xlt_ge_to_bc : xlt_ebcdic_to_bc;
      const uint8_t attr = dev->char_attr;
      const int t = dev->cur_transparency;
      unsigned p = dev->buffer_address;
      for (;;) {
        // Each lap covers one stretch without a wrap. With 1920 positions and five characters from
        // 1918, the first lap fills 1918 and 1919 and the second 0 to 2, each with its own
        // transparency run.
        unsigned from = p;
        for (;;) {
          ps[p] = table[b];
          ea[p] = attr;
          ++p;
          if (++i >= len || p >= size) break;
          b = data[i];
          if (b < 0x40 && b != 0) break;
        }
        set_transparency_run(dev, from, p - from, t);
        if (p >= size) p = 0;
        if (i >= len) break;
        // When the inner loop stops at the end of the buffer, b still holds the character just
        // stored, so the next one is fetched here.
        b = data[i];
        if (b < 0x40 && b != 0) break;
      }
      dev->buffer_address = (uint16_t)p;
      continue;
    }
    ++i;
    int err = order(dev, b);
    if (err) {
      write_failed(dev, err);
      return err;
    }
    // The stores index the buffer by this address without a check of their own, so it is brought
    // back into range after every order.
    if (dev->buffer_address >= size) dev->buffer_address = 0;
  }
  return 0;
}

uint32_t wrtcmd_end(T3DEV* dev) {
  if (!t3(dev)->write_error && dev->continuation) {
    // The chain ended inside an order: its operands never came.
    write_failed(dev, WERR_ADDRESS);
  }
  if (t3(dev)->write_error) return write_error_sense(t3(dev)->write_error);
  uint8_t wcc = dev->wcc;
  if (dev->wcc_received) {
    if (wcc & WCC_RESTORE) dev->aid = dev->devtyp ? 0xE8 : 0x60;
    // Printing returns at once with the printer's result, so the repaint, alarm and restore steps
    // below are not run.
    if (dev->devtyp != 0 && (wcc & WCC_PRINT)) return printer_start_print(dev);
    if (t3(dev)->port && t3(dev)->port->repaint_pending) t3(dev)->port->repaint_pending(dev);
    else t3(dev)->repaint = 1;
    if (dev->current_fa) dev->current_fa = find_field_attr(ps_cursor(dev), dev->ps, &dev->fa_position, ps_size(dev));
  }
  // Without a WCC, wcc is still 0 from wrtcmd_begin, so this test and the ones below do nothing.
  if (dev->devtyp == 0 && (wcc & WCC_PRINT) && !(t3(dev)->options && t3(dev)->options->hp))
    return host_local_copy(dev);
  if (wcc & WCC_ALARM) sound_alarm(dev);
  if (wcc & WCC_RESTORE) {
    set_input_restored(dev);
    update_keyboard_indicator(dev);
  }
  return 0;
}

// An error is reported with the RU that caused it and wrtcmd_end is skipped. The printer
// completion runs only after the last RU of a chain without errors.
static uint32_t write_ru(T3DEV* dev, const uint8_t* data, int len, int last) {
  dev->query_reply_state = 0;
  int err = wrtcmd_bytes(dev, data, len);
  if (err) return write_error_sense(err);
  if (!last) return 0;
  uint32_t sense = wrtcmd_end(dev);
  if (sense == 0 && dev->devtyp != 0) printer_write_complete(dev);
  return sense;
}

static bool default_is_current(const T3DEV* d) {
  return d->size[DEV_CUR] == d->size[DEV_DEF] && d->columns[DEV_CUR] == d->columns[DEV_DEF];
}
static bool alternate_is_current(const T3DEV* d) {
  return d->size[DEV_CUR] == d->size[DEV_ALT] && d->columns[DEV_CUR] == d->columns[DEV_ALT];
}

static void respond(T3DEV* dev, uint32_t sense) {
  if (t3(dev)->port && t3(dev)->port->respond) t3(dev)->port->respond(dev, sense);
}

// Returns the sense code to answer with, 0 for success, or RSP_DEFERRED when the caller must send
// no response.
uint32_t dispatch_3270_command(T3DEV* dev, uint8_t command, const uint8_t* data, int len, int first, int last) {
  if (first && command != CMD_WSF && len > 0) {
    // Wraps the command as a structured field for gsf_inspect, with the length in byte 1. An erase
    // write also carries its first data byte: command 0xF5 with WCC 0xC3 gives 00 06 40 00 F5 C3.
    uint8_t header[6] = {0x00, 5, 0x40, 0x00, command, 0};
    int n = 5;
    if (command == 0x01 || command == CMD_ERASE_WRITE || command == CMD_ERASE_WRITE_ALT) {
      header[5] = data[0];
      header[1] = 6;
      n = 6;
    }
    if (gsf_inspect(dev, header, n)) return RSP_DEFERRED;
  }
  switch (command) {
    case CMD_WRITE:
      return write_ru(dev, data, len, last);
    case CMD_ERASE_WRITE:
    case CMD_ERASE_WRITE_ALT:
      // Clears once per chain, on its first RU. A chain that is nothing but the command byte
      // leaves the screen as it is.
      if (first && (len > 0 || !last)) {
        if (command == CMD_ERASE_WRITE) {
          if (!default_is_current(dev)) flush_paint(dev);
        } else if (!alternate_is_current(dev)) {
          use_alternate_size(dev);
        }
        clear_presentation_space(dev);
      }
      return write_ru(dev, data, len, last);
    case CMD_ERASE_ALL_UNPROT: {
      if (!first) return 0;
      dev->buffer_address = 0;
      erase_unprotected(dev, 0, 1);
      aq(dev, AQ_PS_CHANGED, 0, ps_size(dev) - 1, PSC_ANEW, PSC_BY_HOST);
      home_key(dev);
      repaint_screen(dev);
      dev->kbd_unlocked = 1;
      set_input_restored(dev);
      update_keyboard_indicator(dev);
      dev->query_reply_state = 0;
      dev->aid = dev->devtyp ? 0xE8 : 0x60;
      return 0;
    }
    case CMD_READ_BUFFER:
      if (!first) return 0;
      // The positive response goes out before the read; RSP_DEFERRED then keeps lu2_receive_ru
      // from answering a second time.
      respond(dev, 0);
      read_buffer(dev);
      return RSP_DEFERRED;
    case CMD_READ_MODIFIED:
      if (!first) return 0;
      if (dev->query_reply_state == 2) return read_partition_reply(dev, 0);
      respond(dev, 0);
      read_modified(dev, command);
      return RSP_DEFERRED;
    case CMD_READ_MODIFIED_ALL:
      if (!first) return 0;
      respond(dev, 0);
      read_modified(dev, command);
      return RSP_DEFERRED;
    case CMD_WSF:
    case CMD_WSF_ALT:
      dev->query_reply_state = 0;
      return wrtsf(dev, data, len, first, last);
    default:
      return SENSE_BAD_COMMAND;
  }
}

uint32_t lu2_receive_ru(T3DEV* dev, const uint8_t* ru, int len, int first, int last) {
  const uint8_t* data = ru;
  if (first) {
    // Only the first RU carries a command byte; an empty one counts as a Write with no WCC. Later
    // RUs are all data and run under the command kept by wrtcmd_begin.
    uint8_t command = len > 0 ? ru[0] : (uint8_t)CMD_WRITE;
    if (len > 0) {
      ++data;
      --len;
    }
    wrtcmd_begin(dev, command);
  }
  uint32_t sense = dispatch_3270_command(dev, t3(dev)->command, data, len, first, last);
  if (sense != RSP_DEFERRED) respond(dev, sense);
  return sense;
}

}  // namespace ENGINE_NS
