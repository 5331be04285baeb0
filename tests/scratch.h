// What the end-to-end tests that run the programs as processes share: a directory of its own for
// each test, and a bounded wait for a process to end.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

// A new directory under the system's temporary folder, named after the running test; empty when
// it cannot be made.
inline std::string scratch_dir_for_test() {
  const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(t->test_suite_name()) + "-" + t->name();
  for (char& c : name)
    if (!std::isalnum((unsigned char)c)) c = '-';
  std::string tmpl = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// Waits, bounded, until the process has ended (tick, when given, runs every 10 ms meanwhile);
// kills it after the bound. Its exit status, or -1.
inline int wait_bounded(pid_t pid, int ms, const std::function<void()>& tick = nullptr) {
  int status = 0;
  for (int waited = 0; waited < ms; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (tick) tick();
    poll(nullptr, 0, 10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}
