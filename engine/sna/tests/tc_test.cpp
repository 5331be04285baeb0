// Transmission control: sequence numbers, RU sizes, data traffic, pacing.
#include "engine/sna/node.h"
#include "node_fixture.h"

namespace {

// Most tests call up() to reach data traffic and then send on the normal flow (2C), whose numbers
// start at 1. The expedited flow (2D) has its own numbers, of which BIND and SDT have used 1 and
// 2.
class Transmission : public NodeTest {
 protected:
  void up(const Bytes& bind_ru = default_bind()) { h.bring_up(0, bind_ru); }
  std::vector<std::string> sent() {
    h.pump();
    std::vector<std::string> out;
    for (const Bytes& b : h.take()) out.push_back(hexs(b));
    return out;
  }
  // Looks among the active SCBs, so it gives null before BIND and after UNBIND; use it only while
  // the session is bound.
  SCB* lulu() { return scb_find_kind(2, SCB_LU_LU); }
};

// The inbound queue's kept tail and count: the queue holds what plain appends at its end would
// have made it, also when the tail was taken or the queue appended to by other means in between.
TEST(InboundQueue, KeepsTheOrderOfPlainAppends) {
  // The SCB and MUs are plain zeroed locals, not from the pool, so the test can reuse an MU once
  // it is popped and need not free any.
  SCB s{};
  MU m[6]{};
  std::vector<MU*> out;
  auto drain = [&] {
    out.clear();
    while (MU* mu = scb_inbound_pop(&s)) out.push_back(mu);
    return out;
  };
  scb_inbound_append(&s, &m[0]);
  scb_inbound_append(&s, &m[1]);
  EXPECT_EQ(s.inbound_count, 2);
  EXPECT_EQ(scb_inbound_pop(&s), &m[0]);
  scb_inbound_append(&s, &m[2]);
  EXPECT_EQ(drain(), (std::vector<MU*>{&m[1], &m[2]}));
  // Appended by other means behind the kept tail, then that tail taken first.
  scb_inbound_append(&s, &m[3]);
  // The kept tail is still m[3] although m[4] now follows it. The next append must find the real
  // end, or it would cut m[4] off.
  q_append(&s.inbound_queue, &m[4]);
  scb_inbound_append(&s, &m[5]);
  EXPECT_EQ(scb_inbound_pop(&s), &m[3]);
  // The queue is now m[4], m[5], m[0] with m[5] kept as tail. After m[5] is popped, m[1] must go
  // behind m[0] and not behind an MU that has left the queue.
  q_append(&s.inbound_queue, &m[0]);
  EXPECT_EQ(scb_inbound_pop(&s), &m[4]);
  EXPECT_EQ(scb_inbound_pop(&s), &m[5]);
  scb_inbound_append(&s, &m[1]);
  EXPECT_EQ(drain(), (std::vector<MU*>{&m[0], &m[1]}));
  // Emptied by freeing (q_free_all) while the tail is still kept.
  scb_inbound_append(&s, &m[2]);
  // The tail and the count are now stale. The next append has to see the empty queue and start
  // again, giving a count of 1 and not 2.
  s.inbound_queue = nullptr;
  scb_inbound_append(&s, &m[3]);
  EXPECT_EQ(s.inbound_count, 1);
  EXPECT_EQ(drain(), (std::vector<MU*>{&m[3]}));
  EXPECT_EQ(s.inbound_count, 0);
}

TEST_F(Transmission, WrongSequenceNumberBecomesAnExceptionRequest) {
  up();
  h.host(0x2C, 0x02, 0x01, 3, hex("038000 F1C3"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020003879000" "20010000"});
  // The refused number is not taken over: the session still expects 1, and the request with number
  // 1 below is accepted.
  EXPECT_EQ(lulu()->snf_in, 0);
  EXPECT_TRUE(lu_fake.rus.empty());
  h.host(0x2C, 0x02, 0x01, 1, hex("038080 F1C3"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020001838000"});
  EXPECT_EQ(lulu()->snf_in, 1);
}

// Only the first segment carries an RH. The BIU is answered once, the later segments are swallowed
// with it, and the skip flag is clear again after the last one, so the next BIU is not skipped.
TEST_F(Transmission, WrongSequenceNumberInASegmentedBiu) {
  up();
  h.host(0x28, 0x02, 0x01, 5, hex("038000 F1C3"));
  h.host(0x20, 0x02, 0x01, 5, hex("C1C1"));
  h.host(0x24, 0x02, 0x01, 5, hex("C2C2"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020005879000" "20010000"});
  EXPECT_TRUE(lu_fake.rus.empty());
  EXPECT_EQ(lulu()->chain_state, 28);
  EXPECT_EQ(seq_error_skip, 0);
}

TEST_F(Transmission, DataBeforeSdtIsRefusedOrDropped) {
  ASSERT_EQ(lu_activate(2), 0);
  // The BIND is sent by hand because up() would also send SDT. A request that wants a response
  // (038000) then gets 2005; one that wants none (030000) is dropped without a word.
  Bytes b = hex("6B8000");
  Bytes r = default_bind();
  b.insert(b.end(), r.begin(), r.end());
  h.host(0x2D, 0x02, 0x01, 1, b);
  sent();
  h.host(0x2C, 0x02, 0x01, 1, hex("038000 F1"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020001879000" "20050000"});
  h.host(0x2C, 0x02, 0x01, 2, hex("030000 F1"));
  EXPECT_EQ(sent(), std::vector<std::string>{});
  // What the LU-LU session decided leaves the SSCP-LU session alone.
  h.host(0x2C, 0x02, 0x00, 1, hex("030000 F5C3"));
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_EQ(lu_fake.rus.size(), 0u);  // the LU-LU session owns the screen: 081B 0003, no answer wanted
  h.host(0x2C, 0x02, 0x00, 2, hex("038000 F5C3"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0000020002879000" "081B0000"});
  // Dropped and refused requests must both give their MUs back to the pool.
  EXPECT_EQ(mu_pool.in_use, 0);
}

TEST_F(Transmission, SscpLuRequestsAreNotBouncedByAnEarlierLuLuVerdict) {
  ASSERT_EQ(lu_activate(2), 0);
  Bytes b = hex("6B8000");
  Bytes r = default_bind();
  b.insert(b.end(), r.begin(), r.end());
  h.host(0x2D, 0x02, 0x01, 1, b);
  h.host(0x2C, 0x02, 0x01, 1, hex("030000 F1"));  // dropped by the data-traffic check
  // With the session unbound, the LU-LU side no longer owns the screen, so the SSCP's data can
  // reach the LU. It would not arrive if the verdict on the dropped request were still remembered.
  h.host(0x2D, 0x02, 0x01, 2, hex("6B8000 32 01"));
  sent();
  h.host(0x2C, 0x02, 0x00, 1, hex("030000 F5C3"));
  sent();
  ASSERT_EQ(lu_fake.rus.size(), 1u);
  EXPECT_EQ(hexs(lu_fake.rus[0]), "F5C3");
}

// The second request asks for no response, so it is discarded silently.
TEST_F(Transmission, NetworkControlRequestsAreRefused) {
  up();
  h.host(0x2C, 0x02, 0x01, 1, hex("2B8000 05"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020001AF9000" "1007000005"});
  h.host(0x2C, 0x02, 0x01, 2, hex("2B0000 05"));
  EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(Transmission, RuSizesAgainstTheBind) {
  Bytes b = default_bind();
  // X'83' stands for 8 x 2^3 = 64 bytes.
  b[10] = 0x83;  // the node may send 64 bytes
  b[11] = 0x83;  // the host may send 64 bytes
  up(b);
  h.host(0x2C, 0x02, 0x01, 1, [] {
    Bytes p = hex("038000");
    p.insert(p.end(), 100, 0xC1);
    return p;
  }());
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020001879000" "10020000"});
  // Unlike a wrong sequence number, an RU that is too long still uses up its number.
  EXPECT_EQ(lulu()->snf_in, 1);
  LUIB* l = h.luib(0);
  // The LU may send only when it has the turn, so the test hands it over directly. 100 bytes are
  // over the limit and nothing goes out; 64 bytes are exactly at it and pass. The turn is set
  // again before the second send so that it does not depend on the first.
  sib_table[1].direction = DIR_TURN;
  l->action = ACT_FIRST | ACT_LAST;
  queue_append((void**)&l->data_queue, h.lu_mu(Bytes(100, 0x40)));
  EXPECT_EQ(lu_send_chain(l), RES_SENSE);
  EXPECT_EQ(l->last_sense, 0x10020000u);
  EXPECT_EQ(sent(), std::vector<std::string>{});
  queue_append((void**)&l->data_queue, h.lu_mu(Bytes(64, 0x40)));
  sib_table[1].direction = DIR_TURN;
  EXPECT_EQ(lu_send_chain(l), RES_DONE);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Transmission, SendsOnAnEndedSessionAreRefused) {
  up();
  h.host(0x2D, 0x02, 0x01, 3, hex("6B8000 32 01"));
  sent();
  EXPECT_EQ(lu_send_fmd_request(&sib_table[1], h.lu_mu(hex("7D"))), RES_SENSE);
  EXPECT_EQ(sib_table[1].last_sense, 0x80050000u);
  // The sender takes over the MU even when it refuses to send, so the caller must not free it
  // again.
  EXPECT_EQ(mu_pool.in_use, 0);
}

// The three RUs fill the receive window, but the host may not get its pacing response while the LU
// still holds data. Taking the held RU lets the two waiting ones through, and then one response
// goes out on the expedited flow.
TEST_F(Transmission, PacingResponseWaitsUntilTheLuHasConsumed) {
  up();
  lu_fake.leave_in_queue = 1;
  h.host(0x2C, 0x02, 0x01, 1, hex("039180 F1"));  // PI: first of the window
  h.host(0x2C, 0x02, 0x01, 2, hex("039000 F1"));
  h.host(0x2C, 0x02, 0x01, 3, hex("039000 F1"));
  EXPECT_EQ(sent(), std::vector<std::string>{});  // one RU with the LU, two waiting: held back
  EXPECT_EQ(lulu()->tcb->recv_pacing_state, 5);
  lu_fake.leave_in_queue = 0;
  lu_fake_receive(h.luib(0));
  EXPECT_EQ(sent(), std::vector<std::string>{"2D0001020001830100"});
  EXPECT_EQ(lulu()->tcb->recv_pacing_state, 0);
  EXPECT_EQ(lu_fake.rus.size(), 3u);
}

TEST_F(Transmission, PacingResponseOnTheNormalFlowWithOptionX) {
  // The option moves the pacing response from 2D to 2C. It is global, so it is reset at the end
  // for the tests that follow.
  opt.ipr_normal_flow = 1;
  up();
  for (uint16_t n = 1; n <= 3; n++) h.host(0x2C, 0x02, 0x01, n, hex(n == 1 ? "039180 F1" : "039000 F1"));
  EXPECT_EQ(sent(), std::vector<std::string>{"2C0001020001830100"});
  opt.ipr_normal_flow = 0;
}

// The response is used up by transmission control: no answer, nothing for the LU, and its MU is
// freed.
TEST_F(Transmission, HostPacingResponseNeverReachesDataFlowControl) {
  up();
  h.host(0x2D, 0x02, 0x01, 1, hex("830100"));
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_TRUE(lu_fake.rus.empty());
  EXPECT_EQ(mu_pool.in_use, 0);
}

}  // namespace
