// The terminal on the SNA node's records: RUs taken from the LUIB's data queue, answered
// through the reply queue, and every MU given back.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/frame/frame.h"
#include "engine/sna/lu_calls.h"
#include "engine/sna/sna.h"
#include "engine/term3270/sf.h"
#include "engine/term3270/term3270.h"

namespace {

MU mu_block[64];
PSBUF psbuf;
DEV dev;

struct NodeSession : ::testing::Test {
  void SetUp() override {
    mu_pool_start(mu_block, 64);
    sna_node_init(1);
    std::memset(&dev, 0, sizeof dev);
    std::memset(&psbuf, 0, sizeof psbuf);
    uint8_t* b = psbuf.bytes;
    dev.ps = b + PSB_PS;
    dev.attr = b + PSB_EA;
    dev.status_text = b + PSB_OIA;
    dev.status_attr = b + PSB_OIA_ATTR;
    dev.geom = b + PSB_GEOM;
    dev.group_ind = b + PSB_GROUPS;
    dev.transparency = b + PSB_TBITS;
    dev.size[DEV_DEF] = dev.size[DEV_ALT] = 1920;
    dev.columns[DEV_DEF] = dev.columns[DEV_ALT] = 80;
    dev.kbd_unlocked = 1;
    dev.luib = &luib_table[0];
    luib_table[0].dev = &dev;
    term3270_attach(&dev);
    set_session_model(&dev, 2);
  }
  // Delivers one RU to the LU-LU handler as data flow control does.
  void deliver(const std::vector<uint8_t>& bytes, uint16_t action, void (*handler)(LUIB*) = lu2_receive) {
    MU* mu = mu_get();
    mu->chain = nullptr;
    std::memcpy(ru(mu), bytes.data(), bytes.size());
    mu->length = (int16_t)bytes.size();
    mu->th0 = TH_WHOLE;
    LUIB* l = &luib_table[0];
    l->action = action;
    rh(mu)[0] = (action & ACT_LAST) ? 0x01 : 0x00;
    queue_append((void**)&l->data_queue, mu);
    handler(l);
  }
};

TEST_F(NodeSession, WriteChainIsAppliedAnsweredAndFreed) {
  uint16_t in_use = mu_pool.in_use;
  repaint_countdown[0] = 0;
  deliver({0xF5, 0xC3, 0x11, 0xC1}, ACT_FIRST);
  deliver({0x50, 0xC1, 0xC2}, ACT_LAST);
  EXPECT_EQ(dev.ps[80], 0xA0);
  EXPECT_EQ(dev.ps[81], 0xA1);
  EXPECT_EQ(luib_table[0].data_queue, nullptr);
  EXPECT_EQ(mu_pool.in_use, in_use);
  EXPECT_EQ(luib_table[0].chain_open, 0xF5);
  EXPECT_EQ(repaint_countdown[0], 1);  // the frame's next countdown posts the change
  EXPECT_EQ(luib_table[0].input_state[1], 3);  // WCC C3 restored the keyboard
}

TEST_F(NodeSession, Lu1ChainsQueueBehindThePrintingOne) {
  uint16_t in_use = mu_pool.in_use;
  dev.devtyp = 1;
  dev.pemu = 3;
  lu1_bind_dev(&dev);
  deliver({0xC1, 0xC2}, ACT_FIRST | ACT_LAST, lu1_rcv);
  EXPECT_EQ(dev.ps[0], 0xC1);  // LU1 data goes into the buffer as it came
  deliver({0xD1, 0xD2}, ACT_FIRST | ACT_LAST, lu1_rcv);
  EXPECT_EQ(dev.ps[0], 0xC1);  // still printing the first
  EXPECT_EQ(term3270_print_complete(&dev, 0), 0);
  EXPECT_EQ(dev.ps[0], 0xD1);
  EXPECT_NE(luib_table[0].data_queue, nullptr);
  EXPECT_EQ(term3270_print_complete(&dev, 0), 0);
  EXPECT_EQ(luib_table[0].data_queue, nullptr);
  EXPECT_EQ(term3270_print_complete(&dev, 0), 37);
  EXPECT_EQ(mu_pool.in_use, in_use);
}

TEST_F(NodeSession, AWriteHeldForALocalCopyStaysQueuedWhileTheNextIsAnswered) {
  uint16_t in_use = mu_pool.in_use;
  dev.pemu = 3;
  deliver({0xF1, 0xC8, 0xC1}, ACT_FIRST | ACT_LAST);  // WCC start print: held for the copy
  ASSERT_NE(luib_table[0].data_queue, nullptr);
  MU* held = luib_table[0].data_queue;
  deliver({0xF1, 0xC0, 0xC2}, ACT_FIRST | ACT_LAST);
  EXPECT_EQ(dev.ps[0], 0xA1);  // the second write, at the cursor
  EXPECT_EQ(luib_table[0].data_queue, held);  // the held one is still there, alone
  EXPECT_EQ(held->link, nullptr);
  EXPECT_EQ(term3270_print_complete(&dev, 0), 0);
  EXPECT_EQ(luib_table[0].data_queue, nullptr);
  EXPECT_EQ(mu_pool.in_use, in_use);
}

TEST_F(NodeSession, AReplyWhileAWriteIsHeldGoesOutByItself) {
  uint16_t in_use = mu_pool.in_use;
  dev.pemu = 3;
  deliver({0xF1, 0xC8, 0xC1}, ACT_FIRST | ACT_LAST);  // held for the local copy
  MU* held = luib_table[0].data_queue;
  ASSERT_NE(held, nullptr);
  dev.aid = 0x7D;
  read_modified(&dev, 0xF6);  // no session owns the screen: the reply is dropped, not the write
  EXPECT_EQ(luib_table[0].data_queue, held);
  EXPECT_EQ(held->link, nullptr);
  EXPECT_EQ(ru(held)[0], 0xF1);
  EXPECT_EQ(term3270_print_complete(&dev, 0), 0);
  EXPECT_EQ(luib_table[0].data_queue, nullptr);
  EXPECT_EQ(mu_pool.in_use, in_use);
}

TEST_F(NodeSession, InstallFillsTheFrameHooks) {
  term3270_install();
  EXPECT_EQ(frame_hooks.oia_update, &oia_update);
  ASSERT_NE(frame_hooks.set_session_model, nullptr);
  dev_table[0] = &dev;
  frame_hooks.set_session_model(0, 1, 4);
  EXPECT_EQ(dev.size[DEV_ALT], 3440);
  dev_table[0] = nullptr;
}

// The running build's own connection keys, SYS REQ and connection field reach the terminal
// through the transport record once the terminal is installed.
TEST_F(NodeSession, BuildsConnectionHooksComeFromTheTransport) {
  static std::vector<uint16_t> keys;
  static int take_sys_req;
  keys.clear();
  static FRAME_TRANSPORT t{};
  t.connection_key = [](uint16_t key, DEV*) { keys.push_back(key); };
  t.sys_req_key = [](DEV*) {
    keys.push_back(KEY_SYSREQ);
    return take_sys_req;
  };
  t.connection_field = [](int session, char text[10]) {
    std::memcpy(text, session == 0 ? "OFFLINE   " : "??????????", 10);
    return 1;
  };
  term3270_install();
  for (FRAME_TRANSPORT* running : {(FRAME_TRANSPORT*)nullptr, &t}) {
    frame_transport = running;
    keys.clear();
    take_sys_req = 1;
    for (uint16_t key : {(uint16_t)0x8236, (uint16_t)0x8255, (uint16_t)0x8256, (uint16_t)KEY_SYSREQ})
      process_key(key, &dev, &luib_table[0], 0);
    if (running)
      EXPECT_EQ(keys, (std::vector<uint16_t>{0x8236, 0x8255, 0x8256, KEY_SYSREQ}));
    else
      EXPECT_TRUE(keys.empty());
    oia_update(58, &dev);
    uint8_t text[10];
    buffer_code_to_ascii(dev.status_text + 60, text, 10);
    if (running) EXPECT_EQ(std::string((char*)text, 10), "OFFLINE   ");
    else EXPECT_NE(std::string((char*)text, 10), "OFFLINE   ");
  }
  frame_transport = nullptr;
  oia_gateway_field_on = 0;
}

// The status line follows the engine's own state: the table selector the gateway chose
// decides indicator 40's number, and once the engine exits the line no longer changes.
TEST_F(NodeSession, StatusLineFollowsTheSelectorAndTheEnginesExit) {
  auto text = [](int column, int n) {
    uint8_t t[16];
    buffer_code_to_ascii(dev.status_text + column, t, n);
    return std::string((const char*)t, n);
  };
  for (uint8_t selector : {(uint8_t)0, (uint8_t)112}) {
    status_text_selector = selector;
    oia_update(40, &dev);
    EXPECT_EQ(text(21, 3), selector ? "504" : "33 ");
    EXPECT_EQ(geo_get(dev.geom, GEO_STATUS_NUMBER), selector ? 0x504 : 0x33);
  }
  status_text_selector = 0;
  oia_update(28, &dev);
  exiting_flag = 1;
  oia_update(40, &dev);
  EXPECT_EQ(text(21, 3), "   ") << "frozen once the engine exits";
  exiting_flag = 0;
}

TEST_F(NodeSession, SscpDataHandlerIsInstalledAndRepliesFreeTheirMus) {
  EXPECT_EQ(luib_table[0].sscp_handler, &pst1rcv);
  uint16_t in_use = mu_pool.in_use;
  dev.aid = 0x7D;
  dev.ps[0] = 0xA0;
  read_modified(&dev, 0xF6);  // no session owns the screen: the chain is dropped
  EXPECT_EQ(mu_pool.in_use, in_use);
}

TEST_F(NodeSession, DumpMaskHidesNonDisplayFieldData) {
  dev.ps[9] = 0xCD;   // unprotected, non-display, modified: a password field
  dev.ps[29] = 0xC1;  // an ordinary field
  uint8_t a1, a2, b1, b2;
  encode_buffer_address(10, &a1, &a2);
  encode_buffer_address(30, &b1, &b2);
  const uint8_t reply[] = {0x7D, 0x40, 0x40, 0x11, a1, a2, 0xD7, 0xE6, 0x11, b1, b2, 0xC1};
  uint8_t mask[sizeof reply];
  ASSERT_NE(sna_dump_mask, nullptr);
  EXPECT_EQ(sna_dump_mask(&dev, reply, sizeof reply, mask, 1), 1);
  const uint8_t want[] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(mask, want, sizeof want), 0);
  // A later RU of the reply: what comes before its first buffer address goes on with a field
  // it does not show, and stays hidden.
  const uint8_t later[] = {0xD7, 0xE6, 0x11, b1, b2, 0xC1};
  EXPECT_EQ(sna_dump_mask(&dev, later, sizeof later, mask, 0), 1);
  const uint8_t want_later[] = {1, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(mask, want_later, sizeof want_later), 0);
}

// What dumps and captures show of an outbound PIU is fixed when path control sends it: a
// transport that dumps or sends it later, after the host has rewritten the screen, still
// masks the password field's data.
MU* held_piu;
void hold_piu(MU* mu) { held_piu = mu; }

TEST_F(NodeSession, OutboundMaskIsFixedWhenThePiuIsSent) {
  SNA_TRANSPORT hold{hold_piu, nullptr};
  SNA_TRANSPORT* saved = sna_transport;
  sna_transport = &hold;
  luib_table[0].lu_addr = 2;
  dev.ps[9] = 0xCD;  // a non-display input field
  uint8_t a1, a2;
  encode_buffer_address(10, &a1, &a2);
  const uint8_t piu_bytes[] = {0x2C, 0x00, 0x01, 0x02, 0x00, 0x01, 0x03, 0x80, 0x00,
                               0x7D, 0x40, 0x40, 0x11, a1, a2, 0xD7, 0xE6};
  MU* mu = mu_get();
  std::memcpy(piu(mu), piu_bytes, sizeof piu_bytes);
  mu->length = (int16_t)sizeof piu_bytes;
  curmu = mu;
  held_piu = nullptr;
  pc_send();
  ASSERT_EQ(held_piu, mu);
  dev.ps[9] = 0xC1;  // the host has made it an ordinary field since
  uint8_t now[sizeof piu_bytes], frozen[sizeof piu_bytes];
  std::memcpy(now, piu_bytes, sizeof now);
  std::memcpy(frozen, piu_bytes, sizeof frozen);
  trace_mask_piu(now, (int)sizeof now);
  trace_mask_piu(frozen, (int)sizeof frozen, mu);
  EXPECT_EQ(now[15], 0xD7) << "the screen as it is now would show the data";
  EXPECT_EQ(frozen[15], 0x5C);
  EXPECT_EQ(frozen[16], 0x5C);
  EXPECT_EQ(std::memcmp(frozen, piu_bytes, 15), 0) << "the rest as sent";
  mu_free(mu);
  sna_transport = saved;
}

struct ExitCall {
  uint16_t flags, kind;
};
std::vector<ExitCall> exit_calls;
void recording_sf_exit(uint16_t, const uint8_t*, uint16_t, uint16_t flags, uint16_t kind, uint32_t, uint16_t,
                       uint16_t) {
  exit_calls.push_back({flags, kind});
}

// The node's chain ends, held responses and UNBIND reach the structured-field layer of the
// LU's device record.
TEST_F(NodeSession, ChainEndsHeldResponsesAndUnbindReachTheStructuredFieldLayer) {
  exit_calls.clear();
  dev.sf_exit = reinterpret_cast<dev_exit_fn>(&recording_sf_exit);
  dev.sf_piece_flags = PIECES_SENT | SF_OPEN;
  gsf_end_chain(&luib_table[0]);
  ASSERT_EQ(exit_calls.size(), 1u);
  EXPECT_EQ(exit_calls[0].flags, PIECE_LAST | 1);
  EXPECT_EQ(exit_calls[0].kind, 1);
  EXPECT_EQ(dev.sf_piece_flags, 0);

  // A response held for the exit goes out when the node asks for it, and its MU goes back.
  uint16_t in_use = mu_pool.in_use;
  MU* mu = mu_get();
  mu->chain = nullptr;
  mu->length = 5;
  queue_append((void**)&luib_table[0].data_queue, mu);
  sf_state(&dev)->held = 1;
  dev.sf_piece_flags = PIECES_SENT;
  send_held_response(&luib_table[0], 0x082D0007);
  EXPECT_EQ(sf_state(&dev)->held, 0);
  EXPECT_EQ(luib_table[0].data_queue, nullptr);
  EXPECT_EQ(mu_pool.in_use, in_use);
  ASSERT_EQ(exit_calls.size(), 2u);
  EXPECT_EQ(exit_calls[1].flags, 1);
  dev.sf_exit = nullptr;

  // UNBIND in the middle of a Write Structured Field drops what the parser kept of it.
  deliver({0xF3, 0x00, 0x08, 0x0F}, ACT_FIRST);
  EXPECT_NE(sf_state(&dev)->carry_len + sf_state(&dev)->header_count, 0u);
  uint16_t epoch = sf_state(&dev)->epoch;
  SIB sib{};
  sib.luib = &luib_table[0];
  SCB scb{};
  scb.sib = &sib;
  curscb = &scb;
  lu2_unbind();
  curscb = nullptr;
  EXPECT_EQ(sf_state(&dev)->epoch, (uint16_t)(epoch + 1));
  EXPECT_EQ(sf_state(&dev)->carry_len, 0u);
  EXPECT_EQ(sf_state(&dev)->header_count, 0);
}

}  // namespace

