/*
 * Checks how the editor copies a reference map into the edited one, and some small decisions
 * around it: emulator messages, the notice after a save and the window caption. The copy tests
 * parse layouts built in memory into two maps, change single states by hand, then run the copy and
 * look at the edited map. They share a fixture that ties both maps and their tables into one
 * editor; the other tests work on plain values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"

using namespace layko;
using layko_test::TestKey;
using layko_test::TestLayout;

namespace {

// The EDITOR holds plain pointers to the maps and tables this fixture owns. The tables must be
// initialised before a test sets entries in them, and TearDown clears them while they still exist.
struct CopyAll : ::testing::Test {
  void SetUp() override {
    layko_test::load_test_names();
    for (MACTABLE* t : {&em, &rm}) init_table(t, kMacroBase);
    for (MACTABLE* t : {&es, &rs}) init_table(t, kScriptBase);
    ed = EDITOR{edited.get(), reference.get(), &em, &es, &rm, &rs};
  }
  void TearDown() override {
    for (MACTABLE* t : {&em, &es, &rm, &rs}) clear_table(t);
    free_function_names();
  }
  // A failed ASSERT leaves only this helper, so the calling test would run on with a map that was
  // not loaded.
  void load(KMAP* m, const TestLayout& l, const char* name) {
    auto f = layko_test::build_layout_file({l});
    ASSERT_EQ(parse_layout(f.data(), f.size(), name, l.id, m, nullptr), LAYOUT_OK);
  }
  // A pad of rows x cols keys, numbered in reading order.
  TestLayout pad(uint16_t id, int rows, int cols) {
    TestLayout l{id, {}};
    // Key numbers equal indexes here: row r from the top, column c is key r * cols + c.
    for (int i = 0; i < rows * cols; ++i)
      l.keys.push_back(TestKey{0x0041, 0, static_cast<uint16_t>(i)});
    return l;
  }
  std::unique_ptr<KMAP> edited = std::make_unique<KMAP>();
  std::unique_ptr<KMAP> reference = std::make_unique<KMAP>();
  MACTABLE em, es, rm, rs;
  EDITOR ed;
};

}  // namespace

TEST_F(CopyAll, KeyboardsMatchByKeyNumberAndKeepProtectedStates) {
  // The middle value holds the flags; mask 1 in key 7 protects states 1 and 9. The reference lists
  // the same numbers in another order, so matching by position would give key 0 the code 0x0043
  // instead of 0x0044.
  load(edited.get(), TestLayout{1, {{0x0041, 0x0001, 7}, {0x0042, 0, 8}, {0, 0x0420, 9}}},
       "101KEY.PKL");
  load(reference.get(), TestLayout{1, {{0x0043, 0, 8}, {0x0044, 0, 7}, {0x0045, 0, 9}}},
       "102KEY.PKL");
  reference->keys[1].codes[9] = 0x0061;
  reference->keys[1].alt[1] = 1;
  ASSERT_TRUE(copy_all_enabled(&ed, true, true));
  EXPECT_EQ(copy_all_from_reference(&ed, 0), 0);
  EXPECT_EQ(edited->keys[0].codes[0], 0x0044);    // key number 7
  EXPECT_EQ(edited->keys[0].codes[1], 0x0041);    // protected in state 1: kept
  EXPECT_EQ(edited->keys[0].codes[2], 0x0044);
  EXPECT_EQ(edited->keys[0].codes[9], 0x0041);    // state 9 has bit 0: protected
  EXPECT_EQ(edited->keys[1].codes[5], 0x0043);    // key number 8
  EXPECT_EQ(edited->keys[2].codes[0], 0x7F0D);    // fixed: never written
  EXPECT_EQ(edited->saved, 0);
  // With 1 the protected states are copied too, and the attribute goes with the code: alt[1]
  // belongs to state 9.
  EXPECT_EQ(copy_all_from_reference(&ed, 1), 0);
  EXPECT_EQ(edited->keys[0].codes[9], 0x0061);
  EXPECT_EQ(edited->keys[0].alt[1], 1);
}

TEST_F(CopyAll, MacroCodesBringTheirEntries) {
  load(edited.get(), TestLayout{1, {{0x0041, 0, 7}}}, "101KEY.PKL");
  load(reference.get(), TestLayout{1, {{0x0041, 0, 7}}}, "101KEY.PKL");
  ASSERT_TRUE(set_table_entry(&rm, 4, "LOG", "Logon", "logon<Enter>"));
  reference->keys[0].codes[3] = 0xA004;
  std::strcpy(reference->keys[0].caps[3], "LOG");
  EXPECT_EQ(copy_all_from_reference(&ed, 1), 0);
  // The low 12 bits index the edited map's own macro table, where the entry need not sit at the
  // reference's index 4, so the index is taken from the copied code.
  uint16_t code = edited->keys[0].codes[3];
  ASSERT_EQ(code >> 12, 0xA);
  EXPECT_STREQ(em.e[code & 0xFFF].text, "logon<Enter>");
}

TEST_F(CopyAll, PadsAlignAtTheBottomLeft) {
  // Reference 2 rows x 1 column (0xFF69), edited 3 x 2 (0xFF6E).
  TestLayout r = pad(0xFF69, 2, 1), e = pad(0xFF6E, 3, 2);
  load(reference.get(), r, "LAYKO.PKL");
  load(edited.get(), e, "LAYKO.PKL");
  // The reference has one row less, so its row r lands on edited row r + 1, key (r + 1) * 2: key 0
  // goes to 2 and key 1 to 4. Keys outside the overlap keep their codes.
  reference->keys[0].codes[0] = 0x8020;  // top row
  reference->keys[1].codes[0] = 0x8021;  // bottom row
  ASSERT_TRUE(copy_all_enabled(&ed, true, true));
  EXPECT_EQ(copy_all_from_reference(&ed, 1), 0);
  EXPECT_EQ(edited->keys[4].codes[0], 0x8021);  // bottom row, first column
  EXPECT_EQ(edited->keys[2].codes[0], 0x8020);
  EXPECT_EQ(edited->keys[0].codes[0], 0x0041);
  EXPECT_EQ(edited->keys[5].codes[0], 0x0041);
  // The other way round the reference pad is larger: refused.
  std::swap(ed.edited, ed.reference);
  EXPECT_FALSE(copy_all_enabled(&ed, true, true));
  // The copy itself refuses as well, so a caller that skips the enabled check changes nothing by
  // it.
  EXPECT_EQ(copy_all_from_reference(&ed, 1), -1);
}

TEST_F(CopyAll, EnabledOnlyForMatchingMaps) {
  load(edited.get(), TestLayout{1, {{0x0041, 0, 7}}}, "101KEY.PKL");
  load(reference.get(), TestLayout{1, {{0x0041, 0, 7}}}, "101KEY.PKL");
  EXPECT_FALSE(copy_all_enabled(&ed, false, true));
  EXPECT_FALSE(copy_all_enabled(&ed, true, false));
  reference->alt_toggle = 1;
  EXPECT_FALSE(copy_all_enabled(&ed, true, true));
  // Put back before the next condition is set, so that the refusal below has a single cause.
  reference->alt_toggle = 0;
  edited->quick_pad = 1;
  EXPECT_FALSE(copy_all_enabled(&ed, true, true));
  EXPECT_EQ(copy_all_from_reference(&ed, 1), -1);
}

TEST(EmulatorLink, AttachDetachAndSaveNotices) {
  uint16_t w = 0;
  // The window is the low 16 bits of the parameter; a message that is not recognised, such as 11
  // below, returns false and keeps it.
  EXPECT_TRUE(apply_emulator_message(&w, kEmuAttach2, 0xABCD1234));
  EXPECT_EQ(w, 0x1234);
  EXPECT_FALSE(apply_emulator_message(&w, 11, 0));
  EXPECT_EQ(w, 0x1234);
  EXPECT_TRUE(apply_emulator_message(&w, kEmuDetach, 0));
  EXPECT_EQ(w, 0);
  // The names are compared without regard to case: default.kbd would otherwise give
  // NOTICE_NOT_DEFAULT. A pad, or no attached window, silences the notice.
  struct {
    const char* file;
    bool pad;
    uint16_t window;
    bool changes;
    int notice;
  } cases[] = {
      {"DEFAULT.KBD", false, 0x1234, true, NOTICE_ASK_RELOAD},
      {"default.kbd", false, 0x1234, false, NOTICE_NONE},
      {"DEFAULT.KBD", false, 0, true, NOTICE_NONE},
      {"OTHER.KBD", false, 0x1234, true, NOTICE_NOT_DEFAULT},
      {"PAD.QBD", true, 0x1234, true, NOTICE_NONE},
  };
  for (auto& c : cases)
    EXPECT_EQ(notice_after_save(c.file, "DEFAULT.KBD", c.pad, c.window, c.changes), c.notice)
        << c.file;
}

TEST(Caption, Composition) {
  char buf[64];
  compose_caption(buf, sizeof buf, "ZUR ", "Keyboard", " - ", "C:\\MAPS\\MY.KBD", " *", true,
                  false);
  EXPECT_STREQ(buf, "ZUR Keyboard - MY.KBD *");
  compose_caption(buf, sizeof buf, "ZUR ", "Keyboard", " - ", "MY.KBD", " *", false, true);
  EXPECT_STREQ(buf, "MY.KBD");
  char small[8];
  // The text is longer than the buffer and must be cut to 7 characters and the terminator.
  compose_caption(small, sizeof small, "ZUR ", "Keyboard", " - ", "MY.KBD", " *", false, false);
  EXPECT_EQ(std::strlen(small), 7u);
}
