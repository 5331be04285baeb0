/*
 * Compares the results of command-line parsing, profile-name completion and main-title building
 * with literal expected values. The parsing tests read direction, profiles and the error flags
 * from one returned struct.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xfer/front/qtran.h"

namespace {

TEST(CommandLine, OptionsAndProfiles) {
  struct Case {
    const char* text;
    // -1 means no direction was given; r gives 1 and s gives 0, in either letter case.
    int direction;
    std::vector<std::string> profiles;
    bool bad;
  } cases[] = {
      {"", -1, {}, false},
      {"JOB1", -1, {"JOB1"}, false},
      {"/xr JOB1", 1, {"JOB1"}, false},
      {"-XS", 0, {}, false},
      {"/X R", 1, {}, false},
      {"/xq", -1, {}, false},        // another letter does nothing
      {"/a JOB", -1, {"JOB"}, false},  // the value of another option is a profile
      {"JOB /x", -1, {"JOB"}, true},   // an option left without its value
      {"- JOB", -1, {"-", "JOB"}, false},
      {"  A.FT   B.FT ", -1, {"A.FT", "B.FT"}, false},
  };
  for (const Case& c : cases) {
    FtCommandLine r = ft_parse_command_line(c.text);
    EXPECT_EQ(c.direction, r.direction) << c.text;
    EXPECT_EQ(c.bad, r.bad) << c.text;
    // Stops the test on a count mismatch, so the loop below cannot index past the end of
    // c.profiles.
    ASSERT_EQ((int)c.profiles.size(), r.profile_count) << c.text;
    for (int i = 0; i < r.profile_count; ++i) EXPECT_EQ(c.profiles[i], r.profiles[i]) << c.text;
  }
}

TEST(CommandLine, ManyProfileNamesAreCountedNotOverrun) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "P" + std::to_string(i) + " ";
  FtCommandLine r = ft_parse_command_line(text);
  EXPECT_EQ(8, r.profile_count);
  EXPECT_TRUE(r.too_many);
}

TEST(CommandLine, ProfileNameGetsItsExtension) {
  EXPECT_EQ("JOB.ft", ft_profile_arg_name("JOB"));
  EXPECT_EQ("JOB.X", ft_profile_arg_name("JOB.X"));
}

TEST(Titles, MainTitle) {
  // The star needs both the true flag and a profile path: the next case passes true with an empty
  // path and gets none.
  EXPECT_EQ("Suite - JOB.FT*(B) - VELTlink / TSO",
            ft_main_title("Suite - ", false, "c:\\ft\\job.ft", "Untitled", true, 'B', FT_LINK, FT_TSO, 0));
  EXPECT_EQ("Untitled(A) - DQ/CICS", ft_main_title("Suite - ", true, "", "Untitled", true, 'A', FT_CICS_DQ, FT_CICS, 0));
  // The literal is split because a hex escape takes every hex digit after it, so the F of FILE
  // would join \xA3.
  EXPECT_EQ("Untitled(A) - IND\xA3" "FILE / CMS", ft_main_title("", false, "", "Untitled", false, 'A', FT_INDFILE, FT_CMS, 1));
}

}  // namespace
