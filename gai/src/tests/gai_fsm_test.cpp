// The connection state machine: the action check, the receive table and its exceptions, and
// the version negotiation.
#include <gtest/gtest.h>

#include <vector>

#include "gai/src/gai_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests three decisions of the connection logic as tables: which received messages a state
// accepts, which actions a caller may start, and how an offered version is answered. Connect ids
// are built on the stack with just the fields a decision looks at, so no link or open is needed.
// The version test works on bytes in place and depends on gai__init_global having run first.
struct Rx {
  uint8_t role;
  uint32_t state;
  Bytes message;
  uint32_t status;
  uint32_t new_state;
};

TEST(ReceiveCheck, TableAndItsExceptions) {
  // Columns are role, state, message, expected status and next state. The same message can lead
  // elsewhere by role: type 8 in state 12 moves role 1 to state 6 but role 0 to state 14.
  const Rx cases[] = {
      {1, 6, {3, 0, 0, 0}, GAI_S_NORMAL, 10},                      // BIND DATA when connected
      {1, 11, {3, 0, 0, 0}, GAI_S_UNEXPECTED_MESSAGE, 11},         // ... but not when running
      {1, 7, {3, 0, 0, 0}, GAI_S_NORMAL, 10},
      {1, 3, {5, 0, 0, 0}, GAI_S_NORMAL, 3},                       // session index 0: any state
      {1, 11, {5, 1, 0, 0}, GAI_S_NORMAL, 11},
      {1, 15, {5, 1, 0, 0}, GAI_S_UNEXPECTED_MESSAGE, 15},
      {0, 15, {5, 1, 0, 0}, GAI_S_NORMAL, 15},
      {1, 4, {6, 0}, GAI_S_NORMAL, 4},                             // FLUSH BUFFER never moves
      {0, 2, {6, 0}, GAI_S_NORMAL, 2},
      {1, 12, {8, 0, 0, 0}, GAI_S_NORMAL, 6},                      // UNBIND OK
      {0, 12, {8, 0, 0, 0}, GAI_S_NORMAL, 14},
      {1, 12, {9, 1, 0, 0, 0x83, 0, 0, 0x32}, GAI_S_NORMAL, 14},   // response to UNBIND
      {1, 11, {9, 1, 0, 0, 0x83, 0, 0, 0x32}, GAI_S_NORMAL, 11},
      {1, 4, {100}, GAI_S_NORMAL, 17},                             // a V2.1 abort
      {1, 4, {13, 0}, GAI_S_NORMAL, 6},
      {1, 5, {13, 0}, GAI_S_UNEXPECTED_MESSAGE, 5},
      {1, 11, {14, 0}, GAI_S_UNEXPECTED_MESSAGE, 11},              // REQ DISCONNECT: role 0 only
      {0, 11, {14, 0}, GAI_S_NORMAL, 15},
      {1, 9, {17, 0}, GAI_S_NORMAL, 16},
      {1, 2, {17, 0}, GAI_S_NORMAL, 16},
      {1, 16, {17, 0}, GAI_S_UNEXPECTED_MESSAGE, 16},
      {1, 2, {16, 1}, GAI_S_NORMAL, 3},
      {0, 11, {18, 0}, GAI_S_UNEXPECTED_MESSAGE, 11},
      {0, 11, {0}, GAI_S_UNEXPECTED_MESSAGE, 11},
  };
  for (const Rx& c : cases) {
    // A new zeroed connect id per row keeps one transition from influencing the next.
    gap_connect_id id{};
    id.module_type = c.role;
    id.state = c.state;
    Bytes m = c.message;
    buf_dsc d{uint16_t(m.size()), 0, m.data()};
    iosb_def iosb{};
    EXPECT_EQ(gai__check_and_set_state(&id, &d, 1, &iosb), c.status)
        << "role " << int(c.role) << " state " << c.state << " type " << int(m[0]);
    // Refused rows name their starting state again, so this also proves that a refused message
    // does not move the connection.
    EXPECT_EQ(id.state, c.new_state) << "role " << int(c.role) << " state " << c.state << " type " << int(m[0]);
  }
  gap_connect_id id{};
  iosb_def iosb{};
  // A missing message is told apart from an unexpected one by its own condition.
  EXPECT_EQ(gai__check_and_set_state(&id, nullptr, 1, &iosb), GAI_S_BAD_MESSAGE);
}

// The defaults describe a role 1 connection with connect type 2 and gap type 1, so a row spells
// out only as many trailing values as it needs.
struct Act {
  uint32_t state;
  uint8_t action;
  bool allowed;
  uint8_t role = 1;
  uint8_t connect_type = 2;
  uint8_t gap_type = 1;
  uint16_t flags = 0;
  uint16_t rsp_flags = 0;
};

// The suggested-BIND rows change one thing at a time: with flags 2 and rsp_flags 1 the action is
// allowed, and either gap_type 2 or rsp_flags 0 turns it down. The last row shows that a state and
// action outside the known range are let through.
TEST(ActionCheck, ByStateRoleAndVersion) {
  const Act cases[] = {
      {5, ACT_RECEIVE, false},
      {15, ACT_RECEIVE, true},
      {6, ACT_SEND_DATA, true},
      {2, ACT_CREATE, true},
      {3, ACT_CREATE, false},
      {3, ACT_SEND_CONNECT, true},
      {3, ACT_SEND_CONNECT, false, 1, 10},                    // a link taken by accept
      {4, ACT_RECEIVE_CONNECT_RESPONSE, true},
      {10, ACT_SEND_BIND_RESPONSE, true},
      {10, ACT_SEND_BIND_RESPONSE, false, 0},
      {16, ACT_CLOSE, true},
      {17, ACT_CLOSE, false},
      {17, ACT_SEND_DISCONNECT, false},
      {6, ACT_SEND_SUGGESTED_BIND, true, 1, 2, 1, 2, 1},
      {6, ACT_SEND_SUGGESTED_BIND, false, 1, 2, 2, 2, 1},     // V2.1
      {6, ACT_SEND_SUGGESTED_BIND, false, 1, 2, 1, 2, 0},     // no sbind_rsp
      {5, ACT_SEND_CONNECT_RESPONSE, true, 0, 10, 1},
      {6, ACT_SEND_CONNECT_RESPONSE, true, 0, 10, 2},
      {14, ACT_SEND_BIND, true, 0},
      {99, 99, true},
  };
  for (const Act& c : cases) {
    gap_connect_id id{};
    id.state = c.state;
    id.module_type = c.role;
    id.connect_type = c.connect_type;
    id.gap_type = c.gap_type;
    id.flags = c.flags;
    id.rsp_flags = c.rsp_flags;
    EXPECT_EQ(gai_success(gai__is_action_valid(&id, c.action)), c.allowed)
        << "state " << c.state << " action " << int(c.action);
  }
  gap_connect_id id{};
  id.state = 6;
  id.event_callback_in_progress = 1;
  // The closing check uses the exact condition because the table loop compares success only. State
  // 6 with the flag set isolates the callback as the cause.
  EXPECT_EQ(gai__is_action_valid(&id, ACT_CLOSE), GAI_S_IN_CALLBACK);
}

struct Ver {
  Bytes offer;
  uint32_t max;
  uint32_t status;
  Bytes result;
};

TEST(VersionNegotiation, OffersAreLoweredAcceptedOrTurnedIntoAborts) {
  // Fills the version descriptors, which are empty until initialisation; this test makes no
  // GAI_OPEN that would do it.
  gai__init_global();
  // Offers above 3.0 are lowered, so 4.0 and 3.5 both become 3.0, while 2.1 is kept when it
  // follows a plain leading 1. Behind a leading 16 even 2.1 is answered with an abort. The abort
  // takes 8 bytes, or 9 with the leading 17, and when max is smaller the offer is rejected and
  // left unchanged.
  const Ver cases[] = {
      {{1, 4, 0, 0}, 17, GAI_S_VERSION_OK, {1, 3, 0, 0}},
      {{1, 3, 5, 0}, 17, GAI_S_VERSION_OK, {1, 3, 0, 0}},
      {{1, 2, 1, 0}, 17, GAI_S_VERSION_OK, {1, 2, 1, 0}},
      {{16, 1, 2, 1, 0}, 17, GAI_S_ABORT_BUILT, {17, 102, 0, 0, 0, 0, 0, 0, 0}},
      {{16, 1, 3, 0, 0}, 17, GAI_S_VERSION_OK, {16, 1, 3, 0, 0}},
      {{1, 2, 0, 0}, 17, GAI_S_ABORT_BUILT, {102, 0, 0, 0, 0, 0, 0, 0}},
      {{16, 1, 2, 0, 0}, 17, GAI_S_ABORT_BUILT, {17, 102, 0, 0, 0, 0, 0, 0, 0}},
      {{2, 3, 0, 0}, 17, GAI_S_ABORT_BUILT, {102, 0, 0, 0, 0, 0, 0, 0}},
      {{1, 2, 0, 0}, 7, GAI_S_VERSION_REJECTED, {1, 2, 0, 0}},
      {{16, 1, 2, 0, 0}, 8, GAI_S_VERSION_REJECTED, {16, 1, 2, 0, 0}},  // a 9-byte abort would not fit
      {{1, 3}, 17, GAI_S_ABORT_BUILT, {102, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Ver& c : cases) {
    Bytes b = c.offer;
    // The answer overwrites the offer and can be longer than it: the 2-byte offer turns into an
    // 8-byte abort. The room up to 17 bytes matches the largest max in the table.
    b.resize(17, 0xEE);
    buf_dsc d{uint16_t(c.offer.size()), 0, b.data()};
    EXPECT_EQ(gai__validate_gap_version(&d, c.max), c.status) << int(c.offer[0]) << int(c.offer[1]);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + d.len), c.result) << int(c.offer[0]) << int(c.offer[1]);
  }
  buf_dsc empty{};
  EXPECT_EQ(gai__validate_gap_version(&empty, 17), GAI_S_VERSION_REJECTED);
}

}  // namespace
