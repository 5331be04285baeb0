// Printer sessions and local copy: print data in the presentation space, chains held until
// the emulator reports completion, and the answers the host then gets.
#include <gtest/gtest.h>

#include "engine/term3270/tests/fixture.h"

namespace {

struct Printer : Session {
  Printer() : Session(5) {
    dev.devtyp = 1;
    dev.pemu = 3;
    lu1_bind_dev(&dev);
    events.clear();
  }
  int lu1(const std::vector<uint8_t>& data, int bb = 0) {
    const uint8_t* rus[1] = {data.data()};
    int lens[1] = {(int)data.size()};
    return lu1_print_chain(&dev, rus, lens, 1, bb);
  }
};

TEST(Printing, Lu1ChainsWaitForCompletion) {
  Printer p;
  EXPECT_EQ(p.dev.printer_kind, 1);
  EXPECT_EQ(p.lu1(hex("C1 C2 C3"), 1), 1);
  EXPECT_EQ(p.count(AQ_BEGIN_BRACKET), 1);
  ASSERT_EQ(p.count(AQ_PRINT_DATA), 1);
  EXPECT_EQ(p.events.back().b, 2);
  EXPECT_TRUE(p.responses.empty());  // held
  EXPECT_EQ(print_complete(&p.dev, 0), 0);
  EXPECT_EQ(p.responses, std::vector<uint32_t>{0});
  EXPECT_EQ(p.count(AQ_PRINT_COMPLETE), 1);
  EXPECT_EQ(print_complete(&p.dev, 0), 37);  // nothing held
}

TEST(Printing, NegativeStatusAnswersEveryHeldChain) {
  Printer p;
  p.lu1(hex("C1"));
  p.lu1(hex("C2"));
  p.lu1(hex("C3"));
  EXPECT_EQ(print_complete(&p.dev, 0x08110000), 0);
  EXPECT_EQ(p.responses, (std::vector<uint32_t>{0x08110000, 0x08110000, 0x08110000}));
  EXPECT_EQ(print_complete(&p.dev, 0), 37);
}

TEST(Printing, Lu1WithoutEmulatorDeviceAndOverlongChains) {
  Printer p;
  p.dev.pemu = 0;
  EXPECT_EQ(p.lu1(hex("C1")), 0);
  EXPECT_EQ(p.responses, std::vector<uint32_t>{SENSE_INTERVENTION});

  Printer q;
  std::vector<uint8_t> big(4000, 0xC1);
  q.lu1(big);
  EXPECT_EQ(q.events.back().b, PS_CAPACITY - 1);
}

TEST(Printing, CopyFormatCodes) {
  struct Case {
    int devtyp;
    uint8_t wcc;
    int columns_model;
    int format;
  } cases[] = {{1, 0x00, 5, 0}, {1, 0x10, 5, 1}, {1, 0x20, 5, 2}, {1, 0x38, 5, 3}, {0, 0x00, 2, 3}};
  for (auto c : cases) {
    Session s(c.columns_model);
    s.dev.devtyp = (uint16_t)c.devtyp;
    s.dev.pemu = 3;
    s.dev.wcc = c.wcc;
    EXPECT_EQ(lu3_copy(&s.dev, 0, 2), RSP_DEFERRED);
    ASSERT_EQ(s.count(AQ_COPY_REQUEST), 1);
    EXPECT_EQ(s.events.back().a, c.format) << std::hex << (int)c.wcc;
  }
  // A 132-column display copies with format 0.
  Session wide(5);
  wide.chain(hex("7E C3"));
  wide.dev.pemu = 3;
  lu3_copy(&wide.dev, 0, 0);
  EXPECT_EQ(wide.events.back().a, 0);
}

// A host write's start print on a display session: the emulator's print status reaches the
// host, a failure with its sense and the failed-copy indicator.
TEST(Printing, HostStartedLocalCopyAnswersWithTheEmulatorsStatus) {
  const struct {
    uint32_t status;
    uint8_t indicator_byte;  // status line column 11
    int saved;
  } cases[] = {{0, 0x00, 27}, {0x08310000, 0xD9, 18}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.status);
    Session s;
    s.dev.pemu = 3;
    s.chain(hex("F1 C8 C1"));
    ASSERT_EQ(s.dev.local_copy_state, 4);
    ASSERT_TRUE(s.responses.empty()) << "the write waits for the copy";
    local_copy_done(&s.dev, c.status);
    EXPECT_EQ(s.responses, std::vector<uint32_t>{c.status});
    EXPECT_EQ(s.dev.saved_status_ind, c.saved);
    if (c.status) {
      EXPECT_EQ(s.dev.status_text[11], c.indicator_byte);
    }
  }
}

TEST(Printing, LocalCopyFromTheKeyboardAndDevCancel) {
  Session s;
  s.owner = T3_OWNER_LULU;
  s.dev.pemu = 3;
  s.receiving = true;
  s.key(KEY_PRINT);
  EXPECT_EQ(s.dev.status_text[9], 0x18);  // indicator 9: the host is sending
  EXPECT_EQ(s.dev.local_copy_state, 0);

  Session t;
  t.owner = T3_OWNER_LULU;
  t.dev.pemu = 3;
  t.key(KEY_PRINT);
  EXPECT_EQ(t.dev.local_copy_state, 4);
  EXPECT_EQ(t.dev.status_text[11], 0xD7);  // indicator 19
  t.key('a');                               // only Reset and DevCancel while printing
  EXPECT_EQ(t.dev.kbd_unlocked, 0);
  t.key(KEY_DEV_CANCEL);
  EXPECT_EQ(t.dev.local_copy_state, 0);
  EXPECT_EQ(t.dev.kbd_unlocked, 1);
  EXPECT_EQ(t.responses, std::vector<uint32_t>{0});

  // A host write asking for a print on a display without a printer device.
  Session u;
  EXPECT_EQ(u.chain(hex("F1 C8 C1")).back(), SENSE_INTERVENTION);
  EXPECT_EQ(u.dev.status_text[11], 0xD9);  // indicator 18: local copy failed
  EXPECT_EQ(u.dev.saved_status_ind, 18);
}

TEST(Printing, Lu3BindAndUnbind) {
  Session s(4);
  s.dev.devtyp = 1;
  std::vector<uint8_t> b(26, 0);
  b[14] = 3;
  b[24] = 0x00;
  lu3_bind_dev(&s.dev, b.data(), (int)b.size());
  ASSERT_GE(s.count(AQ_PRINTER_BOUND), 1);
  EXPECT_EQ(s.events.back().a, 27);
  EXPECT_EQ(s.events.back().b, 132);
  EXPECT_EQ(s.events.back().e, 3u);
  lu3_unbind_dev(&s.dev);
  EXPECT_EQ(s.dev.printer_kind, 0);
  EXPECT_EQ(ps_size(&s.dev), 1920);
}

// A write on a 3270 printer that asks for no print is answered at once, and the end of its
// bracket tells the emulator that the job is done, as a print completion does.
TEST(Printing, Lu3WriteWithoutStartPrintEndsTheJob) {
  Session s(2);
  s.dev.devtyp = 1;
  s.dev.pemu = 3;
  EXPECT_EQ(s.chain(hex("F5 C3 C1 C2")).back(), 0u);
  EXPECT_EQ(s.count(AQ_PRINT_COMPLETE), 1);
  EXPECT_EQ(s.count(AQ_COPY_REQUEST), 0);
  // With start print the job ends only when the emulator reports the print.
  s.events.clear();
  EXPECT_EQ(s.chain(hex("F5 CB C1 C2")).back(), RSP_DEFERRED);
  EXPECT_EQ(s.count(AQ_COPY_REQUEST), 1);
  EXPECT_EQ(s.count(AQ_PRINT_COMPLETE), 0);
  EXPECT_EQ(print_complete(&s.dev, 0), 0);
  EXPECT_EQ(s.count(AQ_PRINT_COMPLETE), 1);
}

// What the printer path tells the trace, step by step.
TEST(Printing, TraceLines) {
  Printer p;
  p.traces.clear();
  p.lu1(hex("C1 C2"), 1);
  print_complete(&p.dev, 0);
  p.lu1(hex("C3"));
  print_complete(&p.dev, 0x08110000);
  p.dev.pemu = 0;
  p.lu1(hex("C4"));
  lu1_unbind_dev(&p.dev);
  ASSERT_GE(p.traces.size(), 12u);
  std::vector<std::string> want = {
      "LU1 RCV", "LU1RCV: PRT BB mu=", "2 bytes moved to screen buffer", "Print complete OK", "PRT EB luib=",
      "LU1 RCV", "1 bytes moved to screen buffer", "Print ERROR = 08110000", "PRT EB luib=",
      "LU1 RCV", "no pemu for data", "Print ERROR = 08020000", "PRT EB luib=", "LU1 UNBIND"};
  ASSERT_EQ(p.traces.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(p.traces[i].rfind(want[i], 0), 0u) << i << ": " << p.traces[i];

  Session d;
  d.traces.clear();
  d.dev.pemu = 3;
  d.chain(hex("F1 C8 C1"));
  EXPECT_EQ(d.traces, (std::vector<std::string>{"Host-initiated local copy", "LU3 COPY"}));
}

}  // namespace
