/*
 * Builds layout files in memory, byte by byte, and supplies made-up texts for the key function
 * table. Each layout is written as a header, its shape records and its key records back to back,
 * and the headers are chained by offsets. The builder and header_offset both measure a layout with
 * layout_size, so a test can find and patch a header inside the built bytes.
 */
#include "fixtures.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace layko_test {

namespace {
// Stores the low byte first and drops the bits above 16, so 0x12345 is written as 45 23.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
size_t layout_size(const TestLayout& l) {
  return layko::kPklHdrSize + layko::kPklShapeSize * l.shape_count +
         layko::kPklKeySize * l.keys.size();
}
}  // namespace

size_t header_offset(const std::vector<TestLayout>& layouts, size_t i) {
  size_t off = 0;
  for (size_t j = 0; j < i; ++j) off += layout_size(layouts[j]);
  return off;
}

std::vector<uint8_t> build_layout_file(const std::vector<TestLayout>& layouts) {
  std::vector<uint8_t> b;
  for (size_t li = 0; li < layouts.size(); ++li) {
    const TestLayout& l = layouts[li];
    size_t h = b.size();
    // The new bytes are zero, so fields not set below read as 0 and the description copied without
    // its NUL is still terminated.
    b.resize(h + layout_size(l), 0);
    put16(b, h + layko::kPklHdrMagic, layko::kPklMagic);
    b[h + layko::kPklHdrMinor] = l.minor;
    b[h + layko::kPklHdrMajor] = l.major;
    put16(b, h + layko::kPklHdrId, l.id);
    put16(b, h + layko::kPklHdrKeyCount, static_cast<uint32_t>(l.keys.size()));
    put16(b, h + layko::kPklHdrShapeCount, l.shape_count);
    put16(b, h + layko::kPklHdrWidth, 90);
    put16(b, h + layko::kPklHdrHeight, 30);
    size_t shapes = h + layko::kPklHdrSize;
    size_t keys = shapes + layko::kPklShapeSize * l.shape_count;
    // Offsets count from the start of the file, not from this header, so h is part of them.
    put32(b, h + layko::kPklHdrShapeOff, static_cast<uint32_t>(shapes));
    put32(b, h + layko::kPklHdrKeyOff, static_cast<uint32_t>(keys));
    // 0xFFFFFFFF ends the chain; the other layouts point at the header that follows them.
    put32(b, h + layko::kPklHdrNextOff,
          li + 1 == layouts.size() ? 0xFFFFFFFFu : static_cast<uint32_t>(h + layout_size(l)));
    std::memcpy(&b[h + layko::kPklHdrDescription], "Test layout", 11);
    for (int s = 0; s < l.shape_count; ++s) {
      size_t r = shapes + layko::kPklShapeSize * s;
      std::memcpy(&b[r], "D2R3U2L3", 8);
      put32(b, r + layko::kPklShapeRectCount, 1);
      // The face of the outline: left 0, bottom -2, right 3, top 0 (y upwards).
      put32(b, r + layko::kPklShapeRect1 + 4, 0xFFFFFFFEu);
      put32(b, r + layko::kPklShapeRect1 + 8, 3);
    }
    for (size_t i = 0; i < l.keys.size(); ++i) {
      size_t r = keys + layko::kPklKeySize * i;
      put16(b, r, 0);
      put16(b, r + layko::kPklKeyWidth, 3);
      put16(b, r + layko::kPklKeyHeight, 2);
      put16(b, r + layko::kPklKeyLayoutWord, static_cast<uint32_t>(0x100 + i));
      // State 0 gets the test's code and state 5, say, gets 0x1005, so a test can see whether the
      // loader replaced the other states.
      for (int s = 0; s < layko::kStates; ++s)
        put16(b, r + layko::kPklKeyCodes + 2 * s, s == 0 ? l.keys[i].code0 : 0x1000 + s);
      // Keys are 3 units wide and stand 4 apart, so neighbours never touch.
      put16(b, r + layko::kPklKeyX, static_cast<uint32_t>(4 * i));
      put16(b, r + layko::kPklKeyY, static_cast<uint16_t>(l.keys[i].y));
      put16(b, r + layko::kPklKeyShape, l.keys[i].shape);
      put16(b, r + layko::kPklKeyFlags, l.keys[i].flags);
      put16(b, r + layko::kPklKeyNumber, l.keys[i].key_number);
    }
  }
  return b;
}

static std::string g_text;
// Id 20028 gives "F28", 30028 "c28", 40010 "K10" and 40415 "S15-". Odd key ids and ids outside the
// ranges have no text. The result points into g_text, so the next call overwrites it.
static const char* test_text(void*, unsigned id) {
  char buf[16];
  if (id >= 20000 && id < 20491) std::snprintf(buf, sizeof buf, "F%u", id - 20000);
  else if (id >= 30000 && id < 30491) std::snprintf(buf, sizeof buf, "c%u", id - 30000);
  else if (id >= 40000 && id < 40340 && id % 2 == 0) std::snprintf(buf, sizeof buf, "K%u", id - 40000);
  else if (id >= 40400 && id < 40416) std::snprintf(buf, sizeof buf, "S%u-", id - 40400);
  else return nullptr;
  g_text = buf;
  return g_text.c_str();
}

void load_test_names() { layko::load_function_names(test_text, nullptr); }

}  // namespace layko_test
