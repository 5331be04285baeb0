// Colours: the display's format and palette, nearest colours for pens and text, the ordered
// dither of brush colours, resolved brush tiles and the system colours.
#include <cstring>
#include <unordered_map>
#include "gdi/gdi_internal.h"

namespace gdi {

// Turns COLORREFs into 0xRRGGBB pixels for the current display and turns brushes into 8x8 tiles.
// On a 4-bit display colours snap to this table, or are dithered from two of its entries for solid
// brushes; on an 8-bit one they keep their RGB value. Dithered tiles are cached by COLORREF and
// depend on the display depth, so set_display empties the cache. System colours and their brushes
// live in one lazily filled table, which resolve_brush reaches through GetSysColorBrush.
const uint32_t kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

namespace {

Display g_display;

// The 8x8 ordered-dither thresholds, 0..63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// A VGA channel level's bits 7, 6 and 0 tell 00, 80, C0 and FF apart: 9 bits of key give
// the index directly, checked against the colour itself.
int vga_key(uint32_t px) {
  // The levels 00, 80, C0 and FF become 0, 4, 6 and 7, so 0x800080 gets the key 4<<6 | 0<<3 | 4,
  // which is 260.
  auto three = [](uint32_t v) { return static_cast<int>((v >> 5 & 6) | (v & 1)); };
  return three(px >> 16 & 0xFF) << 6 | three(px >> 8 & 0xFF) << 3 | three(px & 0xFF);
}

struct VgaLookup {
  int8_t index[512];
  VgaLookup() {
    // -1 marks a key that belongs to no VGA colour; filling bytes with it works because the
    // entries are int8_t.
    std::memset(index, -1, sizeof index);
    for (int i = 0; i < 16; i++) index[vga_key(kVga[i])] = static_cast<int8_t>(i);
  }
};
const VgaLookup kLookup;

// Squared RGB distance, at most 3 * 255 * 255 = 195075, so it fits an int and needs no square root
// for comparisons.
int dist2(uint32_t a, uint32_t b) {
  int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
  int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
  int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

int nearest_vga(uint32_t px) {
  int best = 0, best_d = dist2(px, kVga[0]);
  for (int i = 1; i < 16; i++) {
    int d = dist2(px, kVga[i]);
    // The strict comparison lets the lowest index win a tie.
    if (d < best_d) best = i, best_d = d;
  }
  return best;
}

struct SysColors {
  bool ready = false;
  COLORREF colors[COLOR_ENDCOLORS + 1];
  HBRUSH brushes[COLOR_ENDCOLORS + 1];
};

// Fills the table on first use and again after reset_colors has cleared ready. A brush handle of 0
// means that the brush has not been made yet.
SysColors& sys() {
  static SysColors s;
  if (!s.ready) {
    // Entries are looked up by COLOR_ index, so their order must follow those constants.
    static const COLORREF defaults[COLOR_ENDCOLORS + 1] = {
        RGB(192, 192, 192),  // scroll bar
        RGB(192, 192, 192),  // background
        RGB(0, 0, 128),      // active caption
        RGB(255, 255, 255),  // inactive caption
        RGB(255, 255, 255),  // menu
        RGB(255, 255, 255),  // window
        RGB(0, 0, 0),        // window frame
        RGB(0, 0, 0),        // menu text
        RGB(0, 0, 0),        // window text
        RGB(255, 255, 255),  // caption text
        RGB(192, 192, 192),  // active border
        RGB(192, 192, 192),  // inactive border
        RGB(255, 255, 232),  // application workspace
        RGB(0, 0, 128),      // highlight
        RGB(255, 255, 255),  // highlight text
        RGB(192, 192, 192),  // button face
        RGB(128, 128, 128),  // button shadow
        RGB(128, 128, 128),  // grey text
        RGB(0, 0, 0),        // button text
        RGB(0, 0, 0),        // inactive caption text
        RGB(255, 255, 255),  // button highlight
    };
    std::memcpy(s.colors, defaults, sizeof defaults);
    std::memset(s.brushes, 0, sizeof s.brushes);
    s.ready = true;
  }
  return s;
}

std::unordered_map<COLORREF, Tile>& dither_cache() {
  // The map is allocated once and not destroyed at exit, so it stays usable while other statics
  // are torn down.
  static auto* cache = new std::unordered_map<COLORREF, Tile>;
  return *cache;
}

}  // namespace

void set_display(const Display& d) {
  g_display = d;
  // Any depth other than 8 is treated as 4, so four_bit and its opposite cover every case.
  if (g_display.bits_per_pixel != 8) g_display.bits_per_pixel = 4;
  if (g_display.logpixels <= 0) g_display.logpixels = 96;
  // Cached tiles were built for the previous depth: a colour that is dithered at 4 bits is a plain
  // fill at 8.
  dither_cache().clear();
}

const Display& display() { return g_display; }

bool four_bit() { return g_display.bits_per_pixel == 4; }

int vga_index(uint32_t px) {
  int i = kLookup.index[vga_key(px)];
  // Different colours can share a key, as 0x900000 does with 0x800000, so the entry counts only if
  // the whole colour matches.
  if (i >= 0 && kVga[i] == (px & 0xFFFFFF)) return i;
  return nearest_vga(px);
}

// The 256 colours of an 8-bit display: the 16 VGA colours, a 6x6x6 cube and 24 greys.
uint32_t palette256(int i) {
  i &= 0xFF;
  if (i < 16) return kVga[i];
  if (i < 232) {
    // The cube has six levels in steps of 51. Index 123 gives v 107, levels 2, 5 and 5, and the
    // pixel 0x66FFFF.
    int v = i - 16;
    auto lv = [](int n) { return static_cast<uint32_t>(n * 51); };
    return lv(v / 36) << 16 | lv(v / 6 % 6) << 8 | lv(v % 6);
  }
  // The greys run from 8 at index 232 to 238 at index 255.
  uint32_t g = static_cast<uint32_t>(8 + (i - 232) * 10);
  return g << 16 | g << 8 | g;
}

// PALETTEINDEX(i) names an entry of the default palette: the 20 static colours.
static uint32_t default_palette(int i) {
  static const uint32_t colors[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                      0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                      0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  return i >= 0 && i < 20 ? colors[i] : 0;
}

uint32_t nearest_px(COLORREF c) {
  // Bit 24 marks a PALETTEINDEX value, whose low word is an entry number; otherwise the high byte
  // is dropped and the rest is read as RGB. PALETTEINDEX(8) is 0xC0DCC0, which a 4-bit display
  // shows as 0xC0C0C0.
  uint32_t px = c & 0x01000000 ? default_palette(static_cast<int>(c & 0xFFFF)) : rgb_of(c & 0xFFFFFF);
  return four_bit() ? kVga[vga_index(px)] : px;
}

uint32_t display_color(COLORREF c) { return nearest_px(c); }

uint32_t solid_px(COLORREF c, bool mono) {
  uint32_t px = nearest_px(c);
  if (!mono) return px;
  int sum = static_cast<int>((px >> 16) + ((px >> 8) & 0xFF) + (px & 0xFF));
  // Mono turns white from an average level of 128 up: 0x808080 sums to 384 and is white, pure red
  // sums to 255 and is black.
  return sum >= 3 * 128 ? 0xFFFFFF : 0x000000;
}

void dither(COLORREF c, Tile* tile) {
  auto& cache = dither_cache();
  auto it = cache.find(c);
  if (it != cache.end()) {
    *tile = it->second;
    return;
  }
  Tile t;
  t.ink.fill(true);
  uint32_t want = c & 0x01000000 ? default_palette(static_cast<int>(c & 0xFFFF)) : rgb_of(c & 0xFFFFFF);
  int exact = vga_index(want);
  // On a 4-bit display only an exact VGA colour is solid; an 8-bit display takes every colour as
  // it is.
  if (!four_bit() || kVga[exact] == want) {
    t.px.fill(four_bit() ? kVga[exact] : want);
    t.solid = true;
  } else {
    // The pair of palette colours whose mix, in 64ths, comes nearest.
    int best_a = exact, best_b = exact, best_k = 0;
    double best_err = 1e18;
    double w[3] = {double(want >> 16), double((want >> 8) & 0xFF), double(want & 0xFF)};
    for (int a = 0; a < 16; a++) {
      for (int b = a + 1; b < 16; b++) {
        double pa[3] = {double(kVga[a] >> 16), double((kVga[a] >> 8) & 0xFF), double(kVga[a] & 0xFF)};
        double pb[3] = {double(kVga[b] >> 16), double((kVga[b] >> 8) & 0xFF), double(kVga[b] & 0xFF)};
        double num = 0, den = 0;
        for (int i = 0; i < 3; i++) {
          // Projects the wanted colour onto the line from a to b in RGB space; num / den is the
          // fraction of the way to b. Table colours differ, so den is not 0.
          num += (w[i] - pa[i]) * (pb[i] - pa[i]);
          den += (pb[i] - pa[i]) * (pb[i] - pa[i]);
        }
        // Rounds to 64ths and clamps, since a colour may project beyond either end of the line.
        int k = static_cast<int>(num / den * 64 + 0.5);
        k = k < 0 ? 0 : k > 64 ? 64 : k;
        double err = 0;
        for (int i = 0; i < 3; i++) {
          double m = pa[i] + (pb[i] - pa[i]) * k / 64.0;
          err += (m - w[i]) * (m - w[i]);
        }
        // The margin keeps the first of equally good pairs despite rounding. For 0x606060, black
        // with 0xC0C0C0 at k 32 has error 0, and black with 0x808080 at k 48, found later, does
        // not replace it.
        if (err < best_err - 1e-9) best_err = err, best_a = a, best_b = b, best_k = k;
      }
    }
    // Each threshold from 0 to 63 occurs once, so exactly best_k of the 64 pixels get best_b.
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++)
        t.px[y * 8 + x] = kBayer[y][x] < best_k ? kVga[best_b] : kVga[best_a];
    t.solid = best_k == 0 || best_k == 64;
    if (best_k == 64) t.px.fill(kVga[best_b]);
  }
  cache.emplace(c, t);
  *tile = t;
}

// Grey levels on a monochrome surface: black, white, or an ordered dither of the intensity.
static void dither_mono(COLORREF c, Tile* t) {
  uint32_t px = nearest_px(c);
  // Scales the channel sum to 0..64. 0xC0C0C0 gives 576 * 64 / 765 = 48, so 48 of the 64 pixels
  // are white; level 64 passes every threshold and level 0 none.
  int level = static_cast<int>((px >> 16) + ((px >> 8) & 0xFF) + (px & 0xFF)) * 64 / (3 * 255);
  t->ink.fill(true);
  for (int i = 0; i < 64; i++) t->px[i] = kBayer[i / 8][i % 8] < level ? 0xFFFFFF : 0x000000;
  t->solid = level == 0 || level == 64;
}

Tile resolve_brush(const DC* dc, HBRUSH brush) {
  Tile t;
  // Small values stand for a system colour plus one, so COLOR_WINDOW + 1 can be passed as a brush;
  // the shift keeps 0 free to mean no brush.
  if (brush >= 1 && brush <= COLOR_ENDCOLORS + 1) brush = GetSysColorBrush(brush - 1);
  Object* o = object(brush, ObjType::Brush);
  bool mono = dc->place.surface && dc->place.surface->mono;
  if (!o || o->brush.lbStyle == BS_NULL) {
    t.null = true;
    return t;
  }
  switch (o->brush.lbStyle) {
    case BS_SOLID:
      if (mono) dither_mono(o->brush.lbColor, &t);
      else dither(o->brush.lbColor, &t);
      return t;
    case BS_HATCHED: {
      // Hatch lines and gaps use undithered colours, and the gaps take the DC's background, so the
      // tile depends on the DC as well as the brush.
      uint32_t fg = solid_px(o->brush.lbColor, mono), bg = solid_px(dc->st.bk, mono);
      bool opaque = dc->st.bk_mode == OPAQUE;
      t.solid = false;
      for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
          bool on = false;
          switch (o->brush.lbHatch) {
            case HS_HORIZONTAL: on = y == 4; break;
            case HS_VERTICAL: on = x == 4; break;
            case HS_FDIAGONAL: on = x == y; break;
            case HS_BDIAGONAL: on = x == 7 - y; break;
            case HS_CROSS: on = x == 4 || y == 4; break;
            // The diagonal cross, and any hatch value not listed above.
            default: on = x == y || x == 7 - y; break;
          }
          t.px[y * 8 + x] = on ? fg : bg;
          // In TRANSPARENT mode the gaps have no ink, though px still holds the background colour
          // there.
          t.ink[y * 8 + x] = on || opaque;
        }
      }
      return t;
    }
    case BS_PATTERN: {
      // A monochrome pattern takes the DC's text (0 bits) and background (1 bits) colours.
      const Surface& p = *o->pattern;
      uint32_t fg = solid_px(dc->st.text, mono), bg = solid_px(dc->st.bk, mono);
      t.ink.fill(true);
      t.solid = false;
      // Reads the pattern as 64 consecutive pixels, eight to a row. A colour pattern on a mono
      // surface keeps only pure white as white.
      for (int i = 0; i < 64; i++) {
        uint32_t v = p.px[i];
        if (p.mono) v = v ? bg : fg;
        else if (mono) v = v == 0xFFFFFF ? 0xFFFFFF : 0x000000;
        t.px[i] = v;
      }
      return t;
    }
    default:
      t.null = true;
      return t;
  }
}

void reset_colors() {
  SysColors& s = sys();
  // The next call to sys restores the default colours and forgets the brush handles.
  s.ready = false;
  dither_cache().clear();
}

}  // namespace gdi

using namespace gdi;

COLORREF GetSysColor(int index) {
  if (index < 0 || index > COLOR_ENDCOLORS) return 0;
  return sys().colors[index];
}

void SetSysColors(int count, const int* indexes, const COLORREF* colors) {
  SysColors& s = sys();
  for (int i = 0; i < count && indexes && colors; i++) {
    int k = indexes[i];
    if (k < 0 || k > COLOR_ENDCOLORS) continue;
    s.colors[k] = colors[i];
    // An existing brush is recoloured in place, so handles already given out show the new colour.
    // The dither cache can stay, as its tiles are keyed by colour.
    if (Object* o = object(s.brushes[k], ObjType::Brush)) o->brush.lbColor = colors[i];
  }
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index > COLOR_ENDCOLORS) return 0;
  SysColors& s = sys();
  // Makes the brush on first request, and again if the stored handle no longer names a brush.
  if (!object(s.brushes[index], ObjType::Brush)) {
    Object* o = nullptr;
    s.brushes[index] = new_object(ObjType::Brush, &o);
    if (!o) return 0;
    o->brush = {BS_SOLID, s.colors[index], 0};
    mark_stock(s.brushes[index]);
  }
  return s.brushes[index];
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  DC* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  bool mono = dc->place.surface && dc->place.surface->mono;
  // A mono surface can only answer black or white, by the same threshold that drawing uses.
  return colorref_of(solid_px(color, mono));
}
