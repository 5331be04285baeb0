/*
 * Tests the editor's model in memory, without a desktop or files: protection, shift states,
 * copying, exchanging and clearing of key definitions, and the macro and script tables. The
 * Editing fixture parses one layout into an edited and a reference map, gives each its own two
 * tables and ties all six together in an EDITOR. Copies take their source from either map but land
 * in the edited one, bringing over macros its tables lack. Refused operations are checked by their
 * result and, in several cases, by the map staying as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixtures.h"
#include "keyboard/editor/kbmap.h"

using namespace layko;
using layko_test::TestLayout;

TEST(KeyProtection, MaskAgainstState) {
  for (int s = 0; s < 16; ++s) {
    // A state is protected when it shares a bit with the mask: with mask 5, state 6 shares bit 2
    // and is protected, while state 10 (bits 1 and 3) is not. State 0 shares no bit with any mask.
    bool want = s != 0 && (s & 0x05) != 0;
    EXPECT_EQ(key_protected_in_state(0x0005, s), want ? 1 : 0) << s;
  }
  EXPECT_EQ(key_protected_in_state(0xFFF0, 15), 0);  // only the low four bits count
  EXPECT_EQ(key_protected_in_state(0x000F, 0), 0);
}

TEST(ShiftState, ButtonsMakeTheState) {
  auto map = std::make_unique<KMAP>();
  clear_map(map.get());
  // Button n flips bit n of the state: buttons 0 and 2 give 1 + 4 = 5, button 3 adds 8 for 13, and
  // button 0 pressed again takes 1 away for 12.
  flip_state_button(map.get(), 0);
  flip_state_button(map.get(), 2);
  EXPECT_EQ(map->state, 5);
  flip_state_button(map.get(), 3);
  EXPECT_EQ(map->state, 13);
  flip_state_button(map.get(), 0);
  EXPECT_EQ(map->state, 12);
  flip_state_button(map.get(), 7);  // no such button
  EXPECT_EQ(map->state, 12);
}

namespace {

// The tests name keys by index from 0, one less than the third number in each row: 0 and 1 are
// plain, 2 and 4 special, 3 fixed. Both maps start out equal, so a difference between them comes
// from the test.
struct Editing : ::testing::Test {
  void SetUp() override {
    layko_test::load_test_names();
    auto f = layko_test::build_layout_file({TestLayout{
        1, {{0x8020, 0, 1}, {0x0041, 0, 2}, {0x0042, kKeySpecial, 3}, {0, 0x0420, 4},
            {0x0043, kKeySpecial, 5}}}});
    for (KMAP* m : {edited.get(), reference.get()})
      ASSERT_EQ(parse_layout(f.data(), f.size(), "101KEY.PKL", 1, m, nullptr), LAYOUT_OK);
    for (MACTABLE* t : {&em, &rm}) init_table(t, kMacroBase);
    for (MACTABLE* t : {&es, &rs}) init_table(t, kScriptBase);
    ed = EDITOR{edited.get(), reference.get(), &em, &es, &rm, &rs};
  }
  void TearDown() override {
    for (MACTABLE* t : {&em, &es, &rm, &rs}) clear_table(t);
    free_function_names();
  }
  std::unique_ptr<KMAP> edited = std::make_unique<KMAP>();
  std::unique_ptr<KMAP> reference = std::make_unique<KMAP>();
  MACTABLE em, es, rm, rs;
  EDITOR ed;
};

}  // namespace

TEST_F(Editing, CopyWithinTheEditedMap) {
  ASSERT_EQ(copy_key_definition(&ed, 0, true, 0, 1, 3), 0);
  EXPECT_EQ(edited->keys[1].codes[3], 0x8020);
  EXPECT_STREQ(edited->keys[1].caps[3], "c28");
  EXPECT_EQ(edited->keys[1].codes[0], 0x0041);  // other states untouched
  // Parsing leaves saved at 1; a successful copy sets it to 0 to mark the map as changed.
  EXPECT_EQ(edited->saved, 0);
}

TEST_F(Editing, CopyFromTheReferenceBetweenNormalAndAlternateStates) {
  // States 0 to 7 are normal and 8 to 15 alternate. The attribute exists for alternate states
  // only, so alt is indexed by state minus 8.
  reference->keys[0].codes[8] = 0x0061;
  reference->keys[0].alt[0] = 1;
  // States 7 and 8 lie on either side of the boundary, so a limit that is off by one shows here.
  // Copies that stay on one side are allowed.
  struct Case {
    int src_state, dst_state, result;
  } cases[] = {{7, 8, kCopyNormalToAlt}, {8, 7, kCopyAltToNormal}, {8, 12, 0}, {2, 5, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(copy_key_definition(&ed, 0, false, c.src_state, 1, c.dst_state), c.result)
        << c.src_state << "->" << c.dst_state;
  EXPECT_EQ(edited->keys[1].codes[12], 0x0061);
  EXPECT_EQ(edited->keys[1].alt[4], 1);  // attribute travels between alternate states
  // The refused copy from state 8 to 7 left this code alone.
  EXPECT_EQ(edited->keys[1].codes[7], 0x0041);
}

TEST_F(Editing, ReferenceMacroIsImportedOnceByLabel) {
  ASSERT_TRUE(set_table_entry(&rm, 9, "LOG", "Logon", "logon<Enter>"));
  // 0xA009 points at entry 9 of the reference table. The number means nothing in the edited table,
  // so the copy has to find or make an entry there and write that entry's code instead.
  reference->keys[1].codes[0] = 0xA009;
  std::strcpy(reference->keys[1].caps[0], "LOG");
  ASSERT_EQ(copy_key_definition(&ed, 1, false, 0, 0, 0), 0);
  EXPECT_EQ(edited->keys[0].codes[0], 0xA000);  // first free entry of the edited table
  EXPECT_STREQ(em.e[0].text, "logon<Enter>");
  ASSERT_EQ(copy_key_definition(&ed, 1, false, 0, 1, 0), 0);
  EXPECT_EQ(edited->keys[1].codes[0], 0xA000);  // same label: reused
  EXPECT_EQ(em.count, 1);
}

TEST_F(Editing, FullEditedTableRefusesANewMacroOrScript) {
  // Entries 0 to 125 are enough to make a table full for a copy, although set_table_entry itself
  // accepts indexes up to 127.
  for (int n = 0; n < 126; ++n) {
    char cap[5];
    // Each label is different and none is NEW; a matching label would be reused and the full table
    // never noticed.
    std::snprintf(cap, sizeof cap, "%d", n);
    ASSERT_TRUE(set_table_entry(&em, n, cap, "m", "t"));
    ASSERT_TRUE(set_table_entry(&es, n, cap, "s", "t"));
  }
  ASSERT_TRUE(set_table_entry(&rm, 1, "NEW", "n", "t"));
  ASSERT_TRUE(set_table_entry(&rs, 1, "NEW", "n", "t"));
  reference->keys[0].codes[0] = 0xA001;
  std::strcpy(reference->keys[0].caps[0], "NEW");
  EXPECT_EQ(copy_key_definition(&ed, 0, false, 0, 1, 0), kCopyTableFull);
  // Codes from 0xB000 refer to scripts, so the same label is now looked for in the other table and
  // has its own result code.
  reference->keys[0].codes[0] = 0xB001;
  EXPECT_EQ(copy_key_definition(&ed, 0, false, 0, 1, 0), kCopyScriptTableFull);
  EXPECT_EQ(edited->keys[1].codes[0], 0x0041);
  EXPECT_EQ(edited->saved, 1);
}

TEST_F(Editing, DropTargets) {
  // A special key may only go from the reference map to the same key, in the same state and under
  // the same layout name. Index 40 lies beyond the five keys of the layout.
  struct Case {
    const char* what;
    int src;
    bool in_edited;
    int dst;
    bool allowed;
  } cases[] = {
      {"onto itself", 1, true, 1, false},
      {"onto a fixed key", 1, true, 3, false},
      {"plain key", 1, true, 0, true},
      {"special reference key onto itself", 2, false, 2, true},
      {"special reference key elsewhere", 2, false, 4, false},
      {"special reference key onto a plain key", 2, false, 1, false},
      {"no such key", 1, true, 40, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(copy_target_allowed(&ed, c.src, c.in_edited, 0, c.dst), c.allowed) << c.what;
  EXPECT_FALSE(copy_target_allowed(&ed, 2, false, 1, 2));  // other state
  // The keys of both maps still match; the differing file name is enough to refuse.
  std::strcpy(edited->layout_file, "102KEY.PKL");
  EXPECT_FALSE(copy_target_allowed(&ed, 2, false, 0, 2));  // other layout
}

TEST_F(Editing, ExchangeAndClear) {
  edited->alt_toggle = 1;
  recompute_state(edited.get());
  edited->keys[0].codes[8] = 0x0061;
  edited->keys[0].alt[0] = 1;
  // Code, label and attribute change places together, so key 0 receives key 1's attribute of 0.
  ASSERT_TRUE(exchange_key_definitions(edited.get(), 0, 8, 1, 8));
  EXPECT_EQ(edited->keys[1].codes[8], 0x0061);
  EXPECT_EQ(edited->keys[1].alt[0], 1);
  EXPECT_EQ(edited->keys[0].alt[0], 0);
  EXPECT_STREQ(edited->keys[0].caps[8], "c56");
  EXPECT_FALSE(exchange_key_definitions(edited.get(), 0, 8, 2, 8));  // special key
  EXPECT_FALSE(exchange_key_definitions(edited.get(), 0, 8, 3, 8));  // fixed key
  ASSERT_TRUE(clear_key_in_state(edited.get(), 1, 8));
  EXPECT_EQ(edited->keys[1].codes[8], 0);
  // A cleared label is four spaces, not an empty string.
  EXPECT_STREQ(edited->keys[1].caps[8], "    ");
  EXPECT_FALSE(clear_key_in_state(edited.get(), 3, 0));
}

TEST(Tables, ClearFreesEveryEntry) {
  MACTABLE t;
  init_table(&t, kScriptBase);
  ASSERT_TRUE(set_table_entry(&t, 127, "S", "n", "t"));
  ASSERT_TRUE(set_table_entry(&t, 127, "S2", "n2", "t2"));  // replacing keeps the count
  EXPECT_EQ(t.count, 1);
  // An entry's code is the table's base plus its index: 0xB000 + 127 = 0xB07F. Index 127 is the
  // last one, so 128 is refused below.
  EXPECT_EQ(t.e[127].code, 0xB07F);
  EXPECT_FALSE(set_table_entry(&t, 128, "X", "n", "t"));
  clear_table(&t);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.e[127].code, 0);
  EXPECT_STREQ(t.e[127].cap, "    ");
}

TEST_F(Editing, ProtectedKeyAsksUntilAnsweredYes) {
  edited->keys[1].flags = 0x0005;
  edited->toggle[0] = 1;
  recompute_state(edited.get());  // state 1: protected
  // The callback is a plain function pointer, so the counter and the prepared answer reach it
  // through the void pointer.
  struct Asker {
    int asked = 0, answer = 0;
    static int ask(void* c, int) {
      auto* a = static_cast<Asker*>(c);
      ++a->asked;
      return a->answer;
    }
  } asker;
  // Remembers a Yes between calls: while it is 0 a protected key asks each time, and once it is 1
  // the key is allowed without a question.
  int editable = 0;
  EXPECT_EQ(confirm_protected_key(edited.get(), 0, &editable, Asker::ask, &asker), 1);
  EXPECT_EQ(asker.asked, 0);  // not protected: no question
  EXPECT_EQ(confirm_protected_key(edited.get(), 1, &editable, Asker::ask, &asker), 0);
  EXPECT_EQ(confirm_protected_key(edited.get(), 1, &editable, Asker::ask, &asker), 0);
  EXPECT_EQ(asker.asked, 2);  // No asks again next time
  asker.answer = 1;
  EXPECT_EQ(confirm_protected_key(edited.get(), 1, &editable, Asker::ask, &asker), 1);
  EXPECT_EQ(editable, 1);
  EXPECT_EQ(confirm_protected_key(edited.get(), 1, &editable, Asker::ask, &asker), 1);
  EXPECT_EQ(asker.asked, 3);  // Yes stops the questions
  // A negative index means no key and is refused even though editable is now 1.
  EXPECT_EQ(confirm_protected_key(edited.get(), -1, &editable, Asker::ask, &asker), 0);
}
