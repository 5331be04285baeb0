// The listening side against a caller written here from the wire formats (raw DNETDLL calls on
// another thread): declare, accept with version negotiation, CONNECT and its response,
// suggested BIND and BIND.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dnetdll/dnetdll.h"
#include "gai/src/gai_internal.h"
#include "snalog/src/snalog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Plays both ends of a connection in one process: the test thread declares object 44, accepts and
// exchanges messages through GAI calls, while a second thread acts as the caller with raw socket
// calls and hand-built bytes. The records read by the caller go into a vector that is inspected
// after the thread has been joined. The fixture gives the link layer its own directory and a local
// node number. Within a test the order is declare, open, accept, receive CONNECT, respond, then
// BIND traffic, and finally close and undeclare.
buf_dsc text(const char* s) { return buf_dsc{uint16_t(std::strlen(s)), 0, (uint8_t*)s}; }

// Appends one counted text: "OU" becomes 2, 'O', 'U' and an empty string a single zero byte.
void ascic(Bytes& m, const std::string& s) {
  m.push_back(uint8_t(s.size()));
  m.insert(m.end(), s.begin(), s.end());
}

// An error and the end of the link both give an empty result, so callers can treat emptiness as
// "no record came".
Bytes read_record(int s) {
  Bytes b(2048);
  int16_t e = 0;
  int n = SREAD_DLL(s, b.data(), int(b.size()), &e);
  b.resize(n > 0 ? size_t(n) : 0);
  return b;
}

// A caller of object 44 on this node: offers the version, then plays its part on the link.
std::thread caller_of_44(const Bytes& version, std::function<void(int)> part) {
  // Version and part are copied into the thread because the arguments may be gone before it runs.
  // Whatever part itself refers to must live until the join.
  return std::thread([version, part] {
    int16_t e = 0;
    int s = SOCKET_DLL(1, 5, 0, &e);
    optdata_dn cd{};
    cd.opt_optl = uint16_t(version.size());
    std::memcpy(cd.opt_data, version.data(), version.size());
    SETSOCKOPT_DLL(s, 1, 1, &cd, 20, &e);
    sockaddr_dn t{};
    t.sdn_family = 1;
    t.sdn_objnum = 44;
    t.sdn_add.a_len = 2;
    // The node address goes low byte first: SetUp sets node 1 * 1024 + 1 = 1025, or 0x0401, giving
    // the bytes 1 and 4.
    t.sdn_add.a_addr[0] = 1;
    t.sdn_add.a_addr[1] = 4;
    if (CONNECT_DLL(s, &t, 26, &e) >= 0) part(s);
    SCLOSE_DLL(s, &e);
  });
}

class ListenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the path keeps test programs running at the same time from sharing a
    // directory.
    dir_ = "/tmp/gai-listen-" + std::to_string(getpid());
    std::filesystem::create_directories(dir_);
    setenv("DNETDLL_DIR", dir_.c_str(), 1);
    dnet_set_local_node(1 * 1024 + 1);
  }
  // Also covers a test that stopped early: the pointers still set are released, the connection
  // before the enable id it was accepted from, and the directory goes last.
  void TearDown() override {
    if (cid_) GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr);
    if (eid_) GAI_UNDECLARE(&eid_, &iosb_, 1, nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  gap_enable_id* eid_ = nullptr;
  gap_connect_id* cid_ = nullptr;
  iosb_def iosb_{};
};

TEST_F(ListenTest, DeclareRefusals) {
  buf_dsc obj = text("44");
  ASSERT_EQ(GAI_DECLARE(&eid_, &iosb_, 1, 0, &obj, 0, 0, 0, 0, 0), GAI_S_NORMAL);
  // A non-null start value shows that the refused declare clears the caller's pointer.
  gap_enable_id* again = reinterpret_cast<gap_enable_id*>(1);
  EXPECT_EQ(GAI_DECLARE(&again, &iosb_, 1, 0, &obj, 0, 0, 0, 0, 0), GAI_S_ALREADY_DECLARED);
  EXPECT_EQ(again, nullptr);
  buf_dsc other = text("45");
  EXPECT_EQ(GAI_DECLARE(&again, &iosb_, 2, 0, &other, 0, 0, 0, 0, 0), GAI_S_NOT_SUPPORTED);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(GAI_DECLARE(&again, nullptr, 1, 0, &other, 0, 0, 0, 0, 0), GAI_S_NO_IOSB);
  EXPECT_EQ(GAI_DECLARE(&again, &iosb_, 1, 0, &other, 2, 0, 0, 0, 0), GAI_S_BAD_OBJECT_TYPE);
  uint32_t port = 0;
  EXPECT_EQ(GAI_RETURN_IO_PORT(eid_, 1, &port), GAI_S_NORMAL);
  EXPECT_EQ(GAI_UNDECLARE(&eid_, &iosb_, 1, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(eid_, nullptr);
  // The first undeclare set the pointer to null, so repeating it is refused as a bad enable id.
  EXPECT_EQ(GAI_UNDECLARE(&eid_, &iosb_, 1, nullptr), GAI_S_BAD_ENABLE_ID);
}

TEST_F(ListenTest, AcceptConnectAndBind) {
  std::string log = dir_ + "/listen.log";
  // The environment is a run of zero-terminated strings closed by one more zero. The zeros are
  // appended one by one because a zero inside a literal would end the conversion to std::string.
  std::string env = "SNALOG_MASK=0x8F00000F";
  env.push_back('\0');
  env += "SNALOG_FILE=" + log;
  env.push_back('\0');
  env.push_back('\0');
  snalog_set_environment(env.data());
  buf_dsc obj = text("44");
  ASSERT_EQ(GAI_DECLARE(&eid_, &iosb_, 1, 0, &obj, 0, 0, 0, 0, 0), GAI_S_NORMAL);
  ASSERT_EQ(GAI_OPEN(&cid_, 0, 2, 0, nullptr, nullptr), GAI_S_NORMAL);
  uint8_t node[40];
  buf_dsc object{40, 0, node};
  uint16_t object_len = 0;
  uint32_t major = 7, minor = 7;
  // I/O type 2 returns at once while nobody is calling yet. It already clears the version numbers,
  // preset to 7, and leaves the connection in its state for the accept with type 1 below.
  EXPECT_EQ(GAI_ACCEPT(eid_, cid_, &iosb_, 2, &object, &object_len, &major, &minor, 0, 0, 0, 0), GAI_S_PENDING);
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(cid_->state, ST_LINK_PENDING);

  // Written by the caller thread without a lock, so it must not be read before the join.
  std::vector<Bytes> seen;
  std::thread caller([&] {
    int16_t e = 0;
    int s = SOCKET_DLL(1, 5, 0, &e);
    optdata_dn cd{};
    cd.opt_optl = 4;
    std::memcpy(cd.opt_data, "\x01\x04\x00\x00", 4);  // offers 4.0
    SETSOCKOPT_DLL(s, 1, 1, &cd, 20, &e);
    sockaddr_dn t{};
    t.sdn_family = 1;
    t.sdn_objnum = 44;
    t.sdn_add.a_len = 2;
    t.sdn_add.a_addr[0] = 1;
    t.sdn_add.a_addr[1] = 4;
    // Leaving here keeps seen empty, which the size check after the join then reports.
    if (CONNECT_DLL(s, &t, 26, &e) < 0) return;
    optdata_dn ad{};
    int len = 20;
    GETSOCKOPT_DLL(s, 1, 1, &ad, &len, &e);
    // The data returned with the accepted link hold the negotiated version, the answer to the
    // offer of 4.0.
    seen.push_back(Bytes(ad.opt_data, ad.opt_data + ad.opt_optl));
    // Type 12, then flags 3 and process id 0x77 as four-byte values, low byte first, after the
    // second header byte.
    Bytes c = {12, 0, 3, 0, 0, 0, 0x77, 0, 0, 0};
    // Twelve texts go out but eleven items come back: PWD is the eleventh text here and is found
    // at index 9 below.
    for (const char* f : {"OU", "", "DM", "DU", "ACC", "LM", "", "", "T", "U", "PWD", "P"}) ascic(c, f);
    SWRITE_DLL(s, c.data(), int(c.size()), &e);
    // Waiting for the connect response before sending the suggested BIND keeps the messages in the
    // order the receiving state expects.
    seen.push_back(read_record(s));
    Bytes rb = {15, 0};
    for (const char* f : {"BINDIMG", "", "KEY"}) ascic(rb, f);
    SWRITE_DLL(s, rb.data(), int(rb.size()), &e);
    seen.push_back(read_record(s));
    SCLOSE_DLL(s, &e);
  });
  ASSERT_EQ(GAI_ACCEPT(eid_, cid_, &iosb_, 1, &object, &object_len, &major, &minor, 0, 0, 0, 0), GAI_S_NORMAL);
  EXPECT_EQ(major, 3u);
  EXPECT_EQ(minor, 0u);
  EXPECT_GT(object_len, 0);
  EXPECT_EQ(cid_->state, ST_LINK_ESTABLISHED);

  uint32_t flags = 0, pid = 0;
  uint8_t b[11][64];
  buf_dsc d[11];
  uint16_t l[11] = {};
  for (int i = 0; i < 11; i++) d[i] = buf_dsc{64, 0, b[i]};
  ASSERT_EQ(GAI_RECEIVE_CONNECT(cid_, &iosb_, 1, &flags, &pid, &d[0], &l[0], &d[1], &l[1], &d[2], &l[2], &d[3], &l[3],
                                &d[4], &l[4], &d[5], &l[5], &d[6], &l[6], &d[7], &l[7], &d[8], &l[8], &d[9], &l[9],
                                &d[10], &l[10], nullptr),
            GAI_S_NORMAL);
  EXPECT_EQ(flags, 3u);
  EXPECT_EQ(pid, 0x77u);
  EXPECT_EQ(std::string((char*)b[2], l[2]), "DM");
  EXPECT_EQ(std::string((char*)b[9], l[9]), "PWD");
  EXPECT_EQ(std::string((char*)b[10], l[10]), "P");
  EXPECT_EQ(cid_->state, ST_CONNECT_RECEIVED);
  // Bit 0 of the flags is set here and the role becomes 0; the suggested-BIND test below clears
  // that bit and gets role 1.
  EXPECT_EQ(cid_->module_type, 0);

  buf_dsc dm = text("GWDM"), du = text("LU9"), lm = text("M2"), pw = text("X");
  // All flag bits are passed in on purpose; the checks on the received record show that only bit 0
  // goes out.
  ASSERT_EQ(GAI_SEND_CONNECT_RESPONSE(cid_, &iosb_, 1, 0xFFFFFFFF, 5, &dm, &du, &lm, &pw, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_->state, ST_CONNECTED);

  uint8_t rb[64], dc[32], ck[16];
  buf_dsc rbd{64, 0, rb}, dcd{32, 0, dc}, ckd{16, 0, ck};
  uint16_t rbl = 0, dcl = 0, ckl = 0;
  ASSERT_EQ(GAI_RECEIVE_SUGGESTED_BIND(cid_, &iosb_, 1, &rbd, &rbl, &dcd, &dcl, &ckd, &ckl, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(std::string((char*)rb, rbl), "BINDIMG");
  EXPECT_EQ(ckl, 3);
  EXPECT_EQ(cid_->state, ST_REQ_BIND_RECEIVED);

  uint8_t six[6] = {};
  buf_dsc short_buf{6, 0, six};
  // Six bytes are too few for a BIND. The refusal leaves the state alone, since the correct call
  // that follows still succeeds.
  EXPECT_EQ(GAI_SEND_BIND(cid_, &iosb_, 1, 1, &short_buf, 0, nullptr), GAI_S_BAD_BUFFER);
  // The first four bytes are room for the header, which the call fills in; the BIND image starts
  // at 0x6B.
  uint8_t bind[10] = {0, 0, 0, 0, 0x6B, 0x80, 0, 0x31, 1, 3};
  buf_dsc bd{10, 0, bind};
  ASSERT_EQ(GAI_SEND_BIND(cid_, &iosb_, 1, 0x0102, &bd, 4096, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_->state, ST_BIND_PENDING);
  // The size argument of GAI_SEND_BIND becomes the connection's read buffer size.
  EXPECT_EQ(cid_->read_buffer_size, 4096u);
  caller.join();

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (Bytes{1, 3, 0, 0}));  // 4.0 answered with 3.0
  ASSERT_GE(seen[1].size(), 10u);
  EXPECT_EQ(seen[1][0], 13);
  EXPECT_EQ(seen[1][2], 1);  // only bit 0 of the response flags
  EXPECT_EQ(seen[1][3] | seen[1][4] | seen[1][5], 0);
  // Type 3 with second byte 2, followed by the sequence number 0x0102 low byte first.
  EXPECT_EQ(Bytes(seen[2].begin(), seen[2].begin() + 4), (Bytes{3, 2, 2, 1}));
  EXPECT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(GAI_UNDECLARE(&eid_, &iosb_, 1, nullptr), GAI_S_NORMAL);
  // Dropping the environment ends the logging and writes the closing line, so it has to happen
  // before the file is read.
  snalog_set_environment(nullptr);
  std::ifstream f(log);
  std::stringstream t;
  t << f.rdbuf();
  std::string text = t.str();
  // The masked password still shows its true length, 3 for PWD, while the searches below prove
  // that neither secret text appears anywhere in the file.
  EXPECT_NE(text.find("Auth Password = '********', len = 3"), std::string::npos);
  EXPECT_NE(text.find("Crypt Key = '********'"), std::string::npos);
  EXPECT_NE(text.find("SNA Log file closed"), std::string::npos);
  EXPECT_EQ(text.find("PWD"), std::string::npos);
  EXPECT_EQ(text.find("KEY"), std::string::npos);
}

// The V2.1 listener: a LISTEN V2.1 fills the caller's CONNECT items, with every field the
// message does not carry (PLU, mode, user data) of length 0, and leads straight to Connected;
// the connect response then sends nothing.
TEST_F(ListenTest, V21ListenReachesConnectedWithEmptyFieldsItDoesNotCarry) {
  buf_dsc obj = text("44");
  ASSERT_EQ(GAI_DECLARE(&eid_, &iosb_, 1, 0, &obj, 0, 0, 0, 0, 0), GAI_S_NORMAL);
  ASSERT_EQ(GAI_OPEN(&cid_, 0, 2, 0, nullptr, nullptr), GAI_S_NORMAL);
  Bytes after_listen;
  std::thread caller = caller_of_44({1, 2, 1, 0}, [&](int s) {
    // Type 2 carries the account, the unit name, one address byte and three more counted texts.
    Bytes m = {2, 0};
    ascic(m, "ACC");
    ascic(m, "PU01");
    m.push_back(7);  // SLU address
    for (const char* f : {"TERM", "USER", "PWD"}) ascic(m, f);
    int16_t e = 0;
    SWRITE_DLL(s, m.data(), int(m.size()), &e);
    // This read returns only when the link ends, so the test has to close the connection before
    // joining the thread; the other way round it would hang.
    after_listen = read_record(s);  // nothing comes: the close ends the link
  });
  uint8_t node[40];
  buf_dsc object{40, 0, node};
  uint16_t object_len = 0;
  uint32_t major = 0, minor = 0;
  ASSERT_EQ(GAI_ACCEPT(eid_, cid_, &iosb_, 1, &object, &object_len, &major, &minor, 0, 0, 0, 0), GAI_S_NORMAL);
  EXPECT_EQ(major * 10 + minor, 21u);

  uint32_t flags = 0, pid = 99;
  uint8_t b[11][64];
  buf_dsc d[11];
  uint16_t l[11];
  for (int i = 0; i < 11; i++) {
    d[i] = buf_dsc{64, 0, b[i]};
    // The filler 0xEEEE makes a length of 0 proof that the call stored it; pid starts at 99 for
    // the same reason.
    l[i] = 0xEEEE;
  }
  ASSERT_EQ(GAI_RECEIVE_CONNECT(cid_, &iosb_, 1, &flags, &pid, &d[0], &l[0], &d[1], &l[1], &d[2], &l[2], &d[3], &l[3],
                                &d[4], &l[4], &d[5], &l[5], &d[6], &l[6], &d[7], &l[7], &d[8], &l[8], &d[9], &l[9],
                                &d[10], &l[10], nullptr),
            GAI_S_NORMAL);
  EXPECT_EQ(flags, 5u);
  EXPECT_EQ(pid, 0u);
  // The destination module is composed from two fields: the name PU01, a dot and the address 7
  // written with three digits.
  EXPECT_EQ(std::string((char*)b[2], l[2]), "PU01.007");  // destination module
  EXPECT_EQ(std::string((char*)b[4], l[4]), "ACC");
  EXPECT_EQ(std::string((char*)b[7], l[7]), "TERM");
  EXPECT_EQ(std::string((char*)b[9], l[9]), "PWD");
  const struct {
    const char* field;
    int index;
  } absent[] = {{"orig unit", 0}, {"orig module", 1}, {"PLU", 3}, {"mode", 5}, {"user data", 6}, {"program", 10}};
  for (const auto& a : absent) EXPECT_EQ(l[a.index], 0) << a.field;
  EXPECT_EQ(cid_->state, ST_CONNECTED);
  EXPECT_EQ(cid_->module_type, 0);

  buf_dsc dm = text("GWDM"), du = text("LU9"), lm = text("M2"), pw = text("X");
  // The call succeeds without a message going out, and the state, already Connected after the
  // receive, does not change.
  ASSERT_EQ(GAI_SEND_CONNECT_RESPONSE(cid_, &iosb_, 1, 1, 5, &dm, &du, &lm, &pw, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_->state, ST_CONNECTED);
  ASSERT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr), GAI_S_NORMAL);
  caller.join();
  EXPECT_TRUE(after_listen.empty()) << "no connect response on V2.1";
}

// The secondary side of a V3.0 connection that asked for a suggested BIND sends it as REQ BIND:
// each field counted, in the order of the field list.
TEST_F(ListenTest, SecondarySendsTheSuggestedBind) {
  buf_dsc obj = text("44");
  ASSERT_EQ(GAI_DECLARE(&eid_, &iosb_, 1, 0, &obj, 0, 0, 0, 0, 0), GAI_S_NORMAL);
  ASSERT_EQ(GAI_OPEN(&cid_, 0, 2, 0, nullptr, nullptr), GAI_S_NORMAL);
  std::vector<Bytes> seen;
  std::thread caller = caller_of_44({1, 3, 0, 0}, [&](int s) {
    Bytes c = {12, 0, GAI_FLAG_SBIND, 0, 0, 0, 0x77, 0, 0, 0};  // flags: suggested BIND, bit 0 clear
    for (const char* f : {"OU", "", "DM", "DU", "ACC", "LM", "", "", "T", "U", "PWD", "P"}) ascic(c, f);
    int16_t e = 0;
    SWRITE_DLL(s, c.data(), int(c.size()), &e);
    // Two reads in the order sent: the connect response first, then the REQ BIND.
    seen.push_back(read_record(s));
    seen.push_back(read_record(s));
  });
  uint8_t node[40];
  buf_dsc object{40, 0, node};
  uint16_t object_len = 0;
  uint32_t major = 0, minor = 0;
  ASSERT_EQ(GAI_ACCEPT(eid_, cid_, &iosb_, 1, &object, &object_len, &major, &minor, 0, 0, 0, 0), GAI_S_NORMAL);
  uint32_t flags = 0, pid = 0;
  uint8_t b[11][64];
  buf_dsc d[11];
  uint16_t l[11] = {};
  for (int i = 0; i < 11; i++) d[i] = buf_dsc{64, 0, b[i]};
  ASSERT_EQ(GAI_RECEIVE_CONNECT(cid_, &iosb_, 1, &flags, &pid, &d[0], &l[0], &d[1], &l[1], &d[2], &l[2], &d[3], &l[3],
                                &d[4], &l[4], &d[5], &l[5], &d[6], &l[6], &d[7], &l[7], &d[8], &l[8], &d[9], &l[9],
                                &d[10], &l[10], nullptr),
            GAI_S_NORMAL);
  EXPECT_EQ(cid_->module_type, 1);
  buf_dsc bind = text("BINDIMG"), dc = text("DC"), key = text("KEY");
  EXPECT_EQ(GAI_SEND_SUGGESTED_BIND(cid_, &iosb_, 1, &bind, &dc, &key, nullptr), GAI_S_INVALID_ACTION)
      << "not before the connect response";
  buf_dsc dm = text("GWDM"), du = text("LU9"), lm = text("M2"), pw = text("X");
  // The response flag passed here is 1. The suggested BIND needs that bit as well as the request
  // in the CONNECT flags, which is why the same call succeeds below.
  ASSERT_EQ(GAI_SEND_CONNECT_RESPONSE(cid_, &iosb_, 1, 1, 5, &dm, &du, &lm, &pw, nullptr), GAI_S_NORMAL);
  ASSERT_EQ(cid_->state, ST_CONNECTED);
  ASSERT_EQ(GAI_SEND_SUGGESTED_BIND(cid_, &iosb_, 1, &bind, &dc, &key, nullptr), GAI_S_NORMAL);
  EXPECT_EQ(cid_->state, ST_REQ_BIND_PENDING);
  ASSERT_EQ(GAI_CLOSE(&cid_, &iosb_, 1, 0, nullptr), GAI_S_NORMAL);
  caller.join();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0][0], 13);
  // Two header bytes, then 1 + 7 for BINDIMG, 1 + 2 for DC and 1 + 3 for KEY make 17 bytes in all.
  Bytes want = {15, 0, 7, 'B', 'I', 'N', 'D', 'I', 'M', 'G', 2, 'D', 'C', 3, 'K', 'E', 'Y'};
  EXPECT_EQ(seen[1], want);
}

}  // namespace
