// The operator's keys: the type-ahead ring, AIDs and their replies, data characters typed
// into the presentation space, and the local editing keys. Operator errors never reach the
// host: they show an input-inhibit indicator, sound the alarm and lock the keyboard.
#include <cstring>

#include "engine/term3270/sf.h"
#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

// Takes each operator key through process_key, which decides whether it is handled locally,
// refused, queued in the type-ahead ring, given to a key exit, sent as an AID or typed into the
// presentation space. The session owner and its send state, read through the port callbacks, steer
// that choice together with the keyboard lock. Editing routines change the character, attribute
// and transparency data of a cell together, then announce the changed range. Several of them call
// process_key again for a tab or home, so state must be consistent before such a call. Keys taken
// back with type_ahead_take go through process_key once more.
inline namespace ENGINE_NS {

// Indexed by the low byte of key codes 0x8000 to 0x80FF; process_key bounds the index at 56.
// Entries of 0x100 or more are key codes instead of AIDs and send nothing. Key 0x8020 has index 32
// and yields 0xF1.
const uint16_t aid_table[56] = {
    0x823F, 0x6C, 0x6E, 0x6B, 0xE6, 0xE7, 0x7E, 0x6D, 0xF0, 0xFF, 0x7D, 0x823F, 0x823F, 0x823F,
    0x823F, 0x823F, 0x823F, 0x823F, 0x823F, 0x823F, 0x823F, 0x823F, 0x823F, 0x823F, 0x823F,
    0x823F, 0x823F, 0x823F, 0x823F, 0x823F, 0x823F, 0x823F,
    0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C,
    0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C,
};

namespace {

const T3PORT* port_of(const DEV* dev) { return t3(dev) ? t3(dev)->port : nullptr; }
const T3OPTIONS* options_of(const DEV* dev) { return t3(dev) ? t3(dev)->options : nullptr; }

// A session without a port or without this callback counts as having no owner. Any other answer
// therefore implies that port_of is not null, which the reset code in process_key relies on.
int owner(DEV* dev) {
  const T3PORT* p = port_of(dev);
  return p && p->screen_owner ? p->screen_owner(dev) : T3_OWNER_NONE;
}
// Negative answers and a missing callback both read as state 0, the state in which keys are
// neither queued nor refused for the owner's sake.
int send_state(DEV* dev) {
  const T3PORT* p = port_of(dev);
  if (p && p->owner_send_state) {
    int s = p->owner_send_state(dev);
    return s < 0 ? 0 : s;
  }
  return 0;
}
void lu_action(DEV* dev, int action) {
  const T3PORT* p = port_of(dev);
  if (p && p->lu_action) p->lu_action(dev, action);
}
bool shut_down(DEV* dev) {
  const T3PORT* p = port_of(dev);
  return p && p->owner_shut_down && p->owner_shut_down(dev);
}

inline unsigned size_of(DEV* dev) { return ps_size(dev); }
inline unsigned cursor(DEV* dev) { return ps_cursor(dev); }

// Reloads the cached attribute and its position for the cursor. Code that moves the cursor with
// set_cursor alone must update both fields itself, as the tab loops do.
void refresh_field(DEV* dev) {
  dev->current_fa = find_field_attr(cursor(dev), dev->ps, &dev->fa_position, size_of(dev));
}

// A zero attribute from the search means that the screen has no fields.
bool formatted(DEV* dev) {
  uint16_t at;
  return find_field_attr(0, dev->ps, &at, size_of(dev)) != 0;
}

// Positions wrap modulo the screen size, so callers may pass one past the end or add the size
// before subtracting.
void move_cursor(DEV* dev, unsigned pos) {
  unsigned n = size_of(dev);  // 0 until the session's screen size is known
  set_cursor(dev, n ? pos % n : 0);
  refresh_field(dev);
}

// The monitor receives a start and a count, so a range with last before first is withheld from it:
// the unsigned count would wrap. Callers whose change runs across the end of the screen announce
// the whole screen instead.
void announce(DEV* dev, unsigned first, unsigned last, int what) {
  const T3PORT* port = t3(dev)->port;
  if (dev->monitor && port && port->monitor_cells && last >= first) port->monitor_cells(dev, first, last - first + 1);
  aq(dev, AQ_PS_CHANGED, (int)first, (int)last, what, PSC_BY_TERMINAL);
}

void insert_off(DEV* dev) {
  if (dev->insert_mode) {
    dev->insert_mode = 0;
    oia_update(33, dev);
  } else {
    dev->insert_mode = 0;
  }
}

// Tab: the next unprotected field's first position, skipping empty fields.
void tab_from(DEV* dev, unsigned from) {
  unsigned size = size_of(dev);
  if (!formatted(dev)) {
    move_cursor(dev, 0);
    return;
  }
  unsigned first_found = size;
  unsigned start = from;
  for (int pass = 0; pass < (int)size; ++pass) {
    // The mask 0xE0 with value 0xC0 selects attributes whose protected bit 0x20 is clear. The
    // attribute found is tested again because the scan also returns a position when nothing
    // matches.
    unsigned fa = scan_attribute_forward(0xE0, 0xC0, start, start, dev);
    bool found = fa_unprotected(dev->ps[fa]);
    // An attribute in the last cell has its first position at 0, so the cursor goes there. Meeting
    // the first hit again means that all the candidates were empty fields, and the search gives up
    // at 0.
    if (!found || fa == size - 1 || (pass > 0 && fa == first_found)) {
      dev->buffer_address = 0;
      move_cursor(dev, 0);
      return;
    }
    if (pass == 0) first_found = fa;
    unsigned next = fa + 1 >= size ? 0 : fa + 1;
    set_cursor(dev, next);
    dev->current_fa = dev->ps[fa];
    dev->fa_position = (uint16_t)fa;
    // An attribute directly after this one marks an empty field. With attributes at 10 and 11, the
    // field at 10 has no cell to type in and the search goes on from 11.
    if (!bc_is_fa(dev->ps[next])) return;
    start = next;
  }
  move_cursor(dev, 0);
}

void back_tab(DEV* dev) {
  unsigned size = size_of(dev);
  if (!formatted(dev)) {
    move_cursor(dev, 0);
    return;
  }
  refresh_field(dev);
  unsigned c = cursor(dev);
  unsigned fa = dev->fa_position;
  unsigned first_char = fa + 1 >= size ? 0 : fa + 1;
  // Inside an unprotected field the first press goes to the field's start, a second one to an
  // earlier field. With the attribute at 100 and the cursor at 105, the cursor goes to 101, and
  // the next search starts backward from 99.
  if (fa_unprotected(dev->current_fa) && !bc_is_fa(dev->ps[c]) && c != first_char) {
    move_cursor(dev, first_char);
    return;
  }
  unsigned start = fa == 0 ? size - 1 : fa - 1;
  unsigned first_found = size;
  for (int pass = 0; pass < (int)size; ++pass) {
    unsigned found = scan_attribute_backward(0xE0, 0xC0, start, start, dev);
    bool ok = fa_unprotected(dev->ps[found]);
    if (!ok || found == size - 1 || (pass > 0 && found == first_found)) {
      move_cursor(dev, 0);
      return;
    }
    if (pass == 0) first_found = found;
    unsigned next = found + 1 >= size ? 0 : found + 1;
    set_cursor(dev, next);
    dev->current_fa = dev->ps[found];
    dev->fa_position = (uint16_t)found;
    if (!bc_is_fa(dev->ps[next])) return;
    // An empty field: go on backward from before this attribute.
    start = found == 0 ? size - 1 : found - 1;
  }
  move_cursor(dev, 0);
}

// Also refreshes current_fa and fa_position, which erase_eof, delete_char and data_key use right
// after it. Without any field the attribute is 0 and typing is allowed; a cell that holds an
// attribute counts as protected.
bool field_protected_here(DEV* dev) {
  refresh_field(dev);
  return (dev->current_fa && !fa_unprotected(dev->current_fa)) || bc_is_fa(dev->ps[cursor(dev)]);
}

void erase_input(DEV* dev) {
  unsigned size = size_of(dev);
  if (!formatted(dev)) {
    clear_screen(dev, 9);
    return;
  }
  dev->buffer_address = 0;
  // Cells before the first attribute belong to the field that wraps round from the end of the
  // screen, so the loop must start with that field's attribute and not with 0.
  uint8_t fa = find_field_attr(0, dev->ps, &dev->fa_position, size);
  for (unsigned p = 0; p < size; ++p) {
    uint8_t b = dev->ps[p];
    if (bc_is_fa(b)) {
      // Unprotected fields also lose their modified mark, so the erased input no longer counts as
      // changed by the operator.
      if (fa_unprotected(b)) dev->ps[p] = b = (uint8_t)(b & ~FA_MDT);
      fa = b;
    } else if (fa_unprotected(fa)) {
      dev->ps[p] = 0;
      dev->attr[p] = 0;
      set_transparency_bit(dev, p, 0);
    }
  }
  repaint_screen(dev);
  announce(dev, 0, size - 1, 3);
  process_key(KEY_HOME, dev, dev->luib, 0);
}

void erase_eof(DEV* dev) {
  unsigned size = size_of(dev);
  unsigned c = cursor(dev);
  if (!formatted(dev)) {
    // Without fields the erase stops at the end of the screen; it does not wrap to the top.
    for (unsigned p = c; p < size; ++p) dev->ps[p] = 0;
    repaint_screen(dev);
    announce(dev, 0, size - 1, 3);
    return;
  }
  if (field_protected_here(dev)) {
    input_inhibit_error(10, dev);
    return;
  }
  // Marks the field modified through bit 0x01. The bits 0xC0 are the ones the scans use to
  // recognise an attribute, so the cell stays one.
  dev->ps[dev->fa_position] |= 0xC1;
  unsigned p = c;
  bool wrapped = false;
  // A formatted screen has at least one attribute, so the loop ends, at the latest on the field's
  // own attribute after a full wrap.
  while (!bc_is_fa(dev->ps[p])) {
    dev->ps[p] = 0;
    dev->attr[p] = 0;
    set_transparency_bit(dev, p, 0);
    if (++p >= size) {
      p = 0;
      wrapped = true;
    }
  }
  repaint_screen(dev);
  if (wrapped) announce(dev, 0, size - 1, 3);
  else announce(dev, c, p, 3);
}

void new_line(DEV* dev) {
  unsigned cols = geo_get(dev->geom, GEO_COLUMNS);
  unsigned size = size_of(dev);
  // The start of the next row: with 80 columns, position 165 gives (2 + 1) * 80 = 240. Beyond the
  // last row the cursor goes to 0. The column count must not be 0, which process_key checks first.
  unsigned next = (cursor(dev) / cols + 1) * cols;
  move_cursor(dev, next >= size ? 0 : next);
  if (field_protected_here(dev)) process_key(KEY_TAB, dev, dev->luib, 1);
}

// Sets the colour for characters typed from now on; cells already on the screen keep theirs. A
// session whose reply types lack colour gets the alarm and no change.
void typing_colour(DEV* dev, int indicator, uint8_t bits) {
  if (!(geo_get(dev->geom, GEO_REPLY_TYPES) & RT_COLOUR)) {
    sound_alarm(dev);
    return;
  }
  dev->typing_attr = (uint8_t)((dev->typing_attr & ~EA_COLOUR) | bits);
  oia_update(indicator, dev);
}

void typing_highlight(DEV* dev, int indicator, uint8_t bits) {
  if (!(geo_get(dev->geom, GEO_REPLY_TYPES) & RT_HIGHLIGHT)) {
    sound_alarm(dev);
    return;
  }
  dev->typing_attr = (uint8_t)((dev->typing_attr & ~EA_HIGHLIGHT) | bits);
  oia_update(indicator, dev);
}

// Nulls and field attributes separate words just as blanks do.
bool is_blank(DEV* dev, unsigned p) {
  uint8_t b = dev->ps[p];
  return b == BC_BLANK || b == 0 || bc_is_fa(b);
}

void word_right(DEV* dev) {
  unsigned size = size_of(dev);
  unsigned p = cursor(dev);
  // The counter limits each loop to one lap, so a screen with no blank, or with nothing else,
  // cannot hold the loop forever.
  unsigned n = 0;
  while (!is_blank(dev, p) && n++ < size) p = (p + 1) % size;
  n = 0;
  while (is_blank(dev, p) && n++ < size) p = (p + 1) % size;
  move_cursor(dev, p);
}

void word_left(DEV* dev) {
  unsigned size = size_of(dev);
  unsigned p = cursor(dev);
  unsigned n = 0;
  unsigned prev = (p + size - 1) % size;
  // On a blank or at the start of a word, step back over the gap first, so the previous word is
  // reached. With a word at 10 to 14, the cursor goes from 12 to 10, and from 10 to the word
  // before.
  if (is_blank(dev, p) || is_blank(dev, prev)) {
    p = prev;
    while (is_blank(dev, p) && n++ < size) p = (p + size - 1) % size;
  }
  n = 0;
  while (!is_blank(dev, p) && n++ < size) p = (p + size - 1) % size;
  move_cursor(dev, p + 1 >= size ? 0 : p + 1);
}

// Finds the position after the last nonblank character of the field. With the attribute at 100,
// text in 101 to 105 and the next attribute at 120, the result is 106. A full field returns the
// position of the attribute that ends it, and an empty one its first position, since the backward
// walk stops at the field's own attribute.
unsigned field_end(DEV* dev) {
  unsigned size = size_of(dev);
  unsigned c = cursor(dev);
  unsigned end, fa_at;
  if (formatted(dev)) {
    unsigned from = bc_is_fa(dev->ps[c]) ? (c + 1) % size : c;
    end = scan_attribute_forward(0xC0, 0xC0, from, from, dev);
    if (!bc_is_fa(dev->ps[end])) end = from;
    uint16_t at;
    find_field_attr(from, dev->ps, &at, size);
    fa_at = at;
  } else {
    end = size - 1;
    fa_at = 0;
  }
  unsigned before = (end + size - 1) % size;
  if (!is_blank(dev, before)) return end;
  unsigned p = before;
  while (p != fa_at && is_blank(dev, p)) p = (p + size - 1) % size;
  unsigned r = p + 1 >= size ? 0 : p + 1;
  return r;
}

// The position a light-pen selection names: the hit the emulator reported, moved down by the
// debug monitor's top row when the selection was made on the monitor's copy of the screen.
unsigned light_pen_position(DEV* dev, uint16_t marker) {
  unsigned row = t3(dev)->light_pen_row;
  if (marker != KEY_MARKER_EMULATOR) row += dev->monitor_top;
  return row * geo_get(dev->geom, GEO_COLUMNS) + t3(dev)->light_pen_column;
}

void cursor_select(uint16_t key, DEV* dev, uint16_t marker) {
  unsigned size = size_of(dev);
  // The cursor select key uses the buffer address, which the key paths keep equal to the cursor
  // when they finish.
  unsigned pos = key == KEY_LIGHT_PEN ? light_pen_position(dev, marker) : dev->buffer_address;
  uint16_t fa_at;
  uint8_t fa = find_field_attr(pos, dev->ps, &fa_at, size);
  unsigned detect = fa & 0x0C;
  // Only the values 0x04 and 0x08 of these two attribute bits allow a selection; other fields show
  // the error indicator.
  if (!fa || pos >= size || (detect != 0x04 && detect != 0x08)) {
    input_inhibit_error(10, dev);
    return;
  }
  // The designator is the cell after the attribute, wrapping from the last cell to 0. It decides
  // whether the selection is sent to the host at once or merely toggles the field's modified mark.
  unsigned d = (fa_at + 1u) % size;
  uint8_t designator = dev->ps[d];
  switch (designator) {
    case 0x00:
    case BC_BLANK: {
      dev->ps[fa_at] |= FA_MDT;
      const T3OPTIONS* o = options_of(dev);
      process_key(o && o->z ? KEY_ENTER : KEY_CURSOR_SELECT_AID, dev, dev->luib, 0);
      return;
    }
    case 0x08:  // '>' becomes '?'
      dev->ps[d] = 0x18;
      dev->ps[fa_at] &= (uint8_t)~FA_MDT;
      announce(dev, d, d, 1);
      return;
    case 0x18:  // '?' becomes '>'
      dev->ps[d] = 0x08;
      dev->ps[fa_at] |= FA_MDT;
      announce(dev, d, d, 1);
      return;
    case 0x30:  // '&'
      dev->ps[fa_at] |= FA_MDT;
      process_key(KEY_ENTER, dev, dev->luib, 0);
      return;
    default:
      input_inhibit_error(10, dev);
  }
}

}  // namespace

// Empties the ring and also sets it up: a null ta_end means that it has not been used yet. Whether
// keys are waiting is told by ta_count, as equal read and write pointers can mean empty or full.
void reset_type_ahead(DEV* dev) {
  dev->ta_count = 0;
  dev->ta_read = dev->typeahead;
  dev->ta_write = dev->typeahead;
  dev->ta_end = dev->typeahead + TYPEAHEAD_SLOTS;
}

static void ring_append(DEV* dev, uint16_t key, uint16_t marker) {
  if (!dev->ta_end) reset_type_ahead(dev);
  // The key's origin is kept by slot beside the ring, because it later picks the translation table
  // in data_key. The ring does not check for space here; process_key tests the count before
  // calling.
  t3(dev)->ring_from_emulator[dev->ta_write - dev->typeahead] = marker == KEY_MARKER_EMULATOR;
  *dev->ta_write++ = key;
  if (dev->ta_write >= dev->ta_end) dev->ta_write = dev->typeahead;
  ++dev->ta_count;
}

// The key the scheduler has just taken from the ring (the slot before the read pointer)
// came from the emulator.
static bool ring_key_from_emulator(DEV* dev) {
  if (!dev->ta_end || !dev->ta_read) return false;
  // Taking a key has already advanced the read pointer, so its slot lies one behind. A pointer at
  // slot 0 gives -1, meaning the key came from the last slot.
  long slot = dev->ta_read - dev->typeahead - 1;
  if (slot < 0) slot = TYPEAHEAD_SLOTS - 1;
  return slot < TYPEAHEAD_SLOTS && t3(dev)->ring_from_emulator[slot];
}

int type_ahead_take(DEV* dev, uint16_t* key) {
  if (dev->ta_count == 0 || !dev->ta_end) return 0;
  *key = *dev->ta_read++;
  if (dev->ta_read >= dev->ta_end) dev->ta_read = dev->typeahead;
  --dev->ta_count;
  dev->internal_key = 1;  // a ring key may pass the keys still behind it
  return 1;
}

// Position 0 may be an attribute or lie in a protected field; the tab then moves to the first
// field that accepts input.
void home_key(T3DEV* dev) {
  move_cursor(dev, 0);
  if (formatted(dev) && (!fa_unprotected(dev->current_fa) || bc_is_fa(dev->ps[0])))
    process_key(KEY_TAB, dev, dev->luib, 1);
  update_cursor(dev);
}

// Closes the gap from the right up to the end of the field, or of the screen when there are no
// fields, and returns 0 if the position is protected. With the cursor at 100 and the next
// attribute at 120, cells 101 to 119 move to 100 to 118 and 119 becomes null.
int delete_char(DEV* dev) {
  if (field_protected_here(dev)) {
    input_inhibit_error(10, dev);
    return 0;
  }
  unsigned size = size_of(dev);
  unsigned c = cursor(dev);
  unsigned end;
  if (formatted(dev)) {
    unsigned next = scan_attribute_forward(0xC0, 0xC0, c, c, dev);
    end = (next + size - 1) % size;
    dev->ps[dev->fa_position] |= 0xC1;
  } else {
    end = size - 1;
  }
  unsigned p = c;
  while (p != end) {
    unsigned q = (p + 1) % size;
    dev->ps[p] = dev->ps[q];
    dev->attr[p] = dev->attr[q];
    set_transparency_bit(dev, p, get_transparency_bit(dev, q));
    p = q;
  }
  dev->ps[end] = 0;
  dev->attr[end] = 0;
  set_transparency_bit(dev, end, 0);
  if (end >= c) announce(dev, c, end, 3);
  else announce(dev, 0, size - 1, 3);
  return 1;
}

// Returns 1 when the character can be stored at the cursor. Insert mode needs a null further on in
// the field to absorb the shift; blanks do not count. With the cursor at 10 and a null at 14,
// cells 10 to 13 move to 11 to 14. An attribute or a full lap reached first gives error 11 and
// changes no cell.
int insert_make_room(DEV* dev) {
  unsigned c = cursor(dev);
  if (!dev->insert_mode || dev->ps[c] == 0) return 1;
  unsigned size = size_of(dev);
  unsigned p = (c + 1) % size;
  while (p != c && dev->ps[p] != 0 && !bc_is_fa(dev->ps[p])) p = (p + 1) % size;
  if (p == c || bc_is_fa(dev->ps[p])) {
    input_inhibit_error(11, dev);
    return 0;
  }
  // Shift right from the null back to the cursor (wrapping with the run).
  unsigned q = p;
  // Copying from the null back to the cursor reads each cell before it is overwritten.
  while (q != c) {
    unsigned from = (q + size - 1) % size;
    dev->ps[q] = dev->ps[from];
    dev->attr[q] = dev->attr[from];
    set_transparency_bit(dev, q, get_transparency_bit(dev, from));
    q = from;
  }
  if (p > c) announce(dev, c, p, 3);
  else announce(dev, 0, size - 1, 3);
  return 1;
}

void data_key(uint16_t key, DEV* dev, uint16_t marker) {
  unsigned size = size_of(dev);
  unsigned c = cursor(dev);
  if (field_protected_here(dev)) {
    input_inhibit_error(10, dev);
    return;
  }
  bool dup = key == KEY_DUP, fm = key == KEY_FIELD_MARK;
  uint8_t bc = 0, set = 0;
  bool apl = false;
  if (dup) {
    bc = BC_DUP;
    set = 1;
  } else if (fm) {
    bc = BC_FIELD_MARK;
    set = 1;
  } else {
    uint8_t ch = (uint8_t)key;
    // An APL mapping wins while mode 1 is on. A character without one falls through to the
    // ordinary table chosen by the key's origin.
    if (geo_get(dev->geom, GEO_APL_MODE) == 1 && xlt_apl_key_to_bc[ch]) {
      bc = xlt_apl_key_to_bc[ch];
      set = 1;
      apl = true;
    } else {
      bc = marker == KEY_MARKER_EMULATOR ? xlt_key_to_bc[ch] : xlt_ascii_to_bc[ch];
    }
    if (bc == 0) {
      if (marker == KEY_MARKER_EMULATOR) input_inhibit_error(10, dev);
      else sound_alarm(dev);
      return;
    }
  }
  uint8_t fa = dev->current_fa;
  // Bits 0xD0 all set, with the field unprotected, mark numeric input: digits, point, minus and,
  // except for language 7, comma. The override admits other characters but no lowercase letters,
  // so 'A' passes with it and 'a' is still refused.
  if (fa && fa_unprotected(fa) && (fa & 0xD0) == 0xD0) {
    const T3OPTIONS* o = options_of(dev);
    bool ok = apl || dup || (bc >= BC_DIGIT0 && bc <= BC_DIGIT0 + 9) || bc == 0x32 /* . */ ||
              bc == 0x31 /* - */ || (bc == 0x33 /* , */ && !(o && o->language_index == 7));
    bool lower = bc >= BC_LOWER_A && bc <= BC_LOWER_A + 25;
    bool override_on = (o && o->no_numeric_lock) || (t3(dev)->numeric_override & 0x03);
    if (!ok && (lower || !override_on)) {
      input_inhibit_error(12, dev);
      return;
    }
  }
  // The turn is requested once the position and character have passed their checks, so a refused
  // key does not trigger it.
  if (owner(dev) != T3_OWNER_NONE && !shut_down(dev)) lu_action(dev, KA_GIVE_TURN);
  if (fa) dev->ps[dev->fa_position] |= 0xC1;
  if (!insert_make_room(dev)) return;
  // The composed character replaces the base key only now, so the checks above were made on the
  // base character.
  if (dev->dead_key[2]) {
    bc = (uint8_t)dev->dead_key[2];
    dead_key_reset(dev);
  }
  dev->ps[c] = bc;
  dev->attr[c] = (uint8_t)((dev->typing_attr & ~EA_CHARSET) | set);
  announce(dev, c, c, 3);
  if (dup) {
    process_key(KEY_TAB, dev, dev->luib, 1);
    return;
  }
  unsigned next = c + 1 >= size ? 0 : c + 1;
  // Warns when the cursor is about to stand on the last cell of the screen.
  if (next == size - 1) sound_alarm(dev);
  set_cursor(dev, next);
  // Over field attributes: each becomes the field under the cursor.
  uint8_t last_fa = 0;
  unsigned n = 0;
  // Adjacent attributes are passed one by one, at most a lap, leaving the last one as the current
  // field.
  while (bc_is_fa(dev->ps[next]) && n++ < size) {
    last_fa = dev->ps[next];
    dev->current_fa = last_fa;
    dev->fa_position = (uint16_t)next;
    next = next + 1 >= size ? 0 : next + 1;
    set_cursor(dev, next);
  }
  const T3OPTIONS* o = options_of(dev);
  // A protected field is skipped if bits 0xF0 are all set or the option asks for it; otherwise the
  // cursor stays in it. Marker 1 keeps the tab from being queued behind waiting keys.
  if (last_fa && !fa_unprotected(last_fa) && ((last_fa & 0xF0) == 0xF0 || (o && o->as)))
    process_key(KEY_TAB, dev, dev->luib, 1);
  update_cursor(dev);
}

// The override goes off on this session and, where several sessions are configured, on
// every one that no program watches through host notification.
static void numeric_override_off(DEV* dev) {
  t3(dev)->numeric_override = 0;
  DEV** all = t3_connection.sessions;
  int configured = 0;
  // A null session table counts as none configured, so the function returns before the second loop
  // would index it.
  for (int i = 0; all && i < t3_connection.session_count; ++i) configured += all[i] != nullptr;
  if (configured < 2) return;
  for (int i = 0; i < t3_connection.session_count; ++i) {
    DEV* other = all[i];
    if (other && other->term && !other->notify_subscribers) t3(other)->numeric_override = 0;
  }
}

// Splits the position into row and column and passes the emulator marker, so cursor_select does
// not add the monitor's top row. Positions outside the screen are ignored.
void light_pen_hit(DEV* dev, uint16_t position) {
  if (!dev || !dev->ps || !dev->term) return;
  unsigned cols = geo_get(dev->geom, GEO_COLUMNS);
  if (cols == 0 || position >= ps_size(dev)) return;
  t3(dev)->light_pen_row = (uint16_t)(position / cols);
  t3(dev)->light_pen_column = (uint16_t)(position % cols);
  cursor_select(KEY_LIGHT_PEN, dev, KEY_MARKER_EMULATOR);
}

void cursor_set_by_hub(DEV* dev, uint16_t position) {
  if (!dev || !dev->ps || !dev->term || position >= ps_size(dev)) return;
  set_cursor(dev, position);
  dev->buffer_address = position;
  // The cached field is renewed only if one was known; routines that need the field refresh it
  // themselves.
  if (dev->current_fa) refresh_field(dev);
  update_cursor(dev);
}

void local_edit_key(uint16_t key, DEV* dev, uint16_t marker) {
  unsigned size = size_of(dev);
  unsigned cols = geo_get(dev->geom, GEO_COLUMNS);
  unsigned c = cursor(dev);
  switch (key) {
    case KEY_ERASE_INPUT: erase_input(dev); break;
    case KEY_ERASE_EOF: erase_eof(dev); break;
    case KEY_NEWLINE: new_line(dev); break;
    case KEY_CURSOR_SEL:
    case KEY_LIGHT_PEN: cursor_select(key, dev, marker); break;
    case KEY_HOME: home_key(dev); break;
    // Adding the size first keeps the unsigned subtraction from wrapping. From position 5 on 1920
    // cells by 80 columns, the result is 1845, the same column in the last row.
    case KEY_UP: move_cursor(dev, (size + c - cols) % size); break;
    case KEY_DOWN: move_cursor(dev, (c + cols) % size); break;
    case KEY_BACKTAB: back_tab(dev); break;
    case KEY_RIGHT: move_cursor(dev, c + 1); break;
    case KEY_RIGHT2: move_cursor(dev, c + 2); break;
    case KEY_LEFT: move_cursor(dev, size + c - 1); break;
    case KEY_LEFT2: move_cursor(dev, size + c - 2); break;
    case KEY_TAB: tab_from(dev, c); break;
    case KEY_ALARM: sound_alarm(dev); break;
    case KEY_DELETE: delete_char(dev); break;
    case KEY_INSERT:
      dev->insert_mode = 1;
      oia_update(32, dev);
      break;
    case KEY_END:
    case 0x8276: move_cursor(dev, field_end(dev)); break;
    case 0x8260: typing_colour(dev, 73, 0x18); break;
    case 0x8261: typing_colour(dev, 75, 0x30); break;
    case 0x8262: typing_colour(dev, 78, 0x28); break;
    case 0x8263: typing_colour(dev, 71, 0x00); break;
    case 0x8264: typing_highlight(dev, 80, 0x00); break;
    case 0x8291: typing_highlight(dev, 83, 0xC0); break;
    case 0x8293: typing_colour(dev, 76, 0x08); break;
    case 0x8294: typing_highlight(dev, 82, 0x40); break;
    case 0x8296: typing_colour(dev, 74, 0x20); break;
    case 0x8297: typing_highlight(dev, 81, 0x80); break;
    case 0x8299: typing_colour(dev, 72, 0x10); break;
    case 0x829A: typing_colour(dev, 79, 0x38); break;
    case KEY_WORD_RIGHT: word_right(dev); break;
    case KEY_WORD_LEFT: word_left(dev); break;
    case KEY_DELETE_WORD:
      if (is_blank(dev, c)) {
        delete_char(dev);
      } else {
        // Each deletion pulls the next character under the cursor, so the loop ends when a blank
        // arrives there. The count bounds it where no blank follows.
        for (unsigned n = 0; n < size && !is_blank(dev, cursor(dev)); ++n)
          if (!delete_char(dev)) break;
      }
      break;
    case KEY_NUMERIC_ON:
      t3(dev)->numeric_override = 0x03;
      break;
    case KEY_NUMERIC_OFF:
      numeric_override_off(dev);
      break;
    default: data_key(key, dev, marker); break;
  }
  update_cursor(dev);
  // Keeps the buffer address with the cursor, as cursor_select depends on it.
  dev->buffer_address = cursor(dev);
}

static bool is_edit_key(uint16_t k) {
  return k == KEY_ERASE_INPUT || k == KEY_ERASE_EOF || k == KEY_NEWLINE || k == KEY_RESET ||
         k == KEY_CURSOR_SEL || (k >= 0x8238 && k <= 0x8246) || k == KEY_END ||
         (k >= 0x8260 && k <= 0x8264) || (k >= 0x8270 && k <= 0x8273) || k == 0x8291 || k == 0x8293 ||
         k == 0x8294 || k == 0x8296 || k == 0x8297 || k == 0x8299 || k == 0x829A || k == 0x8310 || k == 0x8311;
}

// Keys in this set release a locked keyboard in process_key when the send state is 0.
static bool is_cursor_key(uint16_t k) {
  return (k >= 0x8238 && k <= 0x823E) || k == 0x8244 || k == 0x8245 || k == 0x824E || k == 0x8271 || k == 0x8272;
}

// These codes leave process_key before the lock and type-ahead tests, so they work with the
// keyboard locked and are not queued.
static bool is_local_function(uint16_t k) {
  return k == 0x8205 || k == 0x8208 || k == 0x8216 || k == 0x8217 || k == 0x821D || k == 0x8223 ||
         k == 0x8227 || k == 0x8229 || k == 0x822A || (k >= 0x822E && k <= 0x8237) || k == 0x8247 ||
         k == 0x8248 || (k >= 0x8252 && k <= 0x8256);
}

// The exit is offered keys only when the session has an owner and its send state is 0. With the
// SSCP as owner, ENTER and CLEAR are the only AID keys that qualify.
int key_goes_to_exit(DEV* dev, uint16_t key) {
  int own = owner(dev);
  if (own == T3_OWNER_NONE || send_state(dev) != 0) return 0;
  bool aid = key >= 0x8000 && key <= 0x80FF;
  return !(aid && own == T3_OWNER_SSCP && key != KEY_ENTER && key != KEY_CLEAR);
}

// Offers the key to the key exit; its answer becomes the hold, and a nonzero answer means
// the exit took the key.
static uint16_t offer_to_key_exit(DEV* dev, uint16_t key, uint16_t may_go, int own) {
  // Both callers have checked that key_exit is set. The stored answer matters later: while the
  // hold is nonzero, process_key queues or refuses further keys of an owned session.
  uint16_t kind = own == T3_OWNER_SSCP ? 1 : own == T3_OWNER_LULU ? 2 : 0;
  uint16_t answer = reinterpret_cast<key_exit_entry>(dev->key_exit)(dev->exit_session_id, key, may_go, kind);
  dev->key_exit_hold = answer;
  return answer;
}

// Editing and data keys go to an exit registered for all keys.
static bool exit_takes_key(DEV* dev, uint16_t key, int own) {
  if (!dev->key_exit || !dev->key_exit_all) return false;
  // 0x7D lies outside the AID key range, so this test depends on owner and send state alone.
  return offer_to_key_exit(dev, key, (uint16_t)key_goes_to_exit(dev, 0x7D), own) != 0;
}

// Returns 1 when the key was put in the type-ahead ring and 0 in all other cases, whether it was
// acted on or refused. The order of the tests matters: local functions and system keys come before
// the lock, the ring before composing and the key exit, and those before the key changes the
// screen.
int process_key(uint16_t key, DEV* dev, LUIB* luib, uint16_t marker) {
  // A zero size or column count would lead to divisions by zero in the cursor routines.
  if (!dev || !dev->ps || !dev->term || ps_size(dev) == 0 || geo_get(dev->geom, GEO_COLUMNS) == 0) return 0;
  if (key == KEY_DEV_CANCEL) {
    local_copy_done(dev, 0);
    return 0;
  }
  if (is_local_function(key)) {
    local_function_key(key, dev, luib, marker);
    return 0;
  }
  // In this local copy state reset restores the indicator, and any other key reaching this point
  // gets error 9.
  if (dev->local_copy_state == 4) {
    if (key == KEY_RESET) {
      oia_update(dev->saved_status_ind ? dev->saved_status_ind : 27, dev);
      dead_key_reset(dev);
    } else {
      input_inhibit_error(9, dev);
    }
    return 0;
  }
  int own = owner(dev);
  int state = own == T3_OWNER_NONE ? 0 : send_state(dev);
  switch (key) {
    case KEY_SYSREQ:
      if (t3_connection.sys_req_key && t3_connection.sys_req_key(dev)) return 0;
      flush_paint(dev);
      insert_off(dev);
      reset_attributes(dev);
      lu_action(dev, KA_SYSREQ);
      reset_type_ahead(dev);
      return 0;
    case KEY_PRINT:
    case KEY_IDENT:
    case KEY_PRINT2:
      if (own != T3_OWNER_NONE && state == 3) {
        input_inhibit_error(17, dev);
      } else if (!dev->kbd_unlocked) {
        sound_alarm(dev);
      } else {
        local_function_key(key, dev, luib, marker);
      }
      return 0;
    case KEY_ATTN:
      dead_key_reset(dev);
      insert_off(dev);
      if (own == T3_OWNER_LULU) lu_action(dev, KA_SIGNAL);
      else input_inhibit_error(17, dev);
      return 0;
    // Works with the keyboard locked. Beyond releasing the lock, states 1 and 3 are returned to
    // idle through the port, and state 1 takes the turn back first. Another nonzero state keeps
    // indicator 7.
    case KEY_RESET: {
      insert_off(dev);
      dead_key_reset(dev);
      dev->kbd_unlocked = 1;
      update_keyboard_indicator(dev);
      if (own == T3_OWNER_NONE || state == 0) {
        oia_update(27, dev);
      } else if (state == 1) {
        lu_action(dev, KA_TAKE_TURN_BACK);
        if (port_of(dev)->owner_send_idle) port_of(dev)->owner_send_idle(dev);
        update_keyboard_indicator(dev);
        oia_update(27, dev);
      } else if (state == 3) {
        if (port_of(dev)->owner_send_idle) port_of(dev)->owner_send_idle(dev);
        update_keyboard_indicator(dev);
        oia_update(27, dev);
      } else {
        oia_update(7, dev);
      }
      return 0;
    }
    default:
      break;
  }
  if (!dev->kbd_unlocked && state == 0 && is_cursor_key(key)) {
    dev->kbd_unlocked = 1;
    update_keyboard_indicator(dev);
    oia_update(27, dev);
  }
  // The alarm sounds only in state 0; in other states the key is dropped silently.
  if (!dev->kbd_unlocked) {
    if (state == 0) sound_alarm(dev);
    return 0;
  }
  // A key from the ring or one raised by another key may pass those still waiting. Without this a
  // ring key would be queued again behind its successors.
  bool internal = marker == 1 || dev->internal_key;
  if (dev->internal_key && marker == 0 && ring_key_from_emulator(dev)) marker = KEY_MARKER_EMULATOR;
  // A new key also queues while earlier ones wait, which preserves typing order. With type-ahead
  // off or the ring full it is refused with error 9.
  if (own != T3_OWNER_NONE && (state == 1 || state == 2 || dev->key_exit_hold || (dev->ta_count && !internal))) {
    const T3OPTIONS* o = options_of(dev);
    if (o && o->typeahead && dev->ta_count < TYPEAHEAD_SLOTS) {
      ring_append(dev, key, marker);
      return 1;
    }
    input_inhibit_error(9, dev);
    return 0;
  }
  dev->internal_key = 0;
  uint16_t saved_insert = dev->insert_mode;
  // A key that does not compose with the waiting accent is dropped with the accent's error. A
  // second accent key is exempt and replaces the first.
  if (dev->dead_key[0] && !(key >= 0xFAF1 && key <= 0xFAF7)) {
    uint8_t composed = dead_key_compose((uint8_t)dev->dead_key[1], key);
    if (!composed) {
      dead_key_error(dev);
      dead_key_reset(dev);
      return 0;
    }
    dev->dead_key[2] = composed;
    // The accent already occupies the cell, so the composed character must overwrite it rather
    // than shift it right. The saved insert mode is restored after data_key.
    dev->insert_mode = 0;
  }
  if (key >= 0x8000 && key <= 0x80FF && dev->key_exit && key_goes_to_exit(dev, key) &&
      offer_to_key_exit(dev, key, 1, own))
    return 0;
  if (key == KEY_CLEAR) {
    if (own != T3_OWNER_NONE && state == 3) {
      input_inhibit_error(17, dev);
      return 0;
    }
    set_cursor(dev, 0);
    dev->current_fa = 0;
    reset_attributes(dev);
    // An LU-LU owner gets the default size, other cases the alternate one. The size is set before
    // clearing so that the clear applies to the new screen; only the LU-LU case goes on to send
    // the AID below.
    if (own == T3_OWNER_LULU) flush_paint(dev);
    else use_alternate_size(dev);
    clear_screen(dev, 9);
    if (own == T3_OWNER_NONE) return 0;
    if (own == T3_OWNER_SSCP) {
      lu_action(dev, KA_TAKE_TURN_BACK);
      return 0;
    }
  }
  if (key >= 0x8000 && key <= 0x80FF) {
    unsigned low = key & 0xFF;
    uint16_t aid = low < 56 ? aid_table[low] : 0x823F;
    // Values from 0x100 up are not AIDs, so nothing is sent for them; key 0x800A gives index 10
    // and 0x7D, the one AID accepted for an SSCP owner.
    if (aid >= 0x100) {
      if (aid == KEY_ALARM) sound_alarm(dev);
      return 0;
    }
    if (own == T3_OWNER_NONE || state == 3 || (own == T3_OWNER_SSCP && aid != 0x7D)) {
      input_inhibit_error(17, dev);
      return 0;
    }
    if (shut_down(dev)) {
      oia_update(17, dev);
      sound_alarm(dev);
      return 0;
    }
    oia_update(7, dev);
    insert_off(dev);
    // Stored before the read starts, so the AID is in place for the reply.
    dev->aid = (uint8_t)aid;
    if (own == T3_OWNER_LULU) read_modified(dev, 0xF6);
    else read_sscp_unformatted(dev);
    return 0;
  }
  if (is_edit_key(key) || key == KEY_DUP || key == KEY_FIELD_MARK) {
    if (exit_takes_key(dev, key, own)) return 0;
    local_edit_key(key, dev, marker);
    return 0;
  }
  if (key >= 0xFAF1 && key <= 0xFAF7) {
    // Show the accent where the composed character will go, and wait.
    dead_key_start(key, dev);
    unsigned at = ps_cursor(dev);
    uint8_t accent = (uint8_t)dev->dead_key[1];
    uint16_t pending[2] = {dev->dead_key[0], dev->dead_key[1]};
    // The pending accent is hidden during data_key, which may raise a tab; process_key would
    // otherwise try to compose the accent with that tab. Afterwards it is restored and the cursor
    // put back, so the next character lands on the accent.
    dev->dead_key[0] = 0;
    data_key(xlt_bc_to_display[accent], dev, marker);
    dev->dead_key[0] = pending[0];
    dev->dead_key[1] = pending[1];
    set_cursor(dev, at);
    update_cursor(dev);
    dev->buffer_address = ps_cursor(dev);
    return 0;
  }
  if (key < 0x100) {
    if (exit_takes_key(dev, key, own)) return 0;
    data_key(key, dev, marker);
    dev->insert_mode = saved_insert;
  } else if (key >= 0x8000) {
    t3_trace(dev, "unknown key=%04x", key);
  }
  // Other codes (local function keys, dead keys, printer keys) belong to layers of their own.
  update_cursor(dev);
  dev->buffer_address = ps_cursor(dev);
  return 0;
}

}  // namespace ENGINE_NS
