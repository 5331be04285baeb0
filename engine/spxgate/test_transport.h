// A transport that stands behind the frame's transport interface until the LAN client is
// built: it never connects, keeps every outbound PIU it is given and lets a test hand PIUs
// up as if the gateway had sent them.
#pragma once
#include <cstdint>

#include "engine/frame/frame.h"

struct TEST_TRANSPORT_STATE {
  uint16_t started;          // dlcinitc ran
  uint16_t closed;           // exit_code closed it
  uint32_t polls;            // client_poll calls
  uint32_t terminates;       // request_terminate calls
  uint32_t resets;           // DIPROC reset requests
  uint16_t refuse_reset;     // answer resets as "still connecting"
  int startup_status;        // what dlcinitc answers
  MU* sent;                  // outbound PIUs, in order, linked through `link`
  uint32_t sent_count;
  void (*inbound)(MU* mu);   // where received PIUs go (the node's piu_in_put)
  MU* to_deliver;            // PIUs the next poll hands to `inbound`
  const char* gateway;
  uint16_t no_node;          // tests: run the frame alone, with their own hooks
};
extern TEST_TRANSPORT_STATE test_transport_state;
extern FRAME_TRANSPORT test_transport;
void test_transport_reset();
