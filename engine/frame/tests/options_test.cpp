// parse_option letter by letter, the option errors that end start-up with 96, and read_config's
// error numbers and its rule that a command-line letter wins over the options string.
#include "engine/frame/tests/frame_fixture.h"

namespace {

using OptionsTest = FrameTest;

// The word to parse and a check on the settings it leaves. The checks capture nothing, which lets
// each lambda convert to a plain function pointer.
struct OptionCase {
  const char* word;
  bool (*holds)();
};

// A buffer count shifts the whole table by its distance from the default first entry, 24. With
// -a40 the shift is 16, so the last entry goes from 35 to 51; with -B20 it is -4, kept as 0xFFFC
// in 16 bits, and the last entry becomes 31. In the same way -6-1 wraps to 65535. The -v rows show
// that 0, 100 and a non-number all fall back to 6.
const OptionCase option_cases[] = {
    {"-0", [] { return opt.keep_alive == 0; }},
    {"-3", [] { return opt.debug_diag == 1 && opt.debug_view == 0 && opt.esr_deferral == 1; }},
    {"-31", [] { return opt.debug_diag == 1 && opt.debug_view == 1; }},
    {"-3i", [] { return opt.debug_diag == 1 && opt.esr_deferral == 0; }},
    {"-3I", [] { return opt.debug_diag == 1 && opt.esr_deferral == 1; }},
    {"-612", [] { return opt.max_passes == 12; }},
    {"-6-1", [] { return opt.max_passes == 65535; }},
    {"-a40", [] {
       const uint16_t want[5] = {40, 44, 46, 48, 51};
       return opt.buffer_count_delta == 16 && std::memcmp(opt.mu_count_table, want, sizeof want) == 0;
     }},
    {"-B20", [] { return opt.mu_count_table[0] == 20 && opt.mu_count_table[4] == 31 && opt.buffer_count_delta == 0xFFFC; }},
    {"-as", [] { return opt.alt_key_data == 1 && opt.mu_count_table[0] == 24; }},
    {"-aS", [] { return opt.alt_key_data == 1; }},
    {"-d", [] { return opt.gw_error_boxes == 1; }},
    {"-d5", [] { return opt.gw_error_boxes == 5; }},
    {"-dx", [] { return opt.gw_error_boxes == 0; }},
    {"-hp", [] { return opt.no_host_copy == 1; }},
    {"-hP", [] { return opt.no_host_copy == 0; }},
    {"-p", [] { return opt.logon_reply_flag == 1; }},
    {"-sgw1", [] { return std::strcmp(gwcfg.names[0], "GW1     ") == 0; }},
    {"-s", [] { return std::strcmp(gwcfg.names[0], "        ") == 0; }},
    {"-ud", [] { return opt.keep_sense == 1; }},
    {"-UD", [] { return opt.keep_sense == 1; }},
    {"-u", [] { return opt.keep_sense == 0; }},
    {"-v50", [] { return opt.listen_count == 50; }},
    {"-v0", [] { return opt.listen_count == 6; }},
    {"-v100", [] { return opt.listen_count == 6; }},
    {"-vq", [] { return opt.listen_count == 6; }},
    {"-wSTATION1", [] { return opt.logon2_name && std::strcmp(opt.logon2_name, "STATION1") == 0; }},
    {"-x", [] { return opt.ipr_normal_flow == 1; }},
    {"-z", [] { return opt.csel_enter == 1 && !opt.no_wiring; }},
    {"-zW", [] { return opt.csel_enter == 1 && !opt.no_wiring; }},
    {"-zw", [] { return opt.no_wiring == 1 && !opt.csel_enter; }},
    {"-zo", [] { return opt.stop_on_ctl == 1 && !opt.csel_enter; }},
    {"-zr", [] { return opt.accept_hl_f0 == 1 && !opt.csel_enter; }},
    {"/x", [] { return opt.ipr_normal_flow == 1; }},
};

TEST_F(OptionsTest, EachLetterSetsItsSetting) {
  for (const OptionCase& c : option_cases) {
    // Settings outlive a parse, so without this reset a word could pass on what an earlier row had
    // set.
    options_reset();
    char word[64];
    // parse_option takes a writable string, so the literal is copied first.
    std::strcpy(word, c.word);
    bool ended = ends_start_up([&] { parse_option(word); });
    EXPECT_FALSE(ended) << c.word;
    EXPECT_TRUE(c.holds()) << c.word;
  }
  // Checked once after the whole table: even the values that fall back to a default, such as -v100
  // or -dx, do so without a message box.
  EXPECT_TRUE(desktop_boxes().empty());
}

// Zero, a non-number and a missing number are all refused the same way: a box names the word, the
// table keeps its first entry of 24 with no shift, and start-up continues.
TEST_F(OptionsTest, BadBufferCountKeepsTheDefaultsAndGoesOn) {
  for (const char* w : {"-a0", "-bx", "-a"}) {
    desktop_boxes_clear();
    options_reset();
    char word[16];
    std::strcpy(word, w);
    EXPECT_FALSE(ends_start_up([&] { parse_option(word); })) << w;
    EXPECT_EQ(opt.mu_count_table[0], 24) << w;
    EXPECT_EQ(opt.buffer_count_delta, 0) << w;
    EXPECT_TRUE(box_shown(std::string("SPXGATE16 E Invalid buffer count specified  ") + w + ".  Using defaults.")) << w;
  }
}

// The box prints the exit code in hexadecimal, so 96 appears as 60. A lone dash counts as an
// unknown letter too.
TEST_F(OptionsTest, UnknownLettersEndStartUpWith96) {
  record_hub();
  for (const char* w : {"-c", "-y", "-q", "-m", "-", "-#"}) {
    // The end of start-up leaves error_exit set and the hub withdrawn, so each word needs a fresh
    // engine and a fresh hub log for the count of one deregistration to hold.
    engine_reset();
    record_hub();
    desktop_boxes_clear();
    char word[16];
    std::strcpy(word, w);
    EXPECT_TRUE(ends_start_up([&] { parse_option(word); })) << w;
    EXPECT_TRUE(box_shown(std::string("SPXGATE04 E Invalid parameter specified ") + w)) << w;
    EXPECT_TRUE(box_shown("Exit Error: 60")) << w;
    EXPECT_EQ(error_exit, 1);
    EXPECT_EQ(hub_log.deregisters, 1) << "exit_code withdraws the hub registration";
  }
}

// Trace errors are reported before the exit box, so the first box is compared exactly and the exit
// box is only looked for. The last case has valid letters but a path whose directory does not
// exist.
TEST_F(OptionsTest, TraceOptionErrors) {
  struct Case {
    const char* word;
    const char* first_box;
  } cases[] = {
      {"-tq", "SPXGATE04 E Invalid trace parameter specified -tq"},
      {"-t", "SPXGATE04 E Invalid trace parameter specified -t"},
      {"-t9d", "SPXGATE04 E Invalid trace parameter specified -t9d"},
      {"-tdno/such/dir/x", "SPXGATE15 E Unable to open trace path -tdno/such/dir/x"},
  };
  for (const Case& c : cases) {
    engine_reset();
    record_hub();
    desktop_boxes_clear();
    char word[64];
    std::strcpy(word, c.word);
    EXPECT_TRUE(ends_start_up([&] { parse_option(word); })) << c.word;
    ASSERT_FALSE(desktop_boxes().empty()) << c.word;
    EXPECT_EQ(desktop_boxes()[0].text, c.first_box);
    EXPECT_TRUE(box_shown("Exit Error: 60")) << c.word;
  }
}

TEST_F(OptionsTest, TraceStartLines) {
  std::string file = dir + "/t.001";
  std::string word = "-td" + file;
  std::vector<char> w(word.begin(), word.end());
  // The vector gives parse_option a writable copy, and the terminator has to be added by hand
  // because the range of a std::string leaves it out.
  w.push_back(0);
  EXPECT_FALSE(ends_start_up([&] { parse_option(w.data()); }));
  ASSERT_TRUE(trace.trace_on);
  // The file is closed before it is read back, so that lines still waiting in the trace buffer are
  // on disk.
  trace_close();
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_TRUE(f);
  char buf[400] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string text(buf, n);
  EXPECT_NE(text.find("TRACE START: SPXGATE Version 3.0.0    Oct 31 1994\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(8, 4), "+00 ");
}

// ---- read_config -----------------------------------------------------------------------------

struct ConfigCase {
  const char* name;
  std::vector<Record> records;
  int result;
  uint16_t status;
};

// Starts from the valid adapter record and changes one thing, so a failing case can only fail for
// that change. The edit is a plain function pointer, so its lambda may not capture.
Record netware_with(void (*edit)(Record&)) {
  Record r = netware();
  edit(r);
  return r;
}

// Each row breaks one part of a configuration that otherwise loads, as the first row proves. The
// kind decides which models are legal: 2 is accepted for a display (kind 0) but refused for a
// printer (kind 1), where 3 is accepted. A session of another connection is not an error in
// itself; it is passed over, and the read fails because no session is left.
TEST_F(OptionsTest, ReadConfigErrorNumbers) {
  std::vector<ConfigCase> cases = {
      {"good", {netware(), session('A')}, 0, 0},
      {"no adapter record", {session('A')}, 1, CFGERR_NO_SESSION},
      {"no session of this connection", {netware(), session('A', 0, 2, "NETBIOS")}, 1, CFGERR_NO_SESSION},
      {"logon mode 3", {netware_with([](Record& r) { r.word(NW_LOGON_MODE, 3); }), session('A')}, 1,
       CFGERR_LOGON_MODE},
      {"kind 2", {netware(), session('A', 2)}, 1, CFGERR_KIND},
      {"display attribute 4", {netware(), session('A', 0, 2, "NETWARE", 4)}, 1, CFGERR_MODEL},
      {"display model 7", {netware(), session('A', 0, 7)}, 1, CFGERR_MODEL},
      {"display model 1", {netware(), session('A', 0, 1)}, 1, CFGERR_MODEL},
      {"printer type 2", {netware(), session('P', 1, 2)}, 1, CFGERR_MODEL},
      {"no gateway name", {netware(nullptr), session('A')}, 1, CFGERR_NO_GATEWAY},
      {"by address without a network",
       {netware_with([](Record& r) { r.word(NW_SEARCH, 1); }), session('A')}, 1, CFGERR_NO_GATEWAY},
  };
  for (const ConfigCase& c : cases) {
    engine_reset();
    write_store(c.records);
    uint16_t status = 0;
    EXPECT_EQ(read_config(&status, 0, ""), c.result) << c.name;
    // The status is compared only for failures; for a good read the result alone is the contract
    // here.
    if (c.result) {
      EXPECT_EQ(status, c.status) << c.name;
    }
  }
}

// Failures of the store pass their own status through, while a store session that is already open
// gives CFGERR_INIT, because read_config has to open one itself.
TEST_F(OptionsTest, StoreProblemsFailWithTheStoresStatus) {
  std::string file = sitecfg_default_file();
  std::remove(file.c_str());
  uint16_t status = 0;
  EXPECT_EQ(read_config(&status, 0, ""), 1);
  EXPECT_EQ(status, CFG_E_NOFILE) << "no store file";

  write_store({netware(), session('A')});
  ASSERT_EQ(CFGINITIALIZE(nullptr, nullptr, nullptr, 1), 0);  // a session already running
  EXPECT_EQ(read_config(&status, 0, ""), 1);
  EXPECT_EQ(status, CFGERR_INIT);
  // Ends the session this test opened, which would otherwise make later reads fail with
  // CFGERR_INIT.
  CFGTERMINATE();
}

// X and Y belong to another connection and take no slot, so A to E fill indexes 0 to 4 and F, the
// sixth match, is dropped without an error. A, C and D are displays, B and E printers. Model 99
// leaves 0xFF in a different place for each kind: in logon_model for display C, in printer_type
// for printer E.
TEST_F(OptionsTest, SessionsKeptInStoreOrderAtMostFive) {
  write_store({netware(), global_record(1), session('A'), session('X', 0, 2, "NETBIOS"), session('B', 1, 3),
               session('C', 0, 99), session('Y', 0, 2, "NETBIOS"), session('D', 0, 4), session('E', 1, 99),
               session('F')});
  uint16_t status = 0;
  ASSERT_EQ(read_config(&status, 0, ""), 0) << status;
  EXPECT_EQ(session_count, 5);
  EXPECT_EQ(std::string(shortname, 5), "ABCDE");
  EXPECT_EQ(opt.type_ahead, 1);
  const uint8_t lut[5] = {0, 1, 0, 0, 1};
  EXPECT_EQ(std::memcmp(lutbl, lut, 5), 0);
  EXPECT_EQ(model_byte[2], 5) << "model 99 is a model 5 session";
  EXPECT_EQ(gwcfg.logon_model[2], 0xFF);
  EXPECT_EQ(model_byte[1], 5);
  EXPECT_EQ(printer_type[1], 3);
  EXPECT_EQ(gwcfg.logon_model[4], 3);
  EXPECT_EQ(printer_type[4], 0xFF);
  EXPECT_EQ(gwcfg.display_count, 3);
  EXPECT_EQ(gwcfg.printer_count, 2);
}

TEST_F(OptionsTest, GatewayNamesAndTheCommandLinesFirstName) {
  Record r = netware("GWONE", "GW2");
  // Name slots are 9 bytes apart, so the third one starts at offset 18.
  r.text(NW_NAMES + 18, "GW3");
  write_store({r, session('A')});
  // The -s name is parsed before the record is read and keeps slot 0, so GWONE from the record is
  // lost while the second and third names still come from it. Names are padded with blanks to 8
  // characters, and last_index is the index of the last name, not a count.
  char word[] = "-sgw1";
  parse_option(word);
  uint16_t status = 0;
  ASSERT_EQ(read_config(&status, 0, ""), 0);
  EXPECT_STREQ(gwcfg.names[0], "GW1     ");
  EXPECT_STREQ(gwcfg.names[1], "GW2     ");
  EXPECT_STREQ(gwcfg.names[2], "GW3     ");
  EXPECT_EQ(gwcfg.last_index, 2);
  EXPECT_EQ(gwcfg.search_type, 1);
}

// An address is 10 bytes: 8 hexadecimal digits of network make the first 4 and 12 digits of node
// the other 6. Both spellings have to give the same bytes. A record value of 1 for the search
// becomes search_type 2, where a search by name has 1.
TEST_F(OptionsTest, AddressesInEitherCase) {
  for (const char* digits : {"0000A1B2", "0000a1b2"}) {
    engine_reset();
    Record r = netware(nullptr);
    r.word(NW_SEARCH, 1);
    r.text(NW_NETWORKS, digits);
    r.text(NW_NODES, std::strcmp(digits, "0000A1B2") == 0 ? "00C0FFEE0102" : "00c0ffee0102");
    write_store({r, session('A')});
    uint16_t status = 0;
    ASSERT_EQ(read_config(&status, 0, ""), 0) << digits;
    const uint8_t want[10] = {0x00, 0x00, 0xA1, 0xB2, 0x00, 0xC0, 0xFF, 0xEE, 0x01, 0x02};
    EXPECT_EQ(std::memcmp(gwcfg.addresses[0], want, 10), 0) << digits;
    EXPECT_EQ(gwcfg.search_type, 2);
  }
}

// The string also holds a double blank and -cfoo. On the command line -c would end start-up, but
// here it is passed over, and the -p after it proves that the scan went on.
TEST_F(OptionsTest, CommandLineLetterWinsOverTheOptionsString) {
  Record r = netware();
  r.text(NW_OPTIONS, "-x  -zo -v33 -cfoo -p");
  write_store({r, session('A')});
  // Only the letter is recorded, without parsing -zw, so stop_on_ctl can stay 0 for no reason
  // other than the letter rule. The rule works on the letter alone, whatever follows it.
  cmdline_letters[0] = 'z';  // as if -zw was on the command line
  cmdline_letter_count = 1;
  uint16_t status = 0;
  ASSERT_EQ(read_config(&status, 0, ""), 0);
  EXPECT_EQ(opt.ipr_normal_flow, 1) << "a letter not on the command line is taken";
  EXPECT_EQ(opt.stop_on_ctl, 0) << "-zw on the command line also keeps -zo out";
  EXPECT_EQ(opt.listen_count, 6) << "-v is never taken from the string";
  EXPECT_EQ(opt.logon_reply_flag, 1);
}

// Unknown letters in the string are tolerated, but a word that does not begin with a dash is
// fatal. The box shows only the dash, not the word.
TEST_F(OptionsTest, OptionsStringWordWithoutDashEnds96) {
  Record r = netware();
  r.text(NW_OPTIONS, "-x bogus");
  write_store({r, session('A')});
  record_hub();
  uint16_t status = 0;
  EXPECT_TRUE(ends_start_up([&] { read_config(&status, 0, ""); }));
  EXPECT_TRUE(box_shown("SPXGATE04 E Invalid parameter specified -"));
  EXPECT_TRUE(box_shown("Exit Error: 60"));
  // Start-up ended inside read_config, before it could close its store session, so the test closes
  // it for the tests that follow.
  CFGTERMINATE();
}

// In logon mode 2 the second logon name comes from the record unless -w gave one, and the -w name
// is cut to 8 characters: FROMCMDLINE becomes FROMCMDL.
TEST_F(OptionsTest, ListenCountFromTheRecordAndLogonModeTwoName) {
  Record r = netware();
  r.word(NW_LISTENS, 12);
  r.word(NW_LOGON_MODE, 2);
  r.text(NW_LOGON2, "RECNAME");
  r.word(NW_MAX_SENDS, 4);
  r.word(NW_MAX_RECEIVES, 5);
  write_store({r, session('A')});
  uint16_t status = 0;
  ASSERT_EQ(read_config(&status, 0, ""), 0);
  EXPECT_EQ(opt.listen_count, 12);
  EXPECT_STREQ(gwcfg.logon2_name, "RECNAME");
  EXPECT_EQ(gwcfg.max_sends, 4);
  EXPECT_EQ(gwcfg.max_receives, 5);

  // The second half repeats the same record on a fresh engine, so the -w name is the only
  // difference.
  engine_reset();
  write_store({r, session('A')});
  char word[] = "-wFROMCMDLINE";
  parse_option(word);
  ASSERT_EQ(read_config(&status, 0, ""), 0);
  EXPECT_STREQ(gwcfg.logon2_name, "FROMCMDL") << "8 characters of the -w name";

  // A listen count beyond 99 in the record is taken as 6, as on the command line; the pools
  // are then the default ones.
  engine_reset();
  r.word(NW_LISTENS, 65535);
  write_store({r, session('A')});
  ASSERT_EQ(read_config(&status, 0, ""), 0);
  EXPECT_EQ(opt.listen_count, 6);
  ASSERT_EQ(alloc_struct(), 0);
  EXPECT_EQ(ncb_count, 10);
  EXPECT_EQ(mu_first_count, 24);
}

}  // namespace
