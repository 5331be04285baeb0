// Quick pads: the pad layout ids of the "qpad" dialog, the pad sizes and the placement of the
// pad windows over the main window.
#include "keyboard/editor/kbmap.h"

namespace layko {

namespace {

// Translates between the two sizes of a quick pad and its layout id, and works out the size and
// place of the pad windows. pad_layout_id turns sizes into table positions through size_index, and
// pad_grid_for_id searches the same table the other way. The order of kSizes must therefore match
// the rows and columns of kPadIds.
constexpr int kSizes[6] = {1, 2, 3, 4, 8, 16};

// Rows: first size (box 111); columns: second size (box 106).
constexpr uint16_t kPadIds[6][6] = {
    {0xFF6A, 0xFF70, 0xFF76, 0xFF86, 0xFF83, 0xFF80},
    {0xFF69, 0xFF6F, 0xFF75, 0xFF87, 0xFF84, 0xFF81},
    {0xFF68, 0xFF6E, 0xFF74, 0xFF88, 0xFF85, 0xFF82},
    {0xFF67, 0xFF6D, 0xFF73, 0xFF79, 0xFF7C, 0xFF7F},
    {0xFF66, 0xFF6C, 0xFF72, 0xFF78, 0xFF7B, 0xFF7E},
    {0xFF65, 0xFF6B, 0xFF71, 0xFF77, 0xFF7A, 0xFF7D},
};

struct SizeCommand {
  int command, pixels;
};
constexpr SizeCommand kSizeCommands[] = {{201, 3}, {202, 4}, {203, 5}, {204, 6}, {205, 7},
                                         {206, 8}, {208, 9}, {209, 10}, {210, 11}};

int size_index(int v) {
  for (int i = 0; i < 6; ++i)
    if (kSizes[i] == v) return i;
  return -1;
}

}  // namespace

bool is_pad_layout_id(uint16_t id) { return id >= kPadIdFirst && id <= kPadIdLast; }

uint16_t pad_layout_id(int first, int second) {
  int r = size_index(first), c = size_index(second);
  // Sizes 4 and 8 sit at positions 3 and 4 and give 0xFF7C. A size outside kSizes gives 0, which
  // is not in the table.
  return (r < 0 || c < 0) ? 0 : kPadIds[r][c];
}

bool pad_grid_for_id(uint16_t id, int* rows, int* cols) {
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c)
      if (kPadIds[r][c] == id) {
        *rows = kSizes[r];
        *cols = kSizes[c];
        return true;
      }
  return false;
}

int pad_size_for_command(int command) {
  for (const SizeCommand& s : kSizeCommands)
    if (s.command == command) return s.pixels;
  return 0;
}

PadRect pad_window_size(int n, int width_units, int height_units, const PadMetrics& m) {
  return PadRect{0, 0, n * width_units + 2 * m.cx_border,
                 2 * m.cy_border + m.cy_caption + n * height_units};
}

PadRect place_edited_pad(const PadRect& pad, int left, int top, int right, const PadMetrics& m) {
  PadRect r = pad;
  // Centres the pad: between 0 and 400 a pad 120 wide starts at 140. A pad wider than the space
  // starts left of it.
  r.x = left + (right - left - pad.width) / 2;
  r.y = top + m.cy_caption + m.cy_border + m.cy_menu + 20 + 30;
  return r;
}

PadRect place_reference_pad(int width_units, int height_units, int left, int top, int right,
                            int main_half_height, const PadMetrics& m) {
  PadRect r = pad_window_size(6, width_units, height_units, m);
  r.x = left + (right - left - r.width) / 2;
  r.y = top + m.cy_caption + m.cy_border + m.cy_menu + 20 + main_half_height + 30;
  return r;
}

void adjust_size_box(int other_value, int* entries, int* count) {
  // If the other box holds 16, this list loses its 16, so the two cannot both be 16; another known
  // size puts it back. A count of 6 means the list is full, so entries needs room for six.
  if (other_value == 16) {
    int k = 0;
    for (int i = 0; i < *count; ++i)
      if (entries[i] != 16) entries[k++] = entries[i];
    *count = k;
  } else if (size_index(other_value) >= 0 && *count < 6) {
    entries[(*count)++] = 16;
  }
}

}  // namespace layko
