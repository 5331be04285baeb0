// A real shared object for LoadLibrary: one export by name only, one by name and ordinal.
#include "win16/desktop.h"

extern "C" int fixture_add(int a, int b) { return a + b; }
static int fixture_times(int a, int b) { return a * b; }

static const ModuleExport exports[] = {
    {7, "FIXTURE_TIMES", (FARPROC)fixture_times},
    {0, nullptr, nullptr},
};

extern "C" const ModuleExport* desktop_exports() { return exports; }
