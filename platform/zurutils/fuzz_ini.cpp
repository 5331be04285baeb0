// Fuzz target: the suite's ini files as ZURUTILS reads and writes them. Any file content must
// read without harm, and a key written afterwards must read back as written.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "zurutils/zurutils.h"

namespace {

// One directory per run, kept for the whole process (never destroyed, so that the exit
// handler that removes it can still read its name).
const std::string& work_dir() {
  static const std::string* dir = [] {
    char tmpl[] = "/tmp/zur-fuzz-ini-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    profile_set_windows_dir(d);
    auto* keep = new std::string(d);
    std::atexit([] {
      std::string cmd = "rm -rf '" + work_dir() + "'";
      if (std::system(cmd.c_str()) != 0) return;
    });
    return keep;
  }();
  return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = work_dir();
  std::string content(reinterpret_cast<const char*>(data), size);
  std::ofstream(dir + "/YKD.INI", std::ios::binary | std::ios::trunc) << content;
  std::ofstream(dir + "/WIN.INI", std::ios::binary | std::ios::trunc) << content;

  WORD lang = 0, mode = 0;
  GETHOSTLANGINDEX(&lang, &mode);
  if (lang >= ZUR_HOST_LANGUAGES || mode > 1) std::abort();
  BYTE table[256];
  if (!LOADTRANSLATETABLE(ZUR_XLT_EBCDIC_TO_BUFFER, table)) std::abort();
  GETPRODUCTFAMILYNAME();
  char path[128];
  GETFILEPATH("map", ".kbd", path, sizeof path, 0);

  // Every section and key listed must read back, within its buffer.
  char sections[512];
  int n = GetPrivateProfileString(nullptr, nullptr, "", sections, sizeof sections, "YKD.INI");
  if (n < 0 || n > static_cast<int>(sizeof sections) - 2) std::abort();
  for (const char* s = sections; *s && s < sections + n; s += std::strlen(s) + 1) {
    char keys[256];
    int k = GetPrivateProfileString(s, nullptr, "", keys, sizeof keys, "YKD.INI");
    if (k < 0 || k > static_cast<int>(sizeof keys) - 2) std::abort();
    for (const char* key = keys; *key && key < keys + k; key += std::strlen(key) + 1) {
      char value[16];
      int v = GetPrivateProfileString(s, key, "", value, sizeof value, "YKD.INI");
      if (v < 0 || v > 15 || value[v] != 0) std::abort();
      GetPrivateProfileInt(s, key, 0, "YKD.INI");
    }
  }

  // A write into whatever the file holds reads back as written, less the blanks around it and
  // one pair of enclosing quotes, as every profile value reads.
  std::string value = content.substr(0, content.find_first_of(std::string("\r\n\0", 3)));
  if (value.size() > 40) value.resize(40);
  std::string expect = value;
  size_t lead = expect.find_first_not_of(" \t");
  expect = lead == std::string::npos ? std::string() : expect.substr(lead);
  while (!expect.empty() && (expect.back() == ' ' || expect.back() == '\t')) expect.pop_back();
  if (expect.size() >= 2 && (expect.front() == '"' || expect.front() == '\'') && expect.back() == expect.front()) {
    expect = expect.substr(1, expect.size() - 2);
  }
  if (WritePrivateProfileString("Fuzz Section", "FuzzKey", value.c_str(), "YKD.INI")) {
    char back[64];
    GetPrivateProfileString("fuzz section", "fuzzkey", "\x01", back, sizeof back, "YKD.INI");
    if (expect != back) std::abort();
  }
  return 0;
}
