// Random sequences of client and engine calls against the test engine: the hub must never
// crash or leak, whatever the order, codes, arguments and buffers a client gives it. After every
// client has deregistered no hub buffer may be left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "../tests/test_engine.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

// Cursor over the fuzz data. Past the end it yields zeros, so an operation begun on the last bytes
// still completes with defined arguments.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  WORD word() { return (WORD)(byte() | (byte() << 8)); }
};

const WORD codes[] = {SHUBRQ_CONNECT, SHUBRQ_DISCONNECT, SHUBRQ_HOSTNOTIFY, SHUBRQ_PRINTCOMPLETE,
                      SHUBRQ_PSREADBEGIN, SHUBRQ_PSREADEND, SHUBRQ_PSWRITEBEGIN, SHUBRQ_PSWRITEEND,
                      SHUBRQ_RESET, SHUBRQ_SENDKEY, SHUBRQ_SENDKEYSTRING, SHUBRQ_LPHIT,
                      SHUBRQ_SETCURSOR, SHUBRQ_SFCLOSE, SHUBRQ_SFOPEN, SHUBRQ_SFWRITE, SHUBRQ_HOLDAQ,
                      SHUBRQ_RELEASEAQ, SHUBRQ_GETEVENT, SHUBRQ_TAKESF, SHUBRQ_SESSIONINFO};

}  // namespace

// The desktop is opened once for the whole process; each input resets only the hub and the test
// engine.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DesktopConfig c;
  c.virtual_clock = true;
  desktop_open(c);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  shub_reset();
  testeng::reset("ABp", true);
  // The driver is both the engine and the clients here; the hub tells them apart by role.
  DIREGISTERPROC(&testeng::DIPROC);
  SHUBSESSDECL decl[] = {{'A', 0, 4}, {'B', 0, 0}, {'P', 1, 0}};
  DIREGISTER(0, &testeng::engine().hub_status, decl, 3);

  Input in{data, size};
  // Slots start at 0, so calls with an id that was never given out occur too.
  WORD clients[4] = {};
  // A slot in clients can be overwritten while its client is still registered. This list keeps
  // every id, so the final clean-up misses none.
  std::vector<WORD> every_client;
  SHUBREQ* terms[8] = {};
  void* buffers[8] = {};
  BYTE ids[16] = {};
  BYTE chdata[32] = {};
  WORD junk[8] = {};
  while (in.n) {
    uint8_t op = in.byte();
    switch (op % 11) {
      case 0: {
        WORD id = CIREGISTER("f")->q.id;
        clients[in.byte() % 4] = id;
        if (id) every_client.push_back(id);
        break;
      }
      case 1: CIDEREGISTER(clients[in.byte() % 4]); break;
      case 2: {
        SHUBRESULT* r = CIOPENSESSION(clients[in.byte() % 4], in.byte(), 2, 0);
        // A refused open leaves null in the slot, and the operations that would write into the
        // request block then skip it.
        terms[in.byte() % 8] = r->rc ? nullptr : r->p.req;
        break;
      }
      case 3: {
        SHUBREQ* q = terms[in.byte() % 8];
        if (!q) break;
        uint8_t c = in.byte();
        // Below 200 the byte picks from the 21 known codes, so 25 gives index 4,
        // SHUBRQ_PSREADBEGIN. From 200 up it is sent as it is, to try unknown codes.
        q->code = c < 200 ? codes[c % (sizeof codes / sizeof codes[0])] : c;
        q->arg1 = in.word();
        q->arg2 = in.word();
        q->arg3 = in.word();
        q->value = in.word();
        // The lengths stay within the arrays: at most 4 ids of 4 bytes in ids, and at most 32
        // bytes in chdata. The id position goes up to 39, so it can lie past the data and the hub
        // has to check it.
        SFCHANNEL desc{(WORD)(in.byte() % 3), (WORD)(in.byte() % 5), ids, 0, (WORD)(in.byte() % 33),
                       (WORD)(in.byte() % 40), chdata};
        switch (in.byte() % 4) {
          case 0: q->ptr = nullptr; break;
          case 1: q->ptr = buffers[in.byte() % 8]; break;
          case 2: q->ptr = junk; break;
          default: q->ptr = q->code == SHUBRQ_SFOPEN ? (void*)&desc : nullptr; break;
        }
        // The hub reads an SFCHANNEL through this pointer, so an open gets the real descriptor or
        // null, never key data or junk.
        if (q->code == SHUBRQ_SFOPEN && q->ptr != &desc) q->ptr = nullptr;
        if (q->code == SHUBRQ_USEREXIT) q->ptr = junk;
        SHUBRESULT* r = CIREQUEST(q);
        // Whatever the hub hands out must be readable.
        if (r->rc == 0 && q->code == SHUBRQ_PSREADBEGIN) {
          // The volatile result keeps these reads from being optimised away. Index 79 is the last
          // byte of the status text.
          volatile BYTE b = r->p.cells[0] ^ r->geom[0] ^ r->status_text[79];
          (void)b;
        }
        if (r->rc == 0 && q->code == SHUBRQ_PSWRITEBEGIN) std::memset(r->p.cells, 0x10, q->arg2);
        break;
      }
      case 4: {
        SHUBREQ* q = terms[in.byte() % 8];
        if (!q) break;
        q->value = in.word();
        SHUBRESULT* r = CIALLOCBUFFER(q);
        void* b = r->rc ? nullptr : r->p.buffer;
        // Filling the full size shows up a block smaller than was asked for.
        if (b) std::memset(b, 0x41, q->value);
        buffers[in.byte() % 8] = b;
        break;
      }
      case 5: CICLOSESESSION(terms[in.byte() % 8]); break;
      case 6: {
        SHUBRESULT* r = CIQUERYSESSIONS(clients[in.byte() % 4], in.byte() & 1 ? "*" : "AQ");
        if (r->rc == 0) CIFREESESSIONLIST(r->p.sessions);
        break;
      }
      case 7: {
        AQEVENT ev{in.word(), in.word(), 0, 0, 0, 0};
        DIPOSTAQ(in.byte(), &ev);
        break;
      }
      case 8: CISESSIONSHUTDOWN(in.byte(), in.byte()); break;
      case 9: {
        void* b = DIALLOCBLOCK(in.word());
        // The count is drawn apart from the block's size and may exceed it. There is no free here
        // on refusal, because the hub owns the block either way.
        if (b) DIDELIVERSF(in.byte(), b, in.word());
        break;
      }
      case 10: {
        char letter = (char)in.byte();
        DISETSESSIONSTATUS(&letter, in.byte());
        break;
      }
    }
  }
  // Runs while the engine is still registered, and before the next input's shub_reset, which would
  // free leftover buffers and hide a leak.
  for (WORD id : every_client) CIDEREGISTER(id);
  // Buffers are either the terminals' (freed at their close) or already back.
  if (shub_live_buffers() != 0) std::abort();
  DIREGISTERPROC(nullptr);
  DIREGISTER(0, nullptr, nullptr, 0);
  return 0;
}
