// A cold PC with one keyboard driver build loaded on it, SYSTEM.INI in a scratch Windows
// directory, and the events the driver sends collected in order.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kbdrv.h"
#include "pchw/pchw.h"
#include "win16/dos.h"
#include "win16/profile.h"

struct KeyEvent {
  BYTE vk;
  bool release;
  BYTE scan;
  bool ext;
  bool operator==(const KeyEvent& o) const {
    return vk == o.vk && release == o.release && scan == o.scan && ext == o.ext;
  }
};
inline KeyEvent down(BYTE vk, BYTE scan, bool ext = false) { return KeyEvent{vk, false, scan, ext}; }
inline KeyEvent up(BYTE vk, BYTE scan, bool ext = false) { return KeyEvent{vk, true, scan, ext}; }

inline std::ostream& operator<<(std::ostream& os, const KeyEvent& e) {
  char b[48];
  std::snprintf(b, sizeof b, "%s vk %02X scan %02X%s", e.release ? "up" : "down", e.vk, e.scan,
                e.ext ? " ext" : "");
  return os << b;
}

inline std::vector<KeyEvent>& key_events() {
  static std::vector<KeyEvent> events;
  return events;
}
inline void record_event(WORD ax, WORD bx) {
  key_events().push_back(KeyEvent{LOBYTE(ax), (ax & 0x8000) != 0, LOBYTE(bx), (bx & 0x100) != 0});
}

class KbdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_reset_vectors();
    pchw_reset();
    // A fresh directory of this test's own (a parameterised test's name holds a '/').
    std::string tmpl = (std::filesystem::temp_directory_path() / "kbd-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << tmpl;
    dir_ = tmpl;
    profile_set_windows_dir(dir_.c_str());
    key_events().clear();
  }
  void TearDown() override {
    if (d_.loaded) {
      kb_disable(&d_);
      pchw_segment_release(d_.builtin_sel);
    }
    profile_set_windows_dir(nullptr);
    std::filesystem::remove_all(dir_);
  }
  void ini(const char* key, const char* value) {
    WritePrivateProfileString("keyboard", key, value, "system.ini");
  }
  // Loads the build and enables it; type and subtype come from SYSTEM.INI when given.
  KBDRIVER* load(const KBBUILD& build, int type = 0, int subtype = -1) {
    if (type) ini("type", std::to_string(type).c_str());
    if (subtype >= 0) ini("subtype", std::to_string(subtype).c_str());
    kb_driver_init(&d_, &build);
    kb_enable(&d_, record_event, keystate_);
    key_events().clear();
    pchw_clear_log();
    return &d_;
  }
  void keys(const std::vector<BYTE>& bytes) {
    for (BYTE b : bytes) ASSERT_TRUE(pchw_key_byte(b)) << "INT 9 not raised for " << int(b);
  }
  BYTE bios17() { return pchw_peek(0x40, 0x17); }

  std::filesystem::path dir_;
  KBDRIVER d_{};
  BYTE keystate_[256] = {};
};
