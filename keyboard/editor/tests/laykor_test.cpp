/*
 * Loads the LAYKOR library on the emulated desktop and checks the names, labels, key names and
 * state prefixes it gives the function table. The desktop must be open before the library is
 * loaded, and the names are freed before both are closed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keyboard/editor/kbmap.h"
#include "keyboard/editor/names.h"
#include "win16/desktop.h"
#include "win16/windows.h"

using namespace layko;

TEST(Laykor, TextsFillTheFunctionTable) {
  DesktopConfig cfg;
  cfg.virtual_clock = true;
  ASSERT_TRUE(desktop_open(cfg));
  HINSTANCE lib = LoadLibrary("LAYKOR");
  // LoadLibrary reports failure with a value below 32, so a test against null would not be enough.
  ASSERT_GE(lib, (HINSTANCE)32);
  char buf[128];
  ASSERT_GT(LoadString(lib, 680, buf, sizeof buf), 0);
  load_function_names_from(lib);
  struct {
    int entry;
    const char* name;
    const char* cap;
  } rows[] = {{28, "PF1", "PF1"},          {6, "Enter", "Ente"},  {56, "Character 41", "A"},
              {370, "APL character 61", "a"}, {482, "Alt", "Alt"},
              {157, "Function FAF7", "FAF7"}};
  for (auto& r : rows) {
    EXPECT_STREQ(g_kfunc[r.entry].name, r.name) << r.entry;
    EXPECT_STREQ(g_kfunc[r.entry].cap, r.cap) << r.entry;
  }
  // No entry may lack a name, and labels hold at most four characters: "Enter" becomes "Ente".
  for (int i = 0; i < kKfuncCount; ++i) {
    ASSERT_NE(g_kfunc[i].name[0], 0) << i;
    ASSERT_LE(std::strlen(g_kfunc[i].cap), 4u) << i;
  }
  EXPECT_STREQ(key_name(339), "Key 339");
  EXPECT_STREQ(state_prefix(0), "");
  EXPECT_STREQ(state_prefix(9), "Apl+Shift+");
  free_function_names();
  FreeLibrary(lib);
  desktop_close();
}
