// A check the gateway builds' end-to-end tests share: the printer session is opened through
// DIPROC; a print completed with an error after a negative reply leaves the LU's action as it
// was, one completed with nothing held makes the LU's status go out again (the action becomes
// 1); the printer is closed again.
#pragma once
#include <gtest/gtest.h>

#include <ios>

#include "engine/frame/engine.h"
#include "engine/sna/sna.h"

inline void check_printer_ready_after_negative_reply(int index, char letter) {
  DEV* dev = dev_table[index];
  ASSERT_TRUE(dev && dev->luib);
  DIREQ printer{};
  printer.lt = 20;
  printer.func = DIF_OPEN;
  printer.arg = letter;
  ASSERT_EQ(DIPROC(&printer, nullptr), 1);
  DIREQ done{};
  done.lt = 20;
  done.func = DIF_PRINTCOMPLETE;
  const struct {
    uint32_t status;
    uint16_t action_after;
  } cases[] = {{0x08020000, ACT_NEGATIVE_REPLY}, {0, 1}};
  for (const auto& c : cases) {
    dev->luib->action = ACT_NEGATIVE_REPLY;
    done.x.print_status = c.status;
    DIPROC(&done, nullptr);
    EXPECT_EQ(c.action_after, dev->luib->action) << std::hex << c.status;
  }
  printer.func = DIF_CLOSE;
  DIPROC(&printer, nullptr);
}
