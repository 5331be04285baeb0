// Print jobs as PDF through cairo. Each page is the printer's surface at its resolution: a
// monochrome page is a black stencil on the white sheet, a colour page an opaque picture. The
// text drawn on the page lies under it, in white, each character at its pen position, so text
// tools read the page's words while the picture alone is seen.
#include "gdi/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>

#include <cstdio>

#include "gdi/charmaps.h"

namespace gdi {
namespace {

// cairo is loaded when the first print job begins: a desktop that never prints maps neither it
// nor the X libraries that come with it.
#define ZUR_CAIRO_CALLS(X) \
  X(cairo_create) \
  X(cairo_destroy) \
  X(cairo_fill) \
  X(cairo_get_scaled_font) \
  X(cairo_glyph_free) \
  X(cairo_image_surface_create) \
  X(cairo_image_surface_get_data) \
  X(cairo_image_surface_get_stride) \
  X(cairo_mask) \
  X(cairo_matrix_init_scale) \
  X(cairo_pattern_create_for_surface) \
  X(cairo_pattern_destroy) \
  X(cairo_pattern_set_filter) \
  X(cairo_pdf_surface_create_for_stream) \
  X(cairo_rectangle) \
  X(cairo_scale) \
  X(cairo_scaled_font_text_to_glyphs) \
  X(cairo_select_font_face) \
  X(cairo_set_font_matrix) \
  X(cairo_set_source) \
  X(cairo_set_source_rgb) \
  X(cairo_show_page) \
  X(cairo_show_text_glyphs) \
  X(cairo_status) \
  X(cairo_surface_destroy) \
  X(cairo_surface_finish) \
  X(cairo_surface_flush) \
  X(cairo_surface_mark_dirty) \
  X(cairo_surface_status) \
  X(cairo_text_extents) \
  X(cairo_translate)

struct CairoApi {
#define X(name) decltype(&::name) name = nullptr;
  ZUR_CAIRO_CALLS(X)
#undef X
};

const CairoApi* load_cairo() {
  static const CairoApi* loaded = []() -> const CairoApi* {
    void* lib = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      std::fprintf(stderr, "gdi: print jobs cannot be written: %s (install the Debian package libcairo2)\n", dlerror());
      return nullptr;
    }
    static CairoApi api;
    bool ok = true;
#define X(name) ok = ok && (api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name))) != nullptr;
    ZUR_CAIRO_CALLS(X)
#undef X
    return ok ? &api : nullptr;
  }();
  return loaded;
}

// Only called once begin() has loaded it.
const CairoApi& api() { return *load_cairo(); }

}  // namespace


struct PdfDoc {
  cairo_surface_t* surface = nullptr;
  std::vector<uint8_t> bytes;
  int dpi = 300;
  int offset_x = 0, offset_y = 0;
  bool failed = false;
};

namespace {

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

fonts::CharMap charmap_of(BYTE charset) {
  if (charset == OEM_CHARSET) return fonts::CharMap::oem;
  if (charset == SYMBOL_CHARSET) return fonts::CharMap::symbol;
  return fonts::CharMap::ansi;
}

void put_utf8(uint32_t u, std::string* out) {
  if (u < 0x80) {
    *out += static_cast<char>(u);
  } else if (u < 0x800) {
    *out += static_cast<char>(0xC0 | (u >> 6));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (u >> 12));
    *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// One run: every character a glyph of its own at its pen position, with the character it
// stands for, so the file's text maps back one to one.
void hidden_text(cairo_t* cr, const PrintedText& t) {
  if (t.chars.empty() || t.em <= 0) return;
  api().cairo_select_font_face(cr, t.fixed ? "DejaVu Sans Mono" : "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_NORMAL);
  cairo_matrix_t m;
  api().cairo_matrix_init_scale(&m, t.em, t.em);
  api().cairo_set_font_matrix(cr, &m);
  if (t.fixed && t.xs.size() > 1) {
    // Fixed pitch: the hidden glyphs are as wide as the drawn ones, so words keep together.
    cairo_text_extents_t e;
    api().cairo_text_extents(cr, "0", &e);
    double pitch = static_cast<double>(t.xs.back() - t.xs.front()) / static_cast<double>(t.xs.size() - 1);
    if (e.x_advance > 0 && pitch > 0) {
      api().cairo_matrix_init_scale(&m, t.em * pitch / e.x_advance, t.em);
      api().cairo_set_font_matrix(cr, &m);
    }
  }
  cairo_scaled_font_t* sf = api().cairo_get_scaled_font(cr);
  fonts::CharMap map = charmap_of(t.charset);
  std::string utf8;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  for (size_t i = 0; i < t.chars.size() && i < t.xs.size(); i++) {
    uint32_t u = fonts::to_unicode(map, static_cast<uint8_t>(t.chars[i]));
    if (u < 0x20 || u >= 0x10000) continue;  // controls and what has no character carry no text
    std::string one;
    put_utf8(u, &one);
    cairo_glyph_t* g = nullptr;
    int count = 0;
    if (api().cairo_scaled_font_text_to_glyphs(sf, t.xs[i], t.baseline, one.c_str(), static_cast<int>(one.size()), &g,
                                         &count, nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
      continue;
    }
    if (count == 1) {
      g[0].x = t.xs[i];
      g[0].y = t.baseline;
      glyphs.push_back(g[0]);
      clusters.push_back(cairo_text_cluster_t{static_cast<int>(one.size()), 1});
      utf8 += one;
    }
    api().cairo_glyph_free(g);
  }
  if (!glyphs.empty())
    api().cairo_show_text_glyphs(cr, utf8.c_str(), static_cast<int>(utf8.size()), glyphs.data(),
                           static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                           static_cast<cairo_text_cluster_flags_t>(0));
}

// The page's pixels as a cairo image: A1 ink for a monochrome page, RGB for colour.
cairo_surface_t* page_image(const Surface& page) {
  cairo_surface_t* img = api().cairo_image_surface_create(page.mono ? CAIRO_FORMAT_A1 : CAIRO_FORMAT_RGB24, page.width,
                                                    page.height);
  if (api().cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) return img;
  api().cairo_surface_flush(img);
  unsigned char* data = api().cairo_image_surface_get_data(img);
  int stride = api().cairo_image_surface_get_stride(img);
  for (int y = 0; y < page.height; y++) {
    const uint32_t* src = page.row(y);
    unsigned char* row = data + static_cast<size_t>(y) * stride;
    if (page.mono) {
      // A1 packs pixels into 32-bit words in the machine's order: on this little-endian
      // machine pixel x is bit x % 8 of byte x / 8.
      std::fill(row, row + stride, 0);
      for (int x = 0; x < page.width; x++)
        if ((src[x] & 0xFFFFFF) != 0xFFFFFF) row[x >> 3] |= static_cast<unsigned char>(1u << (x & 7));
    } else {
      auto* px = reinterpret_cast<uint32_t*>(row);
      for (int x = 0; x < page.width; x++) px[x] = src[x] & 0xFFFFFF;
    }
  }
  api().cairo_surface_mark_dirty(img);
  return img;
}

}  // namespace

PdfWriter::PdfWriter() = default;

PdfWriter::~PdfWriter() {
  if (doc_ && doc_->surface) api().cairo_surface_destroy(doc_->surface);
}

bool PdfWriter::begin(int sheet_width, int sheet_height, int dpi, int offset_x, int offset_y) {
  doc_ = std::make_unique<PdfDoc>();
  if (!load_cairo()) {
    doc_->failed = true;
    return false;
  }
  doc_->dpi = dpi > 0 ? dpi : 300;
  doc_->offset_x = offset_x;
  doc_->offset_y = offset_y;
  double pt = 72.0 / doc_->dpi;
  doc_->surface = api().cairo_pdf_surface_create_for_stream(append, &doc_->bytes, sheet_width * pt, sheet_height * pt);
  if (api().cairo_surface_status(doc_->surface) != CAIRO_STATUS_SUCCESS) doc_->failed = true;
  return !doc_->failed;
}

bool PdfWriter::add_page(const Surface& page, const std::vector<PrintedText>& texts) {
  if (!doc_ || doc_->failed) return false;
  cairo_t* cr = api().cairo_create(doc_->surface);
  double pt = 72.0 / doc_->dpi;
  api().cairo_scale(cr, pt, pt);
  api().cairo_translate(cr, doc_->offset_x, doc_->offset_y);
  api().cairo_set_source_rgb(cr, 1, 1, 1);
  for (const PrintedText& t : texts) hidden_text(cr, t);
  cairo_surface_t* img = page_image(page);
  cairo_pattern_t* pat = api().cairo_pattern_create_for_surface(img);
  api().cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  if (page.mono) {
    api().cairo_set_source_rgb(cr, 0, 0, 0);
    api().cairo_mask(cr, pat);
  } else {
    api().cairo_set_source(cr, pat);
    api().cairo_rectangle(cr, 0, 0, page.width, page.height);
    api().cairo_fill(cr);
  }
  api().cairo_pattern_destroy(pat);
  api().cairo_surface_destroy(img);
  api().cairo_show_page(cr);
  bool ok = api().cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  api().cairo_destroy(cr);
  if (!ok) doc_->failed = true;
  else pages_++;
  return ok;
}

bool PdfWriter::finish(std::vector<uint8_t>* out) {
  if (!doc_) return false;
  if (!doc_->surface) {
    doc_.reset();
    return false;
  }
  api().cairo_surface_finish(doc_->surface);
  bool ok = !doc_->failed && api().cairo_surface_status(doc_->surface) == CAIRO_STATUS_SUCCESS;
  api().cairo_surface_destroy(doc_->surface);
  doc_->surface = nullptr;
  if (ok) out->swap(doc_->bytes);
  doc_.reset();
  return ok;
}

}  // namespace gdi
