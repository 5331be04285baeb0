// The editing rules over the maps: shift states, key protection, and the copy, exchange and
// clearing of one state of a key's definition.
#include "keyboard/editor/kbmap.h"

#include <cstring>
#include <strings.h>

namespace layko {

namespace {

bool valid_key(const KMAP* map, int key) { return key >= 0 && key < key_count(map); }
bool valid_state(int s) { return s >= 0 && s < kStates; }

// Zeroes the field first, so that no bytes of a longer old label stay behind a shorter one. It
// follows that src must not lie inside dst.
void set_cap(char* dst, const char* src) {
  std::memset(dst, 0, kCapLen);
  copy_text_field(dst, kCapLen, src);
}

// A reference macro or script copied into the edited map: reuse the edited entry with the same
// label, else take the first free entry. Returns the code, 0 when full (-1 on memory).
int import_entry(MACTABLE* to, const MACTABLE* from, uint16_t code, const char* cap) {
  // Only the label is compared, without regard to case; an edited entry with the same label wins
  // even if its text differs. The search comes before the limit check, so a full table can still
  // reuse an entry.
  for (const MACENT& e : to->e)
    if (e.code != 0 && strcasecmp(e.cap, cap) == 0) return e.code;
  if (to->count >= 126) return 0;
  // The low 12 bits index the source table: 0xA005 reads entry 5. An index beyond the table gives
  // an entry with the label but an empty name and text.
  int n = code & 0x0FFF;
  const MACENT* src = (n < kTableEntries) ? &from->e[n] : nullptr;
  for (int i = 0; i < kTableEntries; ++i) {
    if (to->e[i].code != 0) continue;
    if (!set_table_entry(to, i, cap, src ? src->name : "", src ? src->text : "")) return -1;
    return to->e[i].code;
  }
  return 0;
}

}  // namespace

bool is_alternate_state(int state) { return state >= 8 && state < kStates; }

// The state number doubles as a bit mask, so a key is protected in each state that contains one of
// its protect bits. With only bit 2 set, state 6 (4+2) is protected and state 5 (4+1) is not.
// State 0 has no bits and is never protected.
int key_protected_in_state(uint16_t flags, int state) {
  if (state <= 0 || state >= kStates) return 0;
  return (flags & kKeyProtectMask & state) != 0 ? 1 : 0;
}

// Returns 1 when the change may go on. One yes sets protect_editable, so later protected keys pass
// without asking; with no ask callback the answer is no.
int confirm_protected_key(const KMAP* edited, int key, int* protect_editable, AskProtected ask,
                          void* ctx) {
  if (!valid_key(edited, key)) return 0;
  if (!key_protected_in_state(edited->keys[key].flags, edited->state) || *protect_editable)
    return 1;
  if (!ask || !ask(ctx, key)) return 0;
  *protect_editable = 1;
  return 1;
}

void recompute_state(KMAP* map) {
  // Each toggle must be 0 or 1 for the sum to stay within 0 to 15. With toggle[1] and alt_toggle
  // on, the state is 2 + 8 = 10.
  map->state = static_cast<uint16_t>(map->toggle[0] + 2 * map->toggle[1] + 4 * map->toggle[2] +
                                     8 * map->alt_toggle);
}

void flip_state_button(KMAP* map, int button) {
  if (button >= 0 && button < 3) map->toggle[button] ^= 1;
  else if (button == 3) map->alt_toggle ^= 1;
  else return;
  recompute_state(map);
}

bool copy_target_allowed(const EDITOR* ed, int src, bool src_in_edited, int src_state, int dst) {
  const KMAP* from = src_in_edited ? ed->edited : ed->reference;
  if (!valid_key(from, src) || !valid_key(ed->edited, dst)) return false;
  // A key dropped on itself is refused even when the shift state has changed since the drag began.
  if (src_in_edited && src == dst) return false;
  const KEYDEF& t = ed->edited->keys[dst];
  if (t.flags & kKeyFixed) return false;
  // A special key of the reference map may only land on the same key, in the same state, of a map
  // with the same layout file, and that key must be special too.
  if (!src_in_edited && (from->keys[src].flags & kKeySpecial)) {
    if (!(t.flags & kKeySpecial) || src != dst || ed->edited->state != src_state ||
        strcasecmp(ed->edited->layout_file, from->layout_file) != 0)
      return false;
  }
  return true;
}

int copy_key_definition(EDITOR* ed, int src, bool src_in_edited, int src_state, int dst,
                        int dst_state) {
  KMAP* to = ed->edited;
  const KMAP* from = src_in_edited ? ed->edited : ed->reference;
  if (!valid_key(from, src) || !valid_key(to, dst) || !valid_state(src_state) ||
      !valid_state(dst_state))
    return -1;
  const KEYDEF& s = from->keys[src];
  KEYDEF& t = to->keys[dst];
  if (t.flags & kKeyFixed) return -1;
  // Code and label are taken out before anything is written: source and target can be the same
  // field, and set_cap would wipe the label before copying it.
  uint16_t code = s.codes[src_state];
  char cap[kCapLen];
  set_cap(cap, s.caps[src_state]);
  if (src_in_edited) {
    t.codes[dst_state] = code;
    set_cap(t.caps[dst_state], cap);
    if (is_alternate_state(to->state) && is_alternate_state(src_state))
      t.alt[to->state - 8] = s.alt[src_state - 8];
  } else if ((code >> 12) == 0xA || (code >> 12) == 0xB) {
    // A macro or script code points into the reference tables, so it can't be stored as it is.
    // import_entry finds or makes the entry in the edited table and gives the code to store
    // instead.
    bool macro = (code >> 12) == 0xA;
    int got = import_entry(macro ? ed->edited_macros : ed->edited_scripts,
                           macro ? ed->reference_macros : ed->reference_scripts, code, cap);
    // The key is still unchanged here. The positive result is the number of the message text that
    // drop_copy shows.
    if (got == 0) return macro ? kCopyTableFull : kCopyScriptTableFull;
    if (got < 0) return -1;
    t.codes[dst_state] = static_cast<uint16_t>(got);
    set_cap(t.caps[dst_state], cap);
  } else {
    // Other reference codes stay within their half of the states: 0 to 7 or 8 to 15. Copies within
    // the edited map skip this check.
    if (is_alternate_state(src_state) && !is_alternate_state(dst_state)) return kCopyAltToNormal;
    if (!is_alternate_state(src_state) && is_alternate_state(dst_state)) return kCopyNormalToAlt;
    t.codes[dst_state] = code;
    set_cap(t.caps[dst_state], cap);
    if (is_alternate_state(src_state)) t.alt[dst_state - 8] = s.alt[src_state - 8];
  }
  to->saved = 0;
  return 0;
}

bool exchange_key_definitions(KMAP* map, int src, int src_state, int dst, int dst_state) {
  if (!valid_key(map, src) || !valid_key(map, dst) || !valid_state(src_state) ||
      !valid_state(dst_state))
    return false;
  KEYDEF& a = map->keys[src];
  KEYDEF& b = map->keys[dst];
  // Joining the flags refuses the exchange when either of the two keys is fixed or special.
  if ((a.flags | b.flags) & (kKeyFixed | kKeySpecial)) return false;
  uint16_t c = a.codes[src_state];
  a.codes[src_state] = b.codes[dst_state];
  b.codes[dst_state] = c;
  if (is_alternate_state(map->state)) {
    uint8_t x = a.alt[map->state - 8];
    a.alt[map->state - 8] = b.alt[map->state - 8];
    b.alt[map->state - 8] = x;
  }
  char cap[kCapLen];
  // The whole field is swapped, padding included, so nothing is cut or left over.
  std::memcpy(cap, a.caps[src_state], kCapLen);
  std::memcpy(a.caps[src_state], b.caps[dst_state], kCapLen);
  std::memcpy(b.caps[dst_state], cap, kCapLen);
  map->saved = 0;
  return true;
}

bool clear_key_in_state(KMAP* map, int key, int state) {
  if (!valid_key(map, key) || !valid_state(state)) return false;
  KEYDEF& k = map->keys[key];
  if (k.flags & kKeyFixed) return false;
  k.codes[state] = 0;
  // The literal is five bytes long with its terminator, so kCapLen must not be greater than five.
  std::memcpy(k.caps[state], "    ", kCapLen);
  map->saved = 0;
  return true;
}

}  // namespace layko
