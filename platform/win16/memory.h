// Global and local memory of the desktop.
//
// Every block lives in one table for the whole desktop, so a handle is valid in every task: a
// program may pass a handle to another on its command line (in decimal) and the other locks it.
// Handles are 16-bit; global handles are even, local handles odd, so the one kind is never taken
// for the other. A block's address changes only where Windows would move it: a reallocation
// that grows a block beyond its room moves it only when the block is movable and unlocked, or
// when the caller passes GMEM_MOVEABLE.
//
// All calls are thread-safe; they may be made from stand-in callbacks running at interrupt time.
// Tests steer failures through the memory_fail_* knobs.
#pragma once
#include <cstddef>
#include "win16/win16_types.h"

// GlobalAlloc / GlobalReAlloc flags.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_NOTIFY 0x4000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// GlobalFlags results: lock count in the low byte, then the block's kind.
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_DISCARDED 0x4000

// LocalAlloc / LocalReAlloc flags and LocalFlags results.
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_DISCARDABLE 0x0F00
#define LMEM_LOCKCOUNT 0x00FF
#define LMEM_DISCARDED 0x4000
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLHND LMEM_MOVEABLE
#define NONZEROLPTR LMEM_FIXED

// ---- global memory ------------------------------------------------------------------------------
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);        // 0 when out of memory
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags);  // the handle, or 0 (block unchanged)
HGLOBAL GlobalFree(HGLOBAL mem);                     // 0 on success, else the handle
LPVOID GlobalLock(HGLOBAL mem);                      // null for an unknown handle
BOOL GlobalUnlock(HGLOBAL mem);                      // TRUE while the block stays locked
DWORD GlobalSize(HGLOBAL mem);                       // 0 for an unknown handle
UINT GlobalFlags(HGLOBAL mem);                       // lock count and GMEM_DISCARDABLE/DISCARDED
// The block that holds the address (its first byte or any byte inside it); 0 when none does.
HGLOBAL GlobalHandle(const void* address);

// Page locking and wiring keep a block in place for interrupt-time code. Here they count and
// can be made to fail; the memory never moves while locked anyway.
UINT GlobalPageLock(HGLOBAL mem);                    // new page-lock count, 0 on failure
UINT GlobalPageUnlock(HGLOBAL mem);                  // new page-lock count
LPVOID GlobalWire(HGLOBAL mem);                      // locks and returns the block, null on failure
BOOL GlobalUnWire(HGLOBAL mem);                      // TRUE when the block is no longer wired
// Conventional memory for real-mode callers: high word a real-mode segment, low word the
// selector (the block's handle, to be locked with GlobalLock). 0 on failure.
DWORD GlobalDosAlloc(DWORD bytes);
UINT GlobalDosFree(UINT selector);                   // 0 on success, else the selector

// A task's data segment lock (LockData/UnlockData). Counts, and can be made to fail.
HGLOBAL LockSegment(UINT segment);                   // non-zero on success
void UnlockSegment(UINT segment);
#define LockData(dummy) LockSegment((UINT)-1)
#define UnlockData(dummy) UnlockSegment((UINT)-1)

// ---- local memory -------------------------------------------------------------------------------
HLOCAL LocalAlloc(UINT flags, UINT bytes);
HLOCAL LocalReAlloc(HLOCAL mem, UINT bytes, UINT flags);
HLOCAL LocalFree(HLOCAL mem);                        // 0 on success, else the handle
LPVOID LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
UINT LocalSize(HLOCAL mem);
UINT LocalFlags(HLOCAL mem);
HLOCAL LocalHandle(const void* address);

// ---- test knobs ---------------------------------------------------------------------------------
// Counting starts when the knob is set: n = 1 fails the very next allocation (GlobalAlloc,
// LocalAlloc, GlobalDosAlloc, or a reallocation that needs more room), n = 2 the one after, once.
void memory_fail_nth_allocation(unsigned n);
void memory_fail_above(DWORD bytes);                  // every request larger than this fails; 0 = off
void memory_fail_page_lock(bool fail);
void memory_fail_wire(bool fail);
void memory_fail_lock_segment(bool fail);
void memory_reset_faults();                           // all knobs off
size_t memory_live_global_blocks();                   // blocks not freed, for leak checks
size_t memory_live_local_blocks();
