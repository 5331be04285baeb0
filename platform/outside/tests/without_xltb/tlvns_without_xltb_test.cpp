// TLVNS on a desktop that has its message catalogue but not XLTB: it shows the catalogue's text
// for the missing library and asks for no tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "outside.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

TEST(TlvnsWithoutXltb, ShowsItsMessageAndEnds) {
  char tmpl[] = "/tmp/zur-outside-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  outside_log_clear();
  DesktopConfig cfg;
  cfg.virtual_clock = true;
  cfg.windows_dir = dir;
  ASSERT_TRUE(desktop_open(cfg));
  UINT task = WinExec("TLVNS /I=W SESS(A)", 0);
  ASSERT_GE(task, 32u);
  desktop_run();
  EXPECT_EQ(desktop_task_exit_code(task), 0);
  EXPECT_EQ(outside_log().tlvns_messages, std::vector<std::string>{"TV6316E Can not load XLTB.DLL"});
  EXPECT_EQ(outside_log().tlvns_xlat_rc, -1);
  EXPECT_TRUE(outside_log().tlvns_table256.empty());
  desktop_close();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
