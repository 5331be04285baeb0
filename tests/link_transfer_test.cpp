// A link transfer as a user runs it (scripts/demo-transfer): SPXGATE on a desktop, the
// simulated gateway playing a TSO or CMS host with its transfer program, the link engine sending
// a PC file and receiving it back. Both sides are separate programs written apart, so a
// misreading of the screen protocol on either side fails here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

const std::string kBin = ZUR_BINARY_DIR;
const std::string kSrc = ZUR_SOURCE_DIR;

struct Outcome {
  int status;
  std::string out;  // standard output and standard error together
};

class LinkTransferEndToEnd : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '-';  // parameterised names
    name = "/tmp/link-" + name + "-XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void write(const std::string& file, const std::string& bytes) {
    std::ofstream(dir + "/" + file, std::ios::binary) << bytes;
  }

  // The script, with its scratch directory inside the test's own.
  Outcome transfer(const std::string& args) {
    std::string cmd = "TMPDIR='" + dir + "' ZUR_NO_BUILD=1 '" + kSrc + "/scripts/demo-transfer' '" + kBin +
                      "' " + args + " 2>&1 </dev/null";
    Outcome r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
};

// A DOS text file of many screens: every character that needs an escape or is a special, runs
// longer than one repeat, empty lines in a row, blanks at both ends of lines, PC codes above 127.
std::string text_file() {
  std::string t;
  const char* pieces[] = {"plain words, Mixed Case", "<>&:", "=*+-/%;_?'", "()\"!#$@[]{}|~^`",
                          "\x81\x82\x84\x94\x9A\xE1\xFE", "0123456789.,"};
  for (int i = 0; i < 300; i++) {
    if (i % 11 == 0) t += std::string(size_t(i % 70), ' ');
    t += pieces[i % 6];
    if (i % 13 == 0) t += std::string(70, i % 2 ? 'x' : ' ');
    t += " line " + std::to_string(i);
    if (i % 7 == 0) t += "   ";
    t += "\r\n";
    if (i % 50 == 0) t += "\r\n\r\n\r\n\r\n\r\n";
  }
  return t + "\x1A";
}

// A binary file of every byte value, long runs and a last record shorter than 300 bytes.
std::string binary_file() {
  std::string b;
  for (int i = 0; i < 256; i++) b += char(i);
  b += std::string(1000, '\0');
  b += std::string(500, '\xFF');
  uint32_t x = 12345;
  while (b.size() < 20011) {
    x = x * 1103515245u + 12345u;
    b += char(x >> 16);
  }
  return b;
}

struct Case {
  const char* what;
  const char* options;
  bool binary;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

const Case kCases[] = {
    {"TsoText", "", false},
    {"TsoBinary", "--binary", true},
    {"CmsText", "--cms", false},
    {"CmsBinary", "--cms --binary", true},
    // The sequence cell is the model's last cell for QMTSO; QMCMS keeps model 2's.
    {"TsoTextOnAModel4", "--model 4", false},
    {"CmsBinaryOnAModel4", "--cms --binary --model 4", true},
    // A second send finds the host file there and replaces it (the request again, "RD").
    {"TsoMemberReplaced", "--name 'LIB.TEXT(MEMBER1)' --again", false},
    {"CmsFileReplaced", "--cms --again --binary", true},
    // The documentation's sample profiles, as the engines' job files.
    {"TsoTextSentByItsProfile", "--profile", false},
    {"CmsTextSentByItsProfile", "--cms --profile", false},
};

class LinkTransferCase : public LinkTransferEndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(LinkTransferCase, SendAndReceiveBackEqual) {
  const Case& c = GetParam();
  write(c.binary ? "binary.dat" : "text.dat", c.binary ? binary_file() : text_file());
  Outcome r = transfer(std::string(c.options) + " --file '" + dir + (c.binary ? "/binary.dat'" : "/text.dat'"));
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("received them back equal")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Transfers, LinkTransferCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

// What the host refuses reaches the user as the engine's own message, and the run fails.
TEST_F(LinkTransferEndToEnd, RefusedReceivesFail) {
  const struct {
    const char* what;
    const char* options;
    const char* message;
  } cases[] = {
      {"TSO data set missing", "--receive NOSUCH.TEXT", "LNK022E"},
      {"TSO member missing", "--receive 'NOSUCH.TEXT(MEM)'", "LNK028E"},
      {"CMS file missing", "--cms --receive 'NOSUCH SCRIPT A1'", "LNK008E"},
      {"a name that would leave the host's files", "--receive \"'../X.TEXT'\"", "INVALID DATA SET NAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = transfer(c.options);
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.message)) << r.out;
    bool ended = r.out.find("QMTSO ended with exit code") != std::string::npos ||
                 r.out.find("QMCMS ended with exit code") != std::string::npos;
    EXPECT_TRUE(ended) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("simgw: done")) << "the host saw the protocol go wrong:\n" << r.out;
  }
}

}  // namespace
