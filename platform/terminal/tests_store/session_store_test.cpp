// The configuration store that scripts/demo and scripts/replay write with the store tool, read
// by the engine's own configuration reader: one display session A of the wanted model, found
// at gateway SIMGW by name, without a logon dialog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/frame/engine.h"
#include "engine/frame/frame.h"

namespace {

std::string shell_quote(const std::string& s) { return "'" + s + "'"; }

class SessionStore : public ::testing::TestWithParam<int> {
 protected:
  std::string work;
  void SetUp() override {
    char tmpl[] = "/tmp/terminal-store-XXXXXX";
    work = mkdtemp(tmpl);
  }
  void TearDown() override {
    unsetenv("ZUR_CFGDIR");
    std::filesystem::remove_all(work);
  }
  int write_store(int model) {
    std::string cmd = "root=" + shell_quote(ZUR_SOURCE_DIR) + " build=" + shell_quote(ZUR_BINARY_DIR) +
                      " work=" + shell_quote(work) + " bash -c '. \"$root/platform/terminal/session.sh\" && session_store " +
                      std::to_string(model) + "'";
    return std::system(cmd.c_str());
  }
};

TEST_P(SessionStore, EngineReadsOneDisplaySessionOfTheModel) {
  int model = GetParam();
  ASSERT_EQ(write_store(model), 0);
  setenv("ZUR_CFGDIR", work.c_str(), 1);
  options_reset();
  uint16_t status = 0;
  ASSERT_EQ(read_config(&status, 0, ""), 0) << status;
  EXPECT_EQ(gwcfg.search_type, 1);
  EXPECT_STREQ(gwcfg.names[0], "SIMGW   ");
  EXPECT_EQ(gwcfg.last_index, 0);
  EXPECT_EQ(gwcfg.logon_mode, 0);
  EXPECT_EQ(gwcfg.retry_count, 3);
  EXPECT_EQ(gwcfg.retry_interval, 2);
  EXPECT_EQ(gwcfg.start_offline, 0);
  EXPECT_EQ(gwcfg.max_sends, 2);
  EXPECT_EQ(gwcfg.max_receives, 4);
  ASSERT_EQ(session_count, 1);
  EXPECT_EQ(shortname[0], 'A');
  EXPECT_EQ(model_byte[0], model);
  EXPECT_EQ(gwcfg.display_count, 1);
  EXPECT_EQ(gwcfg.printer_count, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, SessionStore, ::testing::Values(2, 3, 4, 5));

}  // namespace
