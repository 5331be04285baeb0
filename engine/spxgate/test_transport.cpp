/*
 * Backs a frame transport with one global state block instead of a network. Sends are queued on
 * `sent`, each poll drains `to_deliver` into `inbound`, and the other calls mostly leave counts or
 * flags behind. A test steers it by filling in the state before the frame calls.
 */
#include "engine/spxgate/test_transport.h"

TEST_TRANSPORT_STATE test_transport_state;

static int tt_dlcinitc() {
  test_transport_state.started = 1;
  return test_transport_state.startup_status;
}

static void tt_client_poll() {
  test_transport_state.polls++;
  while (MU* mu = (MU*)queue_pop((void**)&test_transport_state.to_deliver)) {
    mu->inbound = 1;
    mu->overlength = 0;
    if (test_transport_state.inbound) test_transport_state.inbound(mu);
    else mu_free(mu);
  }
}

static void tt_dlput(MU* mu) {
  queue_append((void**)&test_transport_state.sent, mu);
  test_transport_state.sent_count++;
}

static void tt_request_terminate(int) { test_transport_state.terminates++; }

static void tt_close() {
  test_transport_state.closed = 1;
  // Empties `sent` but leaves `sent_count`, so the total can still be read after closing.
  while (MU* mu = (MU*)queue_pop((void**)&test_transport_state.sent)) {
    mu_chain_free(mu);
    mu_free(mu);
  }
}

static int tt_reset_request() {
  test_transport_state.resets++;
  if (test_transport_state.refuse_reset) return 1;
  terminate_request = 1;
  return 0;
}

static const char* tt_gateway_name() { return test_transport_state.gateway; }

// Filled by name: entry points the frame adds later stay null here.
static constexpr FRAME_TRANSPORT make_test_transport() {
  FRAME_TRANSPORT t{};
  t.name = "NETWARE";
  t.display_name = "IPX/SPX";
  t.dlcinitc = tt_dlcinitc;
  t.client_poll = tt_client_poll;
  t.dlput = tt_dlput;
  t.request_terminate = tt_request_terminate;
  t.close = tt_close;
  t.reset_request = tt_reset_request;
  t.gateway_name = tt_gateway_name;
  return t;
}
constinit FRAME_TRANSPORT test_transport = make_test_transport();

void test_transport_reset() {
  // Clears `inbound` too, so this has to run before attach_node_and_terminal, which sets it.
  test_transport_state = TEST_TRANSPORT_STATE{};
  test_transport_state.gateway = "TESTGW";
}
