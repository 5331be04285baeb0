// The SNA node and the 3270 terminal in the engine: their frame hooks, path control's link to
// the frame's transport, and the terminal's AQ events through the frame.
#include "engine/frame/frame.h"
#include "engine/sna/sna.h"
#include "engine/spxgate/test_transport.h"
#include "engine/term3270/term3270.h"

static void node_dlput(MU* mu) {
  if (frame_transport && frame_transport->dlput) frame_transport->dlput(mu);
  else mu_free(mu);
}
static SNA_TRANSPORT node_link = {node_dlput, nullptr};

static void terminal_aq(DEV* dev, int type, int a, int b, int c, int d) {
  aq_post(dev, (uint16_t)type, (uint16_t)a, (uint16_t)b, (uint16_t)c, (uint16_t)d, 0);
}

void attach_node_and_terminal() {
  sna_frame_hooks_install();
  term3270_install();
  frame_hooks.set_chain_flags = [](LUIB* luib, int flags) { luib->action = (uint16_t)flags; };
  aq_post_hook = terminal_aq;
  sna_transport = &node_link;
  if (frame_transport == &test_transport) test_transport_state.inbound = piu_in_put;
}
