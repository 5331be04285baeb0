// The connection layer's checks and dispatch, against a recording transport in row 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gcicmn/src/gci.h"
#include "snalog/src/snalog.h"

namespace {

// What the fake transport saw. The one shared instance is reset before each GciTest, so counts
// start from zero.
struct Calls {
  int open = 0, receive = 0, disconnect = 0;
  uint32_t receive_count = 0;
  buf_dsc seen{};
} calls;

// Transport 1 sends operations on this handle to the row where the fixture puts the fake.
gci_handle fake_handle{1, nullptr};

uint32_t fake_open(gci_handle** id, uint32_t, uint32_t, uint32_t receive_count, uint32_t, gci_completion_routine,
                   gci_event_routine, void*) {
  calls.open++;
  // Kept so that a test can see the value after gci_open has applied its default.
  calls.receive_count = receive_count;
  *id = &fake_handle;
  return GAI_S_NORMAL;
}
uint32_t fake_receive(gci_handle*, iosb_def* iosb, uint32_t, uint32_t, buf_dsc* rcv, void*) {
  calls.receive++;
  // Copies the descriptor as it arrives, which shows what the layer did to it before the call.
  calls.seen = *rcv;
  iosb->iosb1 = GAI_S_PENDING;
  return GAI_S_PENDING;
}
uint32_t fake_disconnect(gci_handle*) {
  calls.disconnect++;
  // Equal to none of the GAI_S values, so a test that gets it back knows that the layer passed it
  // through.
  return 0x12345679;
}

// The positions follow gci_transport: open is 0, receive_data 7 and disconnect 12. The null
// entries exercise the layer's answers for routines that a transport lacks.
gci_transport fake = {fake_open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      fake_receive, nullptr, nullptr, nullptr, nullptr, fake_disconnect};

class GciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = Calls{};
    gci__set_transport(1, &fake);
  }
  // The table outlives the test, so the row is emptied again.
  void TearDown() override { gci__set_transport(1, nullptr); }
};

TEST_F(GciTest, OpenChecksAndDefaults) {
  gci_handle* id = nullptr;
  // A receive count of 0 must reach the transport as 1.
  EXPECT_EQ(gci_open(&id, 1, 100, 0, 0, nullptr, nullptr, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(calls.receive_count, 1u);
  EXPECT_EQ(gci_open(&id, 1, 0, 3, 0, nullptr, nullptr, nullptr), GAI_S_BAD_PARAM);
  EXPECT_EQ(gci_open(nullptr, 1, 10, 3, 0, nullptr, nullptr, nullptr), GAI_S_BAD_PARAM);
  // Rows 2 to 5 are within the table but empty; 6 and 99 lie beyond its end. Both cases must give
  // the same status.
  for (uint32_t t : {2u, 3u, 4u, 5u, 6u, 99u})
    EXPECT_EQ(gci_open(&id, t, 10, 1, 0, nullptr, nullptr, nullptr), GAI_S_UNSUPPORTED_TRANSPORT) << t;
  // Only the first call passed the checks, so the transport was opened once.
  EXPECT_EQ(calls.open, 1);
}

TEST_F(GciTest, HandlesOfEmptyRowsAreRefusedByEveryOperation) {
  // Number 3 is in range, so it is the empty row and not the range test that refuses this handle.
  gci_handle bad{3, nullptr};
  gci_handle* pbad = &bad;
  // The 7s are markers: any write to the block would change them.
  iosb_def iosb{7, 7};
  buf_dsc d{};
  uint32_t port = 0;
  EXPECT_EQ(gci_cancel_receive(&bad), GAI_S_BAD_ID);
  EXPECT_EQ(gci_change_read_size(&bad, 10), GAI_S_BAD_ID);
  EXPECT_EQ(gci_free_buffer(&bad, &d), GAI_S_BAD_ID);
  EXPECT_EQ(gci_receive_data(&bad, &iosb, 1, 0, &d, nullptr), GAI_S_BAD_ID);
  EXPECT_EQ(gci_send_data(&bad, &iosb, 1, &d, nullptr), GAI_S_BAD_ID);
  EXPECT_EQ(gci_close(&pbad, &iosb, 1, nullptr, nullptr), GAI_S_BAD_ID);
  EXPECT_EQ(gci_close(nullptr, &iosb, 1, nullptr, nullptr), GAI_S_BAD_ID);
  // The same bad handle gives a different status for each ident type.
  EXPECT_EQ(gci_return_io_port(&bad, 0, &port), GAI_S_BAD_ID);
  EXPECT_EQ(gci_return_io_port(&bad, 1, &port), GAI_S_BAD_ENABLE_ID);
  EXPECT_EQ(gci_cancel_receive(nullptr), GAI_S_BAD_ID);
  // A failed check leaves the caller's status block as it was.
  EXPECT_EQ(iosb.iosb1, 7u);
  EXPECT_EQ(iosb.iosb2, 7u);
}

// Each call is valid up to the argument under test, so the status shows which check decided.
TEST_F(GciTest, ArgumentChecksInOrder) {
  iosb_def iosb{7, 7};
  buf_dsc d{};
  uint8_t byte = 0;
  // A descriptor with one real byte passes dsc_empty, whereas d, with length 0 and no pointer,
  // does not.
  buf_dsc one{1, 0, &byte};
  uint16_t len = 5;
  uint32_t port = 0;
  EXPECT_EQ(gci_receive_data(&fake_handle, nullptr, 1, 0, &d, nullptr), GAI_S_NO_IOSB);
  EXPECT_EQ(gci_receive_data(&fake_handle, &iosb, 1, 0, nullptr, nullptr), GAI_S_BAD_PARAM);
  EXPECT_EQ(gci_return_io_port(&fake_handle, 2, &port), GAI_S_BAD_IDENT_TYPE);
  EXPECT_EQ(gci_send_connect(&fake_handle, &iosb, 1, nullptr, &d, 0, &d, nullptr, nullptr, 0, 0, 0, 0),
            GAI_S_BAD_NODE_ADDRESS);
  EXPECT_EQ(gci_send_connect(&fake_handle, &iosb, 1, &d, nullptr, 0, &d, nullptr, nullptr, 0, 0, 0, 0),
            GAI_S_BAD_OBJECT);
  EXPECT_EQ(gci_send_connect(&fake_handle, &iosb, 1, &d, &d, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0),
            GAI_S_BAD_PARAM);
  auto optdata = [](buf_dsc*, uint32_t) -> uint32_t { return GAI_S_VERSION_OK; };
  // The null enable id is not what fails here; the empty d given for the optional data is.
  EXPECT_EQ(gci_receive_connect(nullptr, &iosb, 1, &fake_handle, &d, &len, &d, &len, optdata, 0, 0, 0, 0),
            GAI_S_NO_OBJECT_BUFFER);
  EXPECT_EQ(gci_receive_connect(nullptr, &iosb, 1, &fake_handle, nullptr, &len, &one, &len, optdata, 0, 0, 0, 0),
            GAI_S_BAD_OBJECT);
  EXPECT_EQ(gci_receive_connect(nullptr, &iosb, 1, &fake_handle, &d, &len, &one, nullptr, optdata, 0, 0, 0, 0),
            GAI_S_NO_OBJECT_BUFFER);
  EXPECT_EQ(gci_receive_connect(nullptr, &iosb, 1, &fake_handle, &d, &len, &one, &len, nullptr, 0, 0, 0, 0),
            GAI_S_NO_ROUTINE);
  gci_handle* eid = &fake_handle;
  EXPECT_EQ(gci_enable_receive_connect(&eid, &iosb, 1, 1, &d, 0, nullptr, nullptr, 0, 0, 0, 0), GAI_S_NO_ROUTINE);
  EXPECT_EQ(gci_enable_receive_connect(&eid, nullptr, 1, 1, &d, 0, optdata, nullptr, 0, 0, 0, 0), GAI_S_NO_IOSB);
  // Row 4 is empty, and the transport is checked before the status block and the routine.
  EXPECT_EQ(gci_enable_receive_connect(&eid, &iosb, 1, 4, &d, 0, optdata, nullptr, 0, 0, 0, 0),
            GAI_S_UNSUPPORTED_TRANSPORT);
  EXPECT_EQ(iosb.iosb1, 7u);
}

TEST_F(GciTest, ReceiveClearsTheDescriptorAndReturnsTheTransportsStatus) {
  iosb_def iosb{};
  uint8_t junk = 0;
  // Starts with non-zero contents so that the clearing can be seen.
  buf_dsc d{9, 9, &junk};
  EXPECT_EQ(gci_receive_data(&fake_handle, &iosb, 2, 0, &d, nullptr), GAI_S_PENDING);
  // The fake's copy was taken on entry, so zeros here prove that the clearing came before the
  // call.
  EXPECT_EQ(calls.seen.len, 0);
  EXPECT_EQ(calls.seen.pointer, nullptr);
  EXPECT_EQ(gci_disconnect(&fake_handle), 0x12345679u);
}

// Runs against the built-in transport in row 0, so it needs neither the fixture nor the fake.
TEST(GciTransportZero, DisconnectHasNothingToDo) {
  gci_handle* id = nullptr;
  ASSERT_EQ(gci_open(&id, 0, 100, 1, 0, nullptr, nullptr, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(gci_disconnect(id), GAI_S_NORMAL);
  iosb_def iosb{};
  EXPECT_EQ(gci_cancel_receive(id), GAI_S_LINK_LOST);  // no link yet
  EXPECT_EQ(gci_close(&id, &iosb, 1, nullptr, nullptr), GAI_S_NORMAL);
  // The close clears the caller's handle through the address it was given.
  EXPECT_EQ(id, nullptr);
}

}  // namespace

namespace {

// An empty log file of the test's own, removed when the test ends.
struct TempLog {
  std::string path = ::testing::TempDir() + "gci-trace-XXXXXX";
  TempLog() {
    // mkstemp replaces the six X characters in place, so path holds the real name afterwards. The
    // descriptor is closed at once because the log is opened by name.
    int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
  }
  ~TempLog() { unlink(path.c_str()); }
};

// With the log on only for another component's bits, the layer writes nothing and a close
// leaves component 24's registration alone.
TEST(GciTrace, NothingWrittenWhileItsBitsAreClear) {
  TempLog temp;
  const std::string& log = temp.path;
  // The environment is a block of strings, each ended by a null byte, with one more null byte to
  // end the block. Mask 0x0000000F sets bits 0 to 3, which belong to component 0.
  std::string env = "SNALOG_MASK=0x0000000F";
  env.push_back('\0');
  env += "SNALOG_FILE=" + log;
  env.push_back('\0');
  env.push_back('\0');
  snalog_set_environment(env.data());
  // Registering component 0 gives the log a user, so the file has contents to search while
  // component 24 stays silent.
  ASSERT_EQ(snalog_init(0, 4, "Gateway Access Interface"), SNALOG_S_NORMAL);
  gci_handle* id = nullptr;
  ASSERT_EQ(gci_open(&id, 0, 100, 1, 0, nullptr, nullptr, nullptr), GAI_S_NORMAL);
  EXPECT_FALSE(snalog_enabled(24));
  iosb_def iosb{};
  EXPECT_EQ(gci_close(&id, &iosb, 1, nullptr, nullptr), GAI_S_NORMAL);
  // Ends the last registration, so the closing line is in the file before it is read.
  snalog_term(0);
  snalog_set_environment(nullptr);
  FILE* f = std::fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[4096];
  // Reads one byte less than the buffer holds, leaving room for the null that strstr needs.
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  EXPECT_EQ(std::strstr(buf, "GCI_"), nullptr) << buf;
  EXPECT_NE(std::strstr(buf, "SNA Log file closed"), nullptr) << buf;
}

// With bits 24 to 27 on, the open and close records appear and the close unregisters the
// component so the log closes with it.
TEST(GciTrace, CallAndExitRecordsAndTheCloseEndsTheLog) {
  TempLog temp;
  const std::string& log = temp.path;
  // Sets bits 24 to 27, and bit 31 as well.
  std::string env = "SNALOG_MASK=0x8F000000";
  env.push_back('\0');
  env += "SNALOG_FILE=" + log;
  env.push_back('\0');
  env.push_back('\0');
  snalog_set_environment(env.data());
  gci_handle* id = nullptr;
  ASSERT_EQ(gci_open(&id, 0, 100, 1, 0, nullptr, nullptr, nullptr), GAI_S_NORMAL);
  EXPECT_TRUE(snalog_enabled(24));
  iosb_def iosb{};
  EXPECT_EQ(gci_close(&id, &iosb, 1, nullptr, nullptr), GAI_S_NORMAL);
  // The close returned GAI_S_NORMAL with io_type 1 and the trace bits on, which is the case where
  // gci_close ends the registration.
  EXPECT_FALSE(snalog_enabled(24));
  snalog_set_environment(nullptr);
  FILE* f = std::fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[8192];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  EXPECT_NE(std::strstr(buf, "***********  GCI_OPEN called with parameters"), nullptr) << buf;
  EXPECT_NE(std::strstr(buf, "Read Buf Size = 100, Receive Count = 1, User Header Size = 0"), nullptr) << buf;
  // The value is GAI_S_NORMAL, and the match also requires the status line to follow its heading
  // directly.
  EXPECT_NE(std::strstr(buf, "GCI_CLOSE exiting with status\nstatus = 0x02038009"), nullptr) << buf;
  EXPECT_NE(std::strstr(buf, "SNA Log file closed"), nullptr);
}

}  // namespace
