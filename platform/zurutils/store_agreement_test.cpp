// The utility library and the configuration store name the same store file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "sitecfg/sitecfg.h"
#include "zurutils/zurutils.h"

namespace {

// Checks that the library and the configuration store agree on the directory, with ZUR_CFGDIR
// unset and set, and then on the file itself.
TEST(StoreAgreement, BothNameTheSameDirectoryAndFile) {
  for (const char* env : {static_cast<const char*>(nullptr), "/tmp"}) {
    if (env) {
      setenv("ZUR_CFGDIR", env, 1);
    } else {
      unsetenv("ZUR_CFGDIR");
    }
    EXPECT_EQ(std::string(zurutils_store_dir()), std::string(sitecfg_store_dir()));
  }
  char tmpl[] = "/tmp/zur-store-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("ZUR_CFGDIR", tmpl, 1);
  // The file has to exist first, because GETCURRENTCONFIGFILESPEC gives 0 without it.
  std::ofstream(sitecfg_default_file()) << "x";
  char spec[143];
  ASSERT_NE(GETCURRENTCONFIGFILESPEC(spec, sizeof spec), 0);
  char host[512];
  // The spec is a DOS path, so it is mapped back before the comparison with the store's host path.
  ASSERT_TRUE(files_dos_to_host(spec, host, sizeof host));
  EXPECT_EQ(std::string(host), std::string(sitecfg_default_file()));
  unsetenv("ZUR_CFGDIR");
  std::string cmd = std::string("rm -rf '") + tmpl + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
