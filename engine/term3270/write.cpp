// The LU-LU data handler of display and 3270 printer sessions: command dispatch and the
// write path (WCC, orders, data). An order whose operands are cut at an RU boundary keeps
// its state in the device record (operands and the continuation step) until they arrive.
#include "engine/term3270/term3270.h"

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
  return dev->command == CMD_ERASE_WRITE || dev->command == CMD_ERASE_WRITE_ALT;
}
inline bool ge_available(const T3DEV* dev) { return geo_get(dev->geom, GEO_APL_MODE) != 0; }
inline bool is_print_control(uint8_t b) {
  return b == 0x0A || b == 0x0C || b == 0x0D || b == 0x15 || b == 0x19 || b == 0x1C || b == 0x1E;
}

inline void advance(T3DEV* dev) {
  if (++dev->bufaddr >= ps_size(dev)) dev->bufaddr = 0;
}

inline void put_cell(T3DEV* dev, uint8_t character, uint8_t ea) {
  unsigned p = dev->bufaddr;
  dev->ps[p] = character;
  dev->ea[p] = ea;
  set_transparency_bit(dev, p, dev->cur_transparency);
}

int failed_step(T3DEV* dev, uint8_t) { return dev->write_error; }

// ---- attribute pairs (SA, SFE, MF)
enum PairTarget { FOR_SA, FOR_FIELD };

// Applies one type-value pair; for SA to the character attribute, else to the position.
int apply_pair(T3DEV* dev, uint8_t type, uint8_t value, PairTarget target) {
  unsigned p = dev->bufaddr;
  uint8_t* attr = target == FOR_SA ? &dev->char_attr : &dev->ea[p];
  switch (type) {
    case 0x00:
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
          if (dev->options && dev->options->zr) {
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
      if (is_erase_write(dev)) dev->oia_attr[79] |= 0x38;
      dev->ext_attr_flag = 1;
      dev->colour_flag = 1;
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
      if (target == FOR_SA) dev->cur_transparency = (uint8_t)t;
      set_transparency_bit(dev, p, t);
      return 0;
    }
    case 0xC0:
      if (target == FOR_SA) return WERR_ADDRESS;
      dev->ps[p] = (uint8_t)(value | 0xC0);
      dev->cur_fa = dev->ps[p];
      dev->fa_pos = (uint16_t)p;
      return 0;
    default:
      return WERR_ADDRESS;
  }
}

// ---- continuation steps; each takes one operand byte
int address_operand(T3DEV* dev, uint8_t byte, int* address) {
  *address = decode_buffer_address(dev->operands[0], byte);
  return *address > ps_size(dev) - 1 ? WERR_ADDRESS : 0;
}

int sba_second(T3DEV* dev, uint8_t b) {
  int a;
  if (address_operand(dev, b, &a)) return WERR_ADDRESS;
  dev->bufaddr = (uint16_t)a;
  dev->cont = nullptr;
  return 0;
}
int sba_first(T3DEV* dev, uint8_t b) {
  dev->operands[0] = b;
  dev->cont = sba_second;
  return 0;
}

int eua_second(T3DEV* dev, uint8_t b) {
  int a;
  if (address_operand(dev, b, &a)) return WERR_ADDRESS;
  dev->cont = nullptr;
  erase_unprotected(dev, (unsigned)a, 0);
  return 0;
}
int eua_first(T3DEV* dev, uint8_t b) {
  dev->operands[0] = b;
  dev->cont = eua_second;
  return 0;
}

// RA: the stop address waits in operands 0 and 1 (decoded), the character comes last.
void ra_fill_ge(T3DEV* dev, uint8_t ebcdic) {
  unsigned stop = (unsigned)((dev->operands[0] << 8) | dev->operands[1]);
  if (ge_available(dev))
    repeat_to_address(dev, xlt_ge_to_bc[ebcdic], (uint8_t)((dev->char_attr & ~EA_CHARSET) | 1), stop);
  else
    repeat_to_address(dev, BC_GE_NONE, dev->char_attr, stop);
}
int ra_ge_char(T3DEV* dev, uint8_t b) {
  dev->cont = nullptr;
  ra_fill_ge(dev, b);
  return 0;
}
int ra_char(T3DEV* dev, uint8_t b) {
  if (b == ORD_GE) {
    dev->cont = ra_ge_char;
    return 0;
  }
  dev->cont = nullptr;
  if ((dev->char_attr & EA_CHARSET) == 1) {
    ra_fill_ge(dev, b);
    return 0;
  }
  unsigned stop = (unsigned)((dev->operands[0] << 8) | dev->operands[1]);
  uint8_t ea = dev->char_attr;
  if (dev->options && dev->options->xltb && is_print_control(b)) ea = (uint8_t)((ea & ~EA_CHARSET) | 1);
  repeat_to_address(dev, xlt_ebcdic_to_bc[b], ea, stop);
  return 0;
}
int ra_second(T3DEV* dev, uint8_t b) {
  int a;
  if (address_operand(dev, b, &a)) return WERR_ADDRESS;
  dev->operands[0] = (uint8_t)(a >> 8);
  dev->operands[1] = (uint8_t)a;
  dev->cont = ra_char;
  return 0;
}
int ra_first(T3DEV* dev, uint8_t b) {
  dev->operands[0] = b;
  dev->cont = ra_second;
  return 0;
}

int sf_attr(T3DEV* dev, uint8_t b) {
  dev->cont = nullptr;
  unsigned p = dev->bufaddr;
  dev->ps[p] = (uint8_t)(b | 0xC0);
  dev->cur_fa = dev->ps[p];
  dev->fa_pos = (uint16_t)p;
  dev->ea[p] = 0;
  set_transparency_bit(dev, p, 0);
  advance(dev);
  return 0;
}

int sa_value(T3DEV* dev, uint8_t b) {
  if (dev->operands[0] == 0x43 && b == 0x08) return 0;  // the value follows
  dev->cont = nullptr;
  return apply_pair(dev, dev->operands[0], b, FOR_SA);
}
int sa_type(T3DEV* dev, uint8_t b) {
  dev->operands[0] = b;
  dev->cont = sa_value;
  return 0;
}

// SFE and MF share their pair steps; operands[2] counts the pairs still to come.
int pair_type(T3DEV* dev, uint8_t b);
int pair_value(T3DEV* dev, uint8_t b) {
  int err = apply_pair(dev, dev->operands[0], b, FOR_FIELD);
  if (err) return err;
  if (--dev->operands[2] == 0) {
    dev->cont = nullptr;
    advance(dev);
  } else {
    dev->cont = pair_type;
  }
  return 0;
}
int pair_type(T3DEV* dev, uint8_t b) {
  dev->operands[0] = b;
  dev->cont = pair_value;
  return 0;
}
int pair_count(T3DEV* dev, uint8_t b) {
  dev->operands[2] = b;
  if (b == 0) {
    dev->cont = nullptr;
    advance(dev);
  } else {
    dev->cont = pair_type;
  }
  return 0;
}

int ge_char(T3DEV* dev, uint8_t b) {
  dev->cont = nullptr;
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

int order(T3DEV* dev, uint8_t b) {
  switch (b) {
    case ORD_PT:
      program_tab(dev);
      dev->order_flag = 0xFF;
      return 0;
    case ORD_GE:
      dev->cont = ge_char;
      return 0;
    case ORD_SBA:
      dev->order_flag = 0xFF;
      dev->cont = sba_first;
      return 0;
    case ORD_EUA:
      dev->order_flag = 0xFF;
      dev->cont = eua_first;
      return 0;
    case ORD_IC:
      dev->order_flag = 0xFF;
      set_cursor(dev, dev->bufaddr);
      return 0;
    case ORD_SF:
      dev->order_flag = 0xFF;
      dev->cont = sf_attr;
      return 0;
    case ORD_SA:
      dev->order_flag = 0xFF;
      dev->cont = sa_type;
      return 0;
    case ORD_SFE: {
      dev->order_flag = 0xFF;
      unsigned p = dev->bufaddr;
      dev->ps[p] = BC_FA;
      dev->cur_fa = BC_FA;
      dev->fa_pos = (uint16_t)p;
      dev->ea[p] = 0;
      set_transparency_bit(dev, p, 0);
      dev->cont = pair_count;
      return 0;
    }
    case ORD_MF:
      dev->order_flag = 0xFF;
      if (!bc_is_fa(dev->ps[dev->bufaddr])) return WERR_ADDRESS;
      dev->cont = pair_count;
      return 0;
    case ORD_RA:
      dev->order_flag = 0xFF;
      dev->cont = ra_first;
      return 0;
    default:
      break;
  }
  if (is_print_control(b) && dev->options && dev->options->xltb) {
    put_cell(dev, xlt_ebcdic_to_bc[b], (uint8_t)((dev->char_attr & ~EA_CHARSET) | 1));
    advance(dev);
    return 0;
  }
  if (dev->options && dev->options->zo) {
    dev->order_flag = 0;
    return WERR_CONTROL;
  }
  data_char(dev, b);
  return 0;
}

void take_wcc(T3DEV* dev, uint8_t wcc) {
  dev->wcc = wcc;
  dev->wcc_received = 1;
  unsigned size = ps_size(dev);
  if ((wcc & WCC_RESET_MDT) && dev->command == CMD_WRITE) {
    for (unsigned p = 0; p < size; ++p)
      if (bc_is_fa(dev->ps[p])) dev->ps[p] &= (uint8_t)~FA_MDT;
  }
  if (is_erase_write(dev)) dev->oia_attr[79] &= (uint8_t)~0x38;
  if ((wcc & WCC_RESET) && dev->command != CMD_WRITE) reset_attributes(dev);
  dev->bufaddr = ps_cursor(dev);
  if (dev->devtyp != 0 && (wcc & 0x38) == 0x08) dev->bufaddr = 0;
  if (dev->bufaddr >= size) dev->bufaddr = 0;
}

void write_failed(T3DEV* dev, int code) {
  dev->write_error = (uint8_t)code;
  dev->operands[0] = (uint8_t)code;
  dev->cont = failed_step;
  dev->status_number = 0x402;
  dev->kbd_unlocked = 0;
  update_keyboard_indicator(dev);
  oia_update(16, dev);
  if (dev->wcc & WCC_RESTORE) dev->lulu_input_state = 3;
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

void wrtcmd_begin(T3DEV* dev, uint8_t command) {
  dev->command = command;
  dev->wcc = 0;
  dev->wcc_received = 0;
  dev->order_flag = 0xFF;
  dev->cont = nullptr;
  dev->char_attr = 0;
  dev->cur_transparency = 0;
  dev->write_error = 0;
}

int wrtcmd_bytes(T3DEV* dev, const uint8_t* data, int len) {
  if (dev->write_error) return dev->write_error;
  int i = 0;
  if (!dev->wcc_received) {
    if (len <= 0) return 0;
    take_wcc(dev, data[0]);
    i = 1;
  }
  const unsigned size = ps_size(dev);
  uint8_t* const ps = dev->ps;
  uint8_t* const ea = dev->ea;
  while (i < len) {
    uint8_t b = data[i];
    if (dev->cont) {
      int err = dev->cont(dev, b);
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
      const uint8_t* table = (dev->char_attr & EA_CHARSET) == 1 ? xlt_ge_to_bc : xlt_ebcdic_to_bc;
      const uint8_t attr = dev->char_attr;
      const int t = dev->cur_transparency;
      unsigned p = dev->bufaddr;
      do {
        ps[p] = table[b];
        ea[p] = attr;
        uint8_t m = (uint8_t)(0x80 >> (p & 7));
        if (t) dev->tbits[p >> 3] |= m; else dev->tbits[p >> 3] &= (uint8_t)~m;
        if (++p >= size) p = 0;
        if (++i >= len) break;
        b = data[i];
      } while (b >= 0x40 || b == 0);
      dev->bufaddr = (uint16_t)p;
      continue;
    }
    ++i;
    int err = order(dev, b);
    if (err) {
      write_failed(dev, err);
      return err;
    }
    if (dev->bufaddr >= size) dev->bufaddr = 0;
  }
  return 0;
}

uint32_t wrtcmd_end(T3DEV* dev) {
  if (!dev->write_error && dev->cont) {
    // The chain ended inside an order: its operands never came.
    write_failed(dev, WERR_ADDRESS);
  }
  if (dev->write_error) return write_error_sense(dev->write_error);
  uint8_t wcc = dev->wcc;
  if (dev->wcc_received) {
    if (wcc & WCC_RESTORE) dev->aid = dev->devtyp ? 0xE8 : 0x60;
    if (dev->devtyp != 0 && (wcc & WCC_PRINT)) return lu3_copy(dev, 0, 2);
    dev->repaint = 1;
    if (dev->cur_fa) dev->cur_fa = find_field_attr(ps_cursor(dev), dev->ps, &dev->fa_pos, ps_size(dev));
  }
  if (dev->devtyp == 0 && (wcc & WCC_PRINT) && !(dev->options && dev->options->hp))
    return host_local_copy(dev);
  if (wcc & WCC_ALARM) sound_alarm(dev);
  if (wcc & WCC_RESTORE) {
    dev->lulu_input_state = 3;
    update_keyboard_indicator(dev);
  }
  return 0;
}

static uint32_t write_ru(T3DEV* dev, const uint8_t* data, int len, int last) {
  dev->query_reply_state = 0;
  int err = wrtcmd_bytes(dev, data, len);
  if (err) return write_error_sense(err);
  if (!last) return 0;
  return wrtcmd_end(dev);
}

static bool default_is_current(const T3DEV* d) {
  return d->size[DEV_CUR] == d->size[DEV_DEF] && d->cols[DEV_CUR] == d->cols[DEV_DEF];
}
static bool alternate_is_current(const T3DEV* d) {
  return d->size[DEV_CUR] == d->size[DEV_ALT] && d->cols[DEV_CUR] == d->cols[DEV_ALT];
}

static void respond(T3DEV* dev, uint32_t sense) {
  if (dev->port && dev->port->respond) dev->port->respond(dev, sense);
}

uint32_t dispatch_3270_command(T3DEV* dev, uint8_t command, const uint8_t* data, int len, int first, int last) {
  if (first && command != CMD_WSF && len > 0) {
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
      dev->bufaddr = 0;
      erase_unprotected(dev, 0, 1);
      aq(dev, AQ_PS_CHANGED, 0, ps_size(dev) - 1, PSC_ANEW, PSC_BY_HOST);
      home_key(dev);
      repaint_screen(dev);
      dev->kbd_unlocked = 1;
      dev->lulu_input_state = 3;
      update_keyboard_indicator(dev);
      dev->query_reply_state = 0;
      dev->aid = dev->devtyp ? 0xE8 : 0x60;
      return 0;
    }
    case CMD_READ_BUFFER:
      if (!first) return 0;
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
    uint8_t command = len > 0 ? ru[0] : (uint8_t)CMD_WRITE;
    if (len > 0) {
      ++data;
      --len;
    }
    wrtcmd_begin(dev, command);
  }
  uint32_t sense = dispatch_3270_command(dev, dev->command, data, len, first, last);
  if (sense != RSP_DEFERRED) respond(dev, sense);
  return sense;
}
