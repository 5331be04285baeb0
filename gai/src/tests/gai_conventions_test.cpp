// Conventions of every call: condition values and status blocks, handle checks, I/O types,
// argument refusals and the headers written into the caller's buffers; and the event routine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gai/src/gai_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Exercises the GAI calls on an opened connect id that has no link behind it, setting its state,
// role and version fields by hand to reach the branch under test. The fixture opens the connection
// with record as event routine and seen_ as its parameter, so a test can read back what the
// routine was told. Checks fall on the returned condition, the status block and the caller's
// buffer, and two tests at the end call internal helpers directly.
struct Seen {
  int calls = 0;
  uint16_t code = 0xFFFF;
  uint32_t status = 0, sense = 0;
};

// The first argument is the pointer given to GAI_OPEN, here the fixture's seen_. Counting the
// calls lets a test also prove that no event was reported.
uint32_t record(void* p, uint16_t code, uint32_t status, uint32_t sense) {
  Seen* s = static_cast<Seen*>(p);
  s->calls++;
  s->code = code;
  s->status = status;
  s->sense = sense;
  return 0;
}

class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GAI_OPEN(&cid_, 0, 3, 0, record, &seen_), GAI_S_NORMAL);
  }
  void TearDown() override {
    // The pointer is null if the open in SetUp failed, and then there is nothing to close.
    if (cid_) {
      // Tests leave the connection in made-up states and may stop with the callback flag set; both
      // can get an action refused, so they are put back before the close.
      cid_->state = ST_LINK_PENDING;
      cid_->event_callback_in_progress = 0;
      GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr);
    }
  }
  gap_connect_id* cid_ = nullptr;
  iosb_def iosb_{};
  Seen seen_;
};

// A condition is a success when it is odd. GAI_S_PENDING ends in hex digit 9, so a pending request
// counts as a success.
TEST(ConditionValues, SeverityIsBitZero) {
  for (uint32_t v : {GAI_S_NORMAL, GAI_S_PENDING, GAI_S_VERSION_OK}) EXPECT_TRUE(gai_success(v));
  for (uint32_t v : {GAI_S_LINK_LOST, GAI_S_BAD_IO_TYPE, GAI_S_INVALID_ACTION, GAI_S_BAD_MESSAGE})
    EXPECT_FALSE(gai_success(v));
  EXPECT_EQ(GAI_S_PENDING, 0x0203ED69u);
}

// The constant data are filled by the first open: seen from a fresh process.
TEST(ConstantData, VersionDescriptorsAreEmptyBeforeTheFirstOpen) {
  // The threadsafe style runs the child as a fresh start of the test program, so opens made by
  // earlier tests cannot have filled the descriptors already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool before = GAI__RETURN_HIGH_GAP()->len == 0 && GAI__RETURN_LOW_GAP()->len == 0;
        gap_connect_id* c = nullptr;
        GAI_OPEN(&c, 0, 1, 0, nullptr, nullptr);
        std::exit(before && GAI__RETURN_HIGH_GAP()->len == 4 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The third argument of GAI_OPEN becomes receive_count: 3 from the fixture stays 3, while 0
// further down is raised to 1.
TEST_F(Conventions, OpenGivesAConnectIdInLinkPending) {
  EXPECT_EQ(cid_->state, ST_LINK_PENDING);
  EXPECT_EQ(cid_->read_buffer_size, 2055u);
  EXPECT_EQ(cid_->receive_count, 3u);
  buf_dsc* high = GAI__RETURN_HIGH_GAP();
  ASSERT_EQ(high->len, 4);
  // After the leading 1 comes the version, so 3, 0 here is the highest one, 3.0.
  EXPECT_EQ(Bytes(high->pointer, high->pointer + 4), (Bytes{1, 3, 0, 0}));
  EXPECT_EQ(GAI__RETURN_LOW_GAP()->pointer[2], 1);

  // Starting from a non-null value shows that a refused open itself writes null into the caller's
  // pointer.
  gap_connect_id* other = reinterpret_cast<gap_connect_id*>(1);
  EXPECT_EQ(GAI_OPEN(&other, 1, 0, 0, nullptr, nullptr), GAI_S_UNSUPPORTED_TRANSPORT);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(GAI_OPEN(nullptr, 0, 0, 0, nullptr, nullptr), GAI_S_BAD_PARAM);
  ASSERT_EQ(GAI_OPEN(&other, 0, 0, 0, nullptr, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(other->receive_count, 1u);
  EXPECT_EQ(GAI_CLOSE(&other, &iosb_, 1, 0, nullptr), GAI_S_NORMAL);
}

// Walks the checks in the order they take effect: status block, connect id, I/O type, then whether
// the state allows the action. The arguments after the I/O type stay the same, so only the item
// under test varies.
TEST_F(Conventions, CommonChecksInOrder) {
  uint8_t b[8] = {};
  buf_dsc d{8, 0, b};
  cid_->state = ST_CONNECTED;
  // No status block: refused and nothing written anywhere.
  EXPECT_EQ(GAI_SEND_DATA(cid_, nullptr, 1, 5, 1, 0, &d, nullptr), GAI_S_NO_IOSB);
  // Not a connect id: null, freed, foreign, or a block of another type.
  gaiblk* blk = gai__alloc_gaiblk(6);
  uint8_t foreign[64] = {};
  // The foreign pointer lies 16 bytes into a 64-byte array, so there is memory of the test's own
  // on both sides of it.
  void* bad[] = {nullptr, blk, foreign + 16};
  for (void* p : bad) {
    // Preset to 1 so that the zero expected in iosb2 must have been written by the call.
    iosb_ = iosb_def{1, 1};
    EXPECT_EQ(GAI_SEND_DATA(static_cast<gap_connect_id*>(p), &iosb_, 1, 5, 1, 0, &d, nullptr), GAI_S_BAD_ID);
    EXPECT_EQ(iosb_.iosb1, GAI_S_BAD_ID);
    EXPECT_EQ(iosb_.iosb2, 0u);
  }
  gai__free_gaiblk(blk);
  EXPECT_EQ(GAI_SEND_DATA(reinterpret_cast<gap_connect_id*>(blk), &iosb_, 1, 5, 1, 0, &d, nullptr), GAI_S_BAD_ID);
  // 0x10001 has 1 in its low 16 bits, which shows that the whole 32-bit value is judged and not
  // just its low word.
  for (uint32_t io : {0u, 3u, 0x10001u}) {
    iosb_ = iosb_def{1, 1};
    EXPECT_EQ(GAI_SEND_DATA(cid_, &iosb_, io, 5, 1, 0, &d, nullptr), GAI_S_BAD_IO_TYPE) << io;
    EXPECT_EQ(iosb_.iosb2, 0u);
  }
  cid_->state = ST_CONNECT_RECEIVED;
  EXPECT_EQ(GAI_SEND_DATA(cid_, &iosb_, 1, 5, 1, 0, &d, nullptr), GAI_S_INVALID_ACTION);
  cid_->state = ST_CONNECTED;
  // The state allows sending again here, so the refusal comes from the callback flag alone.
  cid_->event_callback_in_progress = 1;
  EXPECT_EQ(GAI_SEND_DATA(cid_, &iosb_, 1, 5, 1, 0, &d, nullptr), GAI_S_INVALID_ACTION);
  cid_->event_callback_in_progress = 0;
}

// The calls run while the array is being initialised, from top to bottom, and all of them see
// ST_RUNNING. The comparisons follow later, so one wrong result does not hide the others. A 6-byte
// buffer is one too short for these calls; the 7-byte one keeps the length from being the reason
// for a refusal.
TEST_F(Conventions, ArgumentRefusalsOfTheDataCalls) {
  uint8_t b[16] = {};
  buf_dsc six{6, 0, b}, seven{7, 0, b}, none{};
  cid_->state = ST_RUNNING;
  struct Case {
    const char* what;
    uint32_t got;
    uint32_t want;
  } cases[] = {
      {"6-byte data", GAI_SEND_DATA(cid_, &iosb_, 1, 5, 1, 0, &six, nullptr), GAI_S_BAD_BUFFER},
      {"empty data", GAI_SEND_DATA(cid_, &iosb_, 1, 5, 1, 0, &none, nullptr), GAI_S_BAD_BUFFER},
      {"data type 6", GAI_SEND_DATA(cid_, &iosb_, 1, 6, 1, 0, &seven, nullptr), GAI_S_BAD_DATA_TYPE},
      {"index 2", GAI_SEND_DATA(cid_, &iosb_, 1, 5, 2, 0, &seven, nullptr), GAI_S_BAD_SESSION_INDEX},
      {"disc type 3", GAI_SEND_DISCONNECT(cid_, &iosb_, 1, 3, 0, &seven, nullptr), GAI_S_BAD_DISC_TYPE},
      {"unbind 6 bytes", GAI_SEND_DISCONNECT(cid_, &iosb_, 1, 2, 0, &six, nullptr), GAI_S_BAD_BUFFER},
      {"ok type 2", GAI_SEND_DISCONNECT_OK(cid_, &iosb_, 1, 2, 0, &seven, nullptr), GAI_S_BAD_OK_TYPE},
      {"ok 6 bytes", GAI_SEND_DISCONNECT_OK(cid_, &iosb_, 1, 3, 0, &six, nullptr), GAI_S_BAD_BUFFER},
      {"bind rsp in 11", GAI_SEND_BIND_RESPONSE(cid_, &iosb_, 1, 1, 0, &seven, 0, nullptr), GAI_S_INVALID_ACTION},
      {"receive no items", GAI_RECEIVE(cid_, &iosb_, 1, 0, nullptr, nullptr, nullptr, &none, nullptr), GAI_S_BAD_PARAM},
      {"close type 2", GAI_CLOSE(&cid_, &iosb_, 2, 0, nullptr), GAI_S_NOT_SUPPORTED},
      {"callback", GAI_SUPPLY_CALLBACK(nullptr, 0), GAI_S_NOT_SUPPORTED},
      {"port no ident", GAI_RETURN_IO_PORT(nullptr, 0, nullptr), GAI_S_NO_IDENT},
      {"port as enable id", GAI_RETURN_IO_PORT(cid_, 1, nullptr), GAI_S_BAD_ENABLE_ID},
      {"port type 2", GAI_RETURN_IO_PORT(cid_, 2, nullptr), GAI_S_NOT_SUPPORTED},
      {"free foreign", GAI_FREE_BUFFER(cid_, b), GAI_S_UNKNOWN_BUFFER},
      {"cancel", GAI_CANCEL_RECEIVE(cid_), GAI_S_LINK_LOST},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Role 1 and this state get the call past the action check, which refused it in the table above,
  // so that the response type and the buffer length are reached.
  cid_->state = ST_BIND_RECEIVED;
  cid_->module_type = 1;
  EXPECT_EQ(GAI_SEND_BIND_RESPONSE(cid_, &iosb_, 1, 2, 0, &seven, 0, nullptr), GAI_S_BAD_RSP_TYPE);
  buf_dsc one{1, 0, b};
  EXPECT_EQ(GAI_SEND_BIND_RESPONSE(cid_, &iosb_, 1, 1, 0, &one, 0, nullptr), GAI_S_BAD_BUFFER);
}

// Headers the calls write into the caller's buffer before sending (there is no link here, so
// the send itself fails).
TEST_F(Conventions, HeadersWrittenIntoTheCallersBuffer) {
  uint8_t b[8];
  buf_dsc d{8, 0, b};
  auto head = [&] { return Bytes(b, b + 4); };
  cid_->state = ST_RUNNING;
  std::memset(b, 0xEE, sizeof b);
  // The link failure comes back after the header is in place, so the four bytes can be checked
  // without any partner. 0x1234 appears as 34 12.
  EXPECT_EQ(GAI_SEND_DATA(cid_, &iosb_, 1, 5, 1, 0x1234, &d, nullptr), GAI_S_LINK_LOST);
  EXPECT_EQ(head(), (Bytes{5, 1, 0x34, 0x12}));
  cid_->state = ST_BIND_RECEIVED;
  cid_->module_type = 1;
  GAI_SEND_BIND_RESPONSE(cid_, &iosb_, 1, 1, 0x0102, &d, 0, nullptr);
  EXPECT_EQ(head(), (Bytes{4, 3, 2, 1}));
  // Response type 0 produces message type 10 instead of 4, with the same sequence bytes. The
  // buffer is not refilled between calls, but successive expected headers differ, so a call that
  // wrote nothing would be noticed.
  GAI_SEND_BIND_RESPONSE(cid_, &iosb_, 1, 0, 0x0102, &d, 0, nullptr);
  EXPECT_EQ(head(), (Bytes{10, 0, 2, 1}));
  cid_->state = ST_RUNNING;
  cid_->gap_type = 1;
  GAI_SEND_DISCONNECT(cid_, &iosb_, 1, 2, 0x0506, &d, nullptr);
  EXPECT_EQ(head(), (Bytes{7, 0, 6, 5}));
  // With gap_type 2 the same disconnect becomes type 9 and the sequence number 0x0506 is replaced
  // by zeros. Disconnect type 1 is refused for this version.
  cid_->gap_type = 2;
  GAI_SEND_DISCONNECT(cid_, &iosb_, 1, 2, 0x0506, &d, nullptr);
  EXPECT_EQ(head(), (Bytes{9, 1, 0, 0}));
  EXPECT_EQ(GAI_SEND_DISCONNECT(cid_, &iosb_, 1, 1, 0, &d, nullptr), GAI_S_BAD_DISC_TYPE);
  GAI_SEND_DISCONNECT_OK(cid_, &iosb_, 1, 3, 0x0708, &d, nullptr);
  EXPECT_EQ(head(), (Bytes{8, 0, 8, 7}));
}

// An earlier failure in iosb1 moves to iosb2 and the old 5 is lost. An earlier success is not
// kept: iosb2 becomes 0.
TEST(IosbChaining, AFailureAfterAFailureKeepsTheEarlierOne) {
  iosb_def iosb{GAI_S_BAD_PARAM, 5};
  gai__replace_failure(&iosb, GAI_S_BAD_MESSAGE);
  EXPECT_EQ(iosb.iosb1, GAI_S_BAD_MESSAGE);
  EXPECT_EQ(iosb.iosb2, GAI_S_BAD_PARAM);
  iosb = iosb_def{GAI_S_NORMAL, 5};
  gai__replace_failure(&iosb, GAI_S_BAD_MESSAGE);
  EXPECT_EQ(iosb.iosb2, 0u);
}

// Splits the text at the dot into an upper-cased name and a number, so "ab.12" gives AB and 12;
// digits alone are an address without a name. Sixteen characters of name fit, while seventeen
// without a dot are an error. The number may have a leading blank and a sign and stops at the
// first other character, as " -7z" shows.
TEST(DestinationModule, PuNameAndSluAddress) {
  struct Case {
    const char* text;
    const char* pu;
    uint32_t slu;
    uint32_t status;
  } cases[] = {
      {"ab.12", "AB", 12, GAI_S_NORMAL},
      {"12", "", 12, GAI_S_NORMAL},
      {"pu1", "PU1", 0, GAI_S_NORMAL},
      {"abc.", "ABC", 0, GAI_S_NORMAL},
      {"", "", 0, GAI_S_NORMAL},
      {"abcdefghijklmnopq.5", "", 0, GAI_S_NORMAL},  // the dot too far on
      {"abcdefghijklmnop.5", "ABCDEFGHIJKLMNOP", 5, GAI_S_NORMAL},
      {"abcdefghijklmnopq", "", 0, 0x0203805A},
      {"x. -7z", "X", uint32_t(-7), GAI_S_NORMAL},
      {"x.99999999999999999999999999999999999999", "X", 0, GAI_S_NORMAL},
  };
  for (const Case& c : cases) {
    gaiblk blk{};
    buf_dsc d{uint16_t(std::strlen(c.text)), 0, (uint8_t*)c.text};
    iosb_def iosb{};
    EXPECT_EQ(gai__create_puname_and_slu_addr(&blk, &d, &iosb), c.status) << c.text;
    if (c.status != GAI_S_NORMAL) continue;
    EXPECT_EQ(std::string((char*)blk.puname.pointer, blk.puname.len), c.pu) << c.text;
    // Leaves out the row of many nines, whose number does not fit in 32 bits; only its status and
    // name are compared.
    if (std::strlen(c.text) < 30) {
      EXPECT_EQ(blk.slu_addr, c.slu) << c.text;
    }
  }
}

// Event 0 carries a reason byte followed by a four-byte sense, high byte first: 8, 1, 0, 0 becomes
// 0x08010000. Event 1 carries a GAP message, where type 17 is reported as code 1, type 7 as code 2
// and type 5 not at all. In state 2 the routine is not called, yet the state still moves to 16 and
// the status is saved in abort_status.
TEST_F(Conventions, EventRoutineCases) {
  struct Case {
    uint32_t state;
    uint8_t event;
    Bytes data;
    int calls;
    uint16_t code;
    uint32_t status;
    uint32_t sense;
    uint32_t new_state;
    uint32_t saved;
  } cases[] = {
      {11, 0, {0x66, 8, 1, 0, 0}, 1, 0, 0x0203822A, 0x08010000, 16, 0x0203822A},
      {11, 0, {}, 1, 0, GAI_S_LINK_DROPPED, 0, 16, GAI_S_LINK_DROPPED},
      {11, 0, {99, 8, 1, 0, 0}, 1, 0, 99, 0, 16, 99},
      {11, 0, {0x66, 8}, 1, 0, 0x0203822A, 0, 16, 0x0203822A},  // too short for a sense
      {11, 1, {17, 154, 0, 0, 0, 1}, 1, 1, 0, 1, 16, 0},
      {11, 1, {17}, 1, 1, GAI_S_LINK_DROPPED, 0, 16, GAI_S_LINK_DROPPED},
      {11, 1, {7, 0, 0, 0}, 1, 2, 0, 0, 11, 0},
      {11, 1, {5, 0, 0, 0}, 0, 0xFFFF, 0, 0, 11, 0},
      {2, 1, {17, 100, 0, 0, 0, 0}, 0, 0xFFFF, 0, 0, 16, 0x0203EF82},
  };
  for (const Case& c : cases) {
    // Resetting to 0xFFFF and zero calls makes a row without a callback distinguishable from one
    // reporting code 0.
    seen_ = Seen{};
    cid_->state = c.state;
    cid_->abort_status = 0;
    Bytes data = c.data;
    buf_dsc d{uint16_t(data.size()), 0, data.empty() ? nullptr : data.data()};
    gai__event_callback_routine(cid_, c.event, &d);
    EXPECT_EQ(seen_.calls, c.calls);
    EXPECT_EQ(seen_.code, c.code);
    EXPECT_EQ(seen_.status, c.status);
    EXPECT_EQ(seen_.sense, c.sense);
    EXPECT_EQ(cid_->state, c.new_state);
    EXPECT_EQ(cid_->abort_status, c.saved);
  }
  EXPECT_EQ(gai__event_callback_routine(nullptr, 0, nullptr), GAI_S_BAD_MESSAGE);
}

}  // namespace
