// The outside of the structured-field layer for tests: hub channels and blocks, program
// starts on a clock that moves only when the wait yields, exit libraries loaded from the
// build's exit directory, and the LU's facts as the test sets them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/term3270/sf.h"
#include "engine/term3270/tests/fixture.h"

struct FakeChannel {
  uint16_t kind = 1;
  std::vector<uint8_t> ids;   // 4 bytes per entry
  std::vector<uint8_t> data;  // channel data (a query reply)
  uint16_t id_position = 0;
  uint16_t lt = 1;
  uint8_t flags = 0;
};

struct Delivery {
  uint16_t lt;
  std::vector<uint8_t> bytes;
};

struct SfWorld {
  std::vector<FakeChannel> channels;
  std::vector<Delivery> delivered;
  std::vector<std::string> started;  // WinExec command lines
  std::vector<unsigned> shows;
  unsigned exec_result = 33;
  std::vector<std::string> boxes;
  std::vector<std::string> traces;
  uint32_t now = 0;
  int yields = 0;
  // Runs at each yield (the started program registering, or the session closing).
  std::function<void()> on_yield;
  int auto_activate = 0;
  int bracket_end = 0;
  uint8_t rh[3] = {0x03, 0x80, 0x00};  // definite response, whole chain
  int may_send = 1;
  uint16_t gsfwaitrsp = 0;
  int live_blocks = 0;
  int fail_alloc = 0;
  std::vector<std::string> loads;
  int device_blocks = 0;  // device exit blocks open
  int waiting = 0;        // hub writes waiting for the chain to end
  int waiting_started = 0;
  std::vector<HOSTREC*> submitted;
  SFPORT port{};

  SfWorld();
  ~SfWorld();
  // A channel for destination/origin id `doid` whose data is the DIA query reply.
  static FakeChannel transfer_channel(uint16_t lt = 7);
};

// Exit library handles of the fake loader (dlopen of <exit dir>/<name>.so).
void* exit_symbol(unsigned module, const char* name);
