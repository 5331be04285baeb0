// A display session on its own PSBUF with a port that records AQ events, responses and
// reply RUs.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/term3270/term3270.h"

struct Event {
  int type, a, b, c, d;
  uint32_t e;
};

struct SentRu {
  std::vector<std::vector<uint8_t>> segments;
  int flags;
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> all;
    for (auto& s : segments) all.insert(all.end(), s.begin(), s.end());
    return all;
  }
};

struct Session {
  PSBUF psbuf;
  T3DEV dev;
  T3TERM term;
  T3PORT port;
  T3OPTIONS options{};
  std::vector<Event> events;
  std::vector<uint32_t> responses;
  std::vector<SentRu> sent;
  int session_limit = -1;
  int owner = T3_OWNER_NONE;  // who owns the screen for the keyboard
  int send_state = 0;
  bool shut_down = false;
  bool receiving = false;
  std::vector<int> lu_actions;
  std::vector<std::string> traces;
  // Feeds one key as the emulator sends it.
  int key(uint16_t code) { return process_key(code, &dev, nullptr, KEY_MARKER_EMULATOR); }
  void type(const char* text) {
    for (int i = 0; text[i]; ++i) key((uint8_t)text[i]);
  }
  std::vector<T3MU> pool;
  std::vector<T3MU*> free_mus;

  explicit Session(int model = 2);
  // Feeds one RU of a chain to the LU-LU handler.
  uint32_t ru(const std::vector<uint8_t>& bytes, bool first = true, bool last = true);
  // Feeds a whole chain, cut at the given offsets; returns every RU's answer.
  std::vector<uint32_t> chain(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts = {});
  std::vector<uint8_t> reply() const;  // all reply bytes, RUs joined
  int count(int aq_type) const;
  uint8_t cell(int row, int col) const { return dev.ps[row * geo_get(dev.geom, GEO_COLUMNS) + col]; }
  std::string text(int position, int n) const;  // buffer code as ASCII
};

std::vector<uint8_t> hex(const std::string& text);
// EBCDIC of an ASCII text (letters, digits, blank and common punctuation).
std::vector<uint8_t> ebc(const std::string& text);
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts);

// A recorded host stream of the corpus: its screen model and its 3270 records.
extern const std::string corpus_dir;
// Whether the recorded streams are there; the tests that play them skip with this message when not.
inline bool corpus_present() { return std::filesystem::exists(corpus_dir); }
#define SKIP_WITHOUT_CORPUS() \
  if (!corpus_present()) GTEST_SKIP() << "no recordings: " << corpus_dir << " is missing"
struct Recording {
  int model = 2;
  std::vector<std::vector<uint8_t>> records;
};
bool load_recording(const std::string& name, Recording* out);

// A windows directory of the running test's own, made empty: the test cases of one program may
// run at the same time (and the same program of another build beside them).
inline std::string own_windows_dir() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = ::testing::TempDir() + "t3_" + (t ? std::string(t->test_suite_name()) + "_" + t->name() : "none") +
                    "_" + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir;
}
