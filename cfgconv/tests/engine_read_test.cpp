// The engine's own configuration reader on a store the converter wrote: the values an IPX/SPX
// engine starts with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cfgconv/cfgrec.h"
#include "cfgconv/convert.h"
#include "engine/frame/engine.h"
#include "sitecfg/sitecfg.h"
#include "sitecfg/store.h"

namespace fs = std::filesystem;

namespace {

// Runs one text configuration through the converter and then through the engine's reader, to show
// that both agree on the records between them. The test seeds a store file, opens and loads it,
// converts the text into it and closes it; read_config then fills the engine's globals, which are
// compared with the text. ZUR_CFGDIR points both sides at one scratch directory, so it is set
// before the first store call.
const char* no_text(void*, int) { return "model"; }
void no_box(void*, const char*) {}

TEST(EngineReadsConvertedStore, IpxSpxEngineTakesTheRecords) {
  fs::path dir = fs::temp_directory_path() / ("cfgconv_engine_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  setenv("ZUR_CFGDIR", dir.c_str(), 1);

  sitecfg::Store seed;
  // Seeded by type, name and size, with null data pointers. The session order here is the order in
  // which the engine later numbers its sessions.
  struct { WORD type; const char* name; size_t size; } records[] = {
      {CFG_TYPE_GLOBAL, "", CFG_GLOBAL_SIZE},          {CFG_TYPE_NETWARE, "NETWARE", CFG_NETWARE_SIZE},
      {CFG_TYPE_CONNECTION, "NETWARE", CFG_CONNECTION_SIZE}, {CFG_TYPE_SESSION, "BLONG", CFG_SESSION_SIZE},
      {CFG_TYPE_SESSION, "QLONG", CFG_SESSION_SIZE},   {CFG_TYPE_SESSION, "ALONG", CFG_SESSION_SIZE}};
  for (auto& r : records) ASSERT_EQ(seed.add(r.type, r.name, r.size, nullptr, nullptr), CFG_OK);
  ASSERT_EQ(sitecfg::save_file(sitecfg_default_file(), seed), CFG_OK);

  const std::string text =
      "Q41ICFG\nCOUNTRYCODE: 1\nGATEWAYUSERID/PSWDOPTION: 2\nSYMBOLICWORKSTATIONNAME: Ws01\n"
      "GATEWAYNAME: gw1\nGATEWAYNAME2: GW*2\nGATEWAYSEARCHMODE: 0\nGATEWAYLOCALSEARCH: 1\n"
      "NUMBEROFTRANSMITECB'S: 4\nNUMBEROFRECEIVEECB'S: 6\nMAXIMUMLISTEN: 8\nRANDOMGATEWAYSELECTION: 1\n"
      "GATEWAYSEARCHCOUNT: 3\nGATEWAYSEARCHDELAY: 20\nCONNECTIONESTABLISHED: 1\nCOMMANDLINEOPTIONS: -x\n"
      "HOSTSESSION1 SHORTNAME: A\nHOSTSESSION1 DEVICETYPE: C\nHOSTSESSION1 MODELNUMBER: *\n"
      "HOSTSESSION2 SHORTNAME: B\nHOSTSESSION2 DEVICETYPE: P\nHOSTSESSION2 MODELNUMBER: 3\n";
  ASSERT_EQ(CFGWOPEN(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 2), CFG_OK);
  ASSERT_EQ(CFGWLOAD(), CFG_OK);
  // The converter is given a DOS path, so /tmp/x/COM.CFG is passed as C:\tmp\x\COM.CFG.
  std::string target = "C:" + std::string(sitecfg_default_file());
  for (char& c : target)
    if (c == '/') c = '\\';
  CONVENV env = {nullptr, no_text, no_box};
  ASSERT_EQ(convert_text_config(text.data(), text.size(), target.c_str(), &env), 1);
  CFGWCLOSE();

  options_reset();
  uint16_t status = 0;
  ASSERT_EQ(read_config(&status, 0, ""), 0) << status;
  EXPECT_EQ(gwcfg.search_type, 1);
  // The text's gw1 arrives in capitals, filled with five blanks to eight characters.
  EXPECT_STREQ(gwcfg.names[0], "GW1     ");
  EXPECT_STREQ(gwcfg.names[1], "GW*2    ");
  EXPECT_EQ(gwcfg.last_index, 1);
  EXPECT_EQ(gwcfg.logon_mode, 2);
  EXPECT_STREQ(gwcfg.logon2_name, "Ws01");
  EXPECT_EQ(gwcfg.retry_count, 3);
  EXPECT_EQ(gwcfg.retry_interval, 20);
  EXPECT_EQ(gwcfg.start_offline, 1);
  EXPECT_EQ(gwcfg.local_search, 1);
  EXPECT_EQ(gwcfg.random_order, 1);
  EXPECT_EQ(gwcfg.max_sends, 4);
  EXPECT_EQ(gwcfg.max_receives, 6);
  EXPECT_EQ(opt.ipr_normal_flow, 1);  // from the options string
  // The store order is B, Q, A; Q was never converted, so it names no connection of this engine.
  ASSERT_EQ(session_count, 2);
  EXPECT_EQ(shortname[0], 'B');
  // Holds the text's session number counted from zero: B is HOSTSESSION2 and gives 1, A is
  // HOSTSESSION1 and gives 0.
  EXPECT_EQ(lutbl[0], 1);
  EXPECT_EQ(printer_type[0], 3);
  EXPECT_EQ(shortname[1], 'A');
  EXPECT_EQ(lutbl[1], 0);
  // A's model number is an asterisk, not a digit; it arrives as 5 here and as 0xFF in logon_model.
  EXPECT_EQ(model_byte[1], 5);
  EXPECT_EQ(gwcfg.logon_model[1], 0xFF);
  unsetenv("ZUR_CFGDIR");
  fs::remove_all(dir);
}

}  // namespace
