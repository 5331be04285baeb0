// Text on top of the font cache: fonts as objects, metrics and extents, TextOut and its
// relatives (alignment, opaque cells, tabs, underline and strike-out), DrawText's layout and
// the greyed text of GrayString.
#include <algorithm>
#include <cstring>
#include <string>
#include "gdi/fonts.h"
#include "gdi/gdi_internal.h"

namespace gdi {

// Turns a DC's font into glyphs, widths and placed pixels. The text calls look up the realized
// font, make a list of advances, one per character, and use their sum both as the measured width
// and to place the cell, so measuring and drawing agree. place_text works out the cell's top-left
// corner, draw_run paints background, glyphs and lines there, and tabbed repeats that for each
// stretch between tabs. DrawText lays out its own lines on top of these, and GrayString draws into
// a bitmap of its own first. The realized font is kept on the font object until a different
// resolution is asked for.
const fonts::Realized* dc_font(DC* dc) {
  Object* o = object(dc->st.font, ObjType::Font);
  int dpi = dc->logpixels ? dc->logpixels : display().logpixels;
  if (!o) return fonts::stock(SYSTEM_FONT, dpi);
  if (o->stock_font == DEVICE_DEFAULT_FONT && dc->printer_font) return fonts::printer_font(dpi);
  // The object keeps only one realization, so a font used in turn on a screen and a printer of
  // another resolution is looked up again at each switch.
  if (o->realized && o->realized_dpi == dpi) return o->realized;
  o->realized = o->stock_font >= 0 ? fonts::stock(o->stock_font, dpi) : fonts::realize(o->font, dpi);
  o->realized_dpi = dpi;
  return o->realized;
}

namespace {

struct Font {
  const fonts::Realized* f = nullptr;
  TEXTMETRIC tm{};
  bool underline = false;
  bool strike = false;
};

Font font_of(DC* dc) {
  Font r;
  r.f = dc_font(dc);
  fonts::metrics(r.f, &r.tm);
  // A stock_font below zero marks a font made from a LOGFONT; only those carry underline and
  // strike-out flags here.
  if (Object* o = object(dc->st.font, ObjType::Font); o && o->stock_font < 0) {
    r.underline = o->font.lfUnderline != 0;
    r.strike = o->font.lfStrikeOut != 0;
  }
  return r;
}

int length_of(LPCSTR text, int count) {
  if (!text) return 0;
  return count < 0 ? static_cast<int>(std::strlen(text)) : count;
}

// Pen advances of each character: the glyph's advance, the DC's character extra, and the
// justification's share for break characters.
std::vector<const fonts::Glyph*> glyphs_of(const Font& font, LPCSTR text, int n) {
  std::vector<const fonts::Glyph*> g(static_cast<size_t>(n));
  fonts::glyphs(font.f, reinterpret_cast<const uint8_t*>(text), n, g.data());
  return g;
}

std::vector<int> advances(DC* dc, const Font& font, LPCSTR text, int n) {
  std::vector<int> out(static_cast<size_t>(n));
  std::vector<const fonts::Glyph*> g = glyphs_of(font, text, n);
  int breaks_left = dc->st.break_count, extra_left = dc->st.break_extra;
  for (int i = 0; i < n; i++) {
    uint8_t ch = static_cast<uint8_t>(text[i]);
    int a = g[i]->advance + dc->st.char_extra;
    if (breaks_left > 0 && ch == font.tm.tmBreakChar) {
      // Dividing what is left by the breaks left spreads the remainder with no pixel lost: 10 over
      // 3 breaks gives 3, then 7 / 2 = 3, then 4.
      int share = extra_left / breaks_left;
      a += share;
      extra_left -= share;
      breaks_left--;
    }
    out[i] = a;
  }
  return out;
}

int sum(const std::vector<int>& v) {
  int s = 0;
  for (int a : v) s += a;
  return s;
}

// Clip rectangles of the DC, optionally narrowed to a logical rectangle.
std::vector<RECT> text_clip(DC* dc, const RECT* limit) {
  std::vector<RECT> out;
  RECT lim{};
  if (limit) {
    lim = RECT{static_cast<SHORT>(sx(dc, limit->left)), static_cast<SHORT>(sy(dc, limit->top)),
               static_cast<SHORT>(sx(dc, limit->right)), static_cast<SHORT>(sy(dc, limit->bottom))};
  }
  for (RECT c : clip_rects(dc)) {
    if (limit) {
      c.left = std::max(c.left, lim.left);
      c.top = std::max(c.top, lim.top);
      c.right = std::min(c.right, lim.right);
      c.bottom = std::min(c.bottom, lim.bottom);
      if (c.left >= c.right || c.top >= c.bottom) continue;
    }
    out.push_back(c);
  }
  return out;
}

void fill_clipped(Surface& s, const std::vector<RECT>& clips, int l, int t, int r, int b, uint32_t px) {
  for (const RECT& c : clips) {
    int x0 = std::max<int>(l, c.left), x1 = std::min<int>(r, c.right);
    for (int y = std::max<int>(t, c.top); y < std::min<int>(b, c.bottom); y++)
      fill_pixels(s.row(y) + x0, x1 - x0, px);
  }
}

// One glyph at surface position (pen_x, top).
void draw_glyph(Surface& s, const std::vector<RECT>& clips, const fonts::Glyph& g, int pen_x, int top,
                uint32_t px) {
  int gx = pen_x + g.left, gy = top + g.top;
  for (const RECT& c : clips) {
    if (gy >= c.bottom || gy + g.height <= c.top || gx >= c.right || gx + g.width <= c.left) continue;
    // A glyph wholly inside the clip rectangle lets its runs skip the cutting below; one that
    // crosses an edge has each run tested and cut.
    bool inside = gy >= c.top && gy + g.height <= c.bottom && gx >= c.left && gx + g.width <= c.right;
    for (const fonts::GlyphSpan& run : g.spans) {
      int y = gy + run.y, x0 = gx + run.x0, x1 = gx + run.x1;
      if (!inside) {
        if (y < c.top || y >= c.bottom) continue;
        x0 = std::max<int>(x0, c.left);
        x1 = std::min<int>(x1, c.right);
      }
      uint32_t* row = s.row(y);
      for (int x = x0; x < x1; x++) row[x] = px;
    }
  }
}

// Capped at the cell's last row so the line starts within the height: ascent 13 and height 16 give
// row 14, but ascent 15 gives 15, not 16.
int underline_row(const TEXTMETRIC& tm) { return std::min<int>(tm.tmAscent + 1, tm.tmHeight - 1); }
int line_thickness(const TEXTMETRIC& tm) { return std::max(1, tm.tmHeight / 24); }
// A third of the way from the baseline up to the top of the letters without internal leading:
// ascent 13 and leading 3 give 13 - 10 / 3 = 10.
int strike_row(const TEXTMETRIC& tm) { return tm.tmAscent - (tm.tmAscent - tm.tmInternalLeading) / 3; }

struct Placed {
  int x = 0, y = 0;  // logical top-left of the text cell
  int width = 0;
};

// Where the text's cell goes for the DC's alignment, from the reference point (or the
// current position with TA_UPDATECP), which moves on in that case.
Placed place_text(DC* dc, const TEXTMETRIC& tm, int x, int y, int width) {
  UINT a = dc->st.text_align;
  if (a & TA_UPDATECP) x = dc->st.pos.x, y = dc->st.pos.y;
  Placed p;
  p.width = width;
  // TA_CENTER has both bits of the horizontal field set and TA_RIGHT one of them, so TA_CENTER
  // serves as the mask and the result must be compared for equality; TA_BASELINE does the same for
  // the vertical field.
  UINT h = a & TA_CENTER;
  p.x = h == TA_CENTER ? x - width / 2 : h == TA_RIGHT ? x - width : x;
  UINT v = a & TA_BASELINE;
  p.y = v == TA_BASELINE ? y - tm.tmAscent : v == TA_BOTTOM ? y - tm.tmHeight : y;
  if (a & TA_UPDATECP) {
    // The pen moves to the far end of the text: with x at 100 and a width of 40 it goes to 140 for
    // left alignment and 60 for right, while centred text leaves it at 100. The y position is not
    // changed.
    int nx = h == TA_RIGHT ? x - width : h == TA_CENTER ? x : x + width;
    dc->st.pos.x = static_cast<SHORT>(nx);
  }
  return p;
}

// Draws n characters with their cell's top-left at logical (x, y), each advanced as given.
// The opaque cell is filled first when the mode says so.
void draw_run(DC* dc, const Font& font, int x, int y, LPCSTR text, int n, const std::vector<int>& adv,
              const RECT* clip_to, bool opaque_cell, int underline_from = -1) {
  Surface* s = dc->place.surface.get();
  if (!s || !font.f) return;
  std::vector<RECT> clips = text_clip(dc, clip_to);
  bool mono = s->mono;
  uint32_t fg = solid_px(dc->st.text, mono);
  int width = sum(adv);
  int left = sx(dc, x), top = sy(dc, y);
  // Must come before the glyphs, or the background would cover them; the width is the sum of adv,
  // so the filled cell ends where the next text would start.
  if (opaque_cell) fill_clipped(*s, clips, left, top, left + width, top + font.tm.tmHeight, solid_px(dc->st.bk, mono));
  int pen = left;
  std::vector<const fonts::Glyph*> g = glyphs_of(font, text, n);
  for (int i = 0; i < n; i++) {
    draw_glyph(*s, clips, *g[i], pen, top, fg);
    if (i == underline_from) {
      int row = top + underline_row(font.tm);
      // The mark under a prefixed character leaves out the DC's character extra, so it ends with
      // the character and not in the gap after it.
      fill_clipped(*s, clips, pen, row, pen + adv[i] - dc->st.char_extra, row + 1, fg);
    }
    pen += adv[i];
  }
  if (dc->printer) note_printed_text(dc, left, top, font.tm, text, n, adv);
  int t = line_thickness(font.tm);
  if (font.underline) {
    int row = top + underline_row(font.tm);
    fill_clipped(*s, clips, left, row, left + width, row + t, fg);
  }
  if (font.strike) {
    int row = top + strike_row(font.tm);
    fill_clipped(*s, clips, left, row, left + width, row + t, fg);
  }
}

// Tab stops: none given, every eight average characters; one, its interval; more, their
// positions from the origin (then intervals of the last beyond them).
int next_tab(int pos, int origin, int count, const int* tabs, int default_tab) {
  int rel = pos - origin;
  if (count <= 1 || !tabs) {
    int step = (count == 1 && tabs && tabs[0] > 0) ? tabs[0] : default_tab;
    if (step <= 0) step = 1;
    // The integer division goes to the stop after pos, even when pos is on one: from origin 0, an
    // interval of 30 takes 0 to 30 and 30 to 60.
    return origin + (rel / step + 1) * step;
  }
  // The first stop beyond pos wins, so the list has to be in rising order.
  for (int i = 0; i < count; i++)
    if (tabs[i] > rel) return origin + tabs[i];
  return pos;  // past the last stop the tab is one space wide, as the 16-bit desktop drew it
}

// Tabbed text: segments between tabs drawn (when draw) at their stops. Returns the width.
int tabbed(DC* dc, const Font& font, int x, int y, LPCSTR text, int n, int tab_count, const int* tabs, int origin,
           bool draw, bool opaque, int underline_at = -1) {
  // The advances are worked out once for the whole string and sliced for each segment, so that the
  // justification extra is shared out over all its breaks and not begun again after a tab.
  std::vector<int> adv = advances(dc, font, text, n);
  int pen = x;
  int i = 0;
  int space = fonts::glyph(font.f, ' ').advance;
  while (i <= n) {
    int j = i;
    while (j < n && text[j] != '\t') j++;
    std::vector<int> part(adv.begin() + i, adv.begin() + j);
    if (draw && j > i) {
      int ul = underline_at >= i && underline_at < j ? underline_at - i : -1;
      draw_run(dc, font, pen, y, text + i, j - i, part, nullptr, opaque, ul);
    }
    pen += sum(part);
    if (j >= n) break;
    int stop = next_tab(pen, origin, tab_count, tabs, 8 * font.tm.tmAveCharWidth);
    if (stop <= pen) stop = pen + space;
    if (draw && opaque) {
      Surface* s = dc->place.surface.get();
      if (s) fill_clipped(*s, text_clip(dc, nullptr), sx(dc, pen), sy(dc, y), sx(dc, stop), sy(dc, y) + font.tm.tmHeight,
                          solid_px(dc->st.bk, s->mono));
    }
    pen = stop;
    i = j + 1;
  }
  return pen - x;
}

}  // namespace
}  // namespace gdi

using namespace gdi;

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return 0;
  Object* o = nullptr;
  HFONT h = new_object(ObjType::Font, &o);
  if (h) {
    o->font = *lf;
    // The caller's face name may fill the whole array without a zero byte; forcing one keeps later
    // string reads within it.
    o->font.lfFaceName[LF_FACESIZE - 1] = 0;
  }
  return h;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                 BYTE strikeout, BYTE charset, BYTE out_precision, BYTE clip_precision, BYTE quality,
                 BYTE pitch_and_family, LPCSTR face) {
  LOGFONT lf{};
  lf.lfHeight = static_cast<INT>(height);
  lf.lfWidth = static_cast<INT>(width);
  lf.lfEscapement = static_cast<INT>(escapement);
  lf.lfOrientation = static_cast<INT>(orientation);
  lf.lfWeight = static_cast<INT>(weight);
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeout;
  lf.lfCharSet = charset;
  lf.lfOutPrecision = out_precision;
  lf.lfClipPrecision = clip_precision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitch_and_family;
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm) {
  DC* dc = dc_of(hdc);
  if (!dc || !tm) return FALSE;
  Font f = font_of(dc);
  if (!f.f) return FALSE;
  *tm = f.tm;
  tm->tmUnderlined = f.underline ? 1 : 0;
  tm->tmStruckOut = f.strike ? 1 : 0;
  return TRUE;
}

int GetTextFace(HDC hdc, int size, LPSTR face) {
  DC* dc = dc_of(hdc);
  if (!dc || !face || size <= 0) return 0;
  std::string name = fonts::face_name(dc_font(dc));
  // One byte is kept for the terminator and is not counted in the result: Courier with a size of 5
  // gives Cour and returns 4.
  int n = std::min(static_cast<int>(name.size()), size - 1);
  std::memcpy(face, name.data(), static_cast<size_t>(n));
  face[n] = 0;
  return n;
}

BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int* widths) {
  DC* dc = dc_of(hdc);
  // The range includes last, so widths needs last - first + 1 entries; it stops at 255 because
  // glyphs are looked up by one byte.
  if (!dc || !widths || first > last || last > 255) return FALSE;
  const fonts::Realized* f = dc_font(dc);
  for (UINT c = first; c <= last; c++) widths[c - first] = fonts::glyph(f, static_cast<uint8_t>(c)).advance;
  return TRUE;
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, int count) {
  DC* dc = dc_of(hdc);
  if (!dc) return 0;
  Font f = font_of(dc);
  int n = length_of(text, count);
  return static_cast<DWORD>(MAKELONG(sum(advances(dc, f, text, n)), f.tm.tmHeight));
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const int* dx) {
  DC* dc = dc_of(hdc);
  if (!dc || (count > 0 && !text)) return FALSE;
  Font f = font_of(dc);
  int n = static_cast<int>(count);
  std::vector<int> adv = advances(dc, f, text, n);
  // Given spacing replaces the advances outright, character extra and justification included, and
  // does so before place_text, so that right and centre alignment use the width really drawn.
  if (dx)
    for (int i = 0; i < n; i++) adv[i] = dx[i];
  Placed p = place_text(dc, f.tm, x, y, sum(adv));
  // This fill does not depend on the background mode and goes ahead with a count of 0, so such a
  // call can serve just to paint a rectangle.
  if ((options & ETO_OPAQUE) && rect && dc->place.surface) {
    std::vector<RECT> clips = text_clip(dc, nullptr);
    fill_clipped(*dc->place.surface, clips, sx(dc, rect->left), sy(dc, rect->top), sx(dc, rect->right),
                 sy(dc, rect->bottom), solid_px(dc->st.bk, dc->place.surface->mono));
  }
  if (n > 0) {
    const RECT* clip = (options & ETO_CLIPPED) && rect ? rect : nullptr;
    draw_run(dc, f, p.x, p.y, text, n, adv, clip, dc->st.bk_mode == OPAQUE);
  }
  return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
  if (count < 0) return FALSE;
  return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

LONG TabbedTextOut(HDC hdc, int x, int y, LPCSTR text, int count, int tab_count, const int* tabs, int tab_origin) {
  DC* dc = dc_of(hdc);
  if (!dc || count < 0 || (count > 0 && !text)) return 0;
  Font f = font_of(dc);
  // Measured first, from pen position 0, as the alignment needs the full width. The origin is
  // shifted by -x here and by p.x as well below, so the pen's distance from it is the same in both
  // passes: left-aligned at x = 10 with an origin of 10, a stop of 40 falls at 50.
  int width = tabbed(dc, f, 0, 0, text, count, tab_count, tabs, tab_origin - x, false, false);
  Placed p = place_text(dc, f.tm, x, y, width);
  tabbed(dc, f, p.x, p.y, text, count, tab_count, tabs, tab_origin - x + p.x, true, dc->st.bk_mode == OPAQUE);
  return MAKELONG(width, f.tm.tmHeight);
}

DWORD GetTabbedTextExtent(HDC hdc, LPCSTR text, int count, int tab_count, const int* tabs) {
  DC* dc = dc_of(hdc);
  if (!dc || count < 0 || (count > 0 && !text)) return 0;
  Font f = font_of(dc);
  int width = tabbed(dc, f, 0, 0, text, count, tab_count, tabs, 0, false, false);
  return static_cast<DWORD>(MAKELONG(width, f.tm.tmHeight));
}

namespace {

// One line of DrawText after prefix processing: its characters and which one is underlined.
struct Line {
  std::string text;
  int underline = -1;
  int width = 0;
};

// A doubled & becomes one character, while a single one is dropped and marks the character after
// it: &File gives File with underline 0, and A&&B gives A&B with none. With several marks the last
// one wins, and a lone & at the end just vanishes.
Line strip_prefix(const std::string& s, bool prefix) {
  Line l;
  for (size_t i = 0; i < s.size(); i++) {
    if (prefix && s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        l.text += '&';
        i++;
        continue;
      }
      if (i + 1 < s.size()) l.underline = static_cast<int>(l.text.size());
      continue;
    }
    l.text += s[i];
  }
  return l;
}

}  // namespace

int DrawText(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
  DC* dc = dc_of(hdc);
  if (!dc || !rect || (!text && count != 0)) return 0;
  int n = length_of(text, count);
  Font f = font_of(dc);
  if (!f.f) return 0;
  bool prefix = !(format & DT_NOPREFIX);
  // With DT_TABSTOP, bits 8 to 15 of format hold the tab width in characters; 0 falls back to 8.
  // An average width of 7 then gives stops 56 apart.
  int tab_chars = (format & DT_TABSTOP) ? (format >> 8) & 0xFF : 8;
  if (tab_chars <= 0) tab_chars = 8;
  int tab = tab_chars * f.tm.tmAveCharWidth;
  int line_h = f.tm.tmHeight + ((format & DT_EXTERNALLEADING) ? f.tm.tmExternalLeading : 0);
  int box_w = rect->right - rect->left;
  // Must follow the same path as the drawing loop below, tabs included, or centred and
  // right-aligned lines would be placed by a wrong width.
  auto measure = [&](const std::string& s) {
    if (format & DT_EXPANDTABS)
      return tabbed(dc, f, 0, 0, s.data(), static_cast<int>(s.size()), 1, &tab, 0, false, false);
    return sum(advances(dc, f, s.data(), static_cast<int>(s.size())));
  };

  // Lines: at CR/LF unless single-line, then broken between words to the box's width.
  std::vector<Line> lines;
  std::string src(text ? text : "", static_cast<size_t>(n));
  std::vector<std::string> raw;
  if (format & DT_SINGLELINE) {
    raw.push_back(src);
  } else {
    size_t start = 0;
    // The index runs one past the end so that the text after the last break is also taken; empty
    // text gives one empty line, and text ending in a break gets an empty last line.
    for (size_t i = 0; i <= src.size(); i++) {
      if (i == src.size() || src[i] == '\n' || src[i] == '\r') {
        raw.push_back(src.substr(start, i - start));
        if (i < src.size() && src[i] == '\r' && i + 1 < src.size() && src[i + 1] == '\n') i++;
        start = i + 1;
      }
    }
  }
  for (const std::string& r : raw) {
    Line full = strip_prefix(r, prefix);
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      lines.push_back(full);
      continue;
    }
    // Broken between words: the longest run of whole words that fits (a word wider than the
    // box stands alone), measured word by word.
    const std::string& t = full.text;
    std::vector<int> adv = advances(dc, f, t.data(), static_cast<int>(t.size()));
    size_t pos = 0;
    // The body runs at least once so that an empty line still takes up its height, and each pass
    // over text takes at least one character, so the loop ends.
    do {
      size_t fit = pos;
      int w = 0;
      while (fit < t.size()) {
        size_t next = fit;
        int add = 0;
        while (next < t.size() && t[next] == ' ') add += adv[next++];
        while (next < t.size() && t[next] != ' ') add += adv[next++];
        // If a word is 32 wide and a space 4, two words come to 68 and fit a box of 70; the third
        // would make 104 and is left for the next line.
        if (w + add > box_w && fit > pos) break;
        w += add;
        fit = next;
        if (w > box_w) break;
      }
      size_t end = fit;
      while (end > pos && t[end - 1] == ' ') end--;
      Line l;
      l.text = t.substr(pos, end - pos);
      if (full.underline >= static_cast<int>(pos) && full.underline < static_cast<int>(end))
        l.underline = full.underline - static_cast<int>(pos);
      lines.push_back(l);
      pos = fit;
      while (pos < t.size() && t[pos] == ' ') pos++;
    } while (pos < t.size());
  }
  int max_w = 0;
  for (Line& l : lines) {
    l.width = measure(l.text);
    max_w = std::max(max_w, l.width);
  }
  int total_h = line_h * static_cast<int>(lines.size());

  if (format & DT_CALCRECT) {
    // Broken text keeps the caller's right edge unless some line is still wider than the box;
    // otherwise right is set from the longest line.
    if (!(format & DT_WORDBREAK) || max_w > box_w) rect->right = static_cast<SHORT>(rect->left + max_w);
    rect->bottom = static_cast<SHORT>(rect->top + total_h);
    return total_h;
  }

  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - total_h) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - total_h;
  }
  // Clipped to the box unless DT_NOCLIP: drawn through a narrowed clip of the DC.
  bool clip = !(format & DT_NOCLIP);
  int saved = 0;
  if (clip) {
    // The clip is narrowed inside a saved state, so RestoreDC below brings back the DC's own clip;
    // every path from here on has to reach it.
    saved = SaveDC(hdc);
    IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
  }
  UINT align = dc->st.text_align;
  dc->st.text_align = TA_LEFT | TA_TOP;
  bool opaque = dc->st.bk_mode == OPAQUE;
  for (const Line& l : lines) {
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (box_w - l.width) / 2;
    else if (format & DT_RIGHT) x = rect->right - l.width;
    if (format & DT_EXPANDTABS) {
      // The tab origin is the line's own left edge, which matches measure, where both pen and
      // origin are 0.
      tabbed(dc, f, x, y, l.text.data(), static_cast<int>(l.text.size()), 1, &tab, x, true, opaque, l.underline);
    } else {
      std::vector<int> adv = advances(dc, f, l.text.data(), static_cast<int>(l.text.size()));
      draw_run(dc, f, x, y, l.text.data(), static_cast<int>(l.text.size()), adv, nullptr, opaque, l.underline);
    }
    y += line_h;
  }
  dc->st.text_align = align;
  if (clip) RestoreDC(hdc, saved);
  return total_h;
}

BOOL GrayString(HDC hdc, HBRUSH brush, GRAYSTRINGPROC fn, LPARAM data, int count, int x, int y, int cx, int cy) {
  DC* dc = dc_of(hdc);
  if (!dc) return FALSE;
  auto text = reinterpret_cast<LPCSTR>(data);
  if (!fn) {
    if (!text) return FALSE;
    if (count <= 0) count = static_cast<int>(std::strlen(text));
    if (cx == 0 || cy == 0) {
      DWORD ext = GetTextExtent(hdc, text, count);
      if (cx == 0) cx = LOWORD(ext);
      if (cy == 0) cy = HIWORD(ext);
    }
  }
  // With a callback the size is the caller's to give, so zero here means nothing to draw and still
  // counts as success.
  if (cx <= 0 || cy <= 0) return TRUE;
  // The text drawn black on white in a monochrome bitmap, then its ink put through a 50%
  // grey onto the DC in the brush's colour (the text colour without a brush).
  HDC mem = CreateCompatibleDC(hdc);
  HBITMAP bm = CreateBitmap(cx, cy, 1, 1, nullptr);
  if (!mem || !bm) {
    if (mem) DeleteDC(mem);
    if (bm) DeleteObject(bm);
    return FALSE;
  }
  HGDIOBJ old_bm = SelectObject(mem, bm);
  HGDIOBJ old_font = SelectObject(mem, dc->st.font);
  PatBlt(mem, 0, 0, cx, cy, WHITENESS);
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, RGB(0, 0, 0));
  BOOL ok = fn ? fn(mem, data, count) : TextOut(mem, 0, 0, text, count);
  if (ok) {
    const Surface& ink = *bitmap_surface(bm);
    Tile t;
    Surface* s = dc->place.surface.get();
    if (brush) t = resolve_brush(dc, brush);
    else t.px.fill(solid_px(dc->st.text, s && s->mono));
    if (s && !t.null) {
      int left = sx(dc, x), top = sy(dc, y);
      int ox = dc->place.org_x + dc->st.brush_org.x, oy = dc->place.org_y + dc->st.brush_org.y;
      for (const RECT& c : clip_rects(dc)) {
        for (int yy = std::max<int>(top, c.top); yy < std::min<int>(top + cy, c.bottom); yy++) {
          for (int xx = std::max<int>(left, c.left); xx < std::min<int>(left + cx, c.right); xx++) {
            // White pixels of the bitmap are background, and of the ink only every second pixel
            // goes through, in a checkerboard tied to the surface and not to the text.
            if (ink.at(xx - left, yy - top) != 0 || ((xx + yy) & 1)) continue;
            // The 8 by 8 pattern is anchored to the brush origin. Adding 8 handles points left of
            // or above it: -3 % 8 is -3 in C++, and (-3 + 8) % 8 gives 5.
            s->row(yy)[xx] = t.px[(((yy - oy) % 8 + 8) % 8) * 8 + ((xx - ox) % 8 + 8) % 8];
          }
        }
      }
    }
  }
  SelectObject(mem, old_font);
  SelectObject(mem, old_bm);
  DeleteDC(mem);
  DeleteObject(bm);
  return ok;
}

int EnumFonts(HDC hdc, LPCSTR face, FONTENUMPROC proc, LPARAM data) {
  DC* dc = dc_of(hdc);
  if (!dc || !proc) return 0;
  // Returned as it is when there are no faces to report, so a 0 from the loop can only mean that
  // the callback stopped it.
  int last = 1;
  int dpi = dc->logpixels ? dc->logpixels : display().logpixels;  // a printer's sizes are its own
  for (const fonts::FaceInfo& fi : fonts::enumerate(face ? face : "", dpi)) {
    last = proc(&fi.lf, &fi.tm, fi.type, data);
    if (last == 0) break;
  }
  return last;
}
