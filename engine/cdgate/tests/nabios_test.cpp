// The NABIOS request layer against the stand-in, with the test gateway in its own process.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/cdgate/eicon.h"
#include "engine/cdgate/tests/peer_process.h"
#include "nabios/nabios.h"

using namespace eicon;

namespace {

// Runs the request layer against a live peer process. The fixture resets NABIOS and its memory,
// starts the peer and points NABIOS at the peer's port; connect() then makes a session and records
// its LSN and assigned LU in the shared block. Tests build NCBs or let client_make_xmt and
// client_make_rcv queue them, pop the completed ones, check completion code, length and PIU bytes,
// and give MU and NCB back. The fixture's tests run in both memory modes, and a separate test
// checks the address form used in standard mode.
void* mu_alloc(size_t bytes) { return eicon_alloc(uint32_t(bytes)); }

class NabiosLayer : public ::testing::TestWithParam<bool> {
 protected:
  PeerProcess peer;
  lan_lscb block{};
  uint8_t* call_area = nullptr;

  void SetUp() override { start({}); }

  // The order matters: the mode is set before anything is allocated, and mu_pool is emptied so
  // that new MUs are drawn through mu_alloc from the fresh memory. The port is known once
  // peer.start has read it from the peer's stdout.
  void start(std::vector<std::string> args) {
    nabios_reset();
    nabios_install();
    eicon_mem_release();
    eicon_mem.standard_mode = GetParam();
    mu_pool = MU_POOL{};
    mu_block_alloc = mu_alloc;
    ASSERT_EQ(0, ncb_pool_init(1));
    call_area = (uint8_t*)eicon_alloc(36);
    ASSERT_TRUE(peer.start(args));
    nabios_set_gateway(peer.port);
    block = lan_lscb{};
    block.adapter = 0xFF;
  }

  // NABIOS is reset while the memory its requests point into still exists. The MU allocator goes
  // back to calloc so that later tests do not depend on this memory.
  void TearDown() override {
    nabios_reset();
    eicon_mem_release();
    mu_block_alloc = [](size_t n) { return calloc(1, n); };
  }

  // A CALL in the direct form asking for `lu`; returns the running request.
  NCB* call(uint8_t lu) {
    NCB* n = ncb_get();
    n->b[NCB_COMMAND] = NABIOS_CALL | NABIOS_NOWAIT;
    memcpy(n->b + NCB_CALLNAME, "SNA             ", 16);
    memcpy(n->b + NCB_NAME, "LOCAL           ", 16);
    memset(call_area, 0, 36);
    call_area[0] = 0x13;
    call_area[1] = 0x01;
    // Fills bytes 2 to 17, so that the LU number follows at byte 18.
    memcpy(call_area + 2, "PU01           ", 16);
    call_area[18] = lu;
    call_area[19] = 1;
    ncb_put_far(n, NCB_BUFFER, eicon_far(call_area));
    // Covers bytes 0 to 19 of the 36-byte area. The peer closes the connection on a CALL with
    // fewer than these 20 bytes after the 48 bytes of names.
    ncb_put16(n, NCB_LENGTH, 20);
    n->b[NCB_LANA] = 0xFF;
    EXPECT_EQ(0, nabios_submit(n));
    return n;
  }

  void connect(uint8_t lu = 2) {
    NCB* n = call(lu);
    ncbq_append(&block.send_queue, n);
    NCB* done = nullptr;
    ASSERT_TRUE(nabios_wait_until([&] { return (done = ncbq_pop_done(&block.send_queue)) != nullptr; }));
    ASSERT_EQ(0, done->b[NCB_CMD_CPLT]);
    block.lsn = done->b[NCB_LSN];
    ASSERT_NE(0, block.lsn);
    // The answer has overwritten the LU asked for in byte 18: 2 comes back as 0x12. The assigned
    // value is kept in gateway_lu, which the send test expects to see as the OAF.
    gateway_lu[0] = call_area[18];
    ncb_free(done);
  }

  // Posts a receive if none is queued, then services NABIOS until one completes. Returns null when
  // the wait runs out, so callers check it; the caller owns the NCB and passes it to release().
  // The outstanding count is lowered here because the test pops the queue itself.
  NCB* next_receive() {
    NCB* done = nullptr;
    if (!block.receive_queue) {
      EXPECT_EQ(0, client_make_rcv(&block));
    }
    nabios_wait_until([&] { return (done = ncbq_pop_done(&block.receive_queue)) != nullptr; });
    if (done) block.receives_outstanding--;
    return done;
  }

  void release(NCB* n) {
    if (n->mu) mu_free(n->mu);
    ncb_free(n);
  }
};

TEST_P(NabiosLayer, ProbeFindsNabiosPresent) {
  NCB* n = ncb_get();
  n->b[NCB_COMMAND] = NABIOS_PROBE;
  n->b[NCB_LANA] = 0xFF;
  // The "bad command" answer is the good result here: it shows that something answered the probe.
  EXPECT_EQ(NABIOS_RC_BAD_COMMAND, nabios_submit(n));
  EXPECT_EQ(1, n->b[NCB_NUM]);
  ncb_free(n);
}

TEST_P(NabiosLayer, CallGetsTheAssignedLuAndTheGatewaysActlu) {
  connect(2);
  EXPECT_EQ(0x12, call_area[18]);
  NCB* r = next_receive();
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, r->b[NCB_CMD_CPLT]);
  // The peer puts 0x80 in front of ACTLU to mark a control message, and it arrives in NCB_NUM
  // rather than in the buffer. Of the 13 bytes sent, 12 are therefore left: TH 6, RH 3, RU 3, with
  // the RU code at offset 9.
  EXPECT_TRUE(r->b[NCB_NUM] & 0x80);
  ASSERT_EQ(12, ncb_get16(r, NCB_LENGTH));
  EXPECT_EQ(0x0D, mu_piu(r->mu)[9]);
  EXPECT_EQ(0x12, mu_piu(r->mu)[2]);
  // The buffer pointer is back in its protected form, pointing at the MU's PIU.
  EXPECT_EQ(eicon_far(mu_piu(r->mu)), ncb_get_far(r, NCB_BUFFER));
  release(r);
}

TEST_P(NabiosLayer, SendCarriesThePiuWithTheGatewayLuAsOaf) {
  connect(3);
  release(next_receive());  // ACTLU
  MU* mu = mu_get();
  const uint8_t piu[] = {0x2C, 0x00, 0x05, 0x02, 0x00, 0x07, 0xEB, 0x80, 0x00, 0x0D};
  memcpy(mu_piu(mu), piu, sizeof piu);
  mu->length = sizeof piu;
  ASSERT_EQ(0, client_make_xmt(&block, mu));
  EXPECT_EQ(1, block.requests_outstanding);
  // Popped without waiting: the send has to be complete when client_make_xmt returns.
  NCB* s = ncbq_pop_done(&block.send_queue);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, s->b[NCB_CMD_CPLT]);
  EXPECT_EQ(mu, s->mu);
  release(s);
  NCB* r = next_receive();
  ASSERT_NE(nullptr, r);
  ASSERT_EQ(sizeof piu, ncb_get16(r, NCB_LENGTH));
  EXPECT_EQ(0x13, mu_piu(r->mu)[3]);  // the OAF the gateway saw
  // Compared from byte 4 on, because byte 3, the OAF, was 0x02 locally and became 0x13 (LU 3 plus
  // 0x10).
  EXPECT_EQ(0, memcmp(mu_piu(r->mu) + 4, piu + 4, sizeof piu - 4));
  release(r);
}

TEST_P(NabiosLayer, LongMessageComesInPiecesMarkedIncomplete) {
  connect();
  release(next_receive());
  MU* mu = mu_get();
  const uint8_t ask[] = {0xDD, 0x01, 0x2C};  // 300 bytes
  memcpy(mu_piu(mu), ask, 3);
  mu->length = 3;
  ASSERT_EQ(0, client_make_xmt(&block, mu));
  release(ncbq_pop_done(&block.send_queue));
  size_t total = 0;
  NCB* first = next_receive();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(NABIOS_RC_INCOMPLETE, first->b[NCB_CMD_CPLT]);
  uint16_t len = ncb_get16(first, NCB_LENGTH);
  EXPECT_LE(len + 9, MU_PIU_ROOM);  // room for the TH and RH slot of the next piece
  total += len;
  release(first);
  NCB* last = next_receive();
  ASSERT_NE(nullptr, last);
  EXPECT_EQ(0, last->b[NCB_CMD_CPLT]);
  // The 9 bytes of TH and RH come before an RU that counts up from 0, so the byte at offset total
  // has the value total - 9, modulo 256. Had the first piece held 200 bytes, the next would start
  // with 191.
  EXPECT_EQ(uint8_t(total - 9), mu_piu(last->mu)[0]);  // the RU continues where it stopped
  total += ncb_get16(last, NCB_LENGTH);
  EXPECT_EQ(300u, total);
  release(last);
}

TEST_P(NabiosLayer, AbnormalEndCompletesTheReceiveWith18) {
  connect();
  release(next_receive());
  MU* mu = mu_get();
  // First byte 0xEE makes the peer send an abnormal end with number 5 and one data byte, 0x83.
  mu_piu(mu)[0] = 0xEE;
  mu->length = 1;
  ASSERT_EQ(0, client_make_xmt(&block, mu));
  release(ncbq_pop_done(&block.send_queue));
  NCB* r = next_receive();
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(NABIOS_RC_ABEND, r->b[NCB_CMD_CPLT]);
  EXPECT_EQ(5, r->b[NCB_NUM]);
  ASSERT_EQ(1, ncb_get16(r, NCB_LENGTH));
  EXPECT_EQ(0x83, mu_piu(r->mu)[0]);
  release(r);
  // The session is over: a hang-up now is answered "closed" or "invalid LSN", not an error.
  eicon_status_hook = [](uint16_t) { ADD_FAILURE() << "hang-up of an ended session reported"; };
  client_hangup(&block);
  client_hangup(&block);
  eicon_status_hook = nullptr;
}

TEST_P(NabiosLayer, HangUpEndsRunningReceivesAndCancelOfACompletedOneIsLate) {
  connect();
  release(next_receive());
  ASSERT_EQ(0, client_make_rcv(&block));
  NCB* pending = block.receive_queue;
  EXPECT_EQ(NABIOS_RC_PENDING, pending->b[NCB_CMD_CPLT]);
  client_cancel(&block, pending);
  EXPECT_EQ(NABIOS_RC_CANCELLED, pending->b[NCB_CMD_CPLT]);
  release(ncbq_pop(&block.receive_queue));
  ASSERT_EQ(0, client_make_rcv(&block));
  pending = block.receive_queue;
  client_hangup(&block);
  EXPECT_EQ(NABIOS_RC_CLOSED, pending->b[NCB_CMD_CPLT]);
  // An equal count after the late cancel shows that the NCB used for the cancel went back to the
  // pool.
  int before = ncb_free_count();
  client_cancel(&block, pending);  // completed already: 0x24, no error, no block kept
  EXPECT_EQ(before, ncb_free_count());
  release(ncbq_pop(&block.receive_queue));
}

struct BusyCase {
  int refusals;
  uint8_t code;
  uint8_t expected;
};

TEST_P(NabiosLayer, BusyAnswersAreTriedFiveTimes) {
  // With five refusals the tries are used up and the refusal code itself comes back; with four,
  // the request reaches NABIOS and fails on its unknown LSN.
  const BusyCase cases[] = {
      {5, NABIOS_RC_BUSY, NABIOS_RC_BUSY},
      {5, NABIOS_RC_TOO_MANY, NABIOS_RC_TOO_MANY},
      {4, NABIOS_RC_BUSY, NABIOS_RC_BAD_LSN},  // the fifth try gets through
  };
  for (const BusyCase& c : cases) {
    nabios_refuse_next(c.refusals, c.code);
    NCB* n = ncb_get();
    n->b[NCB_COMMAND] = NABIOS_HANGUP;  // with no session: invalid LSN once it gets through
    n->b[NCB_LSN] = 0x77;
    uint8_t rc = nabios_submit(n);
    EXPECT_EQ(c.expected, rc) << c.refusals;
    ncb_free(n);
  }
}

TEST_P(NabiosLayer, CallRefusedOrWithoutGatewayCompletesWithItsCode) {
  nabios_set_gateway(1);  // nobody listens on port 1
  NCB* n = call(2);
  EXPECT_EQ(NABIOS_RC_NOT_FOUND, n->b[NCB_CMD_CPLT]);
  ncb_free(n);
}

TEST_P(NabiosLayer, BufferOutsideItsSegmentIsRefusedAndNothingWritten) {
  connect();
  NCB* n = ncb_get();
  n->b[NCB_COMMAND] = NABIOS_RECEIVE | NABIOS_NOWAIT;
  n->b[NCB_LSN] = block.lsn;
  ncb_put_far(n, NCB_BUFFER, eicon_far(call_area + 30));  // 6 bytes left in the area
  ncb_put16(n, NCB_LENGTH, 265);
  EXPECT_EQ(NABIOS_RC_BAD_BUFFER, nabios_submit(n));
  ncb_free(n);
}

INSTANTIATE_TEST_SUITE_P(Modes, NabiosLayer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Standard" : "Enhanced"; });

// Standard mode: what reaches NABIOS is real-mode addresses.
TEST(NabiosStandardMode, RequestsCarryRealModeSegments) {
  nabios_reset();
  nabios_install();
  eicon_mem_release();
  eicon_mem.standard_mode = 1;
  ASSERT_EQ(0, ncb_pool_init(1));
  NCB* target = ncb_get();
  NCB* cancel = ncb_get();
  cancel->b[NCB_COMMAND] = NABIOS_CANCEL;
  ncb_put_far(cancel, NCB_BUFFER, eicon_far(target));
  // Marks the target as completed, so the cancel comes too late. Its buffer address must have been
  // translated all the same, which the segment in the upper 16 bits shows.
  target->b[NCB_CMD_CPLT] = 0;
  EXPECT_EQ(NABIOS_RC_CANCEL_LATE, nabios_submit(cancel));
  EXPECT_EQ(eicon_mem.ncb_segment, ncb_get_far(cancel, NCB_BUFFER) >> 16);
  EXPECT_NE(0, eicon_mem.ncb_segment);
  EXPECT_NE(0, eicon_mem.dos_stack);
  nabios_reset();
  eicon_mem_release();
  eicon_mem.standard_mode = 0;
}

}  // namespace
