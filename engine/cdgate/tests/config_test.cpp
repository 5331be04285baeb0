// The card client's configuration reader against a store written through the store's write side.
#include <gtest/gtest.h>

#include "engine/cdgate/eicon_config.h"
#include "engine/frame/tests/frame_fixture.h"

using namespace eicon;

namespace {

// One adapter entry of the EICON record; the reader matches it to a session by its letter.
struct Entry {
  char letter;
  const char* pu;
  const char* gateway;  // copied with its zero bytes
  uint8_t adapter, lu, limit;
};

// Builds the adapter record from zeroed bytes, so names shorter than their field end in zeros and
// it is up to the reader to pad them. The entries must fit into EICON_SIZE.
Record eicon_record(const std::vector<Entry>& entries, const char* options = "", uint16_t timeout = 8) {
  Record r{CFGREC_EICON, std::vector<uint8_t>(EICON_SIZE)};
  std::memcpy(&r.data[EIC_OPTIONS], options, std::strlen(options));
  r.word(EIC_TIMEOUT, timeout);
  for (size_t i = 0; i < entries.size(); i++) {
    uint8_t* e = &r.data[EIC_ENTRIES + i * EIC_ENTRY_SIZE];
    e[EIE_SHORTNAME] = (uint8_t)entries[i].letter;
    std::memcpy(e + EIE_PU, entries[i].pu, std::strlen(entries[i].pu));
    std::memcpy(e + EIE_GATEWAY, entries[i].gateway, std::strlen(entries[i].gateway));
    std::memcpy(e + EIE_LOCAL, "LOCALNAME", 9);
    e[EIE_ADAPTER] = entries[i].adapter;
    e[EIE_LU] = entries[i].lu;
    e[EIE_LIMIT] = entries[i].limit;
  }
  return r;
}

// A display session of model 2 that uses the EICON connection unless told otherwise. Tests change
// single fields of the result to provoke errors.
Record eicon_session(char letter, const char* model_text = "", uint16_t bufsize = 0, const char* conn = "EICON") {
  Record r = session(letter, 0, 2, conn, 0, bufsize);
  r.data[SESS_MODEL] = 2;
  r.data[SESS_MODEL + 1] = 0;
  std::memcpy(&r.data[SESS_MODEL_TEXT], model_text, std::strlen(model_text));
  return r;
}

class EiconConfig : public FrameTest {
 protected:
  uint16_t status = 0;
  int read() { return eicon_read_config(&status, 0, ""); }
};

TEST_F(EiconConfig, EntryFieldsBecomeTheSessionsConnectionSettings) {
  write_store({eicon_record({{'A', "PUNAME1", "GW1", 1, 5, 0}, {'B', "P2", "                ", 2, 7, 9}}, "", 20),
               global_record(1), eicon_session('A'), eicon_session('B')});
  ASSERT_EQ(0, read()) << status;
  EXPECT_EQ(2, session_count);
  EXPECT_EQ(20, call_timeout);
  // The PU name is padded with blanks to 15 characters and ends in a zero, while the gateway name
  // is blank over its full 16.
  EXPECT_EQ(0, std::memcmp(eicsess[0].pu_name, "PUNAME1        \0", 16));
  EXPECT_EQ(0, std::memcmp(eicsess[0].gateway_name, "GW1             ", 16));  // indirect form
  // Adapters count down from 0xFF, so 1 becomes 0xFF and 2 becomes 0xFE.
  EXPECT_EQ(0xFF, eicsess[0].adapter);  // adapter 1
  EXPECT_EQ(5, eicsess[0].lu_number);
  EXPECT_EQ(5, eicsess[0].configured_lu);
  EXPECT_EQ(' ', eicsess[1].gateway_name[0]);  // direct form
  EXPECT_EQ(0xFE, eicsess[1].adapter);
  EXPECT_EQ(9, eicsess[1].lu_limit);
  EXPECT_EQ(1, opt.type_ahead);
}

// A model text starting with a dash replaces the limit of the entry, here 4, and is capped at 254.
// A bare dash gives 0, and text without a dash, such as 3278, leaves the 4 in place.
TEST_F(EiconConfig, ModelTextSetsTheLuLimit) {
  const struct {
    const char* text;
    uint8_t limit;
  } cases[] = {{"-3", 3}, {"-300", 254}, {"-255", 254}, {"3278", 4}, {"-", 0}};
  for (const auto& c : cases) {
    write_store({eicon_record({{'A', "PU", "GW", 1, 1, 4}}), eicon_session('A', c.text)});
    ASSERT_EQ(0, read()) << c.text;
    EXPECT_EQ(c.limit, eicsess[0].lu_limit) << c.text;
  }
}

TEST_F(EiconConfig, BufferSizeAbove2KIsCutUnlessZ) {
  write_store({eicon_record({{'A', "PU", "GW", 1, 1, 0}}), eicon_session('A', "", 4096)});
  ASSERT_EQ(0, read());
  EXPECT_EQ(2048, buffer_size_cfg[0]);
  EXPECT_TRUE(box_shown("4096 Max Structured Field for EICON=2K"));
  // The second read has to start from default options, so that only its own -z decides the
  // outcome.
  options_reset();
  write_store({eicon_record({{'A', "PU", "GW", 1, 1, 0}}, "-z"), eicon_session('A', "", 4096)});
  ASSERT_EQ(0, read());
  EXPECT_EQ(4096, buffer_size_cfg[0]);
}

// The NETBIOS session comes first in the store but takes no index, so A gets index 0, and F is
// dropped as the sixth.
TEST_F(EiconConfig, OnlyTheFirstFiveEiconSessionsAndNoOthers) {
  write_store({eicon_record({{'A', "PU", "GW", 1, 1, 0}}), eicon_session('N', "", 0, "NETBIOS"),
               eicon_session('A'), eicon_session('B'), eicon_session('C'), eicon_session('D'),
               eicon_session('E'), eicon_session('F')});
  ASSERT_EQ(0, read());
  EXPECT_EQ(5, session_count);
  // Built with an explicit count, so the comparison doesn't depend on a zero after the fifth
  // letter.
  EXPECT_EQ(std::string("ABCDE"), std::string(shortname, 5));
  EXPECT_EQ(0, eicsess[1].lu_number);  // no entry for B: settings stay zero
}

// Each case spoils one thing. The status variable lives on between reads, so the printer case,
// coming after failures, also proves that a good read sets it to 0.
TEST_F(EiconConfig, FailuresAndTheirStatus) {
  Record printer = eicon_session('A');
  printer.word(SESS_KIND, 1);
  Record bad_kind = eicon_session('A');
  bad_kind.word(SESS_KIND, 2);
  Record bad_attr = eicon_session('A');
  bad_attr.word(SESS_ATTR, 4);
  Record bad_model = eicon_session('A');
  bad_model.data[SESS_MODEL] = 77;
  const struct {
    const char* what;
    std::vector<Record> records;
    int result;
    uint16_t status;
  } cases[] = {
      {"no adapter record", {eicon_session('A')}, 1, CFGERR_NO_SESSION},
      {"no EICON session", {eicon_record({}), eicon_session('A', "", 0, "NETBIOS")}, 1, CFGERR_NO_SESSION},
      {"kind 2", {eicon_record({}), bad_kind}, 1, CFGERR_KIND},
      {"display attribute 4", {eicon_record({}), bad_attr}, 1, CFGERR_MODEL},
      {"display model 77", {eicon_record({}), bad_model}, 1, CFGERR_MODEL},
      {"printer", {eicon_record({}), printer}, 0, 0},
  };
  for (const auto& c : cases) {
    write_store(c.records);
    EXPECT_EQ(c.result, read()) << c.what;
    EXPECT_EQ(c.status, status) << c.what;
  }
  // These look at what the last read left behind, so the printer case has to stay at the end of
  // the table.
  EXPECT_EQ(1, lutbl[0]);
  EXPECT_EQ(0xFF, printer_type[0]);
}

TEST_F(EiconConfig, OptionsStringGoesToTheParserAndTheCommandLineWins) {
  // A letter given on the command line blocks the same letter in the stored options. The stored -z
  // is therefore passed over and 4096 is cut to 2048, while -x, not on the command line, still
  // takes effect.
  cmdline_letters[0] = 'z';
  cmdline_letter_count = 1;
  write_store({eicon_record({{'A', "PU", "GW", 1, 1, 0}}, "-z -x"), eicon_session('A', "", 4096)});
  ASSERT_EQ(0, read());
  EXPECT_EQ(2048, buffer_size_cfg[0]);  // -z was skipped
  EXPECT_EQ(1, opt.ipr_normal_flow);
}

}  // namespace
