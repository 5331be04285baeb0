// The NABIOS request layer: the engine's memory as NABIOS addresses it, the request block pool
// and queues, the way a request reaches interrupt 5Ah in either Windows mode, and the busy retry.
#include <cstring>

#include "engine/cdgate/eicon.h"
#include "nabios/nabios.h"
#include "win16/dos.h"
#include "win16/memory.h"

namespace eicon {

// Carries request blocks to NABIOS and back. eicon_alloc records each block of memory in
// eicon_mem, and the far-address functions translate through that table; ncb_pool_init carves the
// requests out of one such block. A request goes from ncb_get through nabios_submit to a session's
// queue, is taken off by ncbq_pop_done once its completion byte changes, and returns with
// ncb_free. standard_mode must be set before the first allocation, because it decides the kind of
// memory and the call path.
EICON_MEM eicon_mem;

namespace {

// One allocation: first the ncb_total pool requests, then MAX_SESSIONS hang-up requests that never
// enter the free list.
NCB* ncb_block;
int ncb_total;
NCB* free_list;
int free_count;

EICON_SEG* seg_of_ptr(const void* p) {
  const uint8_t* b = (const uint8_t*)p;
  for (int i = 0; i < eicon_mem.seg_count; i++) {
    EICON_SEG& s = eicon_mem.segs[i];
    if (b >= s.base && b < s.base + s.size) return &s;
  }
  return nullptr;
}

EICON_SEG* seg_of_far(uint32_t far_address, bool* real) {
  uint16_t seg = uint16_t(far_address >> 16);
  for (int i = 0; i < eicon_mem.seg_count; i++) {
    EICON_SEG& s = eicon_mem.segs[i];
    // A real_segment of 0 means there is none, so it must not match a far address whose segment is
    // 0.
    if (s.selector == seg || (s.real_segment && s.real_segment == seg)) {
      if (real) *real = s.real_segment == seg && s.selector != seg;
      return &s;
    }
  }
  return nullptr;
}

}  // namespace

void* eicon_alloc(uint32_t bytes) {
  // The upper bound keeps every byte within reach of a 16-bit offset from a single selector.
  if (eicon_mem.seg_count >= EICON_MAX_SEGS || bytes == 0 || bytes > 0xFFF0) return nullptr;
  EICON_SEG s{};
  if (eicon_mem.standard_mode) {
    DWORD both = GlobalDosAlloc(bytes);
    if (!both) return nullptr;
    s.selector = LOWORD(both);
    s.real_segment = HIWORD(both);
  } else {
    s.selector = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
    if (!s.selector) return nullptr;
  }
  s.base = (uint8_t*)GlobalLock(s.selector);
  if (!s.base) {  // the block is given back, not left allocated and unreachable
    if (eicon_mem.standard_mode) GlobalDosFree(s.selector);
    else GlobalFree(s.selector);
    return nullptr;
  }
  GlobalPageLock(s.selector);
  s.size = bytes;
  // GlobalDosAlloc does not promise cleared memory, so this gives both modes the same zeroed
  // start.
  memset(s.base, 0, bytes);
  eicon_mem.segs[eicon_mem.seg_count++] = s;
  // What NABIOS may address: protected-mode selectors in Enhanced mode, the conventional
  // memory's real-mode segments in Standard mode.
  nabios_map(s.real_segment ? s.real_segment : s.selector, s.base, bytes);
  if (s.real_segment) nabios_map(s.selector, s.base, bytes);
  return s.base;
}

uint32_t eicon_far(const void* p) {
  EICON_SEG* s = seg_of_ptr(p);
  if (!s) return 0;
  return nabios_far(s->selector, uint16_t((const uint8_t*)p - s->base));
}

uint8_t* eicon_near(uint32_t far_address) {
  EICON_SEG* s = seg_of_far(far_address, nullptr);
  uint16_t off = uint16_t(far_address);
  if (!s || off >= s->size) return nullptr;
  return s->base + off;
}

uint32_t eicon_to_real(uint32_t far_address) {
  bool real = false;
  EICON_SEG* s = seg_of_far(far_address, &real);
  if (!s || !s->real_segment) return 0;
  return nabios_far(s->real_segment, uint16_t(far_address));
}

// Takes either form. An address outside the table comes back unchanged, whereas eicon_to_real
// answers 0 for it.
uint32_t eicon_to_protected(uint32_t far_address) {
  EICON_SEG* s = seg_of_far(far_address, nullptr);
  if (!s) return far_address;
  return nabios_far(s->selector, uint16_t(far_address));
}

void eicon_mem_release() {
  for (int i = 0; i < eicon_mem.seg_count; i++) {
    EICON_SEG& s = eicon_mem.segs[i];
    nabios_unmap(s.selector);
    if (s.real_segment) nabios_unmap(s.real_segment);
    GlobalPageUnlock(s.selector);
    GlobalUnlock(s.selector);
    if (s.real_segment) GlobalDosFree(s.selector);
    else GlobalFree(s.selector);
  }
  // The mode survives the reset, so later allocations still choose the right kind of memory. The
  // cleared dos_stack makes nabios_call set up its areas anew.
  uint8_t standard = eicon_mem.standard_mode;
  eicon_mem = EICON_MEM{};
  eicon_mem.standard_mode = standard;
  ncb_block = nullptr;
  free_list = nullptr;
  ncb_total = free_count = 0;
}

void ncb_put16(NCB* n, size_t at, uint16_t v) {
  n->b[at] = uint8_t(v);
  n->b[at + 1] = uint8_t(v >> 8);
}
uint16_t ncb_get16(const NCB* n, size_t at) { return uint16_t(n->b[at] | n->b[at + 1] << 8); }
// Offset first, then segment, each low byte first: 0x12345678 is stored as 78 56 34 12.
void ncb_put_far(NCB* n, size_t at, uint32_t f) {
  ncb_put16(n, at, uint16_t(f));
  ncb_put16(n, at + 2, uint16_t(f >> 16));
}
uint32_t ncb_get_far(const NCB* n, size_t at) {
  return uint32_t(ncb_get16(n, at)) | uint32_t(ncb_get16(n, at + 2)) << 16;
}

int ncb_pool_init(int sessions) {
  // At least one session's worth: 0 sessions give 10 requests, 3 give 30. A total too large for
  // one segment fails in eicon_alloc and ends as EXIT_NO_MEMORY.
  int count = NCB_PER_SESSION * (sessions < 1 ? 1 : sessions);
  ncb_block = (NCB*)eicon_alloc(uint32_t(sizeof(NCB) * (count + MAX_SESSIONS)));
  if (!ncb_block) return EXIT_NO_MEMORY;
  EICON_SEG* s = seg_of_ptr(ncb_block);
  eicon_mem.ncb_segment = s->real_segment;
  if (eicon_mem.standard_mode) trace_printf(0, "ncb_seg = %x", eicon_mem.ncb_segment);
  ncb_total = count;
  free_list = nullptr;
  // Built from the end, so that requests are handed out in ascending order.
  for (int i = count - 1; i >= 0; i--) {
    ncb_block[i].link = free_list;
    free_list = &ncb_block[i];
  }
  free_count = count;
  return 0;
}

NCB* ncb_get() {
  NCB* n = free_list;
  if (!n) return nullptr;
  free_list = n->link;
  free_count--;
  memset(n, 0, sizeof *n);
  return n;
}

// Only forgets the MU; the caller must have freed it or passed it on. A request must be off its
// queue first, since link is reused for the free list.
void ncb_free(NCB* n) {
  if (!n) return;
  // The client block's own hang-up request never joins the pool.
  if (n < ncb_block || n >= ncb_block + ncb_total) return;
  n->link = free_list;
  n->mu = nullptr;
  free_list = n;
  free_count++;
}

int ncb_free_count() { return free_count; }

NCB* ncb_hangup_request(int index) {
  if (!ncb_block || index < 0 || index >= MAX_SESSIONS) return nullptr;
  return &ncb_block[ncb_total + index];
}

void ncbq_append(NCB** queue, NCB* n) {
  n->link = nullptr;
  while (*queue) queue = &(*queue)->link;
  *queue = n;
}

NCB* ncbq_pop(NCB** queue) {
  NCB* n = *queue;
  if (n) {
    *queue = n->link;
    n->link = nullptr;
  }
  return n;
}

NCB* ncbq_pop_done(NCB** queue) {
  NCB* n = *queue;
  // Only the head is tested, so a finished request behind a pending one waits and completions are
  // handled in queue order.
  if (!n || n->b[NCB_CMD_CPLT] == NABIOS_RC_PENDING) return nullptr;
  ncbq_pop(queue);
  // The buffer pointer goes back to its protected form, so the MU behind it can be used again.
  if (eicon_mem.standard_mode) ncb_put_far(n, NCB_BUFFER, eicon_to_protected(ncb_get_far(n, NCB_BUFFER)));
  return n;
}

uint16_t nabios_call(NCB* n) {
  uint32_t at = eicon_far(n);
  if (!eicon_mem.standard_mode) {
    DOSREGS r{};
    r.es = uint16_t(at >> 16);
    r.bx = uint16_t(at);
    if (!dos_interrupt(0x5A, &r)) return 0xFFFF;  // nothing serves the interrupt
    return uint16_t(r.ax & 0xFF);
  }
  // The stack and register image are made on the first Standard-mode call and kept. A nonzero
  // dos_stack stands for both, which is why it is cleared again when the image cannot be had.
  if (!eicon_mem.dos_stack) {
    uint8_t* stack = (uint8_t*)eicon_alloc(256);
    EICON_SEG* s = stack ? seg_of_ptr(stack) : nullptr;
    if (!s || !s->real_segment) return 0xFFFF;
    eicon_mem.dos_stack = s->real_segment;
    eicon_mem.regs = (uint8_t*)eicon_alloc(50);
    if (!eicon_mem.regs) {
      eicon_mem.dos_stack = 0;
      return 0xFFFF;
    }
  }
  uint8_t* g = eicon_mem.regs;
  uint32_t real = eicon_to_real(at);
  auto put = [g](int off, uint16_t v) {
    g[off] = uint8_t(v);
    g[off + 1] = uint8_t(v >> 8);
  };
  put(48, eicon_mem.dos_stack);  // SS
  // The stack grows down from the last word of its 256 bytes.
  put(46, 0x00FE);               // SP
  put(34, uint16_t(real >> 16)); // ES
  put(16, uint16_t(real));       // low word of EBX
  uint32_t image = eicon_far(g);
  DOSREGS r{};
  // DPMI function 0300h simulates a real-mode interrupt: BX holds the interrupt number, CX the
  // count of stack words to copy, and ES:DI the protected address of the register image. The
  // request's own address inside that image must be in real-mode form.
  r.ax = 0x0300;
  r.bx = 0x005A;
  r.cx = 0;
  r.es = uint16_t(image >> 16);
  r.di = uint16_t(image);
  // Carry means the DPMI host failed, so the image holds no NABIOS return code to read.
  if (!dos_interrupt(0x31, &r) || (r.flags & DOS_CARRY)) return 0xFFFF;
  // Byte 28 is AL in the register image.
  return g[28];
}

uint8_t nabios_submit(NCB* n) {
  uint8_t rc = 0;
  for (int tries = 0; tries < EICON_BUSY_TRIES; tries++) {
    if (eicon_mem.standard_mode) {
      uint32_t buf = ncb_get_far(n, NCB_BUFFER);
      // A CANCEL's buffer is another request block; any other is in an MU or a CALL area.
      if (buf) {
        // On a retry the address is already real and converts to itself. One without a real form
        // yields 0 and is left as it was. ncbq_pop_done reverses the change.
        uint32_t real = eicon_to_real(buf);
        if (real) ncb_put_far(n, NCB_BUFFER, real);
      }
    }
    rc = uint8_t(nabios_call(n));
    if (rc != NABIOS_RC_BUSY && rc != NABIOS_RC_TOO_MANY) return rc;
    // Volatile keeps the compiler from dropping the empty delay loop. After the fifth busy answer
    // that code goes to the caller.
    volatile int spin = 0;
    while (spin < EICON_BUSY_SPIN) {
      int next = spin + 1;
      spin = next;
    }
  }
  return rc;
}

}  // namespace eicon
