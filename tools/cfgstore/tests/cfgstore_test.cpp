// The store tool: seeding, listing, dumping, writing and patching records, and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cfgstore.h"
#include "cfgconv/cfgrec.h"
#include "sitecfg/store.h"

namespace fs = std::filesystem;

namespace {

// Runs the tool inside the test process through cfgstore_main, with both output streams captured.
// Each test works in its own directory, named from the process id and the test name, so tests
// running side by side do not touch each other's store.
class CfgstoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cfgstore_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A leftover directory is cleared first, because seed and new refuse a store file that already
    // exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "COM.CFG").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Takes the arguments by value because argv needs writable characters. The streams are emptied
  // before the call, so out_ and err_ hold the text of the latest command alone.
  int run(std::vector<std::string> args) {
    // The program name goes in before any pointer is taken, since inserting moves the strings and
    // would leave earlier pointers stale.
    args.insert(args.begin(), "cfgstore");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    out_.str("");
    err_.str("");
    return cfgstore_main(int(argv.size()), argv.data(), out_, err_);
  }
  fs::path dir_;
  std::string file_;
  std::ostringstream out_, err_;
};

TEST_F(CfgstoreTest, SeedListDump) {
  ASSERT_EQ(run({"seed", file_}), 0) << err_.str();
  EXPECT_EQ(out_.str(), file_ + ": 31 records\n");
  EXPECT_EQ(run({"seed", file_}), 1);  // never over an existing store
  ASSERT_EQ(run({"list", file_}), 0);
  std::string list = out_.str();
  // The padding is part of the match: id 1, type 2 and 341 bytes sit in fixed columns, and the
  // empty name is filled with blanks.
  EXPECT_NE(list.find("    1    2     0  341           \n"), std::string::npos) << list;
  EXPECT_NE(list.find("    2   18     0  189 NETBIOS   \n"), std::string::npos) << list;
  EXPECT_NE(list.find("   31    5     0   92 ZLONG     \n"), std::string::npos) << list;
  ASSERT_EQ(run({"dump", file_, "6"}), 0);
  std::string dump = out_.str();
  // Cuts out the first two lines: the inner find ends the heading, the outer one ends the first
  // hex row, and the + 1 keeps its newline. In that row 05 00 is type 5 and 06 00 is id 6, low
  // byte first, with the name from offset 4.
  EXPECT_EQ(dump.substr(0, dump.find('\n', dump.find('\n') + 1) + 1),
            "record 6 type 5 \"ALONG\" 92 bytes\n"
            "0000  05 00 06 00 41 4c 4f 4e 47 00 00 00 00 00 00 00  ....ALONG.......\n");
  // 92 bytes make five full rows (80 bytes, hex 50) and a last row of 12, padded so that its text
  // column still lines up.
  EXPECT_NE(dump.find("\n0050  00 00 00 00 00 00 00 00 00 00 00 00              ............\n"), std::string::npos)
      << dump;
}

TEST_F(CfgstoreTest, WriteAndPatchRecords) {
  ASSERT_EQ(run({"new", file_}), 0);
  ASSERT_EQ(run({"add", file_, "19", "NETWARE", "8"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "1\n");
  // The hex may be split over arguments and broken by blanks, colons or commas, as long as it adds
  // up to the record's 8 bytes. It also covers the stamped type and id, yet find(1) below still
  // succeeds, so the store does not look records up by those bytes.
  ASSERT_EQ(run({"write", file_, "1", "0011 2233", "44:55,66 77"}), 0) << err_.str();
  // Offset 6 plus two bytes just reaches the end of the 8-byte record, turning 66 77 into AA BB.
  // Mixed-case digits are accepted.
  ASSERT_EQ(run({"patch", file_, "1", "6", "AaBb"}), 0) << err_.str();
  sitecfg::Store s;
  ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
  EXPECT_EQ(s.find(1)->data, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xAA, 0xBB}));

  struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Status 1 is for well-formed commands the store or record cannot take, such as a patch of 2
  // bytes at offset 7, which would end at 9 in a record of 8. Status 2 is for malformed ones: an
  // odd digit count, a non-hex digit, a non-numeric id, a size of 5000 or an unknown command.
  const Refusal refusals[] = {
      {{"write", file_, "1", "0011"}, 1, "holds 8 bytes, 2 given"},
      {{"write", file_, "1", "001"}, 2, "usage"},
      {{"write", file_, "1", "zz11223344556677"}, 2, "usage"},
      {{"patch", file_, "1", "7", "0102"}, 1, "the patch ends at 9"},
      {{"dump", file_, "9"}, 1, "no such record"},
      {{"dump", file_, "x"}, 2, "usage"},
      {{"add", file_, "5", "ALONG", "5000"}, 2, "usage"},
      {{"frob", file_, "1"}, 2, "usage"},
      {{"list", (dir_ / "none").string()}, 1, "cannot open the store file"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(run(r.args), r.status) << r.args[0];
    EXPECT_NE(err_.str().find(r.message), std::string::npos) << r.args[0] << ": " << err_.str();
  }
  // Loading again from disk shows that the refused commands left the bytes alone.
  ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
  EXPECT_EQ(s.find(1)->data, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xAA, 0xBB}));
  // Deleting the last record must leave a file that still loads, with no records in it.
  ASSERT_EQ(run({"delete", file_, "1"}), 0);
  ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
  EXPECT_TRUE(s.records.empty());
}

TEST_F(CfgstoreTest, DamagedStoreIsReportedNotRead) {
  ASSERT_EQ(run({"seed", file_}), 0);
  // Dropping the last 10 bytes leaves the beginning intact, so the loader has to notice the
  // missing end rather than a wrong start.
  fs::resize_file(file_, fs::file_size(file_) - 10);
  EXPECT_EQ(run({"list", file_}), 1);
  EXPECT_EQ(err_.str(), "cfgstore: " + file_ + ": store file is truncated\n");
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << "not a store at all";
  EXPECT_EQ(run({"dump", file_, "1"}), 1);
  EXPECT_EQ(err_.str(), "cfgstore: " + file_ + ": not a configuration store\n");
}

TEST_F(CfgstoreTest, FieldsShownAndSetByName) {
  ASSERT_EQ(run({"seed", file_}), 0);
  ASSERT_EQ(run({"set", file_, "ALONG", "letter=A", "kind=0", "model=2", "connection=NETWARE"}), 0) << err_.str();
  // This record is addressed by id because records 3 and 5 are both named NETWARE, which a refusal
  // below relies on.
  ASSERT_EQ(run({"set", file_, "3", "gateway1=SIMGW", "logonmode=1"}), 0) << err_.str();
  ASSERT_EQ(run({"show", file_, "ALONG"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("record 6 type 5 (session) \"ALONG\"\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  letter           A "), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  connection       \"NETWARE\" "), std::string::npos) << out_.str();
  ASSERT_EQ(run({"show", file_}), 0);
  // The match runs over the line break, so it also checks that gateway1 is the first field shown
  // for this record.
  EXPECT_NE(out_.str().find("record 3 type 19 (NetWare adapter) \"NETWARE\"\n  gateway1         \"SIMGW\" "),
            std::string::npos) << out_.str();
  sitecfg::Store s;
  ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
  // Reads the bytes at the record layout's own offsets, so a field name tied to the wrong place
  // would show up here even if show and set agreed with each other.
  EXPECT_EQ(s.find(6)->data[SES_SHORTNAME], 'A');
  EXPECT_EQ(cfg_get_word(s.find(6)->data.data(), SES_MODEL), 2);
  EXPECT_EQ(cfg_get_word(s.find(3)->data.data(), LAN_LOGONMODE), 1);

  // Refused whole: nothing of the command is written, and the message names what is wrong.
  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  // In the first row logonmode=2 is acceptable by itself, but the 11-character gateway2 after it
  // must stop the whole command.
  const Refusal refusals[] = {
      {{"set", file_, "3", "logonmode=2", "gateway2=LONGERTHAN8"}, "longer than 8 characters"},
      {{"set", file_, "ALONG", "model=two"}, "is not a number of 0..65535"},
      {{"set", file_, "ALONG", "letter=AB"}, "one character"},
      {{"set", file_, "ALONG", "gateway1=X"}, "a session record has no field \"gateway1\""},
      {{"set", file_, "ALONG", "model"}, "is not FIELD=VALUE"},
      {{"set", file_, "NETWARE", "transport=6"}, "names records 3, 5; give the id"},
      {{"show", file_, "NOSUCH"}, "no record is named \"NOSUCH\""},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(run(r.args), 1) << r.args[3];
    EXPECT_NE(err_.str().find(r.message), std::string::npos) << r.args[3] << ": " << err_.str();
  }
  // The DECnet adapter's connection entries: only those with a letter are shown.
  ASSERT_EQ(run({"add", file_, "32", "DECSNAGW", "1459"}), 0);
  // add prints the new id and a newline; dropping the newline leaves text that can be passed on as
  // an argument.
  std::string decnet = out_.str().substr(0, out_.str().size() - 1);
  ASSERT_EQ(run({"set", file_, decnet, "entry2.letter=A", "entry2.gateway=GW1", "entry2.luaddress=002"}), 0)
      << err_.str();
  ASSERT_EQ(run({"show", file_, decnet}), 0);
  EXPECT_EQ(out_.str().find("entry1."), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  entry2.gateway   \"GW1\""), std::string::npos) << out_.str();
  ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
  // Reads the second entry's luaddress directly at byte 97 + 133 + 52 = 282, up to its zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.find(uint16_t(std::stoi(decnet)))->data.data()) + 97 + 133 + 52),
            "002");

  sitecfg::Store after;
  ASSERT_EQ(sitecfg::load_file(file_, &after), CFG_OK);
  EXPECT_EQ(after.find(3)->data, s.find(3)->data);
}

TEST_F(CfgstoreTest, ConvertRunsTheConverterIntoANewStore) {
  std::string text_file = (dir_ / "LAN.CFG").string();
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and
  // closed before the converter opens it.
  std::ofstream(text_file) << "Q41ICFG\nCOUNTRYCODE: 1\nGATEWAYUSERID/PSWDOPTION: 0\nGATEWAYNAME: simgw\n"
                              "GATEWAYSEARCHMODE: 0\nGATEWAYLOCALSEARCH: 1\nNUMBEROFTRANSMITECB'S: 4\n"
                              "NUMBEROFRECEIVEECB'S: 6\nMAXIMUMLISTEN: 8\nRANDOMGATEWAYSELECTION: 0\n"
                              "HOSTSESSION1 SHORTNAME: A\nHOSTSESSION1 DEVICETYPE: C\nHOSTSESSION1 MODELNUMBER: 2\n";
  // No store exists yet, so convert has to create and seed one before it fills in the records.
  ASSERT_EQ(run({"convert", file_, text_file}), 0) << err_.str();
  EXPECT_NE(out_.str().find("a new store with the seed records"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("The configuration was saved in"), std::string::npos) << out_.str();
  ASSERT_EQ(run({"show", file_, "ALONG"}), 0);
  EXPECT_NE(out_.str().find("  connection       \"NETWARE\" "), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  modeltext        \"3270 display, model 2 (24x80)\""), std::string::npos) << out_.str();
  ASSERT_EQ(run({"show", file_, "3"}), 0);
  EXPECT_NE(out_.str().find("  gateway1         \"SIMGW\" "), std::string::npos) << out_.str();

  // A text the converter refuses leaves the store as it was and says why.
  std::ifstream before_in(file_, std::ios::binary);
  std::string before((std::istreambuf_iterator<char>(before_in)), {});
  // The text leaves out COUNTRYCODE, so the conversion fails after the file has been read. The
  // store is then compared byte for byte, not just by its records.
  std::ofstream(text_file, std::ios::trunc) << "Q41ICFG\nGATEWAYNAME: simgw\n";
  EXPECT_EQ(run({"convert", file_, text_file}), 1);
  EXPECT_EQ(err_.str(), "cfgstore: " + text_file + ": COUNTRYCODE is missing or out of range.\n");
  std::ifstream after_in(file_, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_in)), {}), before);
  EXPECT_EQ(run({"convert", file_, (dir_ / "none.cfg").string()}), 1);
  EXPECT_NE(err_.str().find("cannot read the configuration text"), std::string::npos) << err_.str();
}

}  // namespace
