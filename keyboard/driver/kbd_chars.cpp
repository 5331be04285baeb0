// Task-time character services: virtual keys to characters (dead keys, Alt+keypad, Caps Lock),
// characters to keys, key names, and ANSI/OEM conversion. The layout tables are reached through
// the current table segment; every offset a layout header gives is checked against the
// segment's size, so a damaged layout gives no character instead of reading past its tables.
#include <cstring>

#include "kbdrv.h"
#include "pchw/pchw.h"
#include "win16/kernel.h"

namespace {

// Turns keys into characters and back, names keys, and converts text between ANSI and OEM.
// kb_toascii tries its cases in a fixed order: lock sync, release, dead key, Alt+keypad number,
// Caps Lock list, letters, number pad, then the table for the shift state; compose adds a pending
// dead key. The reverse lookups read the same tables, kb_oemkeyscan through kb_vkkeyscan and
// kb_getkeynametext through kb_mapvirtualkey. The driver struct keeps the dead key and the Alt
// number between calls, so kb_toascii has to see releases as well as presses.
constexpr BYTE kCapsOn = 0x40, kScrollOn = 0x10, kNumOn = 0x20;

struct Seg {
  const BYTE* base;
  WORD size;
  // A run of n bytes at off, or null when it does not lie inside the segment.
  const BYTE* at(WORD off, size_t n) const {
    // Summed as size_t, so offset FFF0h plus 20h gives 10010h and fails instead of wrapping to
    // 10h.
    if (!base || static_cast<size_t>(off) + n > size) return nullptr;
    return base + off;
  }
};

Seg segment(const KBDRIVER* d) {
  Seg s{nullptr, 0};
  s.base = pchw_segment_base(d->table_seg, &s.size);
  return s;
}

struct CharTable {
  const BYTE* vks;
  const BYTE* chars;
  WORD count;
};

// Character table i (0..3); an unusable table reads as empty.
CharTable char_table(const KBDRIVER* d, const Seg& s, int i) {
  // Header words: lengths from byte 2, key lists from 18, characters from 34, so table 2 uses 6,
  // 22 and 38. Table 0 has two characters a key, unshifted and shifted.
  WORD count = kb_header_word(d, 2 + 2 * i);
  size_t width = i == 0 ? 2 : 1;
  const BYTE* vks = s.at(kb_header_word(d, 18 + 2 * i), count);
  const BYTE* chars = s.at(kb_header_word(d, 34 + 2 * i), count * width);
  if (!vks || !chars) return CharTable{nullptr, nullptr, 0};
  return CharTable{vks, chars, count};
}

int find(const BYTE* list, WORD count, BYTE v) {
  for (WORD i = 0; i < count; i++)
    if (list[i] == v) return i;
  return -1;
}

// A list of virtual keys with one character each (the Caps Lock list); count 0 when unusable.
struct KeyList {
  const BYTE* vks;
  const BYTE* chars;
  WORD count;
};
KeyList caps_list(const KBDRIVER* d, const Seg& s) {
  WORD n = kb_header_word(d, 12);
  const BYTE* v = s.at(kb_header_word(d, 30), n);
  const BYTE* c = s.at(kb_header_word(d, 46), n);
  if (!v || !c) return KeyList{nullptr, nullptr, 0};
  return KeyList{v, c, n};
}
KeyList caps_swap_list(const KBDRIVER* d, const Seg& s) {
  WORD n = kb_header_word(d, 14);
  const BYTE* v = s.at(kb_header_word(d, 32), n);
  if (!v) return KeyList{nullptr, nullptr, 0};
  return KeyList{v, nullptr, n};
}

// Word tables (dead keys, compositions): entries of two bytes and one result byte each.
struct PairTable {
  const BYTE* pairs;
  const BYTE* results;
  WORD count;
};
PairTable pair_table(const KBDRIVER* d, const Seg& s, int len_off, int table_off, int result_off) {
  // The header gives bytes, not entries: 6 means three pairs.
  WORD n = static_cast<WORD>(kb_header_word(d, len_off) / 2);
  const BYTE* p = s.at(kb_header_word(d, table_off), n * 2u);
  const BYTE* r = s.at(kb_header_word(d, result_off), n);
  if (!p || !r) return PairTable{nullptr, nullptr, 0};
  return PairTable{p, r, n};
}
int find_pair(const PairTable& t, BYTE lo, BYTE hi) {
  for (WORD i = 0; i < t.count; i++)
    if (t.pairs[2 * i] == lo && t.pairs[2 * i + 1] == hi) return i;
  return -1;
}

// INT 16h function 01h, the BIOS keystroke check, is called for its side effect on the LEDs, so
// the lock flags have to be written first. The saved handler is preferred to the current vector;
// with neither, nothing happens.
void lights(KBDRIVER* d) {
  DOSREGS regs{};
  regs.ax = 0x0100;
  DOSVECTOR v = d->saved_int16.proc ? d->saved_int16 : dos_get_vector(0x16);
  if (v.proc) v.proc(&regs, v.context);
}

// Changes one lock bit in the BIOS keyboard flags at 0040:0017 and keeps the others.
void set_lock(BYTE bit, bool on) {
  BYTE f = pchw_peek(0x40, 0x17);
  pchw_poke(0x40, 0x17, static_cast<BYTE>(on ? (f | bit) : (f & ~bit)));
}

void zero(LPBYTE buf) { buf[0] = buf[1] = 0; }

// No character: the Caps Lock and Scroll Lock flags follow the key state first.
int no_char(KBDRIVER* d, const BYTE* ks, LPBYTE buf) {
  set_lock(kCapsOn, ks[0x14] & 1);
  set_lock(kScrollOn, ks[0x91] & 1);
  lights(d);
  zero(buf);
  return 0;
}

int compose(KBDRIVER* d, const Seg& s, BYTE ch, LPBYTE buf) {
  if (d->dead_pending) {
    BYTE dead = d->dead_pending;
    // Cleared before the lookup, so a dead key affects one character. Pairs hold the character
    // first and the dead key second. Dead key 60h followed by 78h, with no such pair in the
    // layout, returns both characters.
    d->dead_pending = 0;
    PairTable t = pair_table(d, s, 16, 28, 44);
    int i = find_pair(t, ch, dead);
    if (i >= 0) {
      buf[0] = t.results[i];
      buf[1] = 0;
      return 1;
    }
    buf[0] = dead;
    buf[1] = ch;
    return 2;
  }
  buf[0] = ch;
  buf[1] = 0;
  return 1;
}

const signed char kAltDigits[12] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0};
// Indexed by Shift 1 + Ctrl 2 + Alt 4: Ctrl with or without Shift uses table 1, Ctrl+Alt table 2,
// and Ctrl+Alt+Shift table 3.
const signed char kTableOfShift[8] = {0, 0, 1, 1, -1, -1, 2, 3};

// Key name numbers by scan code.
struct NameRow {
  BYTE scan, number;
};
const NameRow kPlainNames[] = {
    {0x01, 0},  {0x0E, 1},  {0x0F, 2},  {0x1C, 3},  {0x1D, 4},  {0x2A, 5},  {0x36, 7},  {0x37, 8},
    {0x38, 9},  {0x39, 10}, {0x3A, 11}, {0x3B, 12}, {0x3C, 13}, {0x3D, 14}, {0x3E, 15}, {0x3F, 16},
    {0x40, 17}, {0x41, 18}, {0x42, 19}, {0x43, 20}, {0x44, 21}, {0x45, 22}, {0x46, 23}, {0x47, 24},
    {0x48, 25}, {0x49, 26}, {0x4A, 27}, {0x4B, 28}, {0x4C, 29}, {0x4D, 30}, {0x4E, 31}, {0x4F, 32},
    {0x50, 33}, {0x51, 34}, {0x52, 35}, {0x53, 36}, {0x57, 37}, {0x58, 38}, {0x54, 54}, {0x60, 37},
    {0x61, 38}, {0x62, 39}, {0x63, 40}, {0x64, 41}, {0x65, 42}, {0x66, 43}, {0x67, 44},
};
static_assert(sizeof kPlainNames / sizeof kPlainNames[0] == 47);
const NameRow kExtendedNames[] = {
    {0x1C, 55}, {0x1D, 67}, {0x35, 6},  {0x38, 56}, {0x47, 57}, {0x48, 58}, {0x49, 59}, {0x4B, 60}, {0x4D, 61},
    {0x4F, 62}, {0x50, 63}, {0x51, 64}, {0x52, 65}, {0x53, 66}, {0x46, 53}, {0x54, 54}, {0x56, 51}, {0x5C, 52},
};
static_assert(sizeof kExtendedNames / sizeof kExtendedNames[0] == 18);
const NameRow kDeadNames[] = {
    {0xB4, 68}, {0x27, 68}, {0x60, 69}, {0x5E, 70}, {0x22, 71},
    {0xA8, 71}, {0xB7, 71}, {0x7E, 72}, {0xB8, 73}, {0xB0, 74},
};
// Here scan holds a name number, not a scan code: 7, the name of scan code 36h, becomes 5, the
// name of 2Ah.
const NameRow kSidelessNames[] = {{7, 5}, {67, 4}, {56, 9}, {55, 3}};

template <size_t N>
int name_of(const NameRow (&rows)[N], BYTE key) {
  for (const NameRow& r : rows)
    if (r.scan == key) return r.number;
  return -1;
}

int key_name(KBDRIVER* d, int number, LPSTR buf, int size) {
  if (d->layout_lib) {
    auto get = (GETKEYSTRINGPROC)GetProcAddress(d->layout_lib, "GetKeyString");
    if (get) return get(static_cast<WORD>(number), buf, size);
  }
  const char* name = kb_key_names[number];
  int n = static_cast<int>(std::strlen(name));
  // Size 1 leaves room for the NUL alone; size 0 would make n negative, which kb_getkeynametext
  // rules out beforehand.
  if (n > size - 1) n = size - 1;
  std::memcpy(buf, name, n);
  buf[n] = 0;
  return n;
}

}  // namespace

// Returns the number of characters put in buf, 0 for none, or -1 for a dead key, whose character
// is in buf as well. Bit 15 of scan marks a release.
int kb_toascii(KBDRIVER* d, WORD vk, WORD scan, const BYTE* ks, LPBYTE buf, WORD flags) {
  if (!buf || !ks) return 0;
  if (!d->layout_lib) d->table_seg = d->builtin_sel;
  if (d->led_pending) {
    lights(d);
    d->led_pending = 0;
  }
  BYTE v = LOBYTE(vk);
  BYTE sc = LOBYTE(scan);
  if (v == 0) {
    set_lock(kNumOn, ks[0x90] & 1);
    set_lock(kCapsOn, ks[0x14] & 1);
    set_lock(kScrollOn, ks[0x91] & 1);
    lights(d);
    zero(buf);
    return 0;
  }
  if (scan & 0x8000) {
    if (v == 0x12) {
      d->alt_last_scan = 0;
      BYTE value = d->alt_value;
      d->alt_value = 0;
      if (value == 0) {
        zero(buf);
        return 0;
      }
      // Alt+130 runs through 1, 13, 130 and is converted from OEM, while Alt+0233 began with 0 and
      // gives ANSI E9h directly.
      buf[0] = d->alt_started_0 ? value : kb_oem_to_ansi_char(d, value);
      buf[1] = 0;
      return 1;
    }
    // The release re-arms the key, so one digit can be typed twice while auto-repeat of a held key
    // counts once.
    if (d->alt_last_scan == sc) d->alt_last_scan = 0;
    return 0;
  }
  if (v == 0x12) {
    zero(buf);
    d->alt_value = 0;
    d->alt_started_0 = 0;
  }
  int ss = ((ks[0x10] & 0x80) ? 1 : 0) | ((ks[0x11] & 0x80) ? 2 : 0) | ((ks[0x12] & 0x80) ? 4 : 0);
  Seg s = segment(d);

  // Dead keys are matched on the virtual key and the full shift state, so this has to come before
  // Alt is stripped from ss below. A match replaces a dead key still pending.
  PairTable dead = pair_table(d, s, 10, 26, 42);
  int di = find_pair(dead, v, static_cast<BYTE>(ss));
  if (di >= 0) {
    buf[0] = dead.results[di];
    buf[1] = 0;
    d->dead_pending = dead.results[di];
    return -1;
  }

  if (ss == 4 || ss == 5) {
    if (!(flags & 1) && sc >= 0x47 && sc <= 0x52 && kAltDigits[sc - 0x47] >= 0) {
      if (flags & 2) {
        zero(buf);
        return 0;
      }
      if (d->alt_last_scan == sc) return 0;
      d->alt_last_scan = sc;
      // Kept modulo 256: 3, 30, 300 ends as 44. A leading 0 leaves the value at 0, which is how
      // the next line notices the ANSI form.
      BYTE next = static_cast<BYTE>((d->alt_value * 10 + kAltDigits[sc - 0x47]) & 0xFF);
      if (next == d->alt_value) d->alt_started_0 = 1;
      d->alt_value = next;
      buf[0] = next;
      buf[1] = 0;
      return 0;
    }
    // Alt without Ctrl has no table of its own: the key gives the character it has without Alt.
    ss &= ~4;
  }

  bool caps = ks[0x14] & 1;
  if (caps) {
    // The layout's Caps Lock characters go before the letter rule and apply whatever the shift
    // state.
    KeyList cl = caps_list(d, s);
    int i = cl.vks ? find(cl.vks, cl.count, v) : -1;
    if (i >= 0) return compose(d, s, cl.chars[i], buf);
  }
  if (ss <= 3 && v >= 0x41 && v <= 0x5A) {
    BYTE ch;
    if (ss & 2) {
      ch = v & 0x1F;
    } else {
      bool upper = (ss & 1) != caps;
      ch = upper ? v : static_cast<BYTE>(v + 0x20);
    }
    return compose(d, s, ch, buf);
  }
  if (v >= 0x60 && v <= 0x69) {
    if (ss > 1) return no_char(d, ks, buf);
    return compose(d, s, static_cast<BYTE>('0' + v - 0x60), buf);
  }
  int t = kTableOfShift[ss];
  if (t < 0) return no_char(d, ks, buf);
  CharTable ct = char_table(d, s, t);
  int i = ct.vks ? find(ct.vks, ct.count, v) : -1;
  if (i < 0) return no_char(d, ks, buf);
  BYTE ch;
  if (t == 0) {
    int shifted = ss & 1;
    if (caps) {
      KeyList sw = caps_swap_list(d, s);
      if ((v >= 0x41 && v <= 0x5A) || (sw.vks && find(sw.vks, sw.count, v) >= 0)) shifted = !shifted;
    }
    ch = ct.chars[2 * i + shifted];
  } else if (t == 1) {
    BYTE c = ct.chars[i];
    bool ctrl_shift_only = c & 0x80;
    // Bit 7 marks an entry for Ctrl+Shift: 9Eh gives nothing with Ctrl and 1Eh with Ctrl+Shift,
    // while 1Bh gives 1Bh with Ctrl and nothing with Ctrl+Shift.
    if ((ss == 2) == ctrl_shift_only) return no_char(d, ks, buf);
    ch = ss == 2 ? c : (c & 0x1F);
  } else {
    ch = ct.chars[i];
  }
  if (ch == 0xFF) return no_char(d, ks, buf);
  return compose(d, s, ch, buf);
}

// Low byte virtual key, high byte shift state (1 Shift, 2 Ctrl, 4 Alt): 'A' gives 0141h, 'a'
// 0041h, and -1 means no key was found. Table 0 is searched first, so a plain or shifted key wins
// over a Ctrl or Ctrl+Alt one.
SHORT kb_vkkeyscan(KBDRIVER* d, BYTE ch) {
  if (ch >= 0x41 && ch <= 0x5A) return static_cast<SHORT>(0x100 | ch);
  if (ch >= 0x61 && ch <= 0x7A) return static_cast<SHORT>(ch - 0x20);
  Seg s = segment(d);
  static const BYTE kShiftOfTable[4] = {0, 2, 6, 7};
  for (int t = 0; t < 4; t++) {
    CharTable ct = char_table(d, s, t);
    for (WORD i = 0; i < ct.count; i++) {
      if (t == 0) {
        if (ct.chars[2 * i] == ch) return ct.vks[i];
        if (ct.chars[2 * i + 1] == ch) return static_cast<SHORT>(0x100 | ct.vks[i]);
      } else if (ct.chars[i] == ch) {
        return static_cast<SHORT>((kShiftOfTable[t] << 8) | ct.vks[i]);
      }
    }
  }
  // Comes after the tables, so a layout's own key for a control code is preferred; otherwise 03h
  // gives 0243h, Ctrl+C.
  if (ch >= 0x01 && ch <= 0x1A) return static_cast<SHORT>(0x200 | (ch + 0x40));
  return -1;
}

// Scan code in the low word and shift state in the high one, or FFFFFFFFh for none. The shift bits
// are 2 for Shift and 4 for Ctrl, twice those of kb_vkkeyscan.
DWORD kb_oemkeyscan(KBDRIVER* d, BYTE oem) {
  const DWORD kNone = 0xFFFFFFFF;
  BYTE ch = oem;
  if (oem >= 0x80) {
    ch = kb_oem_to_ansi_char(d, oem);
    // A character that does not convert back to the same OEM code is a substitute, so its key
    // would type something else.
    if (ch < 0x80 || kb_ansi_to_oem_char(d, ch) != oem) return kNone;
  }
  BYTE vk, shift;
  if (ch >= 0x41 && ch <= 0x5A) {
    vk = ch;
    shift = 2;
  } else if (ch >= 0x61 && ch <= 0x7A) {
    vk = static_cast<BYTE>(ch - 0x20);
    shift = 0;
  } else if (ch == 0x20 || ch == 0x0D || ch == 0x09 || ch == 0x08) {
    vk = ch;
    shift = 0;
  } else if (ch >= 0x01 && ch <= 0x1A) {
    vk = static_cast<BYTE>(ch + 0x40);
    shift = 4;
  } else {
    SHORT r = kb_vkkeyscan(d, ch);
    if (r == -1 || (HIBYTE(r) & 4)) return kNone;
    vk = LOBYTE(r);
    shift = static_cast<BYTE>((HIBYTE(r) & 3) << 1);
  }
  int pos = find(d->vk_table, 58, vk);
  if (pos < 0) return kNone;
  return (static_cast<DWORD>(shift) << 16) | static_cast<DWORD>(pos);
}

// Type 0 turns a virtual key into a scan code, 1 does the reverse, and other values give the key's
// unshifted character, with bit 15 set for a dead key. 0 means no result.
WORD kb_mapvirtualkey(KBDRIVER* d, WORD code, WORD type) {
  if (type == 0) {
    int pos = find(d->vk_table, KB_SCAN_ENTRIES, LOBYTE(code));
    return (code > 0xFF || pos < 0) ? 0 : static_cast<WORD>(pos);
  }
  if (type == 1) return code < KB_SCAN_ENTRIES ? d->vk_table[code] : 0;
  if ((code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5A)) return code;
  if (code > 0xFF) return 0;
  Seg s = segment(d);
  CharTable t0 = char_table(d, s, 0);
  int i = t0.vks ? find(t0.vks, t0.count, LOBYTE(code)) : -1;
  if (i >= 0 && t0.chars[2 * i] != 0xFF) return t0.chars[2 * i];
  PairTable dead = pair_table(d, s, 10, 26, 42);
  int di = find_pair(dead, LOBYTE(code), 0);
  if (di >= 0) return static_cast<WORD>(0x8000 | dead.results[di]);
  return 0;
}

int kb_getkeynametext(KBDRIVER* d, DWORD keydata, LPSTR buf, int size) {
  if (size < 1 || !buf) return 0;
  BYTE sc = static_cast<BYTE>(keydata >> 16);
  bool ext = keydata & (1u << 24);
  bool sideless = keydata & (1u << 25);
  int number = -1;
  // These keys are named by the character they type; Enter and the space bar, whose codes are not
  // above 20h, go on to the name tables.
  if (sc == 0x56 || sc < 0x35 || (sc == 0x35 && !ext)) {
    WORD vk = kb_mapvirtualkey(d, sc, 1);
    WORD ch = kb_mapvirtualkey(d, vk, 2);
    if (ch & 0x8000) {
      number = name_of(kDeadNames, LOBYTE(ch));
      if (number < 0) return 0;
    } else if (ch > 0x20) {
      if (size < 2) {  // no room for the character and its NUL
        buf[0] = 0;
        return 0;
      }
      buf[0] = static_cast<char>(ch);
      buf[1] = 0;
      return 1;
    }
  }
  if (number < 0) {
    number = ext ? name_of(kExtendedNames, sc) : name_of(kPlainNames, sc);
    if (number < 0) return 0;
    // Bit 25 asks for a name without left or right: 02360000h finds 7, then 5.
    if (sideless) {
      int other = name_of(kSidelessNames, static_cast<BYTE>(number));
      if (other >= 0) number = other;
    }
  }
  return key_name(d, number, buf, size);
}

// After two code page bytes, charset holds 96 OEM bytes for ANSI A0h to FFh, then ANSI bytes for
// OEM 00h to 1Fh and 80h to FFh. ANSI E9h reads index 2 + 73 = 75.
BYTE kb_ansi_to_oem_char(const KBDRIVER* d, BYTE c) {
  return c < 0xA0 ? c : d->charset[2 + (c - 0xA0)];
}

// NUL maps to itself, which keeps string terminators intact. OEM 82h reads index 2 + 96 + 32 + 2 =
// 132.
BYTE kb_oem_to_ansi_char(const KBDRIVER* d, BYTE c) {
  if (c == 0 || (c >= 0x20 && c < 0x80)) return c;
  if (c < 0x20) return d->charset[2 + 96 + c];
  return d->charset[2 + 96 + 32 + (c - 0x80)];
}

// Converts count bytes and does not stop at a NUL.
void kb_ansitooem_buff(KBDRIVER* d, const BYTE* src, BYTE* dst, WORD count) {
  for (WORD i = 0; i < count; i++) dst[i] = kb_ansi_to_oem_char(d, src[i]);
}

void kb_oemtoansi_buff(KBDRIVER* d, const BYTE* src, BYTE* dst, WORD count) {
  for (WORD i = 0; i < count; i++) dst[i] = kb_oem_to_ansi_char(d, src[i]);
}

// dst needs room for the whole of src and its NUL, which is written before the loop ends. The
// result is -1 even when a pointer is null and nothing was converted.
int kb_ansitooem(KBDRIVER* d, LPCSTR src, LPSTR dst) {
  if (src && dst) {
    for (size_t i = 0;; i++) {
      BYTE c = static_cast<BYTE>(src[i]);  // read first: source and output may be one buffer
      dst[i] = static_cast<char>(kb_ansi_to_oem_char(d, c));
      if (!c) break;
    }
  }
  return -1;
}

int kb_oemtoansi(KBDRIVER* d, LPCSTR src, LPSTR dst) {
  if (src && dst) {
    for (size_t i = 0;; i++) {
      BYTE c = static_cast<BYTE>(src[i]);  // read first: source and output may be one buffer
      dst[i] = static_cast<char>(kb_oem_to_ansi_char(d, c));
      if (!c) break;
    }
  }
  return -1;
}

// Stored low byte first: 54h 03h reads as 0354h, code page 852.
WORD kb_get_kb_codepage(KBDRIVER* d) { return static_cast<WORD>(d->charset[0] | (d->charset[1] << 8)); }
