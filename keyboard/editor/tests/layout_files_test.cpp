// The layout files the build makes, read through the editor's own layout reader: every keyboard
// and every quick pad of the New Quick Pad dialog loads, its keys lie inside the layout and
// never overlap, and the fixed shift-type keys come out as the loader makes them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"

using namespace layko;

namespace {

std::vector<uint8_t> layout_file(const std::string& name) {
  std::ifstream in(std::string(ZUR_LAYOUT_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Box {
  int left, bottom, right, top;
};

// The key's face rectangles in layout units (y upwards).
std::vector<Box> faces(const KMAP& m, const KEYDEF& k) {
  const PKLSHAPE& s = m.shapes[k.shape];
  std::vector<Box> b{{k.x + s.rect1[0], k.y + s.rect1[1], k.x + s.rect1[2], k.y + s.rect1[3]}};
  if (s.rect_count != 1) b.push_back({k.x + s.rect2[0], k.y + s.rect2[1], k.x + s.rect2[2], k.y + s.rect2[3]});
  return b;
}

bool overlap(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// Checks what every layout must hold; the layout's key count is the result.
int check_layout(const std::string& file, uint16_t id) {
  std::vector<uint8_t> data = layout_file(file);
  auto map = std::make_unique<KMAP>();
  bool warned = true;
  EXPECT_EQ(parse_layout(data.data(), data.size(), file.c_str(), id, map.get(), &warned), LAYOUT_OK)
      << file << " id " << std::hex << id;
  EXPECT_FALSE(warned) << file;
  int n = key_count(map.get());
  int w = map->width_units, h = map->height_units;
  for (int i = 0; i < n; ++i) {
    const KEYDEF& k = map->keys[i];
    for (const Box& b : faces(*map, k)) {
      EXPECT_TRUE(b.left >= 0 && b.right <= w && b.bottom >= 0 && b.top <= h)
          << file << " key " << i << " (number " << std::hex << k.key_number << ") lies outside";
      for (int j = 0; j < i; ++j)
        for (const Box& o : faces(*map, map->keys[j]))
          EXPECT_FALSE(overlap(b, o)) << file << " keys " << j << " and " << i << " overlap";
    }
    // A key whose code the function table knows shows its label in every state.
    if (kfunc_find(k.codes[0]) >= 0) {
      EXPECT_STRNE(k.caps[15], "") << file << " key " << i;
    }
  }
  return n;
}

}  // namespace

TEST(LayoutFiles, EveryKeyboardLoadsWithItsKeysInPlace) {
  layko_test::load_test_names();
  struct Case {
    const char* file;
    int keys;
  };
  const Case kCases[] = {{"101KEY.PKL", 101}, {"102KEY.PKL", 102}, {"83KEY.PKL", 83},
                         {"84KEY.PKL", 84},   {"WIDEKEY.PKL", 122}, {"VELTKEY.PKL", 111},
                         {"BR104KEY.PKL", 104}, {"NCKEY.PKL", 114}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(check_layout(c.file, 1), c.keys);
    // Shift, Ctrl and Alt are fixed keys of their shift types; Num Lock is made fixed by the
    // loader from its special mark.
    std::vector<uint8_t> data = layout_file(c.file);
    auto map = std::make_unique<KMAP>();
    ASSERT_EQ(parse_layout(data.data(), data.size(), c.file, 1, map.get(), nullptr), LAYOUT_OK);
    int shifts = 0, locks = 0;
    for (int i = 0; i < key_count(map.get()); ++i) {
      const KEYDEF& k = map->keys[i];
      if (k.key_number == 0x2A || k.key_number == 0x36) {
        EXPECT_TRUE(k.flags & kKeyFixed);
        EXPECT_EQ(k.codes[0], 0x7F0E);
        ++shifts;
      }
      if (k.key_number == 0x45) {
        EXPECT_EQ(k.flags, kKeyFixed);
        EXPECT_EQ(k.codes[0], 0x7F12);
        ++locks;
      }
    }
    EXPECT_EQ(shifts, 2);
    EXPECT_EQ(locks, 1);
  }
  free_function_names();
}

TEST(LayoutFiles, EveryPadOfTheDialogLoadsAsAGridOfItsSize) {
  layko_test::load_test_names();
  const int kSizes[] = {1, 2, 3, 4, 8, 16};
  int pads = 0;
  for (int rows : kSizes)
    for (int cols : kSizes) {
      uint16_t id = pad_layout_id(rows, cols);
      ASSERT_TRUE(is_pad_layout_id(id));
      if (rows * cols > kMaxKeys) continue;  // 16 x 16: the dialog never offers it
      SCOPED_TRACE(testing::Message() << rows << " x " << cols);
      EXPECT_EQ(check_layout("LAYKO.PKL", id), rows * cols);
      std::vector<uint8_t> data = layout_file("LAYKO.PKL");
      auto map = std::make_unique<KMAP>();
      ASSERT_EQ(parse_layout(data.data(), data.size(), "LAYKO.PKL", id, map.get(), nullptr), LAYOUT_OK);
      EXPECT_EQ(map->quick_pad, 1);
      int grid_rows = 0, grid_cols = 0;
      ASSERT_TRUE(pad_grid_for_id(id, &grid_rows, &grid_cols));
      EXPECT_EQ(grid_rows, rows);
      EXPECT_EQ(grid_cols, cols);
      // Key r * cols + c is row r from the top, column c: the order copy-all relies on.
      const KEYDEF& last = map->keys[rows * cols - 1];
      EXPECT_EQ(last.x, map->keys[cols - 1].x);
      EXPECT_LT(last.y, map->keys[0].y + (rows > 1 ? 0 : 1));
      ++pads;
    }
  EXPECT_EQ(pads, 35);
  free_function_names();
}
