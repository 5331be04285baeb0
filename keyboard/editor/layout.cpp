// Layout files: a chain of layouts, each a header, shape records and key records. The parser
// takes a whole file in memory and checks every count and offset before it copies anything,
// so a hostile file cannot overrun the map's 188 keys and 32 shapes.
#include "keyboard/editor/kbmap.h"

#include <cstring>
#include <strings.h>

namespace layko {

namespace {

// Turns the bytes of a layout file into a key map. parse_layout follows the chain of headers to
// the wanted id, checks version, counts and extents, copies the records, and then gives each key
// its codes and cap labels from the function table. The small readers here build little-endian
// numbers byte by byte and check no bounds, so fits has to approve a range before they touch it.
// Failures come back as LAYOUT_ codes, with no keys left in the map.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Compares n with the room left instead of adding off and n, as a sum could wrap around. The first
// test keeps the subtraction from going below zero. With len 100 and off 90, n = 20 fails because
// only 10 bytes are left.
bool fits(size_t len, uint32_t off, size_t n) { return off <= len && n <= len - off; }

void read_header(const uint8_t* h, PKLHDR* out) {
  out->magic = get16(h + kPklHdrMagic);
  out->minor = h[kPklHdrMinor];
  out->major = h[kPklHdrMajor];
  out->id = get16(h + kPklHdrId);
  out->key_count = get16(h + kPklHdrKeyCount);
  out->shape_count = get16(h + kPklHdrShapeCount);
  out->width_units = get16(h + kPklHdrWidth);
  out->height_units = get16(h + kPklHdrHeight);
  out->shape_offset = get32(h + kPklHdrShapeOff);
  out->key_offset = get32(h + kPklHdrKeyOff);
  out->next_offset = get32(h + kPklHdrNextOff);
  std::memcpy(out->description, h + kPklHdrDescription, sizeof out->description);
  out->description[sizeof out->description - 1] = 0;
}

}  // namespace

// A cleared map has no keys: every entry carries the end marker.
void clear_map(KMAP* map) {
  // Zero is not the end marker, so a map that was only zeroed would count as full of keys.
  std::memset(map, 0, sizeof *map);
  for (KEYDEF& k : map->keys) k.end_marker = 0xFFFF;
}

int key_count(const KMAP* map) {
  // Counting stops at the first marker, so keys must fill the array from the front without gaps.
  int n = 0;
  while (n < kMaxKeys && map->keys[n].end_marker != 0xFFFF) ++n;
  return n;
}

int parse_layout(const uint8_t* data, size_t len, const char* file_name, uint16_t id,
                 KMAP* map, bool* warned) {
  clear_map(map);
  if (warned) *warned = false;
  size_t off = 0;
  // Each header sits at its own offset; more headers than the file can hold means a loop.
  size_t visits = len / kPklHdrSize + 1;
  for (;;) {
    // Too few bytes at the very start means some other kind of file; later on it means a next
    // offset that leads out of the file.
    if (!fits(len, static_cast<uint32_t>(off), kPklHdrSize))
      return off == 0 ? LAYOUT_NOT_LAYOUT : LAYOUT_DAMAGED;
    read_header(data + off, &map->header);
    if (map->header.magic != kPklMagic) return LAYOUT_NOT_LAYOUT;
    if (map->header.id == id) break;
    if (map->header.next_offset == 0xFFFFFFFFu) return LAYOUT_NO_ID;
    if (--visits == 0) return LAYOUT_DAMAGED;
    off = map->header.next_offset;
  }
  PKLHDR& h = map->header;
  // Only the header that was asked for has its version checked. Another minor version just sets
  // the warning and reading goes on.
  if (h.major != 3) return LAYOUT_BAD_VERSION;
  if (h.minor != 0x10 && warned) *warned = true;
  if (h.key_count > kMaxKeys || h.shape_count > kMaxShapes ||
      !fits(len, h.shape_offset, kPklShapeSize * h.shape_count) ||
      !fits(len, h.key_offset, kPklKeySize * h.key_count))
    return LAYOUT_DAMAGED;
  for (int s = 0; s < h.shape_count; ++s) {
    const uint8_t* r = data + h.shape_offset + kPklShapeSize * s;
    PKLSHAPE& sh = map->shapes[s];
    std::memcpy(sh.path, r + kPklShapePath, sizeof sh.path);
    sh.path[sizeof sh.path - 1] = 0;
    sh.rect_count = get32(r + kPklShapeRectCount);
    for (int j = 0; j < 4; ++j) {
      sh.rect1[j] = static_cast<int32_t>(get32(r + kPklShapeRect1 + 4 * j));
      sh.rect2[j] = static_cast<int32_t>(get32(r + kPklShapeRect2 + 4 * j));
    }
  }
  for (int i = 0; i < h.key_count; ++i) {
    const uint8_t* r = data + h.key_offset + kPklKeySize * i;
    KEYDEF& k = map->keys[i];
    k.end_marker = get16(r);
    k.width = get16(r + kPklKeyWidth);
    k.height = get16(r + kPklKeyHeight);
    k.layout_word = get16(r + kPklKeyLayoutWord);
    for (int s = 0; s < kStates; ++s) k.codes[s] = get16(r + kPklKeyCodes + 2 * s);
    k.x = static_cast<int16_t>(get16(r + kPklKeyX));
    k.y = static_cast<int16_t>(get16(r + kPklKeyY));
    k.shape = get16(r + kPklKeyShape);
    k.flags = get16(r + kPklKeyFlags);
    k.key_number = get16(r + kPklKeyNumber);
    std::memcpy(k.alt, r + kPklKeyAlt, 8);
    // A key record whose first word is the end marker would hide the keys after it.
    if (k.end_marker == 0xFFFF || k.shape >= h.shape_count || k.key_number >= 340) {
      // Clearing also wipes the header, to which h refers, so it is read again for the caller.
      clear_map(map);
      read_header(data + off, &map->header);
      return LAYOUT_DAMAGED;
    }
  }
  copy_text_field(map->layout_file, kLayoutNameLen, file_name ? file_name : "");
  map->saved = 1;
  for (int i = 0; i < h.key_count; ++i) {
    KEYDEF& k = map->keys[i];
    // Flag 0x1000 replaces all the key's flags by kKeyFixed. This comes first so that the key also
    // passes through the test for fixed keys below.
    if ((k.flags >> 8) & 0x10) {
      k.flags = kKeyFixed;
      k.codes[0] = 0x7F12;
    }
    if (k.flags & kKeyFixed) {
      unsigned hi = k.flags >> 8;
      // The first bit that is set wins: a high byte of 0x06 gives 0x7F0E and not 0x7F0D.
      if (hi & 0x02) k.codes[0] = 0x7F0E;
      else if (hi & 0x04) k.codes[0] = 0x7F0D;
      else if (hi & 0x08) k.codes[0] = 0x7F0C;
    }
    // One lookup serves all states, so it must follow the code changes above. A known function
    // replaces the codes of every state; for an unknown one the codes from the file stay and the
    // labels are empty.
    int f = kfunc_find(k.codes[0]);
    for (int s = 0; s < kStates; ++s) {
      if (f >= 0) {
        k.codes[s] = g_kfunc[f].code;
        std::memcpy(k.caps[s], g_kfunc[f].cap, kCapLen);
      } else {
        std::memset(k.caps[s], 0, kCapLen);
      }
    }
  }
  map->width_units = h.width_units;
  map->height_units = h.height_units;
  // The whole name is compared without regard to case, so a name with a directory in front does
  // not match.
  if (file_name && strcasecmp(file_name, "LAYKO.PKL") == 0) map->quick_pad = 1;
  if (file_name && strcasecmp(file_name, "84KEY.PKL") == 0) map->height_units = 24;
  return LAYOUT_OK;
}

}  // namespace layko
