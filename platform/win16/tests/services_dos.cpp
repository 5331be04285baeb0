// DOS services: PSP per task, tagged interrupt vectors, version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "win16/windows.h"

namespace {

// Exercises the DOS layer both through DOS3Call with a register block and through the direct dos_
// functions, and checks that the two views agree. Threads stand in for tasks, so a value read in a
// joined thread shows what another task sees. Vectors are state that outlives a test, so the
// fixture resets them on both sides of each one. The DOS version is not part of that reset and is
// put back by the test that changes it.
struct DosTest : ::testing::Test {
  void SetUp() override { dos_reset_vectors(); }
  void TearDown() override { dos_reset_vectors(); }
};

TEST_F(DosTest, EachTaskHasItsOwnPspAndSwitchesOnlyItsOwn) {
  WORD mine = dos_get_psp();
  EXPECT_EQ(mine, dos_task_psp());
  WORD engine = 0, engine_after = 0;
  std::thread engine_task([&] { engine = dos_get_psp(); });
  engine_task.join();
  EXPECT_NE(engine, mine);

  // A device request served on this task switches to the engine's PSP and back.
  DOSREGS r{};
  // The high byte of AX picks the service: 0x51 returns the current PSP in BX, 0x50 makes BX the
  // current one. The saved value is needed for the switch back at the end.
  r.ax = 0x5100;
  DOS3Call(&r);
  WORD saved = r.bx;
  r.ax = 0x5000;
  r.bx = engine;
  DOS3Call(&r);
  EXPECT_EQ(dos_get_psp(), engine);
  EXPECT_EQ(dos_task_psp(), mine) << "the task's own PSP stays";
  std::thread other([&] { engine_after = dos_get_psp(); });
  other.join();
  EXPECT_NE(engine_after, engine) << "another task does not see the switch";
  dos_set_psp(saved);
  EXPECT_EQ(dos_get_psp(), mine);
}

int g_calls = 0;
// Returns its context in AX, so a caller can tell which registration ran, not just that one did.
void netbios_handler(DOSREGS* r, void* context) {
  g_calls++;
  r->ax = static_cast<WORD>(reinterpret_cast<intptr_t>(context));
}

TEST_F(DosTest, VectorsAreTaggedAndRestoresAreVisible) {
  EXPECT_TRUE(dos_vector_is_unset(0x5C)) << "no NetBIOS until someone installs it";
  DOSREGS r{};
  r.ax = 0x355C;
  DOS3Call(&r);
  EXPECT_EQ(r.es, 0);
  EXPECT_EQ(r.bx, 0);
  EXPECT_FALSE(dos_interrupt(0x5C, &r));

  EXPECT_FALSE(dos_vector_is_unset(0x09)) << "the BIOS keyboard handler";
  DOSVECTOR bios9 = dos_get_vector(0x09);
  dos_set_vector(0x09, DOSVECTOR{netbios_handler, reinterpret_cast<void*>(0x1234), "keyboard driver"});
  EXPECT_STREQ(dos_get_vector(0x09).tag, "keyboard driver");
  g_calls = 0;
  EXPECT_TRUE(dos_interrupt(0x09, &r));
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(r.ax, 0x1234);
  dos_set_vector(0x09, bios9);
  // Both the install and the restore are logged, in order, which gives two entries.
  auto changes = dos_vector_changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].tag, "keyboard driver");
  EXPECT_EQ(changes[1].tag, "bios") << "what was put back";
  EXPECT_EQ(dos_get_vector(0x09).proc, bios9.proc);
}

TEST_F(DosTest, VectorReadThroughRegistersCanBePutBack) {
  dos_set_vector(0x5C, DOSVECTOR{netbios_handler, nullptr, "netbios"});
  DOSREGS r{};
  r.ax = 0x355C;
  DOS3Call(&r);
  EXPECT_NE(r.es, 0);
  // Save it, overwrite the vector with 0:0, restore the saved one.
  WORD es = r.es, bx = r.bx;
  // Clearing the registers leaves DS:DX at 0:0, the address that unsets a vector.
  r = DOSREGS{};
  r.ax = 0x255C;
  DOS3Call(&r);
  EXPECT_TRUE(dos_vector_is_unset(0x5C));
  EXPECT_FALSE(r.flags & DOS_CARRY);
  r = DOSREGS{};
  // Vector 0x60 receives the address read from 0x5C, so the tag must follow the address and not
  // the vector number.
  r.ax = 0x2560;
  r.ds = es;
  r.dx = bx;
  DOS3Call(&r);
  EXPECT_STREQ(dos_get_vector(0x60).tag, "netbios");
  r = DOSREGS{};
  r.ax = 0x2561;
  r.ds = 0x1234;
  r.dx = 0x10;
  DOS3Call(&r);
  EXPECT_TRUE(r.flags & DOS_CARRY) << "an address that names no vector";
}

TEST_F(DosTest, VersionAndUnknownService) {
  DOSREGS r{};
  r.ax = 0x3000;
  DOS3Call(&r);
  EXPECT_EQ(LOBYTE(r.ax), 6);
  EXPECT_EQ(LOBYTE(r.ax), HIBYTE(HIWORD(GetVersion()))) << "as KERNEL reports it";
  dos_set_version(6, 22);
  EXPECT_EQ(dos_get_version(), 6 | (22 << 8));
  // The fixture resets only vectors, so the version goes back to 6.0 here.
  dos_set_version(6, 0);
  r.ax = 0x9900;
  DOS3Call(&r);
  EXPECT_TRUE(r.flags & DOS_CARRY);
}

}  // namespace
