// A gateway that sends faster than the program receives: the stand-in holds a bounded number
// of messages, stops reading (and being watched) beyond it, and reads on once RECEIVEs take some.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "nabios/nabios.h"

namespace {

constexpr uint16_t kSegment = 0x3000;
// Three 64-byte areas: the CALL's block at 0, the RECEIVE's block at 64 and the data buffer at
// 128. The CALL's lu_request shares offset 64, as it is done with before the RECEIVEs start.
uint8_t memory[2 * 64 + 64];
uint32_t far_of(size_t offset) { return nabios_far(kSegment, uint16_t(offset)); }

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

void frame(int fd, uint8_t type, std::vector<uint8_t> payload) {
  std::vector<uint8_t> f = {type, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  ASSERT_EQ(send(fd, f.data(), f.size(), MSG_NOSIGNAL), ssize_t(f.size()));
}

TEST(NabiosBound, AFloodOfMessagesWaitsInTheConnectionUntilReceived) {
  nabios_reset();
  std::memset(memory, 0, sizeof memory);
  nabios_map(kSegment, memory, sizeof memory);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // Everything is written before the first read in the same thread, so the socket must have room
  // for it or send would block.
  int big = 1 << 18;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  uint8_t* call = memory;
  call[NCB_COMMAND] = NABIOS_CALL | NABIOS_NOWAIT;
  call[NCB_CMD_CPLT] = NABIOS_RC_PENDING;
  uint8_t lsn = nabios_session_for_test(pair[0], far_of(0), far_of(64));
  ASSERT_NE(lsn, 0);
  frame(pair[1], NABIOS_FRAME_CALL_ANSWER, {0, 0, 2});
  const int kMessages = 150;
  // Each frame is 5 bytes: the 3-byte header, a flags byte and the index. 150 stays below 256, so
  // no two messages look alike.
  for (int i = 0; i < kMessages; i++) frame(pair[1], NABIOS_FRAME_DATA, {0, uint8_t(i)});
  for (int i = 0; i < 20; i++) nabios_service();  // reads only what it may hold
  ASSERT_EQ(call[NCB_CMD_CPLT], 0) << "the CALL was answered";
  int fds[4];
  EXPECT_EQ(nabios_fds(fds, 4), 0) << "not watched while enough messages wait";

  uint8_t* rcv = memory + 64;
  uint8_t* data = memory + 128;
  for (int i = 0; i < kMessages; i++) {
    SCOPED_TRACE(i);
    std::memset(rcv, 0, 64);
    rcv[NCB_COMMAND] = NABIOS_RECEIVE | NABIOS_NOWAIT;
    rcv[NCB_LSN] = lsn;
    put32(rcv + NCB_BUFFER, far_of(128));
    // Sixteen bytes of room for a one-byte message, so each RECEIVE takes a whole one and
    // completes with 0, not 0x06.
    rcv[NCB_LENGTH] = 16;
    ASSERT_EQ(nabios_request(far_of(64)), 0);
    for (int k = 0; k < 50 && rcv[NCB_CMD_CPLT] == NABIOS_RC_PENDING; k++) nabios_service();
    ASSERT_EQ(rcv[NCB_CMD_CPLT], 0);
    ASSERT_EQ(data[0], uint8_t(i)) << "in order, none lost";
  }
  EXPECT_EQ(nabios_fds(fds, 4), 1);
  // The session owns pair[0], which the reset closes; only the other end is left to the test.
  nabios_reset();
  close(pair[1]);
}

}  // namespace
