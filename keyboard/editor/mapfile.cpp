// Keyboard map and quick pad files: the fixed image (header and 188 key records), the old
// 8-state format, and the macro and script sections. Reading checks every count and length
// against the bytes actually present, so a damaged file is refused instead of read past.
#include "keyboard/editor/kbmap.h"

#include <cstring>
#include <new>
#include <string>

namespace layko {

namespace {

// The low byte comes first whatever the host's own order: the bytes 0x34 0x12 give 0x1234.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void push16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// map_to_file_image writes the five letters into a zeroed image, while load_map_bytes compares six
// bytes, the NUL included, so the byte after the letters must stay 0.
const char kSignature[] = "LAYKO";

}  // namespace

const char* km_status_text(int status) {
  switch (status) {
    case KM_OK: return "no error";
    case KM_NOT_MAP: return "not a keyboard map file";
    case KM_TRUNCATED: return "the file is cut short";
    case KM_BAD_SECTION: return "the macro or script section is damaged";
    case KM_TOO_LONG: return "a macro or script text is too long to be saved";
  }
  return "unknown error";
}

void copy_text_field(char* dst, size_t size, const char* src) {
  // The whole field is zeroed first, so the text is terminated and no old bytes reach a saved
  // file. With size 5, "ABCDEF" is stored as "ABCD"; size must be at least 1.
  std::memset(dst, 0, size);
  if (src) std::memcpy(dst, src, strnlen(src, size - 1));
}

// ---- tables ----

void init_table(MACTABLE* t, uint16_t base) {
  // This overwrites the string pointers without freeing them, so it is for a table that owns no
  // strings yet; clear_table empties one in use and keeps its base. It must run before
  // read_section or load_map_bytes, which begin by freeing the entries.
  std::memset(t, 0, sizeof *t);
  t->base = base;
  for (MACENT& e : t->e) std::memcpy(e.cap, "    ", kCapLen);
}

void free_table_entry(MACTABLE* t, int n) {
  if (n < 0 || n >= kTableEntries) return;
  MACENT& e = t->e[n];
  // The count falls only for a used entry, so freeing an empty one leaves it right. The test has
  // to come before the code is set to 0.
  if (e.code != 0 && t->count > 0) --t->count;
  delete[] e.name;
  delete[] e.text;
  e.name = e.text = nullptr;
  e.code = 0;
  std::memcpy(e.cap, "    ", kCapLen);
}

void clear_table(MACTABLE* t) {
  for (int n = 0; n < kTableEntries; ++n) free_table_entry(t, n);
  t->count = 0;
}

static char* dup_bytes(const char* s, size_t n) {
  // Length + 5 spare bytes, zero-filled, as the blocks of the dialogs expect.
  char* p = new (std::nothrow) char[n + 5]();
  if (p && n) std::memcpy(p, s, n);
  return p;
}

bool set_table_entry(MACTABLE* t, int n, const char* cap, const char* name, const char* text) {
  if (n < 0 || n >= kTableEntries) return false;
  // Both copies are made before the old entry is freed: a failed allocation leaves that entry
  // untouched, and name or text may point at its own strings. cap may not, because
  // free_table_entry blanks the entry's label before it is copied. On a replacement the count
  // falls by one and rises again.
  char* nm = dup_bytes(name ? name : "", name ? std::strlen(name) : 0);
  char* tx = dup_bytes(text ? text : "", text ? std::strlen(text) : 0);
  if (!nm || !tx) {
    delete[] nm;
    delete[] tx;
    return false;
  }
  free_table_entry(t, n);
  MACENT& e = t->e[n];
  e.code = static_cast<uint16_t>(t->base + n);
  std::memset(e.cap, 0, kCapLen);
  if (cap) copy_text_field(e.cap, kCapLen, cap);
  e.name = nm;
  e.text = tx;
  ++t->count;
  return true;
}

// ---- sections ----

void append_section(std::vector<uint8_t>* out, const MACTABLE* t) {
  // A section is the count, then for each used entry its code, the label field and two strings.
  // Each string is preceded by its length with the NUL counted, so "AB" is stored as 3 and three
  // bytes, and an empty string has length 1. A length of 0 is therefore refused by read_section.
  push16(out, t->count);
  for (const MACENT& e : t->e) {
    if (e.code == 0) continue;
    push16(out, e.code);
    out->insert(out->end(), e.cap, e.cap + kCapLen);
    for (const char* s : {e.name ? e.name : "", e.text ? e.text : ""}) {
      size_t n = std::strlen(s) + 1;
      push16(out, static_cast<uint16_t>(n));
      out->insert(out->end(), s, s + n);
    }
  }
}

// The stored length has 16 bits and counts the NUL, so 65534 characters are the most that fit.
// Beyond that the cast in append_section would wrap and the section could not be read back.
static bool section_fits(const MACTABLE* t) {
  for (const MACENT& e : t->e) {
    if (e.code == 0) continue;
    if ((e.name && std::strlen(e.name) + 1 > 0xFFFF) || (e.text && std::strlen(e.text) + 1 > 0xFFFF))
      return false;
  }
  return true;
}

int read_section(const uint8_t* data, size_t len, size_t* pos, MACTABLE* t) {
  clear_table(t);
  size_t p = *pos;
  if (p >= len) return KM_OK;  // the file ends before its sections: empty table
  if (len - p < 2) return KM_TRUNCATED;
  unsigned count = get16(data + p);
  p += 2;
  // Each record has at least 2 + 5 + 2 + 1 + 2 + 1 bytes.
  if (count > kTableEntries || count * 13u > len - p) {
    clear_table(t);
    return KM_BAD_SECTION;
  }
  for (unsigned r = 0; r < count; ++r) {
    // Each advance of p is checked against the bytes left, so p never passes len and the unsigned
    // difference cannot wrap.
    if (len - p < 2 + kCapLen + 2) {
      clear_table(t);
      return KM_TRUNCATED;
    }
    uint16_t code = get16(data + p);
    char cap[kCapLen + 1] = {0};
    std::memcpy(cap, data + p + 2, kCapLen);
    cap[kCapLen - 1] = 0;
    p += 2 + kCapLen;
    const char* strs[2];
    size_t lens[2];
    for (int s = 0; s < 2; ++s) {
      if (len - p < 2) {
        clear_table(t);
        return KM_TRUNCATED;
      }
      size_t n = get16(data + p);
      p += 2;
      if (n == 0 || n > len - p) {
        clear_table(t);
        return n == 0 ? KM_BAD_SECTION : KM_TRUNCATED;
      }
      strs[s] = reinterpret_cast<const char*>(data + p);
      lens[s] = n;
      p += n;
    }
    // A code outside this table's 128 entries has nowhere to go: the record is skipped.
    int n = code - t->base;
    // p already stands behind this record, so skipping it keeps the next one in step. With base
    // 1000 the codes 1000 to 1127 are accepted. Of two records with the same code the later one
    // stays.
    if (code < t->base || n >= kTableEntries) continue;
    // The strings end at their first NUL or at their length, whichever comes first.
    std::string name(strs[0], strnlen(strs[0], lens[0]));
    std::string text(strs[1], strnlen(strs[1], lens[1]));
    if (!set_table_entry(t, n, cap, name.c_str(), text.c_str())) break;
  }
  *pos = p;
  return KM_OK;
}

// ---- fixed image ----

int map_to_file_image(uint8_t* image, const KMAP* map, int protect_editable) {
  // image must hold kMapFixedSize bytes. Zeroing them all leaves the records beyond key_count
  // empty.
  std::memset(image, 0, kMapFixedSize);
  std::memcpy(image + kHdrSignature, kSignature, sizeof kSignature - 1);
  put16(image + kHdrVersion, kMapVersion);
  copy_text_field(reinterpret_cast<char*>(image + kHdrLayoutName), kLayoutNameLen, map->layout_file);
  image[kHdrProtectEditable] = static_cast<uint8_t>(protect_editable);
  put16(image + kHdrLayoutId, map->header.id);
  put16(image + kHdrKind, map->quick_pad ? 0 : 1);
  int n = key_count(map);
  for (int i = 0; i < n; ++i) {
    const KEYDEF& k = map->keys[i];
    uint8_t* r = image + kHdrSize + kKeyRecSize * i;
    put16(r + kKeyLayoutWord, k.layout_word);
    put16(r + kKeyNumber, k.key_number);
    put16(r + kKeyFlags, k.flags);
    for (int s = 0; s < kStates; ++s) put16(r + kKeyCodes + 2 * s, k.codes[s]);
    std::memcpy(r + kKeyAlt, k.alt, 8);
    for (int s = 0; s < kStates; ++s)
      copy_text_field(reinterpret_cast<char*>(r + kKeyCaps + kCapLen * s), kCapLen, k.caps[s]);
  }
  return 1;
}

void finish_map_header(uint8_t* image) { image[kHdrLayoutName + kLayoutNameLen - 1] = 0; }

uint16_t image_layout_id(const uint8_t* image) { return get16(image + kHdrLayoutId); }
uint16_t image_version(const uint8_t* image) { return get16(image + kHdrVersion); }
int image_kind(const uint8_t* image) { return get16(image + kHdrKind) ? 1 : 0; }

int file_image_to_map(KMAP* map, const uint8_t* image, int* protect_editable) {
  if (protect_editable) *protect_editable = image[kHdrProtectEditable];
  std::memset(map->layout_file, 0, kLayoutNameLen);
  std::memcpy(map->layout_file, image + kHdrLayoutName, kLayoutNameLen - 1);
  map->header.id = get16(image + kHdrLayoutId);
  int n = key_count(map);
  for (int i = 0; i < n; ++i) {
    KEYDEF& k = map->keys[i];
    // The map must already hold its layout: key_count sets how many records are read, and the flag
    // tested here is the layout's, not the file's. The record's layout word and key number are not
    // taken over.
    if (k.flags & kKeyFixed) continue;  // fixed keys keep what the layout gave them
    const uint8_t* r = image + kHdrSize + kKeyRecSize * i;
    k.flags = get16(r + kKeyFlags);
    for (int s = 0; s < kStates; ++s) {
      k.codes[s] = get16(r + kKeyCodes + 2 * s);
      std::memset(k.caps[s], 0, kCapLen);
      std::memcpy(k.caps[s], r + kKeyCaps + kCapLen * s, kCapLen - 1);
    }
    std::memcpy(k.alt, r + kKeyAlt, 8);
  }
  return 1;
}

int save_map_bytes(std::vector<uint8_t>* out, const KMAP* map, int protect_editable,
                   const MACTABLE* macros, const MACTABLE* scripts) {
  // The lengths are checked before out is touched, so on KM_TOO_LONG the caller's bytes are
  // unchanged.
  if (!section_fits(macros) || !section_fits(scripts)) return KM_TOO_LONG;
  out->assign(kMapFixedSize, 0);
  map_to_file_image(out->data(), map, protect_editable);
  finish_map_header(out->data());
  append_section(out, macros);
  append_section(out, scripts);
  return KM_OK;
}

int load_map_bytes(const uint8_t* data, size_t len, uint8_t* image, MACTABLE* macros,
                   MACTABLE* scripts) {
  clear_table(macros);
  clear_table(scripts);
  std::memset(image, 0, kMapFixedSize);
  if (len < kHdrSize) return KM_TRUNCATED;
  if (std::memcmp(data, kSignature, sizeof kSignature) != 0) return KM_NOT_MAP;
  uint16_t version = get16(data + kHdrVersion);
  size_t pos;
  if (version <= kOldMapVersionMax) {
    if (len < kOldMapFixedSize) return KM_TRUNCATED;
    // The header is taken over as it is, old version word included, so image_version still tells
    // the old format. Each record brings 8 codes of 2 bytes and 8 caps of 5, hence 16 and 40; the
    // fields it does not bring stay zero from the memset above.
    std::memcpy(image, data, kHdrSize);
    for (int i = 0; i < kMaxKeys; ++i) {
      const uint8_t* o = data + kHdrSize + kOldKeyRecSize * i;
      uint8_t* r = image + kHdrSize + kKeyRecSize * i;
      std::memcpy(r, o, 6);  // layout word, key number, flags
      std::memcpy(r + kKeyCodes, o + kOldKeyCodes, 16);
      std::memcpy(r + kKeyCaps, o + kOldKeyCaps, 40);
    }
    pos = kOldMapFixedSize;
  } else {
    if (len < kMapFixedSize) return KM_TRUNCATED;
    std::memcpy(image, data, kMapFixedSize);
    pos = kMapFixedSize;
  }
  finish_map_header(image);
  int st = read_section(data, len, &pos, macros);
  if (st == KM_OK) st = read_section(data, len, &pos, scripts);
  if (st != KM_OK) {
    // Damage in the scripts section also empties the macros already read, so the caller never gets
    // one table without the other. The image stays filled, so the status has to be checked.
    clear_table(macros);
    clear_table(scripts);
  }
  return st;
}

int map_kind_from_extension(const char* name) {
  const char* dot = name ? std::strchr(name, '.') : nullptr;
  if (!dot) return 0;
  // Only the letter after the first dot counts, in either case: "A.QXX" gives 1, "A.KXX" gives 2,
  // and a name without a dot or a null name gives 0.
  char c = dot[1];
  if (c == 'q' || c == 'Q') return 1;
  if (c == 'k' || c == 'K') return 2;
  return 0;
}

}  // namespace layko
