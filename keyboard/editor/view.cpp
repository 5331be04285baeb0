// What the drawn keyboards mean to a user's actions, without drawing them: the scale and origin
// of each map, which key lies under a point, the name of a key's function, the key lists of the
// function dialog, the key codes of the key code dialog, and the lines of the key listing.
#include <cstdio>
#include <cstring>

#include "keyboard/editor/kbmap.h"

namespace layko {

namespace {

bool valid_key(const KMAP* map, int key) { return key >= 0 && key < key_count(map); }

// Divisions of the window size cut towards zero; a window smaller than its margins gives no
// unit at all instead of a wrapped one.
unsigned cut_div(int num, unsigned den) { return (num <= 0 || den == 0) ? 0 : unsigned(num) / den; }

// The right and bottom edges are outside, so faces that touch never share a pixel. With origin
// 40,288 and units of 8, the face 0,-2,3,0 of a key at 0,0 covers x 40 to 63 and y 289 to 304.
bool in_rect(const int32_t r[4], const KEYDEF& k, const KMAP* map, int x, int y) {
  // left, bottom, right, top in layout units relative to the key, y upwards; the drawing uses
  // the low 16 bits of each.
  int left = (int16_t(r[0]) + k.x) * map->unit_width + map->origin_x;
  int right = (int16_t(r[2]) + k.x) * map->unit_width + map->origin_x;
  int top = map->origin_y - (int16_t(r[3]) + k.y) * map->unit_height + 1;
  int bottom = map->origin_y - (int16_t(r[1]) + k.y) * map->unit_height + 1;
  return x >= left && x < right && y >= top && y < bottom;
}

}  // namespace

// Both maps are scaled to half the window height; the edited one stands in the upper half, the
// other in the lower. A map of 90 x 24 units in 800 x 600 gets units of 775 / 90 = 8 and 245 / 24
// = 10, and the 80 pixels left over centre it at x 40. A unit of 0 still counts as valid geometry:
// the faces are then empty and no point hits them.
void keyboard_geometry(KMAP* map, bool edited, int width, int height) {
  int half = height / 2;
  map->unit_width = uint16_t(cut_div(width - 25, map->width_units));
  map->unit_height = uint16_t(cut_div(half - 20 - 35, map->height_units));
  int pixel_width = map->unit_width * map->width_units;
  map->origin_y = int16_t((edited ? half : height) - 12);
  map->origin_x = int16_t((width - pixel_width) / 2);
  map->geometry_valid = 1;
}

// The smaller unit serves both directions, which keeps the buttons' proportions: 4 x 3 units in 60
// x 30 give 15 and 10, so 10. The pad stands on the bottom edge and is centred across.
void pad_geometry(KMAP* map, int width, int height) {
  unsigned uw = cut_div(width, map->width_units), uh = cut_div(height, map->height_units);
  unsigned u = uw < uh ? uw : uh;
  map->unit_width = map->unit_height = uint16_t(u);
  map->origin_y = int16_t(height);
  map->origin_x = int16_t((width - int(u) * map->width_units) / 2);
  map->geometry_valid = 1;
}

bool key_hit_test(const KMAP* map, int key, int x, int y, bool fixed_too) {
  if (!valid_key(map, key)) return false;
  const KEYDEF& k = map->keys[key];
  if ((k.flags & kKeyFixed) && !fixed_too) return false;
  // Must come before the shape is looked up, since the number indexes a fixed array.
  if (k.shape >= kMaxShapes) return false;
  const PKLSHAPE& s = map->shapes[k.shape];
  if (in_rect(s.rect1, k, map, x, y)) return true;
  return s.rect_count != 1 && in_rect(s.rect2, k, map, x, y);
}

// Where faces overlap, the key with the lowest index wins.
int key_at_point(const KMAP* map, int x, int y, bool fixed_too) {
  int n = key_count(map);
  for (int i = 0; i < n; ++i)
    if (key_hit_test(map, i, x, y, fixed_too)) return i;
  return -1;
}

// The result points into the function or macro tables, so the caller must not free it or keep it
// past a change to them.
const char* function_name_of_key(const KMAP* map, int key, const MACTABLE* macros,
                                 const MACTABLE* scripts) {
  if (!valid_key(map, key)) return "";
  const KEYDEF& k = map->keys[key];
  int st = map->state & 15;
  uint16_t code = k.codes[st];
  // alt covers the alternate states only, so st - 8 may be used only after that test; state 9
  // reads alt[1].
  int from = (is_alternate_state(st) && k.alt[st - 8]) ? kKfuncFirstApl : 0;
  int f = kfunc_find(code, from);
  if (f >= 0) return g_kfunc[f].name;
  for (const MACTABLE* t : {macros, scripts}) {
    if (!t) continue;
    // Entries with code 0 are skipped, or a key without a function would take the name of an
    // unused entry.
    for (const MACENT& e : t->e)
      if (e.code != 0 && e.code == code) return e.name ? e.name : "";
  }
  return "";
}

int function_entry_of_key(const KMAP* map, int key) {
  if (!valid_key(map, key)) return -1;
  const KEYDEF& k = map->keys[key];
  int st = map->state & 15;
  uint16_t code = k.codes[st];
  int from = 0;
  // Unlike the name lookup, a clear attribute starts at 303, so 0x0041 finds entry 318 rather than
  // 56. If nothing matches from there, the whole table is searched.
  if (is_alternate_state(st)) from = k.alt[st - 8] ? kKfuncFirstApl : 303;
  int f = kfunc_find(code, from);
  return f >= 0 ? f : kfunc_find(code, 0);
}

// The state loop is the outer one, so lines are grouped by state and a key appears once for each
// state holding the code. In the alternate states filter 1 keeps keys with the attribute set, 2
// those with it clear; keys without a name are left out.
std::vector<std::string> list_keys_for_function(const KMAP* map, uint16_t code, int apl_filter) {
  std::vector<std::string> lines;
  int first = is_alternate_state(map->state) ? 8 : 0;
  int n = key_count(map);
  for (int st = first; st < first + 8; ++st)
    for (int i = 0; i < n; ++i) {
      const KEYDEF& k = map->keys[i];
      if (k.codes[st] != code) continue;
      if (first == 8 && apl_filter == 1 && !k.alt[st - 8]) continue;
      if (first == 8 && apl_filter == 2 && k.alt[st - 8]) continue;
      const char* name = key_name(k.key_number);
      if (!name) continue;
      lines.push_back(std::string(state_prefix(st)) + name);
    }
  return lines;
}

bool is_four_hex_digits(const char* s) {
  if (!s || std::strlen(s) != 4) return false;
  for (int i = 0; i < 4; ++i) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Keeps the last four digits, so "12345" gives 0x2345. A bad character gives 0, the same as
// "0000", so only is_four_hex_digits can tell them apart.
uint16_t parse_key_code_hex(const char* s) {
  unsigned v = 0;
  for (; s && *s; ++s) {
    char c = *s;
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return 0;
    v = ((v << 4) | d) & 0xFFFF;
  }
  return uint16_t(v);
}

void format_key_code_hex(uint16_t code, char out[5]) { std::snprintf(out, 5, "%04X", code); }

std::vector<std::string> key_listing_lines(const KMAP* map, const MACTABLE* macros,
                                           const MACTABLE* scripts) {
  std::vector<std::string> lines;
  int n = key_count(map);
  for (int i = 0; i < n; ++i) {
    const KEYDEF& k = map->keys[i];
    if (k.flags & kKeyFixed) continue;
    char cap[kCapLen];
    copy_text_field(cap, kCapLen, k.caps[0]);
    char line[160];
    // The widths are minimums: a name over 23 characters moves the later columns right instead of
    // being cut.
    std::snprintf(line, sizeof line, "%-23s%-8s%04X", function_name_of_key(map, i, macros, scripts),
                  cap, k.codes[0]);
    lines.push_back(line);
  }
  return lines;
}

// Pages count from 0. With 66 lines the first page holds 57 keys and each later one 62, so key 119
// opens page 2.
void listing_position(int i, int lines_per_page, int* page, int* line) {
  int p = 0, l = 7;
  for (int k = 0; k < i; ++k) {
    ++l;
    if (l + 3 > lines_per_page) {
      ++p;
      l = 2;
    }
  }
  *page = p;
  *line = l;
}

void parse_device_value(const char* value, PrinterName* out) {
  // Zeroing ends the strings copied below and leaves fields the value does not reach empty.
  std::memset(out, 0, sizeof *out);
  char* fields[3] = {out->device, out->driver, out->port};
  int f = 0;
  size_t len = 0;
  for (const char* p = value ? value : ""; *p && f < 3; ++p) {
    if (*p == ',') {
      // A third comma ends the loop, so further fields are ignored.
      ++f;
      len = 0;
      while (p[1] == ' ') ++p;
      continue;
    }
    if (len < 39) fields[f][len++] = *p;
  }
}

// The largest whole factor that fits both ways: 2400 / 640 = 3 and 3300 / 400 = 8 give 3. A source
// larger than the page gives 0, as bad sizes do.
int print_screen_scale(int page_w, int page_h, int src_w, int src_h) {
  if (src_w <= 0 || src_h <= 0 || page_w <= 0 || page_h <= 0) return 0;
  int sx = page_w / src_w, sy = page_h / src_h;
  return sx < sy ? sx : sy;
}

}  // namespace layko
