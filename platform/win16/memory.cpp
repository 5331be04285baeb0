// Global and local memory: one table of blocks for the whole desktop, guarded by one mutex.
#include "win16/memory.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Largest blocks Windows 3.x hands out: 16 MB less 64 KB globally, a 64 KB data segment locally.
constexpr DWORD kMaxGlobalBytes = 0x00FF0000;
constexpr DWORD kMaxLocalBytes = 0xFFF0;
// Handles avoid the top of the 16-bit range so that 0xFFFF (a common error value) is never one.
constexpr size_t kMaxSlots = 0x7FF0;

// A slot of a heap's table. The block owns its storage; size is what the caller asked for and
// capacity what the storage can hold, so size never exceeds capacity. A freed slot stays in the
// table with live false.
struct Block {
  std::unique_ptr<unsigned char[]> data;
  DWORD size = 0;
  DWORD capacity = 0;
  UINT flags = 0;
  unsigned locks = 0;
  unsigned page_locks = 0;
  unsigned wires = 0;
  bool live = false;
  bool dos = false;
};

// One heap: global or local. Handles are (slot + 1) * 2 for global, slot * 2 + 1 for local.
struct Heap {
  bool local;
  // Indexed by slot and never shortened, since handles are computed from the index. Growth may
  // move the Block records, so a Block pointer must not be kept past the mutex; the storage they
  // own stays where it is.
  std::vector<Block> blocks;
  std::deque<size_t> free_slots;   // reused oldest first, so a stale handle stays stale a while
  // Start address of each live block's storage to its slot. It must change together with
  // Block::data, or address lookups would reach freed storage.
  std::map<const unsigned char*, size_t> by_address;
  size_t live = 0;

  // Slot 0 gives handle 2 in the global heap and 1 in the local one; the last slot, 0x7FEF, gives
  // 0xFFE0 and 0xFFDF.
  HANDLE handle_of(size_t slot) const {
    return local ? static_cast<HANDLE>(slot * 2 + 1) : static_cast<HANDLE>((slot + 1) * 2);
  }
  // Undoes handle_of. Zero, a handle of the other heap's parity, a slot past the table and a freed
  // slot all give null. Called with the mutex held, like find_address.
  Block* find(HANDLE h) {
    if (h == 0) return nullptr;
    size_t slot;
    if (local) {
      if ((h & 1) == 0) return nullptr;
      slot = (h - 1) / 2;
    } else {
      if ((h & 1) != 0) return nullptr;
      slot = h / 2 - 1;
    }
    if (slot >= blocks.size() || !blocks[slot].live) return nullptr;
    return &blocks[slot];
  }
  HANDLE find_address(const void* p) {
    auto* cp = static_cast<const unsigned char*>(p);
    // upper_bound finds the first block starting after the address, so the one before it is the
    // only candidate. With a block at 1000 of capacity 16, address 1015 belongs to it and 1016
    // does not.
    auto it = by_address.upper_bound(cp);
    if (it == by_address.begin()) return 0;
    --it;
    const Block& b = blocks[it->second];
    if (cp < it->first + (b.capacity ? b.capacity : 1)) return handle_of(it->second);
    return 0;
  }
};

struct Faults {
  unsigned nth = 0;        // allocations still to pass before the failing one; 0 = off
  DWORD above = 0;
  bool page_lock = false;
  bool wire = false;
  bool lock_segment = false;
};

// Guards both heaps, the fault knobs and the segment lock count. It is not recursive, so a
// function holding it must not call another that takes it.
std::mutex g_mutex;
Heap g_global{false, {}, {}, {}, 0};
Heap g_local{true, {}, {}, {}, 0};
Faults g_faults;
unsigned g_segment_locks = 0;

// Decides whether this allocation request is refused by a test knob. Called with the lock held.
bool injected_failure(DWORD bytes) {
  // A request refused for its size returns before the countdown and does not use up a step of nth.
  if (g_faults.above != 0 && bytes > g_faults.above) return true;
  if (g_faults.nth != 0) {
    // With nth at 2, the first request lowers it to 1 and passes, the second lowers it to 0 and is
    // refused; 0 then means off, so the failure happens once.
    if (--g_faults.nth == 0) return true;
  }
  return false;
}

std::unique_ptr<unsigned char[]> new_storage(DWORD bytes) {
  // An empty block still gets one byte, which gives it an address of its own for locking and for
  // by_address.
  DWORD n = bytes ? bytes : 1;
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[n]);
}

HANDLE heap_alloc(Heap& heap, UINT flags, DWORD bytes, DWORD limit, bool dos) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Requests over the heap's limit are turned away first and do not count towards the injected
  // failures.
  if (bytes > limit) return 0;
  if (injected_failure(bytes)) return 0;
  size_t slot;
  if (!heap.free_slots.empty()) {
    slot = heap.free_slots.front();
    heap.free_slots.pop_front();
  } else {
    if (heap.blocks.size() >= kMaxSlots) return 0;
    heap.blocks.emplace_back();
    slot = heap.blocks.size() - 1;
  }
  Block& b = heap.blocks[slot];
  b.data = new_storage(bytes);
  if (!b.data) {
    // The slot goes back to the front, where the next allocation takes it, so a failure neither
    // loses a slot nor changes the reuse order.
    heap.free_slots.push_front(slot);
    return 0;
  }
  // New memory is always cleared: a block that is not zero-initialised holds whatever Windows
  // left there, and zero is as good as anything while being reproducible.
  std::memset(b.data.get(), 0, bytes ? bytes : 1);
  b.size = bytes;
  b.capacity = bytes ? bytes : 1;
  b.flags = flags;
  b.locks = b.page_locks = b.wires = 0;
  b.live = true;
  b.dos = dos;
  heap.by_address[b.data.get()] = slot;
  heap.live++;
  return heap.handle_of(slot);
}

// Resizes a block while its handle stays the same. Each refusal comes before the first change, so
// a result of 0 leaves the block as it was.
HANDLE heap_realloc(Heap& heap, HANDLE h, DWORD bytes, UINT flags, DWORD limit) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = heap.find(h);
  if (!b) return 0;
  if (flags & GMEM_MODIFY) {
    // Only the block's attributes change.
    UINT keep = b->flags & ~(GMEM_MOVEABLE | GMEM_DISCARDABLE);
    b->flags = keep | (flags & (GMEM_MOVEABLE | GMEM_DISCARDABLE));
    return h;
  }
  if (bytes > limit) return 0;
  if (bytes > b->size && injected_failure(bytes)) return 0;
  if (bytes <= b->capacity) {
    // Shrinking keeps the storage and its old bytes, so bytes regained later must be cleared:
    // going from 100 to 40 and then to 80 clears bytes 40 to 79.
    if (bytes > b->size) std::memset(b->data.get() + b->size, 0, bytes - b->size);
    b->size = bytes;
    return h;
  }
  // The block must move. A fixed or locked block moves only when the caller allows it.
  bool movable = (b->flags & GMEM_MOVEABLE) && b->locks == 0 && b->page_locks == 0 && b->wires == 0;
  if (!movable && !(flags & GMEM_MOVEABLE)) return 0;
  auto fresh = new_storage(bytes);
  if (!fresh) return 0;
  std::memcpy(fresh.get(), b->data.get(), b->size);
  std::memset(fresh.get() + b->size, 0, bytes - b->size);
  // The old address has to leave the map while data still holds it. The move below frees the old
  // storage, and pointers obtained from earlier locks end with it.
  heap.by_address.erase(b->data.get());
  b->data = std::move(fresh);
  b->size = bytes;
  b->capacity = bytes;
  heap.by_address[b->data.get()] = static_cast<size_t>(
      heap.local ? (h - 1) / 2 : h / 2 - 1);
  return h;
}

HANDLE heap_free(Heap& heap, HANDLE h) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = heap.find(h);
  if (!b) return h;
  // Erased before the reset, because afterwards the key would be gone.
  heap.by_address.erase(b->data.get());
  b->data.reset();
  b->live = false;
  b->size = b->capacity = 0;
  heap.live--;
  heap.free_slots.push_back(static_cast<size_t>(heap.local ? (h - 1) / 2 : h / 2 - 1));
  return 0;
}

LPVOID heap_lock(Heap& heap, HANDLE h) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = heap.find(h);
  if (!b) return nullptr;
  if (b->locks < 0xFF) b->locks++;  // Windows keeps the count in one byte and stops there
  return b->data.get();
}

// FALSE stands both for a count that reached zero and for an unknown handle.
BOOL heap_unlock(Heap& heap, HANDLE h) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = heap.find(h);
  if (!b) return FALSE;
  if (b->locks > 0) b->locks--;
  return b->locks > 0 ? TRUE : FALSE;
}

DWORD heap_size(Heap& heap, HANDLE h) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = heap.find(h);
  // This is the requested size, not the capacity, so a live block of zero bytes gives the same 0
  // as an unknown handle.
  return b ? b->size : 0;
}

UINT heap_flags(Heap& heap, HANDLE h, UINT discardable) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = heap.find(h);
  if (!b) return 0;
  UINT result = b->locks & 0xFF;
  if (b->flags & discardable) result |= discardable;
  return result;
}

HANDLE heap_handle(Heap& heap, const void* p) {
  if (!p) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  return heap.find_address(p);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  return heap_alloc(g_global, flags, bytes, kMaxGlobalBytes, false);
}
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) {
  return heap_realloc(g_global, mem, bytes, flags, kMaxGlobalBytes);
}
HGLOBAL GlobalFree(HGLOBAL mem) { return heap_free(g_global, mem); }
LPVOID GlobalLock(HGLOBAL mem) { return heap_lock(g_global, mem); }
BOOL GlobalUnlock(HGLOBAL mem) { return heap_unlock(g_global, mem); }
DWORD GlobalSize(HGLOBAL mem) { return heap_size(g_global, mem); }
UINT GlobalFlags(HGLOBAL mem) { return heap_flags(g_global, mem, GMEM_DISCARDABLE); }
HGLOBAL GlobalHandle(const void* address) { return heap_handle(g_global, address); }

UINT GlobalPageLock(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = g_global.find(mem);
  if (!b || g_faults.page_lock) return 0;
  // Counted apart from locks, so GlobalUnlock does not lower it; either count alone keeps
  // heap_realloc from treating the block as movable.
  return ++b->page_locks;
}

UINT GlobalPageUnlock(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = g_global.find(mem);
  if (!b) return 0;
  if (b->page_locks > 0) b->page_locks--;
  return b->page_locks;
}

LPVOID GlobalWire(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = g_global.find(mem);
  if (!b || g_faults.wire) return nullptr;
  b->wires++;
  // Wiring also takes an ordinary lock, which shows in GlobalFlags and is given back by
  // GlobalUnWire.
  if (b->locks < 0xFF) b->locks++;
  return b->data.get();
}

BOOL GlobalUnWire(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Block* b = g_global.find(mem);
  if (!b || b->wires == 0) return FALSE;
  b->wires--;
  if (b->locks > 0) b->locks--;
  return b->wires == 0 ? TRUE : FALSE;
}

DWORD GlobalDosAlloc(DWORD bytes) {
  if (bytes > 0xFFFF0) return 0;  // conventional memory ends below 1 MB
  HANDLE h = heap_alloc(g_global, GMEM_FIXED, bytes, kMaxGlobalBytes, true);
  if (h == 0) return 0;
  // A real-mode segment that is never 0 and differs per block: the selector shifted into the
  // conventional range.
  WORD segment = static_cast<WORD>(0x1000 + (h >> 1));
  // The first global handle, 2, gives segment 0x1001 and so the result 0x10010002.
  return MAKELONG(h, segment);
}

UINT GlobalDosFree(UINT selector) {
  {
    // The inner scope releases the mutex before heap_free takes it again. A selector that did not
    // come from GlobalDosAlloc is returned unchanged and its block is kept.
    std::lock_guard<std::mutex> lock(g_mutex);
    Block* b = g_global.find(static_cast<HANDLE>(selector));
    if (!b || !b->dos) return selector;
  }
  return heap_free(g_global, static_cast<HANDLE>(selector));
}

HGLOBAL LockSegment(UINT) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_faults.lock_segment) return 0;
  // One count serves all segments; the argument is ignored.
  g_segment_locks++;
  return 1;
}

void UnlockSegment(UINT) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_segment_locks > 0) g_segment_locks--;
}

HLOCAL LocalAlloc(UINT flags, UINT bytes) {
  return heap_alloc(g_local, flags, bytes, kMaxLocalBytes, false);
}
HLOCAL LocalReAlloc(HLOCAL mem, UINT bytes, UINT flags) {
  return heap_realloc(g_local, mem, bytes, flags, kMaxLocalBytes);
}
HLOCAL LocalFree(HLOCAL mem) { return heap_free(g_local, mem); }
LPVOID LocalLock(HLOCAL mem) { return heap_lock(g_local, mem); }
BOOL LocalUnlock(HLOCAL mem) { return heap_unlock(g_local, mem); }
// The cast loses nothing, as local blocks are limited to 0xFFF0 bytes.
UINT LocalSize(HLOCAL mem) { return static_cast<UINT>(heap_size(g_local, mem)); }
UINT LocalFlags(HLOCAL mem) { return heap_flags(g_local, mem, LMEM_DISCARDABLE); }
HLOCAL LocalHandle(const void* address) { return heap_handle(g_local, address); }

void memory_fail_nth_allocation(unsigned n) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_faults.nth = n;
}
void memory_fail_above(DWORD bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_faults.above = bytes;
}
void memory_fail_page_lock(bool fail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_faults.page_lock = fail;
}
void memory_fail_wire(bool fail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_faults.wire = fail;
}
void memory_fail_lock_segment(bool fail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_faults.lock_segment = fail;
}
void memory_reset_faults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only the knobs go back to their defaults; blocks and segment locks stay as they are.
  g_faults = Faults{};
}
size_t memory_live_global_blocks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_global.live;
}
size_t memory_live_local_blocks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_local.live;
}
