// The structured-field layer on the engine frame and the desktop: exit libraries loaded by
// LoadLibrary from the exit directory only, a device exit's block in the frame's channel
// list (never a target for the host's fields, gone again when its exit does not load), and
// a channel of the frame receiving its block through the hub.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/frame/engine.h"
#include "engine/term3270/sf.h"
#include "engine/term3270/tests/fixture.h"
#include "win16/desktop.h"

namespace {

struct OnFrame : ::testing::Test {
  Session s;
  std::string windows_dir;
  void SetUp() override {
    shub_reset();
    DesktopConfig cfg;
    cfg.virtual_clock = true;
    cfg.library_dir = std::string(ZUR_BINARY_DIR) + "/exits";
    cfg.windows_dir = windows_dir = own_windows_dir();
    ASSERT_TRUE(desktop_open(cfg));
    free_sf_blocks();
    sf_frame_install();
    sf_session_end(&s.dev);
    CEGREQ r{};
    r.function = (int16_t)0xF000;
    ASSERT_EQ(ceg_userdef(&s.dev, &r, 2), CEG_DONE);
  }
  void TearDown() override {
    exits_release(&s.dev);
    free_sf_blocks();
    sf_port_install(nullptr);
    desktop_close();
    shub_reset();
    std::error_code ec;
    std::filesystem::remove_all(windows_dir, ec);
  }
  uint16_t device_exit(const char* library, const char* entry) {
    CEGREQ r{};
    r.function = (int16_t)0xF001;
    std::strcpy(r.p.device.library, library);
    std::strcpy(r.p.device.entry, entry);
    return ceg_userdef(&s.dev, &r, 2);
  }
};

TEST_F(OnFrame, ExitLibrariesComeFromTheExitDirectoryOnly) {
  const CEG_SFID ids[1] = {{0, 0xD100}};
  const struct {
    const char* library;
    uint16_t result;
  } cases[] = {
      {"SFEXIT", CEG_DONE},
      {"../exits/sfexit", CEG_NO_LIBRARY},
      {"sfexit/..", CEG_NO_LIBRARY},
      {"C:sfexit", CEG_NO_LIBRARY},
      {"nosuchexit", CEG_NO_LIBRARY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    CEGREQ r{};
    r.function = 17;
    r.p.sf.count = 1;
    r.p.sf.ids = ids;
    std::strcpy(r.p.sf.library, c.library);
    std::strcpy(r.p.sf.entry, "sf_entry");
    EXPECT_EQ(ceg_userdef(&s.dev, &r, 2), c.result);
    if (c.result == CEG_DONE) {
      EXPECT_NE(s.dev.sf_exit, nullptr);
      r = CEGREQ{};
      r.function = 18;
      EXPECT_EQ(ceg_userdef(&s.dev, &r, 2), CEG_DONE);
    }
  }
}

TEST_F(OnFrame, DeviceExitBlockIsLinkedOnlyWhileItsExitIsThere) {
  EXPECT_EQ(device_exit("nosuchexit", "dev_entry"), CEG_NO_LIBRARY);
  EXPECT_EQ(sf_session[0].list, nullptr);
  EXPECT_EQ(device_exit("sfexit", "no_entry"), CEG_NO_ENTRY);
  EXPECT_EQ(sf_session[0].list, nullptr);
  ASSERT_EQ(device_exit("sfexit", "dev_entry"), CEG_DONE);
  ASSERT_NE(sf_session[0].list, nullptr);
  EXPECT_EQ(sf_session[0].list->channel, nullptr);
  // The host's fields never go to a device exit's block.
  s.chain(hex("F3 00 05 D0 01 02"));
  EXPECT_EQ(s.responses, std::vector<uint32_t>{SENSE_SF_UNKNOWN});
  CEGREQ r{};
  r.function = (int16_t)0xF002;
  EXPECT_EQ(ceg_userdef(&s.dev, &r, 2), CEG_DONE);
  EXPECT_EQ(sf_session[0].list, nullptr);
}

TEST_F(OnFrame, ChannelOfTheFrameGetsItsBlockThroughTheHub) {
  static uint8_t dia[18] = {0x00, 0x12, 0x81, 0x97, 0x00, 0x00, 0x08, 0x00, 0x08,
                            0x00, 0x01, 0x01, 0x00, 0x0B, 0x04, 0x01, 0x97, 0x00};
  static SFCHANNEL channel{};
  channel.kind = 1;
  channel.data = dia;
  channel.data_length = sizeof dia;
  channel.id_position = 16;
  SF_BLOCK* b = alloc_near_block(1);
  b->channel = &channel;
  b->lt = 9;
  sf_session[0].list = b;
  s.chain(hex("F3 00 08 0F 02 80 00 97 00 00 06 D0 11 AA BB"));
  EXPECT_EQ(s.responses, std::vector<uint32_t>{0});
  EXPECT_EQ(b->flags & 1, 1);
  EXPECT_TRUE(s.sent.empty()) << "the block was had: no exception reply";
  // No terminal on lt 9 takes it: the hub frees the block, nothing is left behind.
  EXPECT_EQ(shub_live_buffers(), 0);
}

}  // namespace
