// The keyboard mode tool against the stand-in controller and keyboard.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pchw/pchw.h"
#include "setkbmode.h"
#include "win16/dos.h"

namespace {

class SetKbMode : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_reset_vectors();
    pchw_reset();
  }
  // Runs the tool and returns what it printed.
  std::string run(int* exit_code) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    *exit_code = setkbmode_main(out);
    std::fclose(out);
    std::string s(text, size);
    free(text);
    return s;
  }
};

TEST_F(SetKbMode, AnAcknowledgingKeyboardGetsTheModeCommandBetweenTheCommandBytes) {
  int rc = -1;
  EXPECT_EQ(run(&rc), "ZUR mode set\n");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(pchw_writes_to(KBC_DATA), (std::vector<BYTE>{0x04, 0xF0, 0x04, 0x45}));
  EXPECT_EQ(pchw_writes_to(KBC_STATUS), (std::vector<BYTE>{0x60, 0x60}));
  // The order across both ports: 64h before each command byte, the keyboard's bytes between.
  std::vector<PCHW_WRITE> w = pchw_writes();
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[0].port, KBC_STATUS);
  EXPECT_EQ(w[1].port, KBC_DATA);
  EXPECT_EQ(w[4].port, KBC_STATUS);
  EXPECT_EQ(w[5].value, 0x45);
  EXPECT_EQ(pchw_command_byte_history(), (std::vector<BYTE>{0x04, 0x45}));
  EXPECT_EQ(pchw_keyboard_received(), (std::vector<BYTE>{0xF0, 0x04}));
  EXPECT_EQ(pchw_keyboard_mode(), 0x04);
  // Translation and the keyboard interrupt are on again.
  EXPECT_EQ(pchw_command_byte() & (KBC_CB_TRANSLATE | KBC_CB_KBD_INT), KBC_CB_TRANSLATE | KBC_CB_KBD_INT);
  EXPECT_EQ(pchw_screen_clears(), 1u);
}

TEST_F(SetKbMode, TheKeyboardInterruptIsOffWhileTheModeIsSent) {
  // While the command byte is 04h an injected key raises no INT 9.
  kbc_command_byte_off();
  EXPECT_FALSE(pchw_key_byte(0x1E));
  inp(KBC_DATA);
  kbc_command_byte_on();
  EXPECT_TRUE(pchw_key_byte(0x1E));
}

TEST_F(SetKbMode, AKeyboardThatAlwaysAsksForAResendGetsEachByteTenTimes) {
  pchw_set_keyboard_answer(PCHW_RESEND);
  int rc = -1;
  EXPECT_EQ(run(&rc), "ZUR mode set\n");
  EXPECT_EQ(rc, 0);
  std::vector<BYTE> expected(10, 0xF0);
  expected.insert(expected.end(), 10, 0x04);
  EXPECT_EQ(pchw_keyboard_received(), expected);
  EXPECT_EQ(pchw_command_byte_history(), (std::vector<BYTE>{0x04, 0x45}));
}

TEST_F(SetKbMode, OtherAnswersAreSkippedUntilTheAcknowledge) {
  pchw_queue_answer({0xEE, 0xAA, 0xFA});  // echo and BAT before the acknowledge
  EXPECT_TRUE(kbd_send(0xF0));
  EXPECT_EQ(pchw_keyboard_received(), (std::vector<BYTE>{0xF0}));
  pchw_queue_answer({0xEE, 0xFE});  // a resend after a stray byte starts the next try
  pchw_queue_answer({0xFA});
  EXPECT_TRUE(kbd_send(0x04));
  EXPECT_EQ(pchw_keyboard_received(), (std::vector<BYTE>{0xF0, 0x04, 0x04}));
  // A keyboard that only ever sends stray bytes cannot hold the send.
  for (int i = 0; i < 10; i++) pchw_queue_answer({0xEE, 0xEE, 0xEE});
  EXPECT_FALSE(kbd_send(0xF0));
  EXPECT_EQ(pchw_keyboard_received().size(), 13u);
}

TEST_F(SetKbMode, ASilentKeyboardOrAStuckControllerStillEnds) {
  pchw_set_keyboard_answer(PCHW_SILENT);
  int rc = -1;
  EXPECT_EQ(run(&rc), "ZUR mode set\n");
  EXPECT_EQ(pchw_keyboard_received().size(), 20u) << "ten tries a byte";

  pchw_reset();
  pchw_set_controller_stuck(true);
  EXPECT_EQ(run(&rc), "ZUR mode set\n");
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(pchw_keyboard_received().empty()) << "the controller took nothing";
  EXPECT_GT(pchw_delayed_ms(), 0u) << "the drain waited, and gave up";
}

TEST_F(SetKbMode, WaitsAreBoundedByTheirPollCounts) {
  pchw_set_controller_stuck(true);
  pchw_clear_log();
  EXPECT_FALSE(kbc_wait_input_empty());
  EXPECT_EQ(pchw_status_polls(), 65535u);
  pchw_clear_log();
  EXPECT_FALSE(kbc_wait_output_full());
  EXPECT_EQ(pchw_status_polls(), 65535u);
}

}  // namespace
