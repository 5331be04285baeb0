// SETKBMODE as a command: runs the tool against this machine's keyboard stand-in.
#include <cstdio>
#include <cstring>

#include "pchw/pchw.h"
#include "setkbmode.h"

// Answers --help and --version on stdout with exit code 0 and refuses any other argument on stderr
// with code 2. Without arguments it resets the simulated PC before running the tool, whose exit
// code it passes on.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: setkbmode\n"
                "Sends the keyboard (the PC stand-in's) the mode command F0h 04h that the suite's\n"
                "keyboard drivers expect, and says \"ZUR mode set\". It takes no arguments.\n"
                "  --help      this text\n"
                "  --version   the version\n");
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("setkbmode %s\n", ZUR_VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "setkbmode: takes no arguments (see setkbmode --help)\n");
    return 2;
  }
  pchw_reset();
  return setkbmode_main(stdout);
}
