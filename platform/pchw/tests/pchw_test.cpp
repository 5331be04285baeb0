// The hardware stand-in: controller commands, keyboard answers, IRQ1 gating and the BIOS.
#include <gtest/gtest.h>

#include "pchw/pchw.h"
#include "win16/dos.h"

namespace {

class Pchw : public ::testing::Test {
 protected:
  void SetUp() override {
    // The vectors are reset first because pchw_reset then installs the BIOS handlers that these
    // tests reach through vectors 9 and 16h.
    dos_reset_vectors();
    pchw_reset();
  }
};

TEST_F(Pchw, CommandByteAndKeyboardCommands) {
  outp(KBC_STATUS, 0x60);
  outp(KBC_DATA, 0x04);
  EXPECT_EQ(pchw_command_byte(), 0x04);
  EXPECT_TRUE(pchw_keyboard_received().empty()) << "the command byte is the controller's";
  outp(KBC_STATUS, 0x20);
  EXPECT_TRUE(inp(KBC_STATUS) & KBC_STATUS_OBF);
  EXPECT_EQ(inp(KBC_DATA), 0x04);

  // Each byte gets its own FAh, which is read before the next step; an unread answer would come
  // out first at the following read.
  outp(KBC_DATA, 0xF0);
  EXPECT_EQ(inp(KBC_DATA), 0xFA);
  outp(KBC_DATA, 0x04);
  EXPECT_EQ(inp(KBC_DATA), 0xFA);
  EXPECT_EQ(pchw_keyboard_mode(), 0x04);
  EXPECT_FALSE(inp(KBC_STATUS) & KBC_STATUS_OBF);
  EXPECT_EQ(inp(KBC_DATA), 0xFA) << "port 60h keeps its last byte";
}

TEST_F(Pchw, ARefusedCommandTakesNoArgument) {
  pchw_set_keyboard_answer(PCHW_RESEND);
  // Both bytes are refused, so neither is left waiting for an argument, and F3h is not stored as
  // the mode of F0h. Once bytes are acknowledged again, F0h and 02h set the mode to 2.
  outp(KBC_DATA, 0xF0);
  outp(KBC_DATA, 0xF3);
  pchw_set_keyboard_answer(PCHW_ACK);
  outp(KBC_DATA, 0xF0);
  outp(KBC_DATA, 0x02);
  EXPECT_EQ(pchw_keyboard_mode(), 0x02);
  EXPECT_EQ(pchw_typematic(), -1);
}

struct Gate {
  const char* what;
  BYTE command_byte;
  BYTE pic_mask;
  bool raised;
};

class IrqGate : public Pchw, public ::testing::WithParamInterface<Gate> {};

TEST_P(IrqGate, KeyBytesRaiseInt9OnlyWhenLetThrough) {
  const Gate& g = GetParam();
  outp(KBC_STATUS, 0x60);
  outp(KBC_DATA, g.command_byte);
  outp(PIC_MASK, g.pic_mask);
  EXPECT_EQ(pchw_key_byte(0x1E), g.raised) << g.what;
  EXPECT_EQ(pchw_bios_int9_bytes().size(), g.raised ? 1u : 0u);
  if (!g.raised) {
    EXPECT_TRUE(inp(KBC_STATUS) & KBC_STATUS_OBF) << "the byte waits to be read";
    EXPECT_EQ(inp(KBC_DATA), 0x1E);
  }
}

// The gates look at bit 0 of the command byte and bit 1 of the mask: 44h has bit 0 clear, 02h
// masks IRQ1, and FDh sets the other seven bits while leaving bit 1 clear, so INT 9 still runs.
INSTANTIATE_TEST_SUITE_P(Gates, IrqGate,
                         ::testing::Values(Gate{"interrupt on, unmasked", 0x45, 0x00, true},
                                           Gate{"interrupt off", 0x44, 0x00, false},
                                           Gate{"IRQ1 masked", 0x45, 0x02, false},
                                           Gate{"other IRQs masked", 0x45, 0xFD, true}));

TEST_F(Pchw, BiosLightsAndMemory) {
  EXPECT_EQ(pchw_peek(0xF000, 0xFFFE), 0xFC);
  EXPECT_EQ(pchw_peek(0x40, 0x96), 0x10);
  // 70h sets bits 4 to 6, which the BIOS shifts down to 07h.
  pchw_poke(0x40, 0x17, 0x70);
  DOSREGS regs{};
  regs.ax = 0x0100;
  ASSERT_TRUE(dos_interrupt(0x16, &regs));
  EXPECT_EQ(pchw_lights(), 0x07);
  EXPECT_EQ(pchw_light_updates(), 1u);
  regs.ax = 0x0000;
  dos_interrupt(0x16, &regs);
  EXPECT_EQ(pchw_light_updates(), 1u) << "only function 1 sets the lights";
  pchw_poke(0xB800, 0, 1);  // outside the modelled areas: ignored
  EXPECT_EQ(pchw_peek(0xB800, 0), 0);
}

TEST_F(Pchw, SegmentsBySelector) {
  BYTE block[10] = {1, 2, 3};
  WORD sel = pchw_segment_register(block, sizeof block);
  EXPECT_NE(sel, 0);
  WORD size = 0;
  EXPECT_EQ(pchw_segment_base(sel, &size), block);
  EXPECT_EQ(size, 10);
  WORD other = pchw_segment_register(block, 4);
  EXPECT_NE(other, sel);
  pchw_segment_release(sel);
  // Looking up a released selector must also overwrite the size of 10 left from the earlier call.
  EXPECT_EQ(pchw_segment_base(sel, &size), nullptr);
  EXPECT_EQ(size, 0);
  pchw_segment_release(other);
}

}  // namespace
