// The host file list parsers over screens of arbitrary cells, a few pages in a row as the list
// machine reads them, with the list settings taken from the input as well.
#include <cstdint>
#include <cstring>
#include <memory>

#include "xfer/front/qtran.h"

namespace {

int byte_at(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t xlt[256];
  static bool ready = [] {
    for (int i = 0; i < 256; ++i) xlt[i] = (i > 0x20 && i < 0x7F) ? uint8_t(i) : '?';
    xlt[0x10] = ' ';
    return true;
  }();
  (void)ready;
  if (size < 8) return 0;
  static const int sizes[] = {1920, 2560, 3440, 3564};
  int kind = data[0] % 3;  // CMS list, TSO catalog, TSO members
  FtListSettings set;
  set.cms_ident_row = int8_t(data[1]);
  set.cms_ident_col = int8_t(data[2]);
  set.cms_first_row = int8_t(data[3]);
  set.cms_last_row = int8_t(data[4]);
  set.cms_def_range = data[5] & 1;
  set.tso_first_row = int8_t(data[6]);
  set.tso_def_first_row = (data[6] >> 7) & 1;
  if (data[7] & 1) set.cms_ident.clear();
  auto screen = std::make_unique<FtScreen>();
  auto list = std::make_unique<FtList>();
  FtListPage pg;
  size_t at = 8;
  for (int page = 0; page < 4 && at < size; ++page) {
    FtScreen& s = *screen;
    memset(&s, 0, sizeof s);
    // A size byte: one of the real sizes, or (rarely) any value, which the readers must refuse.
    int sel = byte_at(data, size, at++);
    s.size = sel < 0xF0 ? sizes[sel % 4] : (sel - 0xF8) * 700;
    s.cursor = int16_t(byte_at(data, size, at) << 8 | byte_at(data, size, at + 1));
    at = at + 2 < size ? at + 2 : size;
    size_t n = size - at < size_t(FT_PS_MAX) ? size - at : size_t(FT_PS_MAX);
    memcpy(s.cells, data + at, n);
    at += n;
    if (kind == 0) {
      if (ft_cms_page_there(&s, xlt, &set, &pg) == 0) ft_parse_cms_page(&s, xlt, &set, &pg, list.get());
    } else if (ft_tso_page_there(&s, xlt, &pg) == 0) {
      if (kind == 1)
        ft_parse_tso_catalog_page(&s, xlt, &set, &pg, list.get());
      else
        ft_parse_tso_member_page(&s, xlt, &set, &pg, list.get());
    }
    ft_find_attribute_before(&s, s.cursor);
  }
  for (int i = 0; i < list->count; ++i) ft_cms_line_fixed_size(list->lines[i]);
  return 0;
}
