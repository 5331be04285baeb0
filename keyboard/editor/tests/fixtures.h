// Builders of layout files and maps for the editor's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "keyboard/editor/kbmap.h"

namespace layko_test {

struct TestKey {
  uint16_t code0;
  uint16_t flags;
  uint16_t key_number;
  uint16_t shape = 0;
  int16_t y = 0;  // layout units, upwards
};

struct TestLayout {
  uint16_t id;
  std::vector<TestKey> keys;
  uint8_t major = 3, minor = 0x10;
  uint16_t shape_count = 1;
};

// A layout file holding the layouts in order, chained by their next offsets.
std::vector<uint8_t> build_layout_file(const std::vector<TestLayout>& layouts);
// Byte offset of layout i's header in a file from build_layout_file.
size_t header_offset(const std::vector<TestLayout>& layouts, size_t i);

// Texts for the key function table: name "F<i>", cap label "c<i>" cut to four characters.
void load_test_names();

}  // namespace layko_test
