// The converter core against a real store: the records a text gives, byte for byte; every check
// and its message; bad input leaving the store as it was; and the records as an engine reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cfgconv/cfgrec.h"
#include "cfgconv/convert.h"
#include "cfgconv/recastxr_texts.h"
#include "sitecfg/sitecfg.h"
#include "sitecfg/store.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- The resource texts and the message boxes ------------------------------------------------------
const std::map<int, std::string>& texts() {
// The tests build their texts from the same list as the resource library, so an expected message
// follows a changed wording by itself.
#define TEXT_ROW(id, text) {id, text},
  // Built on the first call and kept until the program ends, so the character pointers load_text
  // hands out stay valid.
  static const std::map<int, std::string> t = {RECASTXR_TEXTS(TEXT_ROW)};
#undef TEXT_ROW
  return t;
}

// Collects the message boxes in the order they would appear; convert() empties it before each
// pass.
struct Ui {
  std::vector<std::string> shown;
};
// Stands in for the resource library. An unknown id gives an empty string, as a failed load does
// in the program.
const char* load_text(void*, int id) {
  auto it = texts().find(id);
  return it == texts().end() ? "" : it->second.c_str();
}
// The context is the Ui that SetUp puts into env_, so each fixture sees only its own messages.
void show(void* ctx, const char* text) { static_cast<Ui*>(ctx)->shown.push_back(text); }

// ---- Field expectations, at the byte offsets of the record layouts ----------------------------------
std::string w(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
// One byte of a record; a value above 255 would keep only its low eight bits.
std::string b(unsigned v) { return std::string(1, char(v)); }
// A text field as written: the text, then NULs to the end of the field.
std::string t(const std::string& s, size_t width) {
  // t("GW1", 9) is "GW1" and six NULs. The resize would also cut a longer text, so an expected
  // text must be shorter than its field.
  std::string r = s;
  r.resize(width, '\0');
  return r;
}
// The bytes that must stand at one offset of a record. A list of them describes the changes a
// conversion makes to the seeded record.
struct Field {
  size_t at;
  std::string bytes;
};
using Fields = std::vector<Field>;

// The records a seeded store holds, each filled with its own pattern.
struct Seed {
  // One record to put into the store before a test. The size is the whole record, with the name
  // written into it at offset 4.
  WORD type;
  const char* name;
  size_t size;
};
// One record of each kind a conversion writes to: the unnamed global record of type 2, two adapter
// records, two connection records and five sessions. A session's record name is its letter
// followed by LONG, so only the letters A to E have one.
const Seed kSeeds[] = {
    {2, "", 341},          {18, "NETBIOS", 189}, {19, "NETWARE", 280}, {6, "NETBIOS", 431},
    {6, "NETWARE", 431},   {5, "ALONG", 92},     {5, "BLONG", 92},     {5, "CLONG", 92},
    {5, "DLONG", 92},      {5, "ELONG", 92},
};

// Fills a record with values from 0x41 to 0x75. None is zero, so a byte the converter clears
// differs from one it leaves alone. With salt 17 the first two bytes are 0x41 + 17 = 0x52 and 0x41
// + 30 = 0x5F, and a different salt per record shifts the pattern so that mixed-up records show.
Bytes seed_bytes(const Seed& s, uint8_t salt) {
  Bytes d(s.size);
  for (size_t i = 0; i < s.size; ++i) d[i] = uint8_t(0x41 + (i * 13 + salt) % 53);
  // The name must be real, not pattern, because records are looked up by it. Only the bytes of the
  // name and its NUL are replaced; the rest of the name field keeps the pattern.
  for (size_t i = 0; s.name[i]; ++i) d[4 + i] = uint8_t(s.name[i]);
  d[4 + strlen(s.name)] = 0;
  return d;
}

// Type and name together, such as "5/ALONG", since a connection and an adapter record can share a
// name. The global record gives "2/". expect_store_unchanged splits the key again at the first
// slash.
std::string key(WORD type, const std::string& name) { return std::to_string(type) + "/" + name; }

// Gives each test its own directory with a seeded store, already open for writing as the program
// would have it. The tests call convert() and then compare the saved file, the open store or both
// with the bytes kept in original_.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("cfgconv_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same name may have left, and also what the previous
    // round left when a test calls SetUp itself.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "COM.CFG").string();
    // The same file under a DOS path: "/tmp/x/COM.CFG" becomes "C:\tmp\x\COM.CFG". The converter
    // gets this form, while the tests open the file by file_.
    target_ = "C:" + file_;
    for (char& c : target_)
      if (c == '/') c = '\\';
    env_ = CONVENV{&ui_, load_text, show};
    seed(kSeeds, std::size(kSeeds));
  }
  void TearDown() override {
    // The writing side and the reading side are both closed before the directory is deleted. The
    // reading side may still be open when engine_read returned early.
    CFGWCLOSE();
    CFGTERMINATE();
    fs::remove_all(dir_);
  }

  template <size_t N>
  void seed(const Seed (&seeds)[N], size_t count) {
    (void)N;
    // The store is built and saved apart from the open one, then opened and loaded through the
    // calls the program uses, so file and open store start out equal.
    sitecfg::Store s;
    uint8_t salt = 0;
    for (size_t i = 0; i < count; ++i) {
      // The salt grows by 17 with each record: 17 for the first, 34 for the second.
      Bytes d = seed_bytes(seeds[i], salt += 17);
      uint16_t id;
      ASSERT_EQ(s.add(seeds[i].type, seeds[i].name, d.size(), d.data(), &id), CFG_OK);
      // The bytes are kept by key. Assigning them anew lets a repeated SetUp bring back entries a
      // test has erased.
      original_[key(seeds[i].type, seeds[i].name)] = d;
    }
    ASSERT_EQ(sitecfg::save_file(file_, s), CFG_OK);
    ASSERT_EQ(CFGWOPEN(file_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2), CFG_OK);
    ASSERT_EQ(CFGWLOAD(), CFG_OK);
  }
  // Takes a named record out of the file and loads the file again, so that the open store lacks it
  // too. The record must exist, as the result of the search is used directly. The caller erases
  // the matching entry of original_.
  void drop_record(WORD type, const char* name) {
    sitecfg::Store s;
    ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
    // Removal goes by id, so the record is first found by its name and type.
    s.remove(s.find_named(name, type)->id);
    ASSERT_EQ(sitecfg::save_file(file_, s), CFG_OK);
    ASSERT_EQ(CFGWLOAD(), CFG_OK);
  }

  int convert(const std::string& text, std::string target = "") {
    // The list then holds only the messages of this pass, which is what lets the tests ask for
    // exactly one.
    ui_.shown.clear();
    // The length comes from the string object, so a NUL inside the text reaches the converter. An
    // empty target stands for the fixture's own file.
    return convert_text_config(text.data(), text.size(), target.empty() ? target_.c_str() : target.c_str(), &env_);
  }
  // Reads the file afresh, past the open store, so a change that was made in memory but not saved
  // does not pass for a saved one.
  sitecfg::Store saved() {
    sitecfg::Store s;
    EXPECT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
    return s;
  }
  // The record as saved must be its seed with exactly these fields changed.
  void expect_record(const sitecfg::Store& s, WORD type, const std::string& name, const Fields& fields) {
    // The record pointer below points into this copy, which therefore has to live to the end of
    // the function.
    sitecfg::Store copy = s;
    const sitecfg::Record* r = copy.find_named(name, type);
    ASSERT_NE(r, nullptr) << key(type, name);
    // Starts from the seeded bytes, so all that the fields do not mention must have survived the
    // conversion.
    Bytes want = original_.at(key(type, name));
    for (const Field& f : fields) {
      // A wrong offset in an expectation then fails with its place named, instead of writing past
      // the end of the record.
      ASSERT_LE(f.at + f.bytes.size(), want.size()) << key(type, name) << " @" << f.at;
      std::copy(f.bytes.begin(), f.bytes.end(), want.begin() + long(f.at));
    }
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(r->data[i], want[i]) << key(type, name) << " byte " << i;
  }
  // Nothing saved changed, and the open store holds only what the file holds.
  void expect_store_unchanged(const Bytes& file_before) {
    // Three checks follow: the file byte for byte, each original record as the open store returns
    // it, and the number of records the open store holds.
    std::ifstream f(file_, std::ios::binary);
    Bytes now((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, file_before);
    for (const auto& [k, bytes] : original_) {
      WORD type = WORD(std::stoi(k.substr(0, k.find('/'))));
      std::string name = k.substr(k.find('/') + 1);
      WORD rid = 0, st = 0;
      // The global record has no name to search for, so the first record of its type is taken.
      if (type == 2) ASSERT_EQ(CFGWGETFIRSTRID(2, &st, &rid), CFG_OK);
      else ASSERT_EQ(CFGWFINDRECORD(name.c_str(), type, 0, &rid), CFG_OK) << k;
      Bytes in_memory(bytes.size());
      ASSERT_EQ(CFGWREADRECORD(rid, in_memory.data(), WORD(in_memory.size()), &st), CFG_OK);
      EXPECT_EQ(in_memory, bytes) << k;
    }
    int linked = 0;
    // Tries the ids 1 to 199 with a read of one byte and counts those that answer. The loop above
    // finds only changed or lost records; a record that a failed pass added shows up in this
    // count.
    for (WORD rid = 1; rid < 200; ++rid) {
      uint8_t one;
      WORD st;
      if (CFGWREADRECORD(rid, &one, 1, &st) == CFG_OK) ++linked;
    }
    EXPECT_EQ(size_t(linked), original_.size());
  }
  // The raw file, used to compare it after a failed pass and to put it back between cases.
  Bytes file_bytes() {
    std::ifstream f(file_, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  std::string file_, target_;
  // env_ keeps a pointer to this member, so it has to last as long as the environment is used.
  Ui ui_;
  CONVENV env_{};
  // The seeded bytes of each record by key, the base line for both expectation helpers. A test
  // that drops a record must erase its entry.
  std::map<std::string, Bytes> original_;
};

const char kNetware[] =
    "Q41ICFG\r\n"
    "COUNTRYCODE: 1\r\n"
    "GATEWAYUSERID/PSWDOPTION: 1\r\n"
    "GATEWAYNAME: gw1\r\n"
    "GATEWAYNAME2: GW*2\r\n"
    "GATEWAYSEARCHMODE: 0\r\n"
    "GATEWAYLOCALSEARCH: 1\r\n"
    "NUMBEROFTRANSMITECB'S: 4\r\n"
    "NUMBEROFRECEIVEECB'S: 6\r\n"
    "MAXIMUMLISTEN: 8\r\n"
    "HOSTSESSION1 SHORTNAME: A\r\n"
    "HOSTSESSION1 DEVICETYPE: C\r\n"
    "HOSTSESSION1 MODELNUMBER: 2\r\n";

// The counterpart for the NETBIOS side, with plain LF line ends and a printer as session 2. Its
// password option 2 is what makes the workstation name required.
const char kNetbios[] =
    "Q41SCFG\n"
    "COUNTRYCODE: 9\n"
    "GATEWAYUSERID/PSWDOPTION: 2\n"
    "SYMBOLICWORKSTATIONNAME: WsName1\n"
    "GATEWAYNAME: NBGW\n"
    "NETWORKADAPTERNUMBER: 1\n"
    "LANTRANSMITTIMEOUT: 30\n"
    "LANRECEIVETIMEOUT: 45\n"
    "NUMBEROFTRANSMITNCB'S: 2\n"
    "NUMBEROFRECEIVENCB'S: 3\n"
    "HOSTSESSION2 SHORTNAME: B\n"
    "HOSTSESSION2 DEVICETYPE: P\n"
    "HOSTSESSION2 MODELNUMBER: 3\n";

// The country here is the converted value, not the number in the text: COUNTRYCODE 1 is stored as
// 6 and COUNTRYCODE 9 as 1. The adapter name tells which of the two sides the configuration uses.
Fields global_fields(unsigned country, const char* layout, const char* adapter) {
  return {{228, w(0)}, {230, b(country)}, {231, t(layout, 45)}, {278, t(adapter, 9)}};
}
// The part that both adapter records share, offsets 4 to 126. The fields of one network kind begin
// at 129 and come from netware_fields or netbios_fields.
Fields lan_fields(const char* name, std::vector<std::string> gw, unsigned logon, const char* ws, unsigned count,
                  unsigned delay, unsigned offline, const std::string& options) {
  Fields f = {{4, t(name, 9)}, {49, w(logon)}, {51, t(ws, 9)}, {60, w(count)}, {62, w(delay)}, {64, w(offline)},
              {66, t(options, 61)}};
  // Fills up to four names, so a gateway the text does not give is expected as nine NULs and not
  // as the seeded pattern.
  gw.resize(4);
  // The names stand nine bytes apart, at 13, 22, 31 and 40; the logon word follows at 49.
  for (size_t i = 0; i < 4; ++i) f.push_back({13 + 9 * i, t(gw[i], 9)});
  return f;
}
// The NETWARE fields behind the shared part. A mode of 0 searches by gateway name and 1 by
// address.
Fields netware_fields(unsigned mode, unsigned local, std::vector<std::string> nets, std::vector<std::string> nodes,
                      unsigned xmit, unsigned recv, unsigned listen, unsigned random) {
  Fields f = {{129, w(mode)}, {131, w(local)}, {221, w(xmit)}, {223, w(recv)}, {225, w(listen)}, {230, w(random)}};
  nets.resize(4);
  nodes.resize(4);
  // The network numbers start at 133, 142, 151 and 160, the node addresses at 169, 182, 195 and
  // 208. The last address ends at 221, where the first of the ECB counts begins.
  for (size_t i = 0; i < 4; ++i) {
    f.push_back({133 + 9 * i, t(nets[i], 9)});
    f.push_back({169 + 13 * i, t(nodes[i], 13)});
  }
  return f;
}
// Five words in a row from offset 129 to 138: adapter number, transmit and receive time-outs,
// transmit and receive NCB counts.
Fields netbios_fields(unsigned adapter, unsigned xto, unsigned rto, unsigned xn, unsigned rn) {
  return {{129, w(adapter)}, {131, w(xto)}, {133, w(rto)}, {135, w(xn)}, {137, w(rn)}};
}
// The code goes with the name: the tests expect 5 for NETBIOS and 6 for NETWARE.
Fields connection_fields(const char* name, unsigned code) { return {{4, t(name, 9)}, {48, w(code)}, {85, w(0)}}; }
// A session record; model_index < 0 leaves offset 72 alone (printers).
Fields session_fields(char letter, int model_text, const char* conn, unsigned number, unsigned kind, int model_index,
                      unsigned model) {
  // The kind is 0 for a display and 1 for a printer, and the number is the one in the HOSTSESSION
  // keyword, not the position among the sessions given. A MODELNUMBER of * is stored as model 99.
  Fields f = {{4, t(std::string(1, letter) + "LONG", 9)},
              {13, t(texts().at(model_text), 35)},
              {48, t(conn, 18)},
              {66, w(number)},
              {68, w(kind)},
              {76, b(unsigned(letter))},
              {77, b(0)},
              {80, w(model)}};
  // For displays the index is the model less 2, so model 4 gives 2; a display with any model gives
  // 3, the same as model 5.
  if (model_index >= 0) f.push_back({72, w(unsigned(model_index))});
  return f;
}
// Joins the shared and the network fields of one adapter record. expect_record applies them in
// order, so where two overlap the later one counts.
Fields operator+(Fields a, const Fields& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// ---- Texts that convert, and the records they must give ---------------------------------------------
struct Expect {
  // One record a text must change, found by type and name, with all the fields that change in it.
  WORD type;
  const char* name;
  Fields fields;
};
// A text that must convert, with the records it changes.
struct Good {
  const char* what;
  std::string text;
  std::vector<Expect> records;   // every other seeded record stays as seeded
};

// The cases cover both network kinds, gateways by name and by address, both kinds in one text,
// values that must be ignored, the end mark and the longest option string.
std::vector<Good> good_cases() {
  // Each case that builds on a base text adds lines at its end. For a keyword given twice the
  // later valid value counts, while a value out of its range leaves the earlier one standing.
  std::string nw = kNetware, nb = kNetbios;
  // Some values need a second look. COUNTRYCODE 16 is hexadecimal, so it is 22 and is stored as
  // 13. GATEWAYSEARCHDELAY 65541 keeps its low 16 bits, 65541 - 65536 = 5, but 75536 is refused
  // and the field stays 0. Blanks inside a keyword do not count, so HOST SESSION 2 SHORT NAME is
  // the same as HOSTSESSION2 SHORTNAME.
  return {
      {"netware by name",
       nw,
       {{2, "", global_fields(6, "101us", "NETWARE")},
        {19, "NETWARE",
         lan_fields("NETWARE", {"GW1", "GW*2"}, 1, "", 0, 0, 0, "") + netware_fields(0, 1, {}, {}, 4, 6, 8, 0)},
        {6, "NETWARE", connection_fields("NETWARE", 6)},
        {5, "ALONG", session_fields('A', 20, "NETWARE", 1, 0, 0, 2)}}},
      {"netbios printer",
       nb,
       {{2, "", global_fields(1, "101us", "NETBIOS")},
        {18, "NETBIOS", lan_fields("NETBIOS", {"NBGW"}, 2, "WsName1", 0, 0, 0, "") + netbios_fields(1, 30, 45, 2, 3)},
        {6, "NETBIOS", connection_fields("NETBIOS", 5)},
        {5, "BLONG", session_fields('B', 26, "NETBIOS", 2, 1, -1, 3)}}},
      {"netware by address, every optional keyword, five sessions",
       "q41icfg\n"
       "KBTYPE: 3\nCOUNTRYCODE: 16\nGATEWAYUSERID/PSWDOPTION: 0\n"
       "GATEWAYSEARCHMODE: 1\nGATEWAYLOCALSEARCH: 0\n"
       "GATEWAYNETWORKNUMBER: 0000abcd\nGATEWAYNETWORKADDRESS1: 00001B2C3D4E\n"
       "GATEWAYNETWORKNUMBER4: 12\nGATEWAYNETWORKADDRESS4: 34\n"
       "NUMBEROFTRANSMITECB'S: 10\nNUMBEROFRECEIVEECB'S: 1\nMAXIMUMLISTEN: 99\n"
       "RANDOMGATEWAYSELECTION: 1\nGATEWAYSEARCHCOUNT: 999\nGATEWAYSEARCHDELAY: 65541\n"
       "CONNECTIONESTABLISHED: 1\n"
       "COMMANDLINEOPTIONS:: \t-t3 -x:y  -zw\n"
       "HOSTSESSION1SHORTNAME: A\nHOSTSESSION1DEVICETYPE: C\nHOSTSESSION1MODELNUMBER: *\n"
       "HOST SESSION 2 SHORT NAME: b\nHOSTSESSION2 DEVICETYPE: p\nHOSTSESSION2 MODELNUMBER: *\n"
       "HOSTSESSION3 SHORTNAME: C\nHOSTSESSION3 DEVICETYPE: C\nHOSTSESSION3 MODELNUMBER: 5\n"
       "HOSTSESSION4 SHORTNAME: D\nHOSTSESSION4 DEVICETYPE: C\nHOSTSESSION4 MODELNUMBER: 4\n"
       "HOSTSESSION5 SHORTNAME: E\nHOSTSESSION5 DEVICETYPE: P\nHOSTSESSION5 MODELNUMBER: 1\n",
       {{2, "", global_fields(13, "122us", "NETWARE")},
        {19, "NETWARE",
         lan_fields("NETWARE", {}, 0, "", 999, 5, 1, "-t3 -x:y  -zw") +
             netware_fields(1, 0, {"0000ABCD", "", "", "12"}, {"00001B2C3D4E", "", "", "34"}, 10, 1, 99, 1)},
        {6, "NETWARE", connection_fields("NETWARE", 6)},
        {5, "ALONG", session_fields('A', 24, "NETWARE", 1, 0, 3, 99)},
        {5, "BLONG", session_fields('B', 27, "NETWARE", 2, 1, -1, 99)},
        {5, "CLONG", session_fields('C', 23, "NETWARE", 3, 0, 3, 5)},
        {5, "DLONG", session_fields('D', 22, "NETWARE", 4, 0, 2, 4)},
        {5, "ELONG", session_fields('E', 25, "NETWARE", 5, 1, -1, 1)}}},
      {"both kinds: the global record and the sessions name NETBIOS",
       nb + "Q41ICFG\nGATEWAYSEARCHMODE: 0\nGATEWAYLOCALSEARCH: 0\nNUMBEROFTRANSMITECB'S: 1\n"
            "NUMBEROFRECEIVEECB'S: 2\nMAXIMUMLISTEN: 3\nLAYOUTTYPE: 1\nKBTYPE: 1\n",
       {{2, "", global_fields(1, "3191us", "NETBIOS")},
        {18, "NETBIOS", lan_fields("NETBIOS", {"NBGW"}, 2, "WsName1", 0, 0, 0, "") + netbios_fields(1, 30, 45, 2, 3)},
        {19, "NETWARE",
         lan_fields("NETWARE", {"NBGW"}, 2, "WsName1", 0, 0, 0, "") + netware_fields(0, 0, {}, {}, 1, 2, 3, 0)},
        {6, "NETBIOS", connection_fields("NETBIOS", 5)},
        {6, "NETWARE", connection_fields("NETWARE", 6)},
        {5, "BLONG", session_fields('B', 26, "NETBIOS", 2, 1, -1, 3)}}},
      {"GATEWAYNAME1 replaces GATEWAYNAME; out-of-rule values keep the earlier one",
       nw + "GATEWAYNAME1: FIRST\nGATEWAYNAME3: TOOLONGNAME\nGATEWAYNAME3: BAD-NAME\nMAXIMUMLISTEN: 100\n"
            "COUNTRYCODE: 17\nGATEWAYSEARCHDELAY: 75536\nCONNECTIONESTABLISHED: 2\n",
       {{2, "", global_fields(6, "101us", "NETWARE")},
        {19, "NETWARE",
         lan_fields("NETWARE", {"FIRST", "GW*2"}, 1, "", 0, 0, 0, "") + netware_fields(0, 1, {}, {}, 4, 6, 8, 0)},
        {6, "NETWARE", connection_fields("NETWARE", 6)},
        {5, "ALONG", session_fields('A', 20, "NETWARE", 1, 0, 0, 2)}}},
      {"Ctrl-Z ends the text",
       nw + "\x1A" + "GATEWAYNAME: AFTER\nHOSTSESSION1 MODELNUMBER: 5\n",
       {{2, "", global_fields(6, "101us", "NETWARE")},
        {19, "NETWARE",
         lan_fields("NETWARE", {"GW1", "GW*2"}, 1, "", 0, 0, 0, "") + netware_fields(0, 1, {}, {}, 4, 6, 8, 0)},
        {6, "NETWARE", connection_fields("NETWARE", 6)},
        {5, "ALONG", session_fields('A', 20, "NETWARE", 1, 0, 0, 2)}}},
      {"options of exactly 50 characters",
       nw + "COMMANDLINEOPTIONS: -t1 -x -zw -s12345678 -v12 -a30 -b30 -d1 -hp -p -0\n",
       {{2, "", global_fields(6, "101us", "NETWARE")},
        {19, "NETWARE",
         lan_fields("NETWARE", {"GW1", "GW*2"}, 1, "", 0, 0, 0, "-t1 -x -zw -s12345678 -v12 -a30 -b30 -d1 -hp -p -0") +
             netware_fields(0, 1, {}, {}, 4, 6, 8, 0)},
        {6, "NETWARE", connection_fields("NETWARE", 6)},
        {5, "ALONG", session_fields('A', 20, "NETWARE", 1, 0, 0, 2)}}},
  };
}

TEST_F(ConvertTest, TextsGiveTheirRecordsByteForByte) {
  // Guards the case of exactly 50 characters: an edit to the string that changes its length fails
  // here and does not quietly test something else.
  ASSERT_EQ(std::string("-t1 -x -zw -s12345678 -v12 -a30 -b30 -d1 -hp -p -0").size(), 50u);
  // Taken once, before the first conversion, to restore the seeded file for each case.
  Bytes before = file_bytes();
  for (const Good& g : good_cases()) {
    SCOPED_TRACE(g.what);
    // Each case starts from the seeded store.
    std::ofstream(file_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
    // Putting the file back is not enough, as the open store still holds the previous case's
    // records; loading replaces them.
    ASSERT_EQ(CFGWLOAD(), CFG_OK);
    // A failed conversion prints the message it showed, which names the check that refused the
    // text.
    ASSERT_EQ(convert(g.text), 1) << (ui_.shown.empty() ? "" : ui_.shown.back());
    ASSERT_EQ(ui_.shown.size(), 1u);
    // The directory keeps its closing backslash, because that is how the message prints it: text
    // 28 takes the directory first and the bare file name second.
    std::string dir = target_.substr(0, target_.rfind('\\') + 1);
    EXPECT_EQ(ui_.shown[0], "The configuration was saved in " + dir + " as COM.CFG.");
    sitecfg::Store s = saved();
    // Remembers which records the case names. Each seeded record left over is then compared with
    // no changes at all, so a write to the wrong record is found as well.
    std::map<std::string, bool> touched;
    for (const Expect& e : g.records) {
      expect_record(s, e.type, e.name, e.fields);
      touched[key(e.type, e.name)] = true;
    }
    for (const Seed& seed : kSeeds)
      if (!touched[key(seed.type, seed.name)]) expect_record(s, seed.type, seed.name, {});
  }
}

// ---- Texts that fail a check: the message, and the store as it was ------------------------------
struct Bad {
  // A text with the id of the one message it must produce.
  const char* what;
  std::string text;
  int message;  // kConverts: the text converts after all
};
// No text has a negative id, so this value cannot be mistaken for a message.
constexpr int kConverts = -1;

// Erases from the first match to the end of that line, its LF included, so it works for both kinds
// of line end. The search text has to start the line and be long enough to be unique:
// "GATEWAYNAME:" with its colon does not match GATEWAYNAME2.
std::string without(std::string text, const std::string& line) {
  size_t at = text.find(line);
  EXPECT_NE(at, std::string::npos) << line;
  return text.erase(at, text.find('\n', at) + 1 - at);
}

// Each case breaks one rule of a text that would otherwise convert, so the message can come only
// from the check it names. Ranges are tried just outside their ends, such as 61 for a time-out or
// 11 for the transmit ECBs.
std::vector<Bad> bad_cases() {
  // The checks for NCBs, time-outs and the workstation name need the NETBIOS text; those for ECBs,
  // search mode and listen count need the NETWARE one.
  std::string nw = kNetware, nb = kNetbios;
  // In some cases the reason lies in how words are read. An unknown keyword is skipped alone, so
  // in "GATEWAYNAME5: Q41ICFG" the second word is read as a keyword and names the kind. A known
  // keyword takes the next word as its value, so "GATEWAYNAME: Q41ICFG" leaves the text without a
  // kind. The garbage strings carry explicit lengths because a NUL inside would end them early.
  return {
      {"no kind keyword", without(nw, "Q41ICFG"), TXT_NO_KIND},
      {"binary garbage", std::string("\x01\xFF\x80\x00zz\x7F\x1B\xC3(\x00\x02", 12) + "\n\x90\x91", TXT_NUL_IN_TEXT},
      {"binary garbage without NULs", std::string("\x01\xFF\x80zz\x7F\x1B\xC3(\x02", 10) + "\n\x90\x91", TXT_NO_KIND},
      {"empty text", "", TXT_NO_KIND},
      {"Ctrl-Z before everything", "\x1A" + nw, TXT_NO_KIND},
      {"no country code", without(nw, "COUNTRYCODE"), TXT_NO_COUNTRY},
      {"country code 17 (23) out of range", without(nw, "COUNTRYCODE") + "COUNTRYCODE: 17\n", TXT_NO_COUNTRY},
      {"country code 22 (34) out of range", without(nw, "COUNTRYCODE") + "COUNTRYCODE: 22\n", TXT_NO_COUNTRY},
      {"country code not hexadecimal", without(nw, "COUNTRYCODE") + "COUNTRYCODE: 1G\n", TXT_NO_COUNTRY},
      {"no password option", without(nw, "GATEWAYUSERID"), TXT_NO_PSWDOPTION},
      {"password option 3", without(nw, "GATEWAYUSERID") + "GATEWAYUSERID/PSWDOPTION: 3\n", TXT_NO_PSWDOPTION},
      {"option 2 without workstation", without(nb, "SYMBOLICWORKSTATIONNAME"), TXT_NO_WSNAME},
      {"workstation name of 9", without(nb, "SYMBOLICWORKSTATIONNAME") + "SYMBOLICWORKSTATIONNAME: ABCDEFGHI\n",
       TXT_NO_WSNAME},
      {"no adapter number", without(nb, "NETWORKADAPTERNUMBER"), TXT_NO_ADAPTER},
      {"adapter number 2", without(nb, "NETWORKADAPTERNUMBER") + "NETWORKADAPTERNUMBER: 2\n", TXT_NO_ADAPTER},
      {"no transmit time-out", without(nb, "LANTRANSMITTIMEOUT"), TXT_NO_XMIT_TIMEOUT},
      {"transmit time-out 61", without(nb, "LANTRANSMITTIMEOUT") + "LANTRANSMITTIMEOUT: 61\n", TXT_NO_XMIT_TIMEOUT},
      {"no receive time-out", without(nb, "LANRECEIVETIMEOUT"), TXT_NO_RECV_TIMEOUT},
      {"receive time-out -1", without(nb, "LANRECEIVETIMEOUT") + "LANRECEIVETIMEOUT: -1\n", TXT_NO_RECV_TIMEOUT},
      {"no transmit NCBs", without(nb, "NUMBEROFTRANSMITNCB"), TXT_NO_XMIT_NCBS},
      {"transmit NCBs 0", without(nb, "NUMBEROFTRANSMITNCB") + "NUMBEROFTRANSMITNCB'S: 0\n", TXT_NO_XMIT_NCBS},
      {"no receive NCBs", without(nb, "NUMBEROFRECEIVENCB"), TXT_NO_RECV_NCBS},
      {"receive NCBs 6", without(nb, "NUMBEROFRECEIVENCB") + "NUMBEROFRECEIVENCB'S: 6\n", TXT_NO_RECV_NCBS},
      {"no search mode", without(nw, "GATEWAYSEARCHMODE"), TXT_NO_SEARCHMODE},
      {"no local search", without(nw, "GATEWAYLOCALSEARCH"), TXT_NO_LOCALSEARCH},
      {"no transmit ECBs", without(nw, "NUMBEROFTRANSMITECB"), TXT_NO_XMIT_ECBS},
      {"transmit ECBs 11", without(nw, "NUMBEROFTRANSMITECB") + "NUMBEROFTRANSMITECB'S: 11\n", TXT_NO_XMIT_ECBS},
      {"no receive ECBs", without(nw, "NUMBEROFRECEIVEECB"), TXT_NO_RECV_ECBS},
      {"no maximum listen", without(nw, "MAXIMUMLISTEN"), TXT_NO_MAXLISTEN},
      {"maximum listen 0", without(nw, "MAXIMUMLISTEN") + "MAXIMUMLISTEN: 0\n", TXT_NO_MAXLISTEN},
      {"netbios without gateway name", without(nb, "GATEWAYNAME"), TXT_NO_GATEWAY},
      {"netware by name without gateway name", without(without(nw, "GATEWAYNAME:"), "GATEWAYNAME2"), TXT_NO_GATEWAY},
      {"netware by address without node address",
       without(nw, "GATEWAYSEARCHMODE") + "GATEWAYSEARCHMODE: 1\nGATEWAYNETWORKNUMBER: 1234\n", TXT_NO_GATEWAY},
      {"options of 51 characters", nw + "COMMANDLINEOPTIONS: -t1 -x -zw -s12345678 -v12 -a30 -b30 -d1 -hp -p -01\n",
       TXT_OPTIONS_TOO_LONG},
      {"options of 61 characters",
       nw + "COMMANDLINEOPTIONS: -t1 -x -zw -s12345678 -v12 -a30 -b30 -d1 -hp -p -0 -ud -3 -zr\n",
       TXT_OPTIONS_TOO_LONG},
      {"session without short name", without(nw, "HOSTSESSION1 SHORTNAME"), TXT_NO_SHORTNAME},
      {"session without device type", without(nw, "HOSTSESSION1 DEVICETYPE"), TXT_NO_DEVICETYPE},
      {"session without model", without(nw, "HOSTSESSION1 MODELNUMBER"), TXT_NO_MODEL},
      {"model given before the display device type",
       nw + "HOSTSESSION2 MODELNUMBER: 2\nHOSTSESSION2 DEVICETYPE: C\nHOSTSESSION2 SHORTNAME: B\n", TXT_NO_MODEL},
      {"printer model does not carry over to a display",
       nw + "HOSTSESSION2 DEVICETYPE: P\nHOSTSESSION2 MODELNUMBER: 1\nHOSTSESSION2 DEVICETYPE: C\n"
            "HOSTSESSION2 SHORTNAME: B\n",
       TXT_NO_MODEL},
      {"display model 1", without(nw, "HOSTSESSION1 MODELNUMBER") + "HOSTSESSION1 MODELNUMBER: 1\n", TXT_NO_MODEL},
      {"no session at all", without(without(without(nw, "HOSTSESSION1 SHORTNAME"), "HOSTSESSION1 DEVICETYPE"),
                                    "HOSTSESSION1 MODELNUMBER"),
       TXT_NO_SESSION},
      {"session 6 is no session", nw.substr(0, nw.find("HOSTSESSION1")) +
                                      "HOSTSESSION6 SHORTNAME: A\nHOSTSESSION6 DEVICETYPE: C\nHOSTSESSION6 MODELNUMBER: 2\n",
       TXT_NO_SESSION},
      {"GATEWAYNAME5 is unknown: its value is read as the next keyword",
       "GATEWAYNAME5: Q41ICFG\n" + without(nw, "Q41ICFG"), kConverts},
      {"a known keyword takes its value", "GATEWAYNAME: Q41ICFG\n" + without(nw, "Q41ICFG"), TXT_NO_KIND},
      {"a keyword without value takes the next keyword", without(nw, "COUNTRYCODE") + "COUNTRYCODE:\nMAXIMUMLISTEN: 5\n",
       TXT_NO_COUNTRY},
      {"unknown keyword is skipped alone", without(nw, "Q41ICFG") + "PRODUCTKIND: Q41ICFG\n", kConverts},
      {"two sessions with one letter",
       nw + "HOSTSESSION3 SHORTNAME: A\nHOSTSESSION3 DEVICETYPE: P\nHOSTSESSION3 MODELNUMBER: 1\n", TXT_SAME_SHORTNAME},
      {"truncated file", nw.substr(0, nw.find("HOSTSESSION1 MODELNUMBER") + 20), TXT_NO_MODEL},
      {"target name of 13 characters", nw, TXT_NO_MEMORY},
      {"session record missing from the store",
       nw + "HOSTSESSION4 SHORTNAME: Z\nHOSTSESSION4 DEVICETYPE: C\nHOSTSESSION4 MODELNUMBER: 3\n", TXT_STORE_ERROR},
  };
}

TEST_F(ConvertTest, FailedChecksShowTheirTextAndLeaveTheStore) {
  // Cases that fail must not change the file, so one copy serves as the reference for the whole
  // loop.
  Bytes before = file_bytes();
  for (const Bad& c : bad_cases()) {
    SCOPED_TRACE(c.what);
    // The message about memory also covers file names over 12 characters. ABCDEFGHI.CFG has 13, so
    // that case is tried with this target and an otherwise good text.
    std::string target = c.message == TXT_NO_MEMORY ? "C:\\CFG\\ABCDEFGHI.CFG" : "";
    int result = convert(c.text, target);
    if (c.message == kConverts) {
      // The unknown keyword's value is then read as a keyword and names the kind.
      EXPECT_EQ(result, 1);
      std::ofstream(file_, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
      // A case that converted has changed both file and open store. Both go back to the seeded
      // state, or the next case would be compared with the wrong records.
      ASSERT_EQ(CFGWLOAD(), CFG_OK);
      continue;
    }
    EXPECT_EQ(result, 0);
    // Exactly one box: a failed check must end the pass and not let later checks report as well.
    ASSERT_EQ(ui_.shown.size(), 1u);
    // Text 40 contains a %s for the line number, so it has to be compared in its filled-in form;
    // the other texts are shown as they are.
    if (c.message == TXT_NUL_IN_TEXT)
      EXPECT_EQ(ui_.shown[0], "The configuration file holds a NUL character in line 1: it is not a text.");
    else
      EXPECT_EQ(ui_.shown[0], texts().at(c.message));
    expect_store_unchanged(before);
  }
}

// A NUL byte would cut a value short: the whole text is refused, naming the line, and the store
// stays as it was.
TEST_F(ConvertTest, NulInTheTextIsRefusedWithItsLine) {
  using namespace std::string_literals;
  // The s suffix in the cases below builds strings with their full length. A plain literal would
  // end at the NUL, and the text would no longer contain it.
  std::string nw = kNetware;
  // The line is counted from 1 and is the one that holds the NUL. The cases place it after
  // thirteen lines ended by CR and LF, in the first line, and after a line ended by CR alone.
  struct Case {
    const char* what;
    std::string text;
    int line;
  } cases[] = {
      {"in a gateway name", nw + "GATEWAYNAME3: GW\0X\r\n"s, 14},
      {"in the options", "COMMANDLINEOPTIONS: -t\0d\n"s + nw, 1},
      {"in a keyword, lines ended by CR alone", "Q41ICFG\rCOUNTRY\0CODE: 1\r"s + nw, 2},
  };
  Bytes before = file_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first and third NUL lie in a value and in a keyword; both must stop the whole
    // conversion, even where the rest of the text is complete.
    EXPECT_EQ(convert(c.text), 0);
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_EQ(ui_.shown[0], "The configuration file holds a NUL character in line " + std::to_string(c.line) +
                                ": it is not a text.");
    // Run after each case, so a change cannot hide behind the next refusal.
    expect_store_unchanged(before);
  }
}

TEST_F(ConvertTest, EveryCheckTextIsReached) {
  // Collects the message of each case by id. Looking up an id that no case has gives false, which
  // fails the check below.
  std::map<int, bool> reached;
  for (const Bad& c : bad_cases()) reached[c.message] = true;
  // The ids are listed by hand. A new check needs its text id here as well as a case in bad_cases,
  // or this test does not notice that it is untested.
  for (int id : {0, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 29, 30, 31, 32, 33, 38, 39, 40})
    EXPECT_TRUE(reached[id]) << "text " << id;
}

// A record the pass needs that is not in the store: nothing of the pass is written, not even the
// records that come before it.
TEST_F(ConvertTest, MissingRecordFailsBeforeAnythingIsWritten) {
  // A record to take away and a text whose conversion needs it.
  struct Case {
    WORD type;
    const char* name;
    const char* text;
  };
  // Covers the four kinds of record a pass looks up: adapter, connection, global and session. The
  // session is BLONG, as the NETBIOS text names its session B.
  for (const Case& c : {Case{18, "NETBIOS", kNetbios}, Case{6, "NETWARE", kNetware}, Case{2, "", kNetware},
                        Case{5, "BLONG", kNetbios}}) {
    SCOPED_TRACE(std::to_string(c.type) + c.name);
    // Each round needs a complete store again, since the round before took a record out; this also
    // refills original_.
    SetUp();
    if (c.type == 2) {
      sitecfg::Store s;
      ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
      // The global record has no name for drop_record to search by. It is seeded first, so it is
      // the first record in the file.
      s.remove(s.records.front().id);
      ASSERT_EQ(sitecfg::save_file(file_, s), CFG_OK);
      ASSERT_EQ(CFGWLOAD(), CFG_OK);
    } else {
      drop_record(c.type, c.name);
    }
    // Without this, expect_store_unchanged would look for the dropped record and would count one
    // record too many.
    original_.erase(key(c.type, c.name));
    // Taken after the record is dropped, so the comparison is with the incomplete store and not
    // with the seeded one.
    Bytes before = file_bytes();
    EXPECT_EQ(convert(c.text), 0);
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_EQ(ui_.shown[0], texts().at(TXT_STORE_ERROR));
    expect_store_unchanged(before);
    // Closes the store and clears the directory for the next round's SetUp.
    TearDown();
  }
}

// A save that fails leaves nothing of the pass in the open store, so the next pass saves only its own.
TEST_F(ConvertTest, FailedSaveDropsThePass) {
  Bytes before = file_bytes();
  // Makes the next save fail before its temporary file is renamed over the store, so the old file
  // is still in place and the new records exist only in memory.
  sitecfg::fail_next_save(sitecfg::SaveFault::before_rename);
  EXPECT_EQ(convert(kNetware), 0);
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0], texts().at(TXT_STORE_ERROR));
  // The open store must be back to the file's contents too, not just the file on disk.
  expect_store_unchanged(before);
  for (const auto& entry : fs::directory_iterator(dir_))
    if (entry.path().filename() != "COM.CFG") fs::remove(entry.path());  // the dead save's temporary file

  // This second pass is the real proof: records left over from the failed one would be saved along
  // with it.
  ASSERT_EQ(convert(kNetbios), 1);
  sitecfg::Store s = saved();
  // The adapter record and the session that only the failed pass had changed must still be as
  // seeded.
  expect_record(s, 19, "NETWARE", {});
  expect_record(s, 5, "ALONG", {});
  expect_record(s, 2, "", global_fields(1, "101us", "NETBIOS"));
}

// Each pass creates a linked record for the connection record; the store keeps one per connection.
TEST_F(ConvertTest, RepeatedPassesKeepOneLinkedRecord) {
  // The two kinds take turns, so each connection is converted again after the other one has been
  // saved in between.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(convert(kNetware), 1);
    ASSERT_EQ(convert(kNetbios), 1);
  }
  sitecfg::Store s = saved();
  std::map<std::string, int> linked;
  // Counts the linked records by name; more than one for a name would mean that passes pile them
  // up.
  for (const auto& r : s.records)
    if (r.type == CFG_LINKED_TYPE) {
      ++linked[r.name];
      EXPECT_EQ(r.data.size(), r.name == "NETBIOS" ? 292u : 295u);
    }
  EXPECT_EQ(linked["NETBIOS"], 1);
  EXPECT_EQ(linked["NETWARE"], 1);
  // The seeded records and one linked record for each of the two connections, nothing else.
  EXPECT_EQ(s.records.size(), std::size(kSeeds) + 2);
  const sitecfg::Record* conn = s.find_named("NETWARE", 6);
  // The link must have moved to the record that is there now: one link, and its id leads to a
  // record of the connection's name.
  ASSERT_EQ(conn->links.size(), 1u);
  EXPECT_EQ(s.find(conn->links[0])->name, "NETWARE");
  // The store's adapter follows the last pass, which was the NETBIOS one.
  EXPECT_EQ(s.adapter_name, "NETBIOS");
  EXPECT_EQ(s.adapter_type, 18);
}

// Calls the parser directly, without a store, to look at values that a conversion would not show
// one by one.
TEST(ConvertTokens, TokenAndValueLimits) {
  // A token keeps 100 characters; the rest of it is skipped, not read as a keyword.
  std::string text = "GATEWAYNAME: " + std::string(150, 'A') + "Q41SCFG\nCOUNTRYCODE: 1F\n";
  // One CFGTEXT serves all the texts below, so the parser has to start from empty values each
  // time. The empty options expected after the "-t" of the text before depend on it.
  CFGTEXT c;
  parse_text_config(text.data(), text.size(), &c);
  // The kind keyword sits behind 150 letters of the same word. If reading went on after the
  // hundredth character, it would be taken for a keyword and this would be true.
  EXPECT_FALSE(c.netbios);
  // A gateway name that is too long is dropped as a whole, not cut to fit.
  EXPECT_EQ(c.gwname[0][0], 0);
  // The value is read as hexadecimal: 1F is 16 + 15 = 31.
  EXPECT_EQ(c.country, 31);
  EXPECT_EQ(country_value(31), 7);
  EXPECT_EQ(country_value(22), 13);
  // Zero marks a code with no country. It is the same 23 that bad_cases writes as COUNTRYCODE 17
  // and expects to be refused.
  EXPECT_EQ(country_value(23), 0);
  // A workstation name keeps its case; other values are raised.
  text = "SYMBOLICWORKSTATIONNAME: aBc\nGATEWAYNAME: aBc\nCOMMANDLINEOPTIONS:-t\n";
  parse_text_config(text.data(), text.size(), &c);
  EXPECT_STREQ(c.wsname, "aBc");
  EXPECT_STREQ(c.gwname[0], "ABC");
  // No blank is needed between the colon and the value.
  EXPECT_STREQ(c.options, "-t");
  // Blanks inside a token are dropped, so without its ':' the keyword runs into its value.
  text = "COMMANDLINEOPTIONS -t\n";
  parse_text_config(text.data(), text.size(), &c);
  EXPECT_STREQ(c.options, "");
  // An option value at the end of the text without a line end.
  text = "COMMANDLINEOPTIONS: -x";
  parse_text_config(text.data(), text.size(), &c);
  EXPECT_STREQ(c.options, "-x");
}

// ---- The records as an engine reads them ------------------------------------------------------------
// A reader written from the engines' record fields: the call order of the engines' start-up, the
// first adapter record of the type, the first global record, and up to five session records whose
// connection name is the engine's own.
struct EngineView {
  // The first return code that was not zero. After an early return the fields below still have
  // their defaults, so a test checks this one first.
  WORD status = 0;
  std::vector<std::string> gateways;    // blank-padded to 8, as the engine keeps them
  // Taken from the shared part of the adapter record, the words at offsets 49, 60 and 62.
  WORD logon_mode = 0, retry_count = 0, retry_wait = 0;
  BYTE offline = 0;
  std::string options;
  std::string ws_name;
  // The first of these decides whether gateways or addresses gets filled; the other list stays
  // empty.
  WORD search_by_address = 0, local_search = 0, xmit = 0, recv = 0, listen = 0, random = 0;
  std::vector<std::string> addresses;   // 10 bytes as hex: network number, node address
  WORD adapter = 0, send_timeout = 0, recv_timeout = 0;
  BYTE typeahead = 0;
  // The letter, kind, model index and model of one session, from the same offsets that
  // session_fields writes.
  struct Session {
    char letter;
    WORD kind, attribute, model;
  };
  std::vector<Session> sessions;
};

// Takes a hexadecimal digit in either case: '7' is 0x37 and its low four bits are 7; 'A' gives
// 0x41 - 0x37 = 10; 'a' is 0x61, whose low four bits are 1.
int hexval(char c) { return (c >= 'A' ? c - 0x37 : c) & 0x0F; }

EngineView engine_read(const std::string& file, bool netbios) {
  EngineView v;
  WORD type = netbios ? 18 : 19, size = netbios ? 189 : 280;
  const char* own = netbios ? "NETBIOS" : "NETWARE";
  // Opens the file on the reading side, separate from the store the fixture holds open for
  // writing, so only saved records are seen.
  if ((v.status = CFGINITIALIZE(file.c_str(), nullptr, nullptr, 1)) != 0) return v;
  if ((v.status = CFGREADCONFIG(0, nullptr, nullptr)) != 0) return v;
  WORD count = 0, rid = 0, got = 0;
  // The first buffer is as long as the longer adapter record, 280 bytes, and serves both kinds.
  // Zeros beforehand keep unread bytes defined.
  BYTE a[280] = {}, g[341] = {}, s[92];
  if ((v.status = CFGGETFIRSTRID(type, &count, &rid)) != 0 || (v.status = CFGREADRECORD(rid, a, size, &got)) != 0)
    return v;
  // This record is optional for the reader: when it cannot be read, the field keeps its default
  // and the status is not touched.
  if (CFGGETFIRSTRID(2, &count, &rid) == 0 && CFGREADRECORD(rid, g, 341, &got) == 0) v.typeahead = g[276];
  if ((v.status = CFGGETFIRSTRID(5, &count, &rid)) != 0) return v;
  // The count from the first call limits the walk, and the list ends at five sessions even if the
  // store holds more.
  for (WORD seen = 0; seen < count && v.sessions.size() < 5; ++seen) {
    // The first id came with the count, so the next one is asked for only from the second round
    // on.
    if (seen && (v.status = CFGGETNEXTRID(5, &rid)) != 0) return v;
    if ((v.status = CFGREADRECORD(rid, s, 92, &got)) != 0) return v;
    // Comparing eight bytes takes in the NUL after the seven letters, so a longer name that begins
    // the same does not match. Seeded sessions that were not converted hold pattern bytes here and
    // are passed over.
    if (std::memcmp(s + 48, own, 8) != 0) continue;  // the name and its NUL
    v.sessions.push_back({char(s[76]), cfg_get_word(s, 68), cfg_get_word(s, 72), cfg_get_word(s, 80)});
  }
  v.status = CFGTERMINATE();
  v.search_by_address = netbios ? 0 : cfg_get_word(a, 129);
  for (int i = 0; i < 4; ++i) {
    if (!v.search_by_address) {
      const char* name = reinterpret_cast<char*>(a + 13 + 9 * i);
      // The first empty name ends the list, so gateways have to be stored without gaps to be seen.
      if (!name[0]) break;
      std::string n(name, strnlen(name, 9));
      // Brings the name to eight characters: "GW1" gets five blanks.
      n.resize(8, ' ');
      v.gateways.push_back(n);
    } else {
      const char* net = reinterpret_cast<char*>(a + 133 + 9 * i);
      const char* node = reinterpret_cast<char*>(a + 169 + 13 * i);
      if (!net[0]) break;
      std::string bytes;
      // The record holds the digits as text, 8 for the network number and 12 for the node address.
      // Together they give 20 digits, the 10 bytes the engine works with.
      for (int k = 0; k < 8; ++k) bytes += "0123456789ABCDEF"[hexval(net[k])];
      for (int k = 0; k < 12; ++k) bytes += "0123456789ABCDEF"[hexval(node[k])];
      v.addresses.push_back(bytes);
    }
  }
  v.logon_mode = cfg_get_word(a, 49);
  v.ws_name.assign(reinterpret_cast<char*>(a + 51), strnlen(reinterpret_cast<char*>(a + 51), 8));
  v.retry_count = cfg_get_word(a, 60);
  v.retry_wait = cfg_get_word(a, 62);
  // Only the low byte of the word is read, which is enough for a value of 0 or 1.
  v.offline = a[64];
  v.options.assign(reinterpret_cast<char*>(a + 66), strnlen(reinterpret_cast<char*>(a + 66), 50));
  if (netbios) {
    v.adapter = cfg_get_word(a, 129);
    // The time-outs are written as words but read as single bytes. The converter refuses 61 and
    // above, so the value fits the low byte.
    v.send_timeout = a[131];
    v.recv_timeout = a[133];
    v.xmit = cfg_get_word(a, 135);
    v.recv = cfg_get_word(a, 137);
  } else {
    v.local_search = cfg_get_word(a, 131);
    v.xmit = cfg_get_word(a, 221);
    v.recv = cfg_get_word(a, 223);
    v.listen = cfg_get_word(a, 225);
    v.random = cfg_get_word(a, 230);
  }
  return v;
}

TEST_F(ConvertTest, EnginesReadTheConvertedRecords) {
  // The base text with the optional keywords and a second session. It is session 3, leaving number
  // 2 out, to show that sessions need not be numbered without gaps.
  std::string nw = std::string(kNetware) +
                   "GATEWAYSEARCHCOUNT: 3\nGATEWAYSEARCHDELAY: 20\nCONNECTIONESTABLISHED: 1\n"
                   "COMMANDLINEOPTIONS: -t -x\nRANDOMGATEWAYSELECTION: 1\n"
                   "HOSTSESSION3 SHORTNAME: C\nHOSTSESSION3 DEVICETYPE: P\nHOSTSESSION3 MODELNUMBER: *\n";
  ASSERT_EQ(convert(nw), 1);
  // Reads the file just saved the way the NETWARE engine would, while the fixture's store is still
  // open.
  EngineView v = engine_read(file_, false);
  ASSERT_EQ(v.status, 0);
  EXPECT_EQ(v.gateways, (std::vector<std::string>{"GW1     ", "GW*2    "}));
  EXPECT_EQ(v.logon_mode, 1);
  EXPECT_EQ(v.retry_count, 3);
  EXPECT_EQ(v.retry_wait, 20);
  EXPECT_EQ(v.offline, 1);
  EXPECT_EQ(v.options, "-t -x");
  EXPECT_EQ(v.local_search, 1);
  EXPECT_EQ(v.xmit, 4);
  EXPECT_EQ(v.recv, 6);
  EXPECT_EQ(v.listen, 8);
  EXPECT_EQ(v.random, 1);
  // Only A and C were converted; the other three seeded sessions do not name this connection.
  ASSERT_EQ(v.sessions.size(), 2u);
  EXPECT_EQ(v.sessions[0].letter, 'A');
  EXPECT_EQ(v.sessions[0].kind, 0);
  // The index for model 2 is 0, the first of the display models.
  EXPECT_EQ(v.sessions[0].attribute, 0);
  EXPECT_EQ(v.sessions[0].model, 2);
  EXPECT_EQ(v.sessions[1].letter, 'C');
  EXPECT_EQ(v.sessions[1].kind, 1);
  // A model of * reaches the engine as 99, for any model.
  EXPECT_EQ(v.sessions[1].model, 99);

  // The NetBIOS engine finds no session of its own in that store... until a NetBIOS text is converted.
  ASSERT_EQ(engine_read(file_, true).sessions.size(), 0u);
  // Converts the other kind into the same store, so that records of both kinds now stand side by
  // side.
  ASSERT_EQ(convert(kNetbios), 1);
  EngineView nb = engine_read(file_, true);
  ASSERT_EQ(nb.status, 0);
  EXPECT_EQ(nb.gateways, std::vector<std::string>{"NBGW    "});
  EXPECT_EQ(nb.logon_mode, 2);
  // The workstation name keeps its mixed case, unlike the gateway names, which are raised to
  // capitals.
  EXPECT_EQ(nb.ws_name, "WsName1");
  EXPECT_EQ(nb.adapter, 1);
  EXPECT_EQ(nb.send_timeout, 30);
  EXPECT_EQ(nb.recv_timeout, 45);
  EXPECT_EQ(nb.xmit, 2);
  EXPECT_EQ(nb.recv, 3);
  ASSERT_EQ(nb.sessions.size(), 1u);
  EXPECT_EQ(nb.sessions[0].letter, 'B');
  // The NetWare sessions A and C were converted before and still name NETWARE.
  EXPECT_EQ(engine_read(file_, false).sessions.size(), 2u);
}

TEST_F(ConvertTest, EnginesReadAddressesInEitherCase) {
  // Replaces the search mode by 1 and gives one address with mixed-case digits. The gateway names
  // stay in the text, but the reader does not look at them in this mode.
  std::string text = without(kNetware, "GATEWAYSEARCHMODE") +
                     "GATEWAYSEARCHMODE: 1\nGATEWAYNETWORKNUMBER: 0a0B0c0D\nGATEWAYNETWORKADDRESS: 00aabbCCddEE\n";
  ASSERT_EQ(convert(text), 1);
  EngineView v = engine_read(file_, false);
  ASSERT_EQ(v.status, 0);
  // One entry, the eight digits of the network number followed by the twelve of the node address.
  // The second address is empty, which ends the list.
  EXPECT_EQ(v.addresses, std::vector<std::string>{"0A0B0C0D00AABBCCDDEE"});
}

TEST(RecastxrTexts, ModelTextsFitTheSessionField) {
  // Fewer than 35 characters leaves room for the NUL in the session record's model field.
  for (int id = TXT_MODEL_2; id <= TXT_PRINTER_1 + 2; ++id) EXPECT_LT(texts().at(id).size(), 35u) << id;
  // The program loads texts into buffers of 100 bytes, so a longer text would be cut when it is
  // shown.
  for (const auto& [id, text] : texts()) EXPECT_LT(text.size(), 100u) << id;
}

}  // namespace
