// The PDF side of a print job (private to GDI's printing): pages go in one by one, as the
// page's pixels at the printer's resolution with the text drawn on it laid underneath, and the
// finished file comes out as bytes for the spooler to save.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "gdi/surface.h"

namespace gdi {

// A run of text as it was drawn on the page, in page pixels.
struct PrintedText {
  int baseline = 0;
  int em = 0;              // the character height (cell less internal leading)
  bool fixed = false;      // fixed pitch
  BYTE charset = ANSI_CHARSET;
  std::string chars;       // the codes drawn, in the font's character set
  std::vector<int> xs;     // each character's pen position
};

struct PdfDoc;

class PdfWriter {
 public:
  PdfWriter();
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Sheet size in device pixels at dpi; the printable area sits at (offset_x, offset_y).
  bool begin(int sheet_width, int sheet_height, int dpi, int offset_x, int offset_y);
  bool add_page(const Surface& page, const std::vector<PrintedText>& texts);
  int pages() const { return pages_; }
  // Ends the document; false when cairo failed anywhere on the way.
  bool finish(std::vector<uint8_t>* out);

 private:
  std::unique_ptr<PdfDoc> doc_;
  int pages_ = 0;
};

}  // namespace gdi
