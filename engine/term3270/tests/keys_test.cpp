// The operator's keys: type-ahead, AIDs, data characters and the local editing keys.
#include <gtest/gtest.h>

#include "engine/term3270/tests/fixture.h"

namespace {

// The input-inhibit text at columns 7 to 10 names the operator error.
uint8_t inhibit_code(const Session& s) { return s.dev.status_text[9]; }

// Screen: protected field at 0 ("Name"), unprotected field at 10 to 29, protected at 30,
// numeric unprotected field at 40 to 49, skip attribute at 50, unprotected at 60.
void form(Session& s) {
  // The LU-LU session owns the screen here, so a later Enter is answered with an AID, the cursor
  // address and the modified fields.
  s.owner = T3_OWNER_LULU;
  // In each two-byte buffer address the low six bits count: 40 4A is 0 * 64 + 10 = 10, 40 E8 is 40
  // and 40 F2 is 50. The last address, 40 4B, puts the cursor at 11, the first data position of
  // the field at 10, so a test can type at once.
  s.chain(hex("F5 C3 1D 60 D5 81 94 85 11 40 4A 1D 40 11 40 5E 1D 60 11 40 E8 1D 50 11 40 F2 1D F0 "
              "11 40 7C 1D 40 11 40 4B 13"));
  // Painting the screen records events of its own; clearing them leaves later counts to the keys
  // alone.
  s.events.clear();
  s.sent.clear();
}

TEST(Keys, TypeAheadHoldsThirtyKeysAndRefusesTheNext) {
  Session s;
  form(s);
  s.options.typeahead = 1;
  s.send_state = 2;  // a request is outstanding
  for (int i = 0; i < 30; ++i) ASSERT_EQ(s.key('a'), 1) << i;
  EXPECT_EQ(s.dev.ta_count, 30);
  EXPECT_EQ(s.key('b'), 0);
  EXPECT_EQ(inhibit_code(s), 0x18);  // indicator 9
  EXPECT_EQ(s.dev.kbd_unlocked, 0);

  // The ring gives the keys back in order; a key typed while it is not empty goes behind.
  Session t;
  // A fresh session is needed, since the refused key above has locked the first one's keyboard.
  form(t);
  t.options.typeahead = 1;
  t.send_state = 2;
  t.key('x');
  // The host is free again while 'x' still waits in the ring. Typing 'y' straight into the buffer
  // now would put it ahead of 'x', so it has to queue.
  t.send_state = 0;
  EXPECT_EQ(t.key('y'), 1);
  uint16_t k;
  ASSERT_EQ(type_ahead_take(&t.dev, &k), 1);
  EXPECT_EQ(k, 'x');
  // Each taken key goes to process_key itself, not through s.key, which has just been shown to
  // queue. The cursor starts at 11, so "xy" at 11 and 12 proves the order.
  process_key(k, &t.dev, nullptr, KEY_MARKER_EMULATOR);
  ASSERT_EQ(type_ahead_take(&t.dev, &k), 1);
  EXPECT_EQ(k, 'y');
  process_key(k, &t.dev, nullptr, KEY_MARKER_EMULATOR);
  EXPECT_EQ(t.text(11, 2), "xy");

  // With type-ahead left off, the very first key during an outstanding request is refused, with
  // the same code as a full ring.
  Session off;
  form(off);
  off.send_state = 2;
  EXPECT_EQ(off.key('a'), 0);
  EXPECT_EQ(inhibit_code(off), 0x18);
}

TEST(Keys, EraseAllUnprotectedBeforeAnyScreenSizeIsKnown) {
  Session s;
  // Initialising again with model 0 takes away the size the session had. Homing the cursor must
  // then end at 0 although there is no position to search.
  t3_dev_init(&s.dev, &s.psbuf, &s.term, &s.port, &s.options, 0);  // no model yet: size 0
  ASSERT_EQ(ps_size(&s.dev), 0u);
  s.ru(hex("6F"));  // homes the cursor
  EXPECT_EQ(ps_cursor(&s.dev), 0u);
}

TEST(Keys, AidsByScreenOwner) {
  Session s;
  s.owner = T3_OWNER_SSCP;
  // Buffer code A0 is the letter A, which goes out as EBCDIC C1. The reply is that one byte, so
  // the empty positions from the input start at 0 up to 5 add nothing to it.
  s.dev.ps[5] = 0xA0;
  s.dev.sscp_input_start = 0;
  s.key(KEY_ENTER);
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.reply(), hex("C1"));  // the unformatted SSCP reply: no AID, no address
  // An SSCP screen takes Enter but no PF key: the count of sent replies stays at 1 and an inhibit
  // text appears instead.
  s.key(KEY_PF1);
  EXPECT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.dev.status_text[9], 0x31);  // indicator 17

  // "ab" fills 11 and 12 and leaves the cursor at 13. The reply is therefore AID 7D, cursor 40 4D
  // (13), then 11 40 4B (address 11) and the two letters. The other input fields are unmodified
  // and stay out of it.
  Session t;
  form(t);
  t.type("ab");
  t.key(KEY_ENTER);
  EXPECT_EQ(t.dev.aid, 0x7D);
  EXPECT_EQ(t.dev.status_text[9], 0xF4);  // indicator 7: waiting for the host
  EXPECT_EQ(t.reply(), hex("7D 40 4D 11 40 4B 81 82"));

  // With no session owning the screen, Enter has nowhere to go: nothing is sent and the code
  // matches the refused PF key above.
  Session none;
  none.key(KEY_ENTER);
  EXPECT_EQ(none.sent.size(), 0u);
  EXPECT_EQ(none.dev.status_text[9], 0x31);
}

// One key typed on the screen of form(). A nonzero inhibit also means that the keyboard must end
// up locked; zero means it must stay unlocked.
struct DataCase {
  const char* name;
  unsigned cursor;
  uint16_t key;
  uint8_t language;
  uint8_t inhibit;   // status column 9 after the key; 0 none
  unsigned cursor_after;
};

TEST(Keys, DataCharactersByField) {
  // A refused key leaves the cursor where it was. Dup at 41 and a digit at 49 both end at 61: the
  // attribute at 50 is protected, so the cursor passes on to the unprotected field at 60 and its
  // first data position. Language 7 turns the comma from a valid numeric character into an error.
  const DataCase cases[] = {
      {"into an unprotected field", 11, 'A', 0, 0, 12},
      {"into a protected field", 2, 'A', 0, 0xF8, 2},
      {"onto a field attribute", 10, 'A', 0, 0xF8, 10},
      {"digit into a numeric field", 41, '5', 0, 0, 42},
      {"Dup into a numeric field tabs on", 41, KEY_DUP, 0, 0, 61},
      {"letter into a numeric field", 41, 'a', 0, 0xDB, 41},
      {"comma with language 7", 41, ',', 7, 0xDB, 41},
      {"comma otherwise", 41, ',', 0, 0, 42},
      {"last position before a skip attribute", 49, '1', 0, 0, 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs its own session, because an operator error locks the keyboard for the keys
    // after it.
    Session s;
    form(s);
    s.options.language_index = c.language;
    set_cursor(&s.dev, c.cursor);
    s.key(c.key);
    if (c.inhibit) {
      EXPECT_EQ(inhibit_code(s), c.inhibit);
      EXPECT_EQ(s.dev.kbd_unlocked, 0);
    } else {
      EXPECT_EQ(s.dev.kbd_unlocked, 1);
    }
    EXPECT_EQ(ps_cursor(&s.dev), c.cursor_after);
  }
}

TEST(Keys, OperatorErrorLocksUntilResetOrACursorKey) {
  Session s;
  form(s);
  set_cursor(&s.dev, 2);
  s.key('A');
  EXPECT_EQ(s.dev.kbd_unlocked, 0);
  // The first error sounded an alarm too; dropping it makes the count of 1 belong to 'B'.
  s.events.clear();
  s.key('B');
  EXPECT_EQ(s.count(AQ_ALARM), 1);  // refused, only the alarm
  s.key(KEY_RIGHT);
  EXPECT_EQ(s.dev.kbd_unlocked, 1);
  EXPECT_EQ(s.dev.status_text[9], 0x10);  // indicator 27 cleared the area
}

TEST(Keys, ResetBySendState) {
  struct Case {
    int state;
    int state_after;
    uint8_t column9;
    size_t actions;
  } cases[] = {{0, 0, 0x10, 0}, {1, 0, 0x10, 1}, {2, 2, 0xF4, 0}, {3, 0, 0x10, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.state);
    Session s;
    form(s);
    s.send_state = c.state;
    s.key(KEY_RESET);
    EXPECT_EQ(s.send_state, c.state_after);
    EXPECT_EQ(s.dev.status_text[9], c.column9);
    EXPECT_EQ(s.lu_actions.size(), c.actions);
  }
}

// The screen's orders are hex text, and both positions are buffer addresses on a 24 by 80 screen
// of 1920 positions.
struct MoveCase {
  const char* name;
  const char* screen;  // Erase/Write after the WCC
  unsigned from;
  uint16_t key;
  unsigned to;
};

TEST(Keys, TabBackTabAndFriends) {
  // Attributes at 10 and 11 leave the first field no data position, so Tab lands on 12. Address 5D
  // 7F is 29 * 64 + 63 = 1919; that field would begin at 0, which holds an attribute, so Tab finds
  // no field and goes to 0. NewLine from 5 reaches 80, inside the protected field, and tabs on to
  // 161. Up from 5 gives 5 - 80 + 1920 = 1845.
  const MoveCase cases[] = {
      {"Tab to the next unprotected field", "1D 60 11 40 4A 1D 40", 0, KEY_TAB, 11},
      {"Tab over an empty field", "1D 60 11 40 4A 1D 40 1D 40 11 40 5A 1D 40", 0, KEY_TAB, 12},
      {"Tab with the only field at the last position", "1D 60 11 5D 7F 1D 40", 0, KEY_TAB, 0},
      {"Tab on an unformatted screen", "", 500, KEY_TAB, 0},
      {"BackTab from the middle of a field", "1D 60 11 40 4A 1D 40", 15, KEY_BACKTAB, 11},
      {"BackTab from a field's first character", "1D 40 11 40 4A 1D 40", 11, KEY_BACKTAB, 1},
      {"Home to the first unprotected field", "1D 60 11 40 4A 1D 40", 900, KEY_HOME, 11},
      {"NewLine into a protected field tabs", "1D 60 11 C2 60 1D 40", 5, KEY_NEWLINE, 161},
      {"Up wraps", "", 5, KEY_UP, 1845},
      {"Left2 wraps", "", 1, KEY_LEFT2, 1919},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.chain(cat({hex("F5 C3"), hex(c.screen)}));
    set_cursor(&s.dev, c.from);
    s.dev.buffer_address = (uint16_t)c.from;
    s.key(c.key);
    EXPECT_EQ(ps_cursor(&s.dev), c.to);
  }
}

TEST(Keys, EraseEofInsertAndDelete) {
  // EraseEOF on a field that wraps past the end announces the whole screen.
  Session s;
  // Address 5D 70 is 29 * 64 + 48 = 1904, so the field covers 1905 to 1919 and goes on from 0 to
  // 9, where the attribute at 10 ends it. Its 17 letters reach position 1.
  s.chain(hex("F5 C3 11 5D 70 1D 40 C1 C2 C3 C4 C5 C6 C7 C8 C9 C1 C2 C3 C4 C5 C6 C7 C8 11 40 4A 1D 60"));
  set_cursor(&s.dev, 1905);
  s.events.clear();
  s.key(KEY_ERASE_EOF);
  EXPECT_EQ(s.dev.ps[1905], 0);
  EXPECT_EQ(s.dev.ps[5], 0);
  ASSERT_GE(s.count(AQ_PS_CHANGED), 1);
  bool whole = false;
  // The erased range has two parts, one at each end of the buffer, and a single event from 0 to
  // 1919 has to cover both. Other change events may come with it, so the loop looks for one that
  // fits.
  for (auto& e : s.events) whole |= e.type == AQ_PS_CHANGED && e.a == 0 && e.b == 1919;
  EXPECT_TRUE(whole);
  // Erasing counts as operator input, so the field's attribute at 1904 must be marked modified for
  // the host to read the field.
  EXPECT_TRUE(fa_modified(s.dev.ps[1904]));

  // Insert mode with a field of blanks: no room.
  Session t;
  // The three positions hold EBCDIC blanks, which are characters like any other; insertion needs
  // nulls to push into.
  t.chain(hex("F5 C3 1D 40 40 40 40 1D 60"));
  set_cursor(&t.dev, 1);
  t.key(KEY_INSERT);
  t.key('x');
  EXPECT_EQ(inhibit_code(t), 0xDB);  // indicator 11
  EXPECT_EQ(t.dev.status_text[10], 0x08);

  // Insert with room shifts the field right; Delete shifts it back.
  Session u;
  // The field runs from 1 to 5 with letters at 1 and 2, so the nulls at 3 to 5 are the room that
  // insertion uses up.
  u.chain(hex("F5 C3 1D 40 C1 C2 11 40 C6 1D 60"));
  set_cursor(&u.dev, 1);
  u.key(KEY_INSERT);
  u.key('x');
  EXPECT_EQ(u.text(1, 3), "xAB");
  // Typing moved the cursor past the 'x'; Delete removes the character under the cursor, so it
  // goes back to 1 first.
  set_cursor(&u.dev, 1);
  u.key(KEY_DELETE);
  EXPECT_EQ(u.text(1, 2), "AB");
  EXPECT_EQ(u.dev.ps[4], 0);

  // DeleteWord in a protected field: indicator 10 once.
  Session w;
  w.chain(hex("F5 C3 1D 60 C1 C2 C3"));
  set_cursor(&w.dev, 2);
  w.events.clear();
  w.key(KEY_DELETE_WORD);
  EXPECT_EQ(inhibit_code(w), 0xF8);
  EXPECT_EQ(w.count(AQ_ALARM), 1);
}

TEST(Keys, CursorSelectDesignators) {
  struct Case {
    const char* designator;
    uint8_t after;
    bool modified;
    size_t replies;
  } cases[] = {{"6F", 0x08, true, 0}, {"6E", 0x18, false, 0}, {"50", 0x30, true, 1}, {"40", 0x10, true, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(c.designator);
    Session s;
    s.owner = T3_OWNER_LULU;
    s.chain(cat({hex("F5 C3 1D E4"), hex(c.designator), hex("C1")}));
    s.dev.buffer_address = 2;
    s.key(KEY_CURSOR_SEL);
    EXPECT_EQ(s.dev.ps[1], c.after);
    EXPECT_EQ(fa_modified(s.dev.ps[0]), c.modified);
    EXPECT_EQ(s.sent.size(), c.replies);
  }
}

TEST(Keys, ColourKeysNeedColourInTheReplyModes) {
  Session s;
  s.events.clear();
  s.key(0x8299);
  EXPECT_EQ(s.dev.typing_attr, 0);
  EXPECT_EQ(s.count(AQ_ALARM), 1);
  // The same key is accepted once colour is among the reply types, which shows that the refusal
  // came from the reply modes and not from the key.
  geo_put(s.dev.geom, GEO_REPLY_TYPES, RT_COLOUR);
  s.key(0x8299);
  EXPECT_EQ(s.dev.typing_attr, 0x10);
  EXPECT_EQ(s.dev.status_text[49], 0xFF);
}

}  // namespace

namespace {

// One accent and the key after it; national is the value national_compose has while they are
// combined.
struct ComposeCase {
  uint16_t dead;
  uint16_t key;
  uint16_t national;
  uint8_t result;  // 0: refused
};

TEST(DeadKeys, Compositions) {
  // A space gives the accent by itself, 3D. The national flag changes the code for 'a' from 40 to
  // 48 and refuses a 'y' that is otherwise composed to 4E. A cursor key is no character and is
  // refused as well.
  const ComposeCase cases[] = {
      {0xFAF1, ' ', 0, 0x3D}, {0xFAF1, 'a', 0, 0x40}, {0xFAF1, 'a', 1, 0x48},
      {0xFAF7, 'y', 0, 0x4E}, {0xFAF7, 'y', 1, 0x00}, {0xFAF5, 'e', 0, 0x00},
      {0xFAF5, 'n', 0, 0x5F}, {0xFAF4, 'c', 1, 0x4F}, {0xFAF3, 'U', 0, 0x74},
      {0xFAF6, 'A', 0, 0xBC}, {0xFAF2, 'o', 0, 0x58}, {0xFAF1, KEY_RIGHT, 0, 0x00},
  };
  for (const auto& c : cases) {
    national_compose = c.national;
    Session s;
    s.dev.dead_key[0] = 0;
    dead_key_start(c.dead, &s.dev);
    // dead_key_start leaves the accent in dead_key[1], and dead_key_compose works from that byte
    // and the next key without touching the screen.
    EXPECT_EQ(dead_key_compose((uint8_t)s.dev.dead_key[1], c.key), c.result)
        << std::hex << c.dead << " " << c.key << " flag " << c.national;
  }
  // The flag is global. Left at 1, it would make the next test's accented 'a' come out as 48
  // instead of 40.
  national_compose = 0;
}

TEST(DeadKeys, TypedThroughTheKeyboard) {
  // The accent shows at the cursor and the composed character replaces it.
  Session s;
  set_cursor(&s.dev, 5);
  s.key(0xFAF1);
  EXPECT_EQ(s.dev.ps[5], 0x3D);
  // The cursor must not move yet, or the composed character would land beside the accent instead
  // of over it.
  EXPECT_EQ(ps_cursor(&s.dev), 5);
  s.key('a');
  EXPECT_EQ(s.dev.ps[5], 0x40);
  EXPECT_EQ(ps_cursor(&s.dev), 6);
  EXPECT_EQ(s.dev.dead_key[0], 0);

  // Tilde and 'e': indicator 98, the alarm, and the 'e' is not typed.
  Session t;
  set_cursor(&t.dev, 5);
  t.key(0xFAF5);
  t.events.clear();
  t.key('e');
  const uint8_t shown[] = {0xF6, 0x10, 0xDB, 0x3B, 0x35, 0xDE};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.dev.status_text[7 + i], shown[i]) << i;
  EXPECT_EQ(t.count(AQ_ALARM), 1);
  EXPECT_EQ(t.dev.ps[6], 0);
  // A refused combination also ends the pending accent, so the key after it is typed normally.
  EXPECT_EQ(t.dev.dead_key[0], 0);

  // National compose flag by host language.
  set_national_compose(3, 0);
  EXPECT_EQ(national_compose, 0);
  // Language 5 sets the flag, but a nonzero second argument turns it off again; that last call
  // also leaves the global at 0.
  set_national_compose(5, 0);
  EXPECT_EQ(national_compose, 1);
  set_national_compose(5, 1);
  EXPECT_EQ(national_compose, 0);
}

// The variables behind a T3CONNECTION. The connection state is static because the callbacks
// capture nothing and cannot reach an instance; it outlives each Lan, so every case sets it anew.
struct Lan {
  uint8_t offline = 0;
  char name[8] = {'G', 'W', '1', ' ', ' ', ' ', ' ', ' '};
  int16_t gw_index = 0;
  uint8_t same = 0;
  uint16_t terminate = 0;
  static inline int connected_value = 0;
  static inline int resets = 0;
};

TEST(LocalFunctionKeys, ConnectionKeysAndToggles) {
  struct Case {
    const char* name;
    uint16_t key;
    int connected;
    uint8_t offline;
    uint8_t offline_after;
    uint16_t terminate_after;
    int16_t gw_after;
    uint8_t same_after;
    // The toggle has three outcomes: an alarm alone while connecting, going offline with a
    // terminate request while connected, and clearing the offline flag without one while offline.
    // The next-gateway key steps the index from 0 to 1 and asks for termination even offline.
    // Reconnect keeps the index and sets the same-gateway flag.
    int alarms;
  } cases[] = {
      {"ONLINE TOGGLE while connecting", 0x8255, 0, 0, 0, 0, 0, 0, 1},
      {"ONLINE TOGGLE while connected", 0x8255, 1, 0, 1, 1, 0, 1, 0},
      {"ONLINE TOGGLE while offline", 0x8255, 0, 1, 0, 0, 0, 0, 0},
      {"next gateway while offline", 0x8256, 0, 1, 1, 1, 1, 0, 0},
      {"reconnect while connected", 0x8236, 1, 0, 0, 1, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    Lan lan;
    lan.offline = c.offline;
    Lan::connected_value = c.connected;
    DEV* sessions[] = {&s.dev};
    // The record holds the addresses of this iteration's locals, so it is filled again for every
    // case and emptied after the loop, before another test could follow dangling pointers.
    t3_connection = T3CONNECTION{[] { return Lan::connected_value; }, &lan.offline, lan.name, &lan.gw_index,
                                 &lan.same, [] { ++Lan::resets; }, &lan.terminate, sessions, 1, nullptr, nullptr, nullptr};
    // A marker character: it must survive every key except the toggle that goes offline, which
    // clears the screens.
    s.dev.ps[3] = 0xA0;
    s.key(c.key);
    EXPECT_EQ(lan.offline, c.offline_after);
    EXPECT_EQ(lan.terminate, c.terminate_after);
    EXPECT_EQ(lan.gw_index, c.gw_after);
    EXPECT_EQ(lan.same, c.same_after);
    EXPECT_EQ(s.count(AQ_ALARM), c.alarms);
    if (c.key == 0x8255 && c.connected) {
      // The name is eight characters padded with blanks and has no terminator, so the length is
      // given.
      EXPECT_EQ(std::string(lan.name, 8), "OFFLINE ");
      EXPECT_EQ(s.dev.ps[3], 0);  // screens cleared
      EXPECT_EQ(s.dev.status_number, 0x944);
    } else {
      EXPECT_EQ(s.dev.ps[3], 0xA0);
    }
  }
  t3_connection = T3CONNECTION{};
}

// A build without a same-gateway flag: the reconnect and ONLINE TOGGLE keys set nothing of
// it, the next-gateway key still steps the index.
TEST(LocalFunctionKeys, ConnectionKeysWithoutSameGatewayFlag) {
  struct Case {
    uint16_t key;
    int16_t gw_after;
    uint16_t terminate_after;
  } cases[] = {{0x8236, 0, 1}, {0x8255, 0, 1}, {0x8256, 1, 1}};
  for (const auto& c : cases) {
    Session s;
    Lan lan;
    Lan::connected_value = 1;
    DEV* sessions[] = {&s.dev};
    // The null pointer in place of the same-gateway flag must be tested before any write through
    // it, while the index and the terminate request work as usual.
    t3_connection = T3CONNECTION{[] { return Lan::connected_value; }, &lan.offline, lan.name, &lan.gw_index,
                                 nullptr, [] { ++Lan::resets; }, &lan.terminate, sessions, 1, nullptr, nullptr, nullptr};
    s.key(c.key);
    EXPECT_EQ(lan.gw_index, c.gw_after) << std::hex << c.key;
    EXPECT_EQ(lan.terminate, c.terminate_after) << std::hex << c.key;
    EXPECT_EQ(s.count(AQ_ALARM), 0);
  }
  t3_connection = T3CONNECTION{};
}

// A build's own connection keys and SYS REQ: what it takes never reaches the LAN flags or the
// session; what it declines goes on as before.
TEST(LocalFunctionKeys, BuildsOwnConnectionKeysAndSysReq) {
  // Static, so that the hooks, which capture nothing, can still reach them; both are set afresh
  // for every case.
  static std::vector<uint16_t> taken;
  static int take_sys_req;
  struct Case {
    uint16_t key;
    int take;  // the SYS REQ hook's answer
    size_t want_taken;
    size_t want_sysreq_actions;
  } cases[] = {
      {0x8236, 0, 1, 0}, {0x8255, 0, 1, 0}, {0x8256, 0, 1, 0}, {KEY_SYSREQ, 1, 1, 0}, {KEY_SYSREQ, 0, 1, 1},
      {0x8205, 0, 0, 0},  // other local functions stay the terminal's
  };
  for (const auto& c : cases) {
    Session s;
    Lan lan;
    Lan::connected_value = 1;
    taken.clear();
    take_sys_req = c.take;
    DEV* sessions[] = {&s.dev};
    t3_connection = T3CONNECTION{[] { return Lan::connected_value; }, &lan.offline, lan.name, &lan.gw_index, &lan.same,
                                 nullptr, &lan.terminate, sessions, 1,
                                 [](uint16_t key, DEV*) {
                                   taken.push_back(key);
                                   return 1;
                                 },
                                 [](DEV*) {
                                   taken.push_back(KEY_SYSREQ);
                                   return take_sys_req;
                                 },
                                 nullptr};
    s.key(c.key);
    EXPECT_EQ(taken.size(), c.want_taken) << std::hex << c.key;
    EXPECT_EQ(lan.terminate, 0) << std::hex << c.key;
    EXPECT_EQ(lan.offline, 0);
    size_t sysreq = 0;
    // Other LU actions may be recorded as well, so the SYS REQ ones are counted apart.
    for (int a : s.lu_actions) sysreq += a == KA_SYSREQ;
    EXPECT_EQ(sysreq, c.want_sysreq_actions) << std::hex << c.key << " " << c.take;
  }
  t3_connection = T3CONNECTION{};
}

TEST(LocalFunctionKeys, DisplayTogglesAndApl) {
  Session s;
  s.key(0x8205);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_DISPLAY_OPTION), 0);
  s.key(0x8223);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_DISPLAY_OPTION), 1);
  s.key(0x8252);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_APL_MODE), 1);
  EXPECT_EQ(s.dev.status_text[30], 0xA0);  // APL
  // A second press moves the APL mode on to 2; it does not return to 0.
  s.key(0x8252);
  EXPECT_EQ(geo_get(s.dev.geom, GEO_APL_MODE), 2);

  // APL not allowed: the alarm, and the ring empties.
  Session t;
  t.options.apl_not_allowed = 1;
  set_session_model(&t.dev, 2);
  // The count is planted directly, as if three keys were waiting, to show that the refusal throws
  // them away.
  t.dev.ta_count = 3;
  t.events.clear();
  t.key(0x8252);
  EXPECT_EQ(t.count(AQ_ALARM), 1);
  EXPECT_EQ(t.dev.ta_count, 0);
}

TEST(KeyTrace, CharactersInNonDisplayFieldsShowAsStars) {
  Session s;
  s.chain(hex("F5 C3 1D 4C 11 40 4A 1D 40"));  // non-display field at 0, plain at 10
  set_cursor(&s.dev, 2);
  EXPECT_EQ(key_trace_code(&s.dev, 'p'), '*');
  // Enter is traced as itself even inside the hidden field, since its code reveals nothing that
  // was typed there.
  EXPECT_EQ(key_trace_code(&s.dev, KEY_ENTER), KEY_ENTER);
  set_cursor(&s.dev, 12);
  EXPECT_EQ(key_trace_code(&s.dev, 'p'), 'p');
}

}  // namespace
