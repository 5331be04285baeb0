// Starting a helper program for an end-to-end test (a simulated gateway): args[0] is its path;
// the test waits, bounded, until the program has made its ready file.
#pragma once
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// The child's pid goes to *pid whether it became ready or not (the caller ends it). True once
// the ready file is there, false after about five seconds without it.
inline bool spawn_until_ready(const std::vector<std::string>& args, const std::string& ready, int* pid) {
  *pid = fork();
  if (*pid == 0) {
    std::vector<char*> a;
    for (auto& x : args) a.push_back(const_cast<char*>(x.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(ready); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(ready);
}
