// Global and local memory: contents, handles across threads, movement rules and failure knobs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "win16/windows.h"

namespace {

// Checks the global and local heaps through their public calls: allocate, lock to get an address,
// unlock, resize, free. A handle stays the same over a resize while the address may change, so the
// tests lock again before they touch the contents. The failure knobs are shared by both heaps and
// stay set until reset, which is why the fixture clears them before and after each test. Blocks
// are freed by the test that allocated them.
struct MemoryTest : ::testing::Test {
  void SetUp() override { memory_reset_faults(); }
  void TearDown() override { memory_reset_faults(); }
};

TEST_F(MemoryTest, ZeroInitClearsEveryByteAndGrowthIsZeroed) {
  HGLOBAL h = GlobalAlloc(GHND, 300);
  ASSERT_NE(h, 0);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; i++) ASSERT_EQ(p[i], 0) << i;
  // The fill makes kept bytes differ from new ones: after growing, bytes 0 to 299 must still be
  // 0xAB and bytes 300 to 4999 must be zero.
  std::memset(p, 0xAB, 300);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 5000u);
  // The old address is not used after the resize, because the unlocked block may have moved.
  p = static_cast<unsigned char*>(GlobalLock(h));
  for (int i = 0; i < 300; i++) ASSERT_EQ(p[i], 0xAB) << "kept byte " << i;
  for (int i = 300; i < 5000; i++) ASSERT_EQ(p[i], 0) << "new byte " << i;
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(MemoryTest, ReallocKeepsDataWhenShrinkingAndRegrowing) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
  auto* p = static_cast<char*>(GlobalLock(h));
  std::strcpy(p, "command text");
  GlobalUnlock(h);
  // Eight bytes hold "command " without a NUL, so the later comparison takes exactly 8 characters
  // and does not treat the block as a string.
  ASSERT_EQ(GlobalReAlloc(h, 8, 0), h);
  EXPECT_EQ(GlobalSize(h), 8u);
  ASSERT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE), h);
  p = static_cast<char*>(GlobalLock(h));
  EXPECT_EQ(std::string(p, 8), "command ");
  GlobalUnlock(h);
  GlobalFree(h);
}

// A locked or fixed block may not move under its holder unless the caller says so.
TEST_F(MemoryTest, LockedOrFixedBlockGrowsOnlyWithMoveableFlag) {
  struct Case {
    UINT alloc_flags;
    bool lock;
    UINT realloc_flags;
    bool grows;
  } cases[] = {
      {GMEM_MOVEABLE, false, 0, true},
      {GMEM_MOVEABLE, true, 0, false},
      {GMEM_MOVEABLE, true, GMEM_MOVEABLE, true},
      {GMEM_FIXED, false, 0, false},
      {GMEM_FIXED, false, GMEM_MOVEABLE, true},
  };
  for (const Case& c : cases) {
    HGLOBAL h = GlobalAlloc(c.alloc_flags, 16);
    void* before = c.lock ? GlobalLock(h) : nullptr;
    HGLOBAL r = GlobalReAlloc(h, 1 << 20, c.realloc_flags);
    EXPECT_EQ(r != 0, c.grows) << c.alloc_flags << " " << c.lock << " " << c.realloc_flags;
    // A refused resize must leave the block at its 16 bytes; a granted one brings it to 1048576.
    EXPECT_EQ(GlobalSize(h), c.grows ? (1u << 20) : 16u);
    if (c.lock && !c.grows) {
      // A refusal must not move the block either, since its holder still uses the address from the
      // first lock.
      EXPECT_EQ(GlobalLock(h), before);
    }
    GlobalFree(h);
  }
}

TEST_F(MemoryTest, HandleFromAnotherThreadSeesTheSameBlock) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 320);
  std::strcpy(static_cast<char*>(GlobalLock(h)), "/f=a.txt");
  GlobalUnlock(h);
  // The handle crosses as text, as it does after " /gm=" on a command line.
  std::string cmdline = "QMTSO /gm=" + std::to_string(h);
  std::string copied;
  std::thread other([&] {
    // Only the digits after '=' are parsed, and the number alone is enough to reach the block, so
    // handles are valid across threads.
    auto handle = static_cast<HGLOBAL>(std::stoul(cmdline.substr(cmdline.find('=') + 1)));
    const char* p = static_cast<const char*>(GlobalLock(handle));
    if (p) copied = p;
    GlobalUnlock(handle);
  });
  other.join();
  EXPECT_EQ(copied, "/f=a.txt");
  GlobalFree(h);
}

TEST_F(MemoryTest, StaleAndForeignHandlesAreRefused) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 10);
  HLOCAL l = LocalAlloc(LMEM_MOVEABLE, 10);
  // Both blocks are still live here, so the refusal comes from the kind of handle and not from its
  // being stale.
  EXPECT_EQ(GlobalLock(l), nullptr) << "a local handle is not a global one";
  EXPECT_EQ(LocalLock(g), nullptr);
  EXPECT_EQ(GlobalFree(g), 0);
  EXPECT_EQ(GlobalLock(g), nullptr);
  // GlobalFree returns 0 on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(g), g) << "second free fails";
  EXPECT_EQ(GlobalSize(g), 0u);
  EXPECT_EQ(GlobalLock(0), nullptr);
  EXPECT_EQ(LocalFree(l), 0);
}

TEST_F(MemoryTest, LockCountsAndFlags) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 10);
  GlobalLock(h);
  GlobalLock(h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDABLE);
  // GlobalUnlock returns whether the block is still locked, not whether the call worked: from 2 to
  // 1 it is true, from 1 to 0 it is false.
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  GlobalFree(h);
}

TEST_F(MemoryTest, GlobalHandleFindsTheBlockOfAnAddress) {
  HGLOBAL a = GlobalAlloc(GMEM_FIXED, 100);
  HGLOBAL b = GlobalAlloc(GMEM_FIXED, 100);
  auto* pa = static_cast<char*>(GlobalLock(a));
  auto* pb = static_cast<char*>(GlobalLock(b));
  EXPECT_EQ(GlobalHandle(pa), a);
  // Offset 99 is the last byte of the block, so any address inside it leads to the handle, not
  // only the first.
  EXPECT_EQ(GlobalHandle(pa + 99), a);
  EXPECT_EQ(GlobalHandle(pb + 50), b);
  int local_variable = 0;
  EXPECT_EQ(GlobalHandle(&local_variable), 0);
  GlobalFree(a);
  GlobalFree(b);
}

TEST_F(MemoryTest, NthAllocationFailsOnceAndOthersPass) {
  // Global and local requests share one counter: h1 is the first, h2 the second, and h3 the third,
  // which fails. The knob is then used up and h4 passes.
  memory_fail_nth_allocation(3);
  HGLOBAL h1 = GlobalAlloc(GMEM_FIXED, 10);
  HLOCAL h2 = LocalAlloc(LMEM_FIXED, 10);
  HGLOBAL h3 = GlobalAlloc(GMEM_FIXED, 10);
  HGLOBAL h4 = GlobalAlloc(GMEM_FIXED, 10);
  EXPECT_NE(h1, 0);
  EXPECT_NE(h2, 0);
  EXPECT_EQ(h3, 0);
  EXPECT_NE(h4, 0);
  GlobalFree(h1);
  LocalFree(h2);
  GlobalFree(h4);
}

TEST_F(MemoryTest, SizeLimitFailsLargeRequestsAndGrowth) {
  // The limit itself is still allowed: 1000 bytes pass and 1001 fail.
  memory_fail_above(1000);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1001), 0);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1000);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalReAlloc(h, 2000, GMEM_MOVEABLE), 0);
  EXPECT_EQ(GlobalSize(h), 1000u) << "a refused reallocation leaves the block as it was";
  GlobalFree(h);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 0x01000000), 0) << "beyond what Windows 3.x hands out";
}

TEST_F(MemoryTest, PageLockWireAndSegmentLockKnobs) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 64);
  EXPECT_EQ(GlobalPageLock(h), 1u);
  EXPECT_EQ(GlobalPageUnlock(h), 0u);
  // Each knob affects its own call only, so GlobalWire still works while page locks fail. None is
  // switched off here; the fixture's reset does that.
  memory_fail_page_lock(true);
  EXPECT_EQ(GlobalPageLock(h), 0u);
  EXPECT_NE(GlobalWire(h), nullptr);
  EXPECT_TRUE(GlobalUnWire(h));
  memory_fail_wire(true);
  EXPECT_EQ(GlobalWire(h), nullptr);
  EXPECT_NE(LockData(0), 0);
  UnlockData(0);
  memory_fail_lock_segment(true);
  EXPECT_EQ(LockData(0), 0);
  GlobalFree(h);
}

TEST_F(MemoryTest, DosBlockHasSegmentAndSelector) {
  // One DWORD carries both results: the real-mode segment in the high word and the selector in the
  // low word. The selector also serves as the handle for locking and freeing.
  DWORD r = GlobalDosAlloc(256);
  ASSERT_NE(r, 0u);
  EXPECT_NE(HIWORD(r), 0) << "real-mode segment";
  EXPECT_NE(GlobalLock(LOWORD(r)), nullptr);
  EXPECT_EQ(GlobalDosFree(LOWORD(r)), 0u);
}

TEST_F(MemoryTest, ConcurrentAllocationsKeepTheTableConsistent) {
  size_t before = memory_live_global_blocks();
  // Each of three threads does 2000 rounds and checks that its own value survives a resize while
  // the others change the table. The block is still locked when it grows, so GMEM_MOVEABLE is
  // required, and the address is fetched again afterwards. Two locks need two unlocks.
  auto work = [] {
    for (int i = 0; i < 2000; i++) {
      HGLOBAL h = GlobalAlloc(GHND, 32);
      auto* p = static_cast<int*>(GlobalLock(h));
      *p = i;
      GlobalReAlloc(h, 64, GMEM_MOVEABLE);
      p = static_cast<int*>(GlobalLock(h));
      if (*p != i) std::abort();
      GlobalUnlock(h);
      GlobalUnlock(h);
      GlobalFree(h);
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  // Compared with the count at the start and not with zero, so blocks that were already live do
  // not matter.
  EXPECT_EQ(memory_live_global_blocks(), before);
}

TEST_F(MemoryTest, LocalBlocksBehaveLikeGlobalOnes) {
  HLOCAL h = LocalAlloc(LHND, 40);
  ASSERT_NE(h, 0);
  auto* p = static_cast<char*>(LocalLock(h));
  // Byte 39 is the last of the 40 requested, so zeroing has to reach the end.
  EXPECT_EQ(p[39], 0);
  std::strcpy(p, "FTB");
  LocalUnlock(h);
  ASSERT_EQ(LocalReAlloc(h, 4000, LMEM_MOVEABLE), h);
  EXPECT_STREQ(static_cast<char*>(LocalLock(h)), "FTB");
  EXPECT_EQ(LocalSize(h), 4000u);
  LocalUnlock(h);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 0xFFFF), 0) << "a local block fits a data segment";
  EXPECT_EQ(LocalFree(h), 0);
}

}  // namespace
