// Pixel surfaces and their PNG form.
#include <png.h>
#include <cerrno>
#include <cstring>
#include "gdi/gdi_internal.h"
#include "savefile/savefile.h"

namespace gdi {

// Creates and resizes pixel buffers and saves them as RGB PNG files. Negative sizes become zero,
// and a monochrome surface turns any nonzero fill into white, so it starts with just its two
// allowed values. write_png unpacks the pixels into bytes, has encode build the PNG in memory, and
// saves it only once encoding has succeeded.
Surface::Surface(int w, int h, bool monochrome, uint32_t fill)
    : width(w < 0 ? 0 : w), height(h < 0 ? 0 : h), mono(monochrome) {
  if (mono) fill = fill ? 0xFFFFFF : 0;
  px.assign(static_cast<size_t>(width) * height, fill);
}

void Surface::resize(int w, int h, uint32_t fill) {
  w = w < 0 ? 0 : w;
  h = h < 0 ? 0 : h;
  if (mono) fill = fill ? 0xFFFFFF : 0;
  std::vector<uint32_t> next(static_cast<size_t>(w) * h, fill);
  // Copies row by row because the stride changes: going from width 3 to 5, row 1 moves from index
  // 3 to index 5.
  for (int y = 0; y < h && y < height; y++)
    std::memcpy(&next[static_cast<size_t>(y) * w], row(y), sizeof(uint32_t) * static_cast<size_t>(w < width ? w : width));
  px = std::move(next);
  // Updated after the copy, since row() finds the old rows through the old width.
  width = w;
  height = h;
}

namespace {

// libpng requires an error handler not to return, so this stores the message and jumps back to the
// setjmp in encode.
void png_fail(png_structp png, png_const_charp msg) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = msg;
  png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Supplied because libpng's default flush expects a FILE, while the io pointer here is a vector.
void png_flush(png_structp) {}

// The libpng calls alone, so that no local lives across its longjmp.
bool encode(png_structp png, png_infop info, std::vector<uint8_t>* out, int w, int h, png_bytep* rows) {
  // Returns nonzero when png_fail jumps back here, which makes encode report failure.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, png_append, png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool write_png(const Surface& s, const std::string& path, std::string* error) {
  if (s.width <= 0 || s.height <= 0) {
    if (error) *error = "empty surface";
    return false;
  }
  std::vector<png_byte> rows(static_cast<size_t>(s.width) * 3 * s.height);
  std::vector<png_bytep> pointers(static_cast<size_t>(s.height));
  for (int y = 0; y < s.height; y++) {
    const uint32_t* src = s.row(y);
    png_byte* dst = &rows[static_cast<size_t>(y) * s.width * 3];
    pointers[y] = dst;
    for (int x = 0; x < s.width; x++) {
      // 0x00C08040 becomes the bytes C0, 80, 40.
      dst[3 * x] = static_cast<png_byte>(src[x] >> 16);
      dst[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      dst[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
  }
  std::string message;
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, png_fail, png_warn);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && encode(png, info, &file, s.width, s.height, pointers.data());
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) {
    // The message is empty when libpng returned null without calling png_fail.
    if (error) *error = message.empty() ? "out of memory" : message;
    return false;
  }
  // Saved whole: a reader sees the old picture or the new one.
  if (!savefile::save(path, file.data(), file.size())) {
    if (error) *error = path + ": " + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace gdi
