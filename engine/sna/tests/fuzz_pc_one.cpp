// One run of the path-control fuzz input format, shared by the fuzz target and the
// regression tests of its findings. Input: records of [op][len][len bytes]. Op bit 0x80
// clear: a PIU from the host whose length field is len adjusted by the op's low bits (so
// lengths that lie are tried too). Op bit 0x80 set: an LU-side action chosen by the low bits.
// Returns 1 when the run stopped the engine with a machine check that host input must never
// cause, else 0.
#include "fuzz_pc_one.h"

#include <cstdio>
#include <cstring>

#include "node_harness.h"

static NodeHarness* node;

static void lu_action(uint8_t op, const uint8_t* d, size_t n) {
  LUIB* l = &luib_table[op & 1];
  switch ((op >> 1) & 7) {
    case 0: {
      l->action = (uint16_t)(n ? d[0] & 3 : 3);
      Bytes r(d, d + (n > 200 ? 200 : n));
      queue_append((void**)&l->data_queue, node->lu_mu(r));
      lu_send_chain(l);
      break;
    }
    case 1: lu_sysreq(l); break;
    case 2: {
      static const uint16_t actions[4] = {1, 2, 3, 0x8201};
      l->action = actions[n ? d[0] & 3 : 0];
      lu_send_status(l);
      break;
    }
    case 3: lu_fake.auto_reply = !lu_fake.auto_reply; break;
    case 4:  // give back a kept request, negative when asked
      if (!lu_fake.kept.empty()) {
        MU* m = lu_fake.kept.back();
        lu_fake.kept.pop_back();
        l->action = (n && (d[0] & 1)) ? ACT_NEGATIVE_REPLY : 0;
        if (l->action == ACT_NEGATIVE_REPLY && m->length >= 4 && n >= 5) std::memcpy(ru(m), d + 1, 4);
        queue_append((void**)&l->reply_queue, m);
        lu_respond(l);
      }
      break;
    case 5: lu_activate((uint16_t)(n ? d[0] : 2)); break;
    case 6: lu_deactivate((uint16_t)(n ? d[0] : 2)); break;
    default: gsf_wait_set(l, n ? d[0] & 1 : 0); break;
  }
}

int fuzz_pc_one(const uint8_t* data, size_t size) {
  if (!node) node = new NodeHarness;
  node->start(2, true);
  if (size && (data[0] & 1)) {
    node->bring_up(0, default_bind());
    node->bring_up(1, default_bind());
  }
  size_t i = size ? 1 : 0;
  int result = 0;
  try {
    while (i + 2 <= size) {
      uint8_t op = data[i], len = data[i + 1];
      i += 2;
      size_t n = len;
      if (n > size - i) n = size - i;
      const uint8_t* d = data + i;
      i += n;
      if (op & 0x80) {
        lu_action(op, d, n);
      } else {
        Bytes p(d, d + (n > (size_t)MU_PIU_ROOM ? (size_t)MU_PIU_ROOM : n));
        int length = (int)p.size() + (int)(op & 7) - 3;
        if (p.size() >= 1 && !(p[0] & TH_BBIU) && (op & 8)) length -= 3;
        node->host_raw(p, length);
      }
      node->pump();
      node->take();
    }
    // Nothing the node was given may be lost: every MU is on a queue or back in the pool.
    if (int left = node->drain()) {
      std::fprintf(stderr, "%d MUs lost\n", left);
      result = 1;
    }
  } catch (const MachineCheck& mc) {
    // Pools are fixed; only running out of them may stop the engine, never host input alone.
    if (mc.code != 0x0F1A && mc.code != 0x0F1B) {
      std::fprintf(stderr, "machine check %x\n", mc.code);
      result = 1;
    }
  }
  node->stop();
  return result;
}
