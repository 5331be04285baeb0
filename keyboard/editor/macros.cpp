// The table work behind the Macro and Script dialogs: label lookup, save, delete, the AID rule
// and the text that Insert function adds to a macro.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "keyboard/editor/kbmap.h"

namespace layko {

namespace {

bool is_aid(uint16_t c) { return (c >= 0x8001 && c <= 0x8201) || c == 0x8220; }

// Blank-padded to 4 characters, cut at 4.
void pad_label(const char* label, char* out) {
  // Five bytes are copied, the four blanks and their NUL, so out must have room for 5. "ab"
  // becomes "ab" and two blanks, "abcdef" becomes "abcd", and a null label stays blank.
  std::memcpy(out, "    ", 5);
  for (int i = 0; i < 4 && label && label[i]; ++i) out[i] = label[i];
}

}  // namespace

bool macro_has_two_aids(const char* text) {
  uint16_t codes[160];
  int n = 0;
  parse_macro_text(text ? text : "", codes, 160, &n);
  int aids = 0;
  for (int i = 0; i < n; ++i) aids += is_aid(codes[i]) ? 1 : 0;
  return aids > 1;
}

// A used entry with the same label, case ignored, wins over the first free entry, and that over
// the last entry. The index is always valid but does not prove a match, so callers compare the
// label again.
int find_entry_by_label(const MACTABLE* t, const char* label) {
  if (!label || !*label) return kTableEntries - 1;
  char want[5];
  pad_label(label, want);
  for (int i = 0; i < kTableEntries; ++i)
    if (t->e[i].code != 0 && strcasecmp(t->e[i].cap, want) == 0) return i;
  for (int i = 0; i < kTableEntries; ++i)
    if (t->e[i].code == 0) return i;
  return kTableEntries - 1;
}

int find_named_entry(const MACTABLE* t, const char* label) {
  if (!label || !*label) return -1;
  char want[5];
  pad_label(label, want);
  int n = find_entry_by_label(t, want);
  return (t->e[n].code != 0 && strcasecmp(t->e[n].cap, want) == 0) ? n : -1;
}

int save_table_entry(MACTABLE* t, const char* label, const char* name, const char* text,
                     const char* fallback, int* entry) {
  if (!label || !*label) return SAVE_ENTRY_NO_LABEL;
  char cap[5];
  pad_label(label, cap);
  int n = find_entry_by_label(t, cap);
  // The limit stops new labels only: with 126 entries in use, a label that is already in the table
  // can still be saved again.
  if (t->e[n].code == 0 && t->count >= 126) return SAVE_ENTRY_TABLE_FULL;
  // A full table of 128 used entries whose labels all differ lands on entry 127, which is in
  // use: saving there would silently overwrite another macro.
  if (t->e[n].code != 0 && strcasecmp(t->e[n].cap, cap) != 0) return SAVE_ENTRY_TABLE_FULL;
  const char* nm = (name && *name) ? name : fallback;
  const char* tx = (text && *text) ? text : fallback;
  if (!set_table_entry(t, n, cap, nm, tx)) return SAVE_ENTRY_NO_MEMORY;
  if (entry) *entry = n;
  return SAVE_ENTRY_OK;
}

bool delete_table_entry(KMAP* map, MACTABLE* t, int n) {
  if (n < 0 || n >= kTableEntries || t->e[n].code == 0) return false;
  // The code is read first because free_table_entry sets it to 0, and without it the keys that
  // still carry the macro could not be found.
  uint16_t code = t->e[n].code;
  int keys = key_count(map);
  for (int k = 0; k < keys; ++k)
    for (int s = 0; s < kStates; ++s)
      if (map->keys[k].codes[s] == code) {
        map->keys[k].codes[s] = 0;
        std::memcpy(map->keys[k].caps[s], "    ", kCapLen);
      }
  free_table_entry(t, n);
  map->saved = 0;
  return true;
}

bool script_name_valid(const char* name) {
  const char* colon = std::strrchr(name ? name : "", ':');
  // The last colon may stand only at index 1: "C:X" passes, "AB:X" and "A:B:X" fail. A null name
  // or one without a colon passes.
  return !colon || colon == name + 1;
}

void macro_insertion(int i, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  if (i < 0 || i >= kKfuncCount) return;
  const KFUNC& f = g_kfunc[i];
  if (f.categories & (0x0001 | 0x0008)) {
    std::snprintf(out, size, "<%s>", f.name);
  } else if (f.categories & (0x0002 | 0x0004 | 0x0020)) {
    std::snprintf(out, size, "<%s>", f.cap);
  } else if (f.categories & 0x0010) {
    // The blank needs its own case, since the loop below skips leading blanks and would leave
    // nothing to insert.
    if (f.code == 0x0020) {
      std::snprintf(out, size, " ");
    } else {
      const char* c = f.cap;
      while (*c == ' ') ++c;
      if (*c) std::snprintf(out, size, "%c", *c);
    }
  }
}

// Gives the position of the lowest category bit set: categories 0x0014 contain 0x0004, so the
// result is 2. An unknown code gives 0, a known one without these bits gives -1.
int category_entry_for_code(uint16_t code) {
  int f = kfunc_find(code);
  if (f < 0) return 0;
  static const uint32_t kOrder[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020};
  for (int i = 0; i < 6; ++i)
    if (g_kfunc[f].categories & kOrder[i]) return i;
  return -1;
}

}  // namespace layko
