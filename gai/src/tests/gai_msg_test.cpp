// Building and parsing GAP messages from their field lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gai/src/gai_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds GAP messages with gai__create_gap_message and takes them apart with
// gai__remove_gap_message, comparing exact bytes, status codes and both words of the status block.
// Both calls work from an array of pointers whose positions match the fields of the message type,
// so an item's place in the array decides what it means. The helpers here set up those arrays and
// sample messages, and the last test covers the trimming of descriptors. Descriptors made from
// text point at the caller's characters and hold no copy.
buf_dsc text(const char* s) { return buf_dsc{uint16_t(std::strlen(s)), 0, (uint8_t*)s}; }

// Holds a copy of the built bytes, because the message buffer itself is released before
// build_connect returns.
struct Built {
  uint32_t status;
  iosb_def iosb;
  Bytes bytes;
};

// A CONNECT with the access name given and every other string empty.
Built build_connect(const char* access_name) {
  uint8_t type = 12, res = 0;
  uint32_t flags = 3, pid = 0x11223344;
  buf_dsc acc = text(access_name), empty{};
  // Positions matter: type, reserved, flags and process id, then the strings, with the access name
  // as the fifth of them. The last slot is null and still counts as an empty string: 10 fixed
  // bytes plus 12 length bytes make the 22 bytes the tests expect.
  void* items[] = {&type, &res, &flags, &pid, &empty, &empty, &empty, &empty, &acc, &empty, &empty, &empty,
                   &empty, &empty, &empty, nullptr};
  buf_dsc msg{};
  Built b{};
  b.status = gai__create_gap_message(nullptr, 12, &msg, items, 16, &b.iosb);
  // A refused build leaves the pointer null, as msg starts zeroed, and bytes then stays empty. The
  // copy has to come before gai__free_descriptor.
  if (msg.pointer) b.bytes.assign(msg.pointer, msg.pointer + msg.len);
  gai__free_descriptor(&msg);
  return b;
}

TEST(GapBuild, ConnectAccessNameAtAndOverItsMaximum) {
  Built ok = build_connect("ABCDEFGHIJKLMNOP");
  EXPECT_EQ(ok.status, GAI_S_NORMAL);
  // Sixteen characters just fit. The name's length byte is already among the 22, so the text adds
  // exactly 16, giving 38.
  EXPECT_EQ(ok.bytes.size(), 22u + 16u);
  Built too_long = build_connect("ABCDEFGHIJKLMNOPQ");
  // The return value and iosb1 carry the code specific to this field, while iosb2 carries the
  // general reason.
  EXPECT_EQ(too_long.status, 0x02038022u);
  EXPECT_EQ(too_long.iosb.iosb1, 0x02038022u);
  EXPECT_EQ(too_long.iosb.iosb2, GAI_S_FIELD_TOO_LONG);
  EXPECT_TRUE(too_long.bytes.empty());
}

TEST(GapBuild, EmptyStringsAreOneLengthByteEach) {
  Built b = build_connect("");
  ASSERT_EQ(b.status, GAI_S_NORMAL);
  // Flags 3 and process id 0x11223344 go out low byte first; the resize then appends the twelve
  // zero length bytes.
  Bytes want = {12, 0, 3, 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
  want.resize(22, 0);
  EXPECT_EQ(b.bytes, want);
}

TEST(GapBuild, RefusalsOfTypeAndMissingItems) {
  // The first word is loaded with an earlier error so that the refusal below can be seen moving it
  // into the second word.
  iosb_def iosb{GAI_S_BAD_PARAM, 0};
  buf_dsc msg{};
  void* none[6] = {};
  EXPECT_EQ(gai__create_gap_message(nullptr, 18, &msg, none, 6, &iosb), GAI_S_BAD_MESSAGE);
  EXPECT_EQ(iosb.iosb2, GAI_S_BAD_PARAM);  // the earlier failure is kept
  EXPECT_EQ(gai__create_gap_message(nullptr, 0, &msg, none, 6, &iosb), GAI_S_BAD_MESSAGE);
  uint8_t type = 5;
  void* data_items[] = {&type, nullptr, nullptr, nullptr, nullptr, nullptr};
  // With a return of 0 here, the refusal shows in iosb2 and in the message pointer staying null.
  EXPECT_EQ(gai__create_gap_message(nullptr, 5, &msg, data_items, 6, &iosb), 0u);  // Sess Idx has no error value
  EXPECT_EQ(iosb.iosb2, GAI_S_BAD_PARAM);
  EXPECT_EQ(msg.pointer, nullptr);
}

TEST(GapBuild, AbortSenseIsHighByteFirst) {
  uint8_t type = 17, reason = 100, res = 0;
  uint32_t sense = 0x08010000;
  uint16_t impl = 0x0201;
  void* items[] = {&type, &reason, &sense, &res, &impl};
  buf_dsc msg{};
  iosb_def iosb{};
  ASSERT_EQ(gai__create_gap_message(nullptr, 17, &msg, items, 5, &iosb), GAI_S_NORMAL);
  // Two byte orders meet in one message: sense 0x08010000 becomes 8, 1, 0, 0, but the 16-bit
  // 0x0201 after the reserved byte becomes 1, 2.
  EXPECT_EQ(Bytes(msg.pointer, msg.pointer + msg.len), (Bytes{17, 100, 8, 1, 0, 0, 0, 1, 2}));
  gai__free_descriptor(&msg);
}

// Parse slots of a CONNECT RESP: type, reserved, flags, process id, then seven descriptor and
// length pairs.
struct RespItems {
  uint8_t type = 0, res = 0;
  uint32_t flags = 0, pid = 0;
  uint8_t bufs[7][40];
  buf_dsc dscs[7];
  uint16_t lens[7] = {};
  void* items[18];
  // The item pointers lead into this object's own members, so a copied RespItems would still write
  // to the original. The capacity may not exceed the 40 bytes of each buffer.
  explicit RespItems(uint16_t capacity) {
    items[0] = &type;
    items[1] = &res;
    items[2] = &flags;
    items[3] = &pid;
    for (int i = 0; i < 7; i++) {
      // The 0x7F fill makes an untouched byte recognisable, which the check for the terminating 0
      // depends on.
      std::memset(bufs[i], 0x7F, sizeof bufs[i]);
      dscs[i] = buf_dsc{capacity, 0, bufs[i]};
      // Descriptors take the even slots 4 to 16 and their lengths the odd slots 5 to 17, which
      // fills the 18 items.
      items[4 + 2 * i] = &dscs[i];
      items[5 + 2 * i] = &lens[i];
    }
  }
};

// Makes a CONNECT RESP with flags 1 and process id 0x01020304, both low byte first, then the
// counted module name and six empty strings. The count is one byte, so the name can have at most
// 255 characters.
Bytes resp(const std::string& dest_module) {
  Bytes m = {13, 0, 1, 0, 0, 0, 4, 3, 2, 1};
  m.push_back(uint8_t(dest_module.size()));
  m.insert(m.end(), dest_module.begin(), dest_module.end());
  for (int i = 0; i < 6; i++) m.push_back(0);
  return m;
}

TEST(GapParse, CountedFieldsAgainstFieldAndCallerSizes) {
  struct Case {
    size_t length;
    uint16_t capacity;
    uint32_t status;
    uint32_t iosb2;
  } cases[] = {
      {5, 40, GAI_S_NORMAL, 0},
      {5, 5, GAI_S_NORMAL, 0},             // exactly the capacity: no terminating 0
      {6, 5, 0x0203EE9A, GAI_S_NO_FIELD},  // the caller's buffer is too small
      {33, 40, GAI_S_UNEXPECTED_MESSAGE, 0},  // longer than the field allows
  };
  for (const Case& c : cases) {
    RespItems r(c.capacity);
    Bytes m = resp(std::string(c.length, 'M'));
    buf_dsc d{uint16_t(m.size()), 0, m.data()};
    iosb_def iosb{};
    EXPECT_EQ(gai__remove_gap_message(13, &d, r.items, 18, &iosb), c.status) << c.length;
    EXPECT_EQ(iosb.iosb2, c.iosb2) << c.length;
    if (c.status == GAI_S_NORMAL) {
      EXPECT_EQ(r.lens[0], c.length);
      EXPECT_EQ(r.pid, 0x01020304u);
      // Five characters in a capacity of 40 put a 0 at index 5. With a capacity of 5 that index
      // lies outside what the caller offered and has to keep its 0x7F.
      EXPECT_EQ(r.bufs[0][c.length], c.length < c.capacity ? 0 : 0x7F);
    }
  }
}

TEST(GapParse, MessagesShorterThanTheirFieldsAreRefused) {
  Bytes full = resp("MOD");
  // The whole message is 10 + 1 + 3 + 6 = 20 bytes, so cuts of 1 to 19 bytes end inside or between
  // fields, including right after a complete string.
  for (size_t n = 1; n < full.size(); n++) {
    RespItems r(40);
    Bytes cut(full.begin(), full.begin() + long(n));
    buf_dsc d{uint16_t(n), 0, cut.data()};
    iosb_def iosb{};
    EXPECT_EQ(gai__remove_gap_message(13, &d, r.items, 18, &iosb), GAI_S_UNEXPECTED_MESSAGE) << n;
  }
}

TEST(GapParse, WrongTypeAndMissingSlots) {
  Bytes m = resp("X");
  buf_dsc d{uint16_t(m.size()), 0, m.data()};
  iosb_def iosb{};
  RespItems r(40);
  // The type asked for has to match the message's first byte, which is 13 here. Asking for 19, a
  // type without a field list, is a different error.
  EXPECT_EQ(gai__remove_gap_message(12, &d, r.items, 18, &iosb), GAI_S_UNEXPECTED_MESSAGE);
  EXPECT_EQ(gai__remove_gap_message(19, &d, r.items, 18, &iosb), GAI_S_BAD_MESSAGE);
  // Slot 3 is the process id. A null there is refused with a code of its own, and iosb2 gives the
  // general reason.
  r.items[3] = nullptr;
  EXPECT_EQ(gai__remove_gap_message(13, &d, r.items, 18, &iosb), 0x0203E732u);
  EXPECT_EQ(iosb.iosb2, GAI_S_BAD_PARAM);
}

TEST(GapParse, AbortSenseAndDataMessageInPlace) {
  Bytes a = {17, 102, 8, 1, 0, 0, 0, 0x34, 0x12};
  // These are wider than the message's fields and start at zero, so a field stored in fewer than
  // four bytes still compares as a whole number.
  uint32_t type = 0, reason = 0, sense = 0, res = 0, impl = 0;
  void* items[] = {&type, &reason, &sense, &res, &impl};
  buf_dsc d{9, 0, a.data()};
  iosb_def iosb{};
  ASSERT_EQ(gai__remove_gap_message(17, &d, items, 5, &iosb), GAI_S_NORMAL);
  EXPECT_EQ(sense, 0x08010000u);
  EXPECT_EQ(impl, 0x1234u);

  Bytes m = {5, 1, 0x34, 0x12, 0x03, 0x80, 0x00, 'R', 'U'};
  uint8_t t = 0, idx = 0, rh[3];
  uint16_t seq = 0;
  buf_dsc whole{uint16_t(m.size()), 0, m.data()};
  // The descriptor of the input message is also the slot for the data. It comes back still
  // pointing at the start of m with the full length, so m has to outlive its use.
  void* ditems[] = {&t, &idx, &seq, rh, &whole, nullptr};
  ASSERT_EQ(gai__remove_gap_message(5, &whole, ditems, 6, &iosb), GAI_S_NORMAL);
  EXPECT_EQ(seq, 0x1234);
  EXPECT_EQ(whole.pointer, m.data());  // the RU is handed over in place
  EXPECT_EQ(whole.len, m.size());
  EXPECT_EQ(rh[0], 0x03);
}

TEST(Trim, TrailingBlanksAndControlBytes) {
  struct Case {
    std::string in;
    size_t len;
  } cases[] = {{"AB  ", 2}, {"   ", 0}, {"", 0}, {"AB\t", 2}, {std::string("AB\x01", 3), 2}, {"A B", 3}};
  for (auto& c : cases) {
    std::string s = c.in;
    // The descriptor points into the local copy s. Trimming shortens its length and returns the
    // same number, down to 0 for blanks alone; a blank between letters stays.
    buf_dsc d{uint16_t(s.size()), 0, (uint8_t*)s.data()};
    EXPECT_EQ(new_trim(&d), c.len) << c.in;
    EXPECT_EQ(d.len, c.len);
  }
}

}  // namespace
