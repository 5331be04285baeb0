// SETKBMODE as a command: runs the tool against this machine's keyboard stand-in.
#include "pchw/pchw.h"
#include "setkbmode.h"

int main() {
  pchw_reset();
  return setkbmode_main(stdout);
}
