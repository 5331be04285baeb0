// SPXGATE: the gateway client engine over IPX/SPX, as a desktop program. Until the LAN client
// exists it runs over the test transport.
#include "engine/frame/engine.h"
#include "engine/spxgate/test_transport.h"
#include "win16/desktop.h"
#ifdef SPXGATE_WITH_NODE
void attach_node_and_terminal();  // node_glue.cpp
#endif

// The engine's state is the program's own (one data segment in the original); a second
// instance in the same desktop would share it, so it ends at once instead.
static bool engine_running;

static int spxgate_winmain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  if (engine_running) return 0;
  engine_running = true;
  engine_reset();
  if (!frame_transport) {
    test_transport_reset();
    frame_transport = &test_transport;
  }
#ifdef SPXGATE_WITH_NODE
  if (!(frame_transport == &test_transport && test_transport_state.no_node)) attach_node_and_terminal();
#endif
  int status = WinMain_engine(instance, previous, command_line, show);
  engine_running = false;
  return status;
}

static const ModuleExport spxgate_exports[] = {
    {1, "SNA_CEWNDPROC", (FARPROC)SNA_CEWNDPROC},
    {2, "ABOUT", (FARPROC)ABOUT},
    {4, "DIPROC", (FARPROC)DIPROC},
};
DESKTOP_PROGRAM("SPXGATE", spxgate_winmain, nullptr, spxgate_exports, DESKTOP_COUNT(spxgate_exports));
