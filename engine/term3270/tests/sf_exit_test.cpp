// User exits: ownership, every result code of ceg_userdef, and the structured-field exit's
// calls as a real exit library records them: pieces and their flags, the held response
// until the acknowledgement, the wait flag, command headers and Load Programmed Symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/term3270/tests/sf_fixture.h"

namespace {

// The recording exit's log, as tests/exits/recording_exit.cpp keeps it.
struct Call {
  // The test reads these records through a pointer the exit library returns, so the order and
  // width of the fields must match the library's own struct. A change on one side alone shifts
  // everything after it.
  uint16_t session, length, flags, kind;
  uint32_t sequence;
  uint16_t state, owner;
  uint8_t data[16];
  uint16_t has_data;
};
struct KeyCall {
  uint16_t session, key, may_go, owner;
};
// Only the first count calls and key_count keys are filled in. Data flows both ways: the exit
// writes its calls here, while key_answer is set by the test as the answer the key exit is to
// return.
struct Log {
  int count;
  Call calls[256];
  int qr_calls;
  uint16_t qr_last_code, qr_last_length;
  uint16_t key_answer;
  int key_count;
  KeyCall keys[64];
};

const uint16_t OWNER = 3;

// Each test starts with OWNER as the owner of the session's exits and 0x1234 as the exit's session
// id, the number that comes back in the recorded calls.
struct Exits : ::testing::Test {
  SfWorld w;
  Session s;
  void SetUp() override {
    sf_session_end(&s.dev);
    EXPECT_EQ(own(OWNER, 0x1234), CEG_DONE);
  }
  void TearDown() override { exits_release(&s.dev); }
  // Claims the exits for lt. The claim is accepted while another lt owns them, which is how
  // ownership moves. The cast is needed because 0xF000 is outside the positive range of the signed
  // function field.
  uint16_t own(uint16_t lt, uint16_t exit_session) {
    CEGREQ r{};
    r.function = (int16_t)0xF000;
    r.p.owner.exit_session_id = exit_session;
    return ceg_userdef(&s.dev, &r, lt);
  }
  uint16_t call(int16_t function, uint16_t lt = OWNER) {
    CEGREQ r{};
    r.function = function;
    return ceg_userdef(&s.dev, &r, lt);
  }
  uint16_t register_sf(std::vector<CEG_SFID> ids, const char* library = "sfexit", const char* entry = "sf_entry") {
    CEGREQ r{};
    r.function = 17;
    r.p.sf.count = (uint8_t)ids.size();
    r.p.sf.ids = ids.data();
    // A name of 32 characters or more fills its field without the terminating zero.
    std::memcpy(r.p.sf.library, library, std::min(std::strlen(library), sizeof r.p.sf.library));
    // The request was zeroed, so a name shorter than its field still ends in a zero.
    std::memcpy(r.p.sf.entry, entry, std::min(std::strlen(entry), sizeof r.p.sf.entry));
    return ceg_userdef(&s.dev, &r, OWNER);
  }
  uint16_t ack(uint32_t sequence, uint16_t code = 0, uint32_t sense = 0) {
    CEGREQ r{};
    r.function = 19;
    r.p.ack.sequence = sequence;
    r.p.ack.code = code;
    r.p.ack.sense = sense;
    return ceg_userdef(&s.dev, &r, OWNER);
  }
  // Needs a registered structured-field exit, as the symbol is looked up in that exit's library;
  // null when the library lacks it.
  Log* log() {
    auto get = reinterpret_cast<Log* (*)()>(exit_symbol(s.dev.sf_exit_lib, "exit_log"));
    return get ? get() : nullptr;
  }
  std::vector<uint32_t> wsf(const std::string& body, const std::vector<size_t>& cuts = {}) {
    std::vector<size_t> c;
    // Cuts are counted in the body, but the chain has the F3 command in front. A cut of 5
    // therefore becomes 6, and the first RU holds F3 and five bytes of the body.
    for (size_t x : cuts) c.push_back(x + 1);
    return s.chain(cat({{0xF3}, hex(body)}), c);
  }
};

TEST_F(Exits, OwnershipMovesWithSetOwner) {
  EXPECT_EQ(call(27, 4), CEG_NOT_OWNER);
  EXPECT_EQ(own(4, 1), CEG_DONE);
  EXPECT_EQ(call(27, 4), CEG_DONE);
  EXPECT_EQ(call(28, OWNER), CEG_NOT_OWNER);
  EXPECT_EQ(own(OWNER, 0x1234), CEG_DONE);
}

// The rows run in order on one device and build on each other: the second "exclusive on" needs the
// first, and the second registration is refused only because the command header row succeeded.
// Insert or move rows with that in mind. The id 0x4000 is refused as a field, yet 0x40F5 passes as
// a command header, marked by the leading 1.
TEST_F(Exits, ResultCodes) {
  std::vector<CEG_SFID> too_many(49, CEG_SFID{0, 0xD100});
  const struct {
    const char* name;
    std::function<uint16_t()> request;
    uint16_t result;
  } cases[] = {
      {"unknown function", [&] { return call(99); }, CEG_UNKNOWN},
      {"Outbound 3270DS as a field", [&] { return register_sf({{0, 0x4000}}); }, CEG_RESERVED_ID},
      {"Read Partition as a field", [&] { return register_sf({{0, 0x01FF}}); }, CEG_RESERVED_ID},
      {"Set Reply Mode as a field", [&] { return register_sf({{0, 0x0900}}); }, CEG_RESERVED_ID},
      {"49 ids", [&] { return register_sf(too_many); }, CEG_TOO_MANY},
      {"library not there", [&] { return register_sf({{0, 0xD100}}, "noexit"); }, CEG_NO_LIBRARY},
      {"name with a path", [&] { return register_sf({{0, 0xD100}}, "../exits/sfexit"); }, CEG_NO_LIBRARY},
      {"name with a separator", [&] { return register_sf({{0, 0xD100}}, "exits/sfexit"); }, CEG_NO_LIBRARY},
      {"name without its end", [&] { return register_sf({{0, 0xD100}}, "abcdefghijklmnopqrstuvwxyz0123456789"); }, CEG_NO_LIBRARY},
      {"entry not there", [&] { return register_sf({{0, 0xD100}}, "sfexit", "no_entry"); }, CEG_NO_ENTRY},
      {"no SF exit to remove", [&] { return call(18); }, CEG_NONE},
      {"no SF exit to acknowledge", [&] { return ack(1); }, CEG_NONE},
      {"no query-reply exit to remove", [&] { return call(21); }, CEG_NONE},
      {"no key exit to remove", [&] { return call(23); }, CEG_NONE},
      {"no device exit to remove", [&] { return call((int16_t)0xF002); }, CEG_NONE},
      {"exclusive off when off", [&] { return call(28); }, CEG_NONE},
      {"exclusive on", [&] { return call(27); }, CEG_DONE},
      {"exclusive on twice", [&] { return call(27); }, CEG_ALREADY},
      {"Outbound 3270DS as a command header", [&] { return register_sf({{1, 0x40F5}}); }, CEG_DONE},
      {"a second SF exit", [&] { return register_sf({{0, 0xD100}}); }, CEG_ALREADY},
      {"SF exit removed", [&] { return call(18); }, CEG_DONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request(), c.result);
  }
  // Names that could reach another directory are never handed to the loader.
  for (const auto& name : w.loads) EXPECT_EQ(name.find('/'), std::string::npos) << name;
  CEGREQ r{};
  r.function = 20;
  uint8_t codes[49] = {};
  r.p.qr.count = 49;
  r.p.qr.qcodes = codes;
  std::strcpy(r.p.qr.library, "sfexit");
  std::strcpy(r.p.qr.entry, "qr_entry");
  EXPECT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_TOO_MANY);
  EXPECT_EQ(r.result, CEG_TOO_MANY);
}

TEST_F(Exits, AcknowledgementChecks) {
  ASSERT_EQ(register_sf({{0, 0xD100}}), CEG_DONE);
  wsf("00 06 D1 01 AA BB");  // pieces 1 and 2
  // None of the three refusals uses up piece 1: its acknowledgement is still accepted afterwards.
  // Piece 3 was never sent.
  EXPECT_EQ(ack(3), CEG_BAD_SEQUENCE);
  EXPECT_EQ(ack(1, 600), CEG_BAD_CODE);
  EXPECT_EQ(ack(1, 0, 0x08020000), CEG_BAD_SENSE);
  EXPECT_EQ(ack(1, 750, 0x10030000), CEG_DONE);
  // Piece 1 is already acknowledged, so the same number is now out of sequence.
  EXPECT_EQ(ack(1), CEG_BAD_SEQUENCE);
  EXPECT_EQ(s.dev.exit_sense, 0x10030000u);
  EXPECT_EQ(ack(2, 0, 0x80010000), CEG_DONE);
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0x10030000});  // the first sense kept wins
}

TEST_F(Exits, ResponseIsHeldUntilTheLastPieceIsAcknowledged) {
  ASSERT_EQ(register_sf({{0, 0xD100}}), CEG_DONE);
  Log* l = log();
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 1);  // the session state at registration
  EXPECT_EQ(l->calls[0].kind, 1);
  EXPECT_EQ(l->calls[0].state, 1);
  EXPECT_EQ(l->calls[0].session, 0x1234);
  w.bracket_end = 1;
  // The cut makes two RUs, F3 00 07 D1 01 AA and BB CC. The first is answered at once with 0; the
  // second ends the field and the chain, so its answer is deferred until the exit has
  // acknowledged.
  auto answers = wsf("00 07 D1 01 AA BB CC", {5});
  EXPECT_TRUE(s.responses.size() == 1 && s.responses[0] == 0);  // the first RU only
  EXPECT_EQ(answers.back(), RSP_DEFERRED);
  EXPECT_EQ(w.gsfwaitrsp, 1);
  // Pieces: the 4-byte header, AA (end of the first RU), BB CC with the last flag.
  ASSERT_EQ(l->count, 4);
  EXPECT_EQ(l->calls[1].flags, PIECE_FIRST);
  EXPECT_EQ(l->calls[1].length, 4);
  EXPECT_EQ(l->calls[1].sequence, 1u);
  EXPECT_EQ(l->calls[2].flags, 0);
  EXPECT_EQ(l->calls[2].length, 1);
  EXPECT_EQ(l->calls[3].flags, PIECE_LAST);
  EXPECT_EQ(l->calls[3].length, 2);
  EXPECT_EQ(l->calls[3].data[1], 0xCC);
  EXPECT_EQ(s.dev.sf_piece_flags, PIECES_SENT);
  // Piece 3 is still outstanding, so acknowledging piece 2 sends nothing and the wait stays on.
  EXPECT_EQ(ack(2), CEG_DONE);
  EXPECT_EQ(s.responses.size(), 1u);
  EXPECT_EQ(w.gsfwaitrsp, 1);
  EXPECT_EQ(ack(3), CEG_DONE);
  EXPECT_EQ(s.responses, std::vector<uint32_t>({0, 0}));
  EXPECT_EQ(w.gsfwaitrsp, 0);
  ASSERT_EQ(l->count, 5);
  EXPECT_EQ(l->calls[4].kind, 1);
  EXPECT_EQ(l->calls[4].flags, 1);
  EXPECT_EQ(s.dev.sf_piece_flags, 0);
}

TEST_F(Exits, ExitGoingAwayReleasesTheHeldResponse) {
  ASSERT_EQ(register_sf({{0, 0xD100}}), CEG_DONE);
  w.bracket_end = 1;
  wsf("00 05 D1 01 AA");
  EXPECT_TRUE(s.responses.empty());
  // Neither piece was acknowledged. Removing the exit has to answer the chain in its place, or the
  // host would wait for a response that no one could release.
  EXPECT_EQ(call(18), CEG_DONE);
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  EXPECT_EQ(w.gsfwaitrsp, 0);
}

TEST_F(Exits, NewChainDropsAHeldResponseAndTheWait) {
  ASSERT_EQ(register_sf({{0, 0xD100}}), CEG_DONE);
  w.bracket_end = 1;
  wsf("00 05 D1 01 AA");
  EXPECT_EQ(w.gsfwaitrsp, 1);
  w.bracket_end = 0;
  // The held response is discarded, not sent: the single 0 below answers this second chain, whose
  // field sets the reply mode to 1.
  wsf("00 05 09 00 01");
  EXPECT_EQ(w.gsfwaitrsp, 0);
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  EXPECT_EQ(s.dev.reply_mode, 1);
}

TEST_F(Exits, ThreeByteFieldEndsOnlyWithTheEndOfChain) {
  ASSERT_EQ(register_sf({{0, 0xD100}}), CEG_DONE);
  Log* l = log();
  // The field ends before the fourth byte that a first piece normally holds, so the exit gets
  // three bytes without the last flag, and the field counts as open until the chain ends.
  wsf("00 03 D1");
  ASSERT_EQ(l->count, 2);
  EXPECT_EQ(l->calls[1].flags, PIECE_FIRST);
  EXPECT_EQ(l->calls[1].length, 3);
  EXPECT_EQ(ack(1), CEG_DONE);
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  // The held response went out, then the end of the chain with the field still open.
  ASSERT_EQ(l->count, 3);
  EXPECT_EQ(l->calls[2].flags, PIECE_LAST | 1);
  EXPECT_EQ(l->calls[2].kind, 1);
  EXPECT_EQ(l->calls[2].has_data, 0);
}

TEST_F(Exits, IdEntriesWithAndWithoutTheFollowingByte) {
  // The second entry, with a low byte of 00, takes in the field 0F 05, which the first does not
  // name. With the call made at registration that gives five calls: a header piece and a data
  // piece for each of the two fields.
  ASSERT_EQ(register_sf({{0, 0x0F02}, {0, 0x0F00}}), CEG_DONE);
  Log* l = log();
  wsf("00 08 0F 02 00 00 12 34  00 05 0F 05 01");
  ASSERT_EQ(l->count, 1 + 3 + 1);
  EXPECT_EQ(l->calls[1].data[3], 0x02);
  EXPECT_EQ(l->calls[3].data[3], 0x05);
  // A chain that gave the exit nothing has no end-of-chain call.
  EXPECT_EQ(ack(s.dev.sf_piece_sent), CEG_DONE);
  // Counted after the acknowledgement, so calls caused by the first chain's end are not mistaken
  // for calls from the next one.
  int before = l->count;
  w.channels.push_back(FakeChannel{0, {}, {}, 0, 5, 0});
  wsf("00 05 D0 01 02");
  EXPECT_EQ(l->count, before);
}

TEST_F(Exits, CommandHeadersOffered) {
  ASSERT_EQ(register_sf({{1, 0x40F5}}), CEG_DONE);
  Log* l = log();
  s.chain(hex("F5 C2 C1"));  // a plain Erase/Write with data
  wsf("00 05 40 00 F5");     // a bare one inside a structured field
  // The plain command's chain end comes from the node; the field's chain ends here.
  ASSERT_EQ(l->count, 1 + 1 + 2);
  EXPECT_EQ(l->calls[1].length, 6);
  EXPECT_EQ(l->calls[1].flags, PIECE_FIRST | PIECE_LAST);
  EXPECT_EQ(l->calls[1].kind, 1);
  // The bare command is passed on whole: the length 5 covers 00 05 40 00 F5, and an end-of-chain
  // call follows it.
  EXPECT_EQ(l->calls[2].length, 5);
  EXPECT_EQ(l->calls[2].kind, 0);
  EXPECT_EQ(l->calls[3].kind, 1);
  EXPECT_EQ(l->calls[3].flags, 1);
}

TEST_F(Exits, LoadProgrammedSymbolsNeedsTheSetInTheMask) {
  ASSERT_EQ(register_sf({{0, 0x0600}}), CEG_DONE);
  CEGREQ r{};
  r.function = 52;
  r.p.symset.selector = 2;
  // One bit for each set number: 1 << 2 admits set 2, while set 4 would need 1 << 4. In the chains
  // below the set number is the seventh byte of the field, so the six-byte field ends before it.
  r.p.symset.mask = 1 << 2;
  ASSERT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_DONE);
  Log* l = log();
  const struct {
    const char* name;
    const char* chain;
    uint32_t sense;
    int pieces;
  } cases[] = {
      {"set 4 not in the mask", "00 07 06 00 C1 00 04", SENSE_LPS_SET, 0},
      {"bad set id", "00 07 06 00 20 00 02", SENSE_VALUE, 0},
      {"too short to name its set", "00 06 06 00 C1 00", SENSE_VALUE, 0},
      {"set 2 loaded", "00 08 06 00 C1 00 02 55", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int before = l->count;
    s.responses.clear();
    wsf(c.chain);
    int pieces = 0;
    // Only calls of kind 0 carry pieces of the field; the session state and end-of-chain calls
    // have kind 1 and must not be counted.
    for (int i = before; i < l->count; ++i) pieces += l->calls[i].kind == 0;
    EXPECT_EQ(pieces, c.pieces);
    // A refused field gives the exit nothing and is answered at once with its sense; only a field
    // that was passed on waits for this.
    if (c.pieces) ack(s.dev.sf_piece_sent);
    EXPECT_EQ(s.responses, std::vector<uint32_t>{c.sense});
  }
  EXPECT_EQ(s.dev.charset_table[0], 0xC1);
}

TEST_F(Exits, DeviceExitThatDoesNotLoadLeavesNoChannel) {
  CEGREQ r{};
  r.function = (int16_t)0xF001;
  std::strcpy(r.p.device.library, "noexit");
  std::strcpy(r.p.device.entry, "dev_entry");
  EXPECT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_NO_LIBRARY);
  // Whether the library or only its entry is absent, the failed registration must leave no device
  // block behind, and there is then nothing to remove.
  EXPECT_EQ(w.device_blocks, 0);
  EXPECT_EQ(call((int16_t)0xF002), CEG_NONE);
  std::strcpy(r.p.device.library, "sfexit");
  std::strcpy(r.p.device.entry, "nothing");
  EXPECT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_NO_ENTRY);
  EXPECT_EQ(w.device_blocks, 0);
  std::strcpy(r.p.device.entry, "dev_entry");
  EXPECT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_DONE);
  EXPECT_EQ(w.device_blocks, 1);
  EXPECT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_ALREADY);
  // Submitting while the host sends is refused and keeps the key exit's hold.
  s.dev.key_exit_hold = 1;
  w.may_send = 0;
  uint8_t record[128] = {};
  r = CEGREQ{};
  r.function = 29;
  r.p.submit.record = (HOSTREC*)record;
  EXPECT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_CANNOT_SEND);
  EXPECT_EQ(s.dev.key_exit_hold, 1);
  w.may_send = 1;
  // The same request is repeated with only may_send changed, so the refusal above was due to the
  // turn alone. Acceptance is what clears the hold.
  EXPECT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_DONE);
  EXPECT_EQ(s.dev.key_exit_hold, 0);
  EXPECT_EQ(w.submitted.size(), 1u);
  EXPECT_EQ(call((int16_t)0xF002), CEG_DONE);
  EXPECT_EQ(w.device_blocks, 0);
  // Removing the device exit also drops the record that was still submitted.
  EXPECT_TRUE(w.submitted.empty());
}

TEST_F(Exits, SessionStatusAndOwnerClose) {
  Session& t = s;
  geo_put(t.dev.geom, GEO_REPLY_TYPES, RT_COLOUR | RT_TRANSPARENCY);
  CEGREQ r{};
  r.function = 24;
  r.p.status.ask_turn = 1;
  EXPECT_EQ(ceg_userdef(&t.dev, &r, OWNER), CEG_DONE);
  EXPECT_EQ(r.p.status.may_send, 1);
  EXPECT_EQ(std::vector<uint8_t>(r.p.status.status, r.p.status.status + 6), hex("00 00 01 00 01 00"));
  EXPECT_EQ(t.lu_actions, std::vector<int>{KA_GIVE_TURN});
  ASSERT_EQ(register_sf({{0, 0xD100}}), CEG_DONE);
  // Release takes away both the exit and the ownership, so even the former owner is refused below.
  // TearDown releases once more, so a second release must do no harm.
  exits_release(&t.dev);
  EXPECT_EQ(t.dev.sf_exit, nullptr);
  EXPECT_EQ(call(27), CEG_NOT_OWNER);
}

// The key exit sees AID keys, and with its all-keys flag the editing and data keys, before
// the engine acts on them; a nonzero answer takes the key and holds the keyboard.
struct KeyExit : Exits {
  // Null until register_keys has found the log in the key exit's library.
  Log* keys = nullptr;
  void SetUp() override {
    Exits::SetUp();
    // A formatted screen: an unprotected field from 1 to 19, the cursor at 5 in it.
    s.owner = T3_OWNER_LULU;
    // The low six bits of each address byte form the buffer address: 40 54 is 0 x 64 + 20, where
    // the protected attribute ends the field, and 40 C5 is 5, where 13 puts the cursor.
    s.chain(hex("F5 C3 1D 40 11 40 54 1D 60 11 40 C5 13"));
    // Forgets replies from the setup, so that an empty list later means the key sent nothing.
    s.sent.clear();
  }
  // The assertions here leave only this helper, not the calling test. The key count and answer are
  // reset because an earlier row may have left its values in the library's log.
  void register_keys(uint16_t all_keys) {
    CEGREQ r{};
    r.function = 22;
    r.p.key.all_keys = all_keys;
    std::strcpy(r.p.key.library, "sfexit");
    std::strcpy(r.p.key.entry, "key_entry");
    ASSERT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_DONE);
    auto get = reinterpret_cast<Log* (*)()>(exit_symbol(s.dev.key_exit_lib, "exit_log"));
    ASSERT_NE(get, nullptr);
    keys = get();
    keys->key_count = 0;
    keys->key_answer = 0;
  }
};

TEST_F(KeyExit, WhatIsOfferedAndWhatTheAnswerDoes) {
  const struct {
    const char* name;
    uint16_t all_keys;
    int owner;
    uint16_t key;
    uint16_t answer;
    int offered;            // calls the exit saw
    uint16_t may_go, kind;  // their arguments
    bool engine_acted;      // the reply went out or the character was typed
  } cases[] = {
      {"Enter, taken", 0, T3_OWNER_LULU, KEY_ENTER, 1, 1, 1, 2, false},
      {"Enter, given back", 0, T3_OWNER_LULU, KEY_ENTER, 0, 1, 1, 2, true},
      {"Enter on the SSCP-LU screen", 0, T3_OWNER_SSCP, KEY_ENTER, 1, 1, 1, 1, false},
      {"PF1 on the SSCP-LU screen is not offered", 0, T3_OWNER_SSCP, KEY_PF1, 1, 0, 0, 0, false},
      {"data key without all keys", 0, T3_OWNER_LULU, 'a', 1, 0, 0, 0, true},
      {"data key with all keys, taken", 1, T3_OWNER_LULU, 'a', 1, 1, 1, 2, false},
      {"data key with all keys, given back", 1, T3_OWNER_LULU, 'a', 0, 1, 1, 2, true},
      {"data key with no owner may not go", 1, T3_OWNER_NONE, 'a', 0, 1, 0, 0, true},
      {"Tab with all keys, taken", 1, T3_OWNER_LULU, KEY_TAB, 1, 1, 1, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for each row, with TearDown at the end of the loop, so every row gets a fresh
    // screen and no exit from the row before.
    SetUp();
    s.key(KEY_RESET);  // an earlier case's refusal leaves the keyboard locked
    register_keys(c.all_keys);
    keys->key_answer = c.answer;
    s.owner = c.owner;
    // Cursor and character are noted before the key, since typing moves the cursor and the change
    // has to be looked for where it stood.
    unsigned cursor = ps_cursor(&s.dev);
    uint8_t before = s.dev.ps[cursor];
    s.key(c.key);
    ASSERT_EQ(keys->key_count, c.offered);
    if (c.offered) {
      EXPECT_EQ(keys->keys[0].session, 0x1234);
      EXPECT_EQ(keys->keys[0].key, c.key);
      EXPECT_EQ(keys->keys[0].may_go, c.may_go);
      EXPECT_EQ(keys->keys[0].owner, c.kind);
      // A nonzero answer keeps the keyboard held, and the answer itself is the value stored.
      EXPECT_EQ(s.dev.key_exit_hold, c.answer);
    }
    // What shows that the engine acted depends on the key: a reply for Enter, a moved cursor for
    // Tab, a changed character for a data key. PF1 falls into the last group, where the character
    // proves nothing, so it is left out below.
    bool acted = c.key == KEY_ENTER ? !s.sent.empty()
                 : c.key == KEY_TAB ? ps_cursor(&s.dev) != cursor
                                    : s.dev.ps[cursor] != before;
    if (c.key != KEY_PF1) {
      EXPECT_EQ(acted, c.engine_acted);
    }
    TearDown();
  }
}

TEST_F(KeyExit, HeldKeyboardSendsKeysToTheRingUntilTheHoldIsCleared) {
  register_keys(0);
  s.options.typeahead = 1;
  keys->key_answer = 1;
  s.key(KEY_ENTER);
  EXPECT_TRUE(s.sent.empty());
  EXPECT_EQ(s.key('x'), 1);  // held: into the ring
  EXPECT_EQ(s.dev.ta_count, 1);
  CEGREQ r{};
  r.function = 29;  // a null record clears the hold
  // Clearing the hold leaves the ring as it is: the x is still there and has to be taken out and
  // processed below.
  EXPECT_EQ(ceg_userdef(&s.dev, &r, OWNER), CEG_DONE);
  EXPECT_EQ(s.dev.key_exit_hold, 0);
  uint16_t k;
  ASSERT_EQ(type_ahead_take(&s.dev, &k), 1);
  keys->key_answer = 0;
  process_key(k, &s.dev, nullptr, KEY_MARKER_EMULATOR);
  EXPECT_EQ(s.text(5, 1), "x");
}

// The status line shows the screen changing hands: the structured-field exit hears of it.
TEST_F(Exits, OwnershipIndicatorsTellTheExitTheSessionState) {
  ASSERT_EQ(register_sf({{0, 0xD100}}), CEG_DONE);
  Log* l = log();
  ASSERT_NE(l, nullptr);
  const struct {
    int indicator;
    bool told;
  } cases[] = {{3, true}, {4, true}, {5, true}, {26, true}, {7, false}, {27, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.indicator);
    int before = l->count;
    s.owner = T3_OWNER_SSCP;
    oia_update(c.indicator, &s.dev);
    // Must stop the row on failure, because calls[before] was only written if the exit was told.
    ASSERT_EQ(l->count, before + (c.told ? 1 : 0));
    if (!c.told) continue;
    EXPECT_EQ(l->calls[before].kind, 1);
    EXPECT_EQ(l->calls[before].has_data, 0);
    // The numbering differs from the key exit's: there the SSCP-LU screen is reported as 1 and 2
    // stands for the LU-LU session.
    EXPECT_EQ(l->calls[before].owner, 2);  // the SSCP-LU session owns the screen
  }
}

}  // namespace
