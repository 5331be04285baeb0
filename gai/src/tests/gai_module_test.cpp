// GATEACC as a library module of the desktop: loaded by name, its calls found by name.
#include <gtest/gtest.h>

#include "gai/src/gai.h"
#include "win16/desktop.h"
#include "win16/windows.h"

// Loads the library through the desktop's LoadLibrary and looks its calls up by name with
// GetProcAddress, calling one through the pointer it gets. The desktop has to be open before the
// load, and the library is freed before the desktop closes.
extern "C" const ModuleExport* gateacc_module_exports();

namespace {

TEST(GateaccModule, LoadsAndExportsItsCallsByName) {
  ASSERT_NE(gateacc_module_exports(), nullptr);  // keeps the registration linked
  DesktopConfig config;
  config.virtual_clock = true;
  ASSERT_TRUE(desktop_open(config));
  HINSTANCE h = LoadLibrary("GATEACC.DLL");
  // Win16 LoadLibrary reports failure as a value below 32, so a nonzero handle alone would prove
  // nothing.
  ASSERT_GE(h, 32);
  const char* names[] = {"GAI_CANCEL_RECEIVE", "GAI_CLOSE", "GAI_CREATE", "GAI_FREE_BUFFER", "GAI_OPEN",
                         "GAI_RECEIVE", "GAI_RECEIVE_CONNECT_RESPONSE", "GAI_RETURN_IO_PORT",
                         "GAI_SEND_BIND_RESPONSE", "GAI_SEND_CONNECT", "GAI_SEND_DATA", "GAI_SEND_DISCONNECT",
                         "GAI_SEND_DISCONNECT_OK", "GAI_SUPPLY_CALLBACK"};
  for (const char* n : names) EXPECT_NE(GetProcAddress(h, n), nullptr) << n;
  auto supply = reinterpret_cast<uint32_t (*)(void*, uint32_t)>(GetProcAddress(h, "GAI_SUPPLY_CALLBACK"));
  EXPECT_EQ(supply(nullptr, 0), GAI_S_NOT_SUPPORTED);
  EXPECT_NE(GetProcAddress(h, "GAI_DECLARE"), nullptr);
  // An unknown name has to give null, or the non-null checks above would pass for any name.
  EXPECT_EQ(GetProcAddress(h, "GAI_NO_SUCH_CALL"), nullptr);
  FreeLibrary(h);
  desktop_close();
}

}  // namespace
