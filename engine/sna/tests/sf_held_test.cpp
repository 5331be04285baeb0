// The frame's structured-field sender on the node: a request chain the LU still holds on the
// LUIB's data queue (the printer or the structured-field exit has not taken it) shares the
// queue the sender puts its RUs on. The sender waits until the held chain is gone, so the held
// request is neither sent back to the host nor dropped.
#include "engine/frame/engine.h"
#include "node_fixture.h"

namespace {

class HeldChain : public NodeTest {
 protected:
  SF_BLOCK block{};
  SFCHANNEL channel{};
  uint8_t data[3] = {0xC1, 0xC2, 0xC3};
  FRAME_HOOKS kept{};
  FRAME_HUB kept_hub{};
  void SetUp() override {
    NodeTest::SetUp();
    h.bring_up(0, default_bind());
    kept = frame_hooks;
    kept_hub = frame_hub;
    sna_frame_hooks_install();
    frame_hooks.set_chain_flags = [](LUIB* luib, int flags) { luib->action = (uint16_t)flags; };
    frame_hub.free_buffer = [](void*) -> WORD { return 0; };
    session_count = 1;
    dev_table[0] = &h.devs[0];
    sf_limits = SF_LIMITS{256, 265, 256, 1};
    // One hub write of three bytes, waiting to be sent.
    block.channel = &channel;
    block.desc = &block.own;
    block.own.wflags = 3;  // the only piece, not started
    block.own.length = 3;
    block.piece = &block.own;
    block.data = data;
    sf_session[0] = SF_SESSION{};
    sf_session[0].list = sf_session[0].active = &block;
    sf_pending = 1;
  }
  void TearDown() override {
    sf_session[0] = SF_SESSION{};
    sf_pending = 0;
    dev_table[0] = nullptr;
    session_count = 0;
    frame_hooks = kept;
    frame_hub = kept_hub;
    NodeTest::TearDown();
  }
  std::vector<std::string> sent() {
    h.pump();
    std::vector<std::string> out;
    for (const Bytes& b : h.take()) out.push_back(hexs(b));
    return out;
  }
};

TEST_F(HeldChain, StructuredFieldWaitsBehindAHeldRequest) {
  lu_fake.leave_in_queue = 1;
  // A whole chain that gives the LU the turn; the LU keeps it (a printer holds it until the
  // print has ended) but the half-session already may send.
  h.host(0x2C, 0x02, 0x01, 1, hex("0390A0 F1C1"));
  EXPECT_EQ(sent(), std::vector<std::string>{});
  MU* held = h.luib(0)->data_queue;
  ASSERT_TRUE(held);
  sib_table[1].direction = DIR_TURN;
  uint16_t limit = 0;
  EXPECT_EQ(frame_hooks.sf_may_send(h.luib(0), &limit), 0) << "a held chain keeps the sender waiting";

  sf_send_to_host(0);
  EXPECT_EQ(sent(), std::vector<std::string>{}) << "neither the held request nor the field went out";
  EXPECT_EQ(h.luib(0)->data_queue, held);
  EXPECT_EQ(held->link, nullptr) << "nothing was queued behind the held chain";
  EXPECT_EQ(held->chain, nullptr) << "nothing was chained onto the held request";
  EXPECT_EQ(sf_session[0].active, &block) << "the write is still to be sent";
  EXPECT_EQ(ru(held)[0], 0xF1);

  // The LU takes the chain (and answers it): the field goes out at the next try.
  lu_fake.leave_in_queue = 0;
  lu_fake_receive(h.luib(0));
  h.pump();
  h.take();
  EXPECT_EQ(frame_hooks.sf_may_send(h.luib(0), &limit), 1);
  sf_send_to_host(0);
  std::vector<std::string> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("88C1C2C3"), std::string::npos) << out[0];
  EXPECT_EQ(sf_session[0].active, nullptr);
  EXPECT_EQ(h.drain(), 0);
}

}  // namespace
