// The configuration store: records written through SITECFGW read back through SITECFG, the read
// call sequence and its statuses, damaged files, the atomic save and created linked records.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "sitecfg/sitecfg.h"
#include "sitecfg/store.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, so a comparison with real contents still
// fails.
std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Byte i is seed + 7i modulo 256, so seed 1 gives 1, 8, 15. Neighbouring bytes differ, which makes
// shifted or swapped data show up, and different seeds tell records apart.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running side by side out of each other's directory.
    // Leftovers are removed before it is created.
    dir_ = fs::temp_directory_path() /
           ("sitecfg_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "COM.CFG").string();
  }
  // Both sessions are closed whether or not the test opened them, and the statuses are ignored. A
  // session left active would make the next CFGINITIALIZE on this thread return CFG_E_ACTIVE.
  void TearDown() override {
    CFGTERMINATE();
    CFGWCLOSE();
    fs::remove_all(dir_);
  }
  // Opens the test store for update and loads it.
  void open_w() {
    // Mode 2 permits changes, while mode 1 opens for reading only. The load must succeed even when
    // the file does not exist yet, as tests start from an empty directory.
    ASSERT_EQ(CFGWOPEN(file_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 2), CFG_OK);
    ASSERT_EQ(CFGWLOAD(), CFG_OK);
  }
  // Uses EXPECT because ASSERT returns from the function without a value and so needs a void one.
  // On failure the id stays 0 unless the call wrote it.
  WORD add(WORD type, const char* name, const std::vector<uint8_t>& data) {
    WORD rid = 0;
    EXPECT_EQ(CFGWADDRECORD(type, name, WORD(data.size()), data.data(), &rid), CFG_OK);
    return rid;
  }
  void save() { ASSERT_EQ(CFGWSAVE(0, nullptr, nullptr), CFG_OK); }
  void begin_read() {
    ASSERT_EQ(CFGINITIALIZE(file_.c_str(), nullptr, nullptr, 1), CFG_OK);
    ASSERT_EQ(CFGREADCONFIG(0, nullptr, nullptr), CFG_OK);
  }
  // A store of three records: two of type 5 and one of type 19.
  void make_small_store() {
    // Later tests depend on the seeds: ALONG holds pattern 2 and BLONG pattern 3. The type 19
    // record comes first, so the first type 5 record is not the first in the store.
    open_w();
    add(19, "NETWARE", pattern(280, 1));
    add(5, "ALONG", pattern(92, 2));
    add(5, "BLONG", pattern(92, 3));
    save();
    CFGWCLOSE();
  }

  fs::path dir_;
  std::string file_;
};

TEST_F(StoreTest, RecordsWrittenThroughWriterReadBackByteForByte) {
  open_w();
  // The records are added zero-filled and then overwritten, so a match on reading back proves that
  // CFGWWRITERECORD stored the bytes, not the add.
  std::vector<uint8_t> global = pattern(341, 9), session = pattern(92, 40), adapter = pattern(189, 77);
  WORD g = add(2, "", std::vector<uint8_t>(341, 0));
  WORD s = add(5, "ALONG", std::vector<uint8_t>(92, 0));
  WORD a = add(18, "NETBIOS", std::vector<uint8_t>(189, 0));
  ASSERT_EQ(CFGWWRITERECORD(g, global.data(), 0, 0), CFG_OK);
  ASSERT_EQ(CFGWWRITERECORD(s, session.data(), 0, 0), CFG_OK);
  ASSERT_EQ(CFGWWRITERECORD(a, adapter.data(), 0, 0), CFG_OK);
  save();
  CFGWCLOSE();

  begin_read();
  struct Want { WORD type; WORD size; const std::vector<uint8_t>* bytes; };
  for (const Want& w : {Want{2, 341, &global}, Want{5, 92, &session}, Want{18, 189, &adapter}}) {
    WORD count = 0, rid = 0, got = 0;
    ASSERT_EQ(CFGGETFIRSTRID(w.type, &count, &rid), CFG_OK) << w.type;
    EXPECT_EQ(count, 1);
    // Filled with 0xEE beforehand so that bytes the read did not write would show as a mismatch.
    std::vector<uint8_t> buf(w.size, 0xEE);
    ASSERT_EQ(CFGREADRECORD(rid, buf.data(), w.size, &got), CFG_OK);
    EXPECT_EQ(got, w.size);
    EXPECT_EQ(buf, *w.bytes) << "type " << w.type;
  }
  EXPECT_EQ(CFGTERMINATE(), CFG_OK);
}

TEST_F(StoreTest, FreshRecordCarriesTypeIdAndName) {
  open_w();
  WORD rid = 0;
  // Null data asks for a fresh record, which the store fills itself: type in bytes 0 and 1, id in
  // bytes 2 and 3, both low byte first, and the name from offset 4.
  ASSERT_EQ(CFGWADDRECORD(5, "CLONG", 92, nullptr, &rid), CFG_OK);
  std::vector<uint8_t> buf(92);
  ASSERT_EQ(CFGWREADRECORD(rid, buf.data(), 92, nullptr), CFG_OK);
  EXPECT_EQ(buf[0] | buf[1] << 8, 5);
  EXPECT_EQ(buf[2] | buf[3] << 8, rid);
  EXPECT_STREQ(reinterpret_cast<const char*>(buf.data() + 4), "CLONG");
  WORD found = 0;
  ASSERT_EQ(CFGWFINDRECORD("CLONG", 5, 0, &found), CFG_OK);
  EXPECT_EQ(found, rid);
  // The name exists but under type 5, so the lookup must match on both.
  EXPECT_EQ(CFGWFINDRECORD("CLONG", 6, 0, &found), CFG_E_NORECORD);
}

// Five NETWARE and two NETBIOS session records interleaved: the ids come in store order, and the
// count of the type covers all seven.
TEST_F(StoreTest, RecordIdsOfATypeComeInStoreOrder) {
  open_w();
  std::vector<WORD> ids;
  const char* names[] = {"ALONG", "BLONG", "CLONG", "DLONG", "ELONG", "FLONG", "GLONG"};
  for (int i = 0; i < 7; ++i) {
    // The type 19 record goes in after two session records, so stepping through type 5 has to skip
    // over it and the count must leave it out.
    if (i == 2) add(19, "NETWARE", pattern(280, 0));
    ids.push_back(add(5, names[i], pattern(92, uint8_t(i))));
  }
  save();
  CFGWCLOSE();

  begin_read();
  WORD count = 0, rid = 0;
  ASSERT_EQ(CFGGETFIRSTRID(5, &count, &rid), CFG_OK);
  EXPECT_EQ(count, 7);
  // The id passed in is the position: each call looks for the record after it and replaces it with
  // the one found.
  std::vector<WORD> seen{rid};
  while (CFGGETNEXTRID(5, &rid) == CFG_OK) seen.push_back(rid);
  EXPECT_EQ(seen, ids);
  // The failed call that ended the loop must have left the last id in place. A changed, unknown id
  // would give CFG_E_NORECORD here instead.
  EXPECT_EQ(CFGGETNEXTRID(5, &rid), CFG_E_NOMORE);
}

// Every status the read side gives for a call out of order or with wrong arguments.
TEST_F(StoreTest, ReadCallSequenceStatuses) {
  make_small_store();
  // The count starts at 9 so that the 0 expected after CFG_E_NORECORD below proves the call wrote
  // it.
  WORD count = 9, rid = 0, got = 0;
  uint8_t buf[92];
  int dummy;

  // Before CFGINITIALIZE.
  EXPECT_EQ(CFGREADCONFIG(0, nullptr, nullptr), CFG_E_NOTINIT);
  EXPECT_EQ(CFGGETFIRSTRID(5, &count, &rid), CFG_E_NOTINIT);
  EXPECT_EQ(CFGGETNEXTRID(5, &rid), CFG_E_NOTINIT);
  EXPECT_EQ(CFGREADRECORD(1, buf, 92, &got), CFG_E_NOTINIT);
  EXPECT_EQ(CFGTERMINATE(), CFG_E_NOTINIT);

  // CFGINITIALIZE takes null pointers and mode 1 only, once.
  EXPECT_EQ(CFGINITIALIZE(file_.c_str(), &dummy, nullptr, 1), CFG_E_BADARG);
  EXPECT_EQ(CFGINITIALIZE(file_.c_str(), nullptr, nullptr, 0), CFG_E_BADARG);
  ASSERT_EQ(CFGINITIALIZE(file_.c_str(), nullptr, nullptr, 1), CFG_OK);
  EXPECT_EQ(CFGINITIALIZE(file_.c_str(), nullptr, nullptr, 1), CFG_E_ACTIVE);

  // Records cannot be asked for before the store is read.
  EXPECT_EQ(CFGGETFIRSTRID(5, &count, &rid), CFG_E_NOTREAD);
  EXPECT_EQ(CFGREADRECORD(1, buf, 92, &got), CFG_E_NOTREAD);
  // A bad first argument must leave the store unread but the session usable, since the correct
  // call follows at once.
  EXPECT_EQ(CFGREADCONFIG(1, nullptr, nullptr), CFG_E_BADARG);
  ASSERT_EQ(CFGREADCONFIG(0, nullptr, nullptr), CFG_OK);

  // A type with no record, an unknown id, the end of a type, null arguments.
  EXPECT_EQ(CFGGETFIRSTRID(2, &count, &rid), CFG_E_NORECORD);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CFGGETFIRSTRID(5, nullptr, &rid), CFG_E_BADARG);
  EXPECT_EQ(CFGREADRECORD(999, buf, 92, &got), CFG_E_NORECORD);
  EXPECT_EQ(CFGREADRECORD(1, nullptr, 92, &got), CFG_E_BADARG);
  ASSERT_EQ(CFGGETFIRSTRID(5, &count, &rid), CFG_OK);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(CFGGETNEXTRID(5, &rid), CFG_OK);
  EXPECT_EQ(CFGGETNEXTRID(5, &rid), CFG_E_NOMORE);
  // An id that no record holds is told apart from the last id of a type, which gives CFG_E_NOMORE.
  WORD bad = 999;
  EXPECT_EQ(CFGGETNEXTRID(5, &bad), CFG_E_NORECORD);

  EXPECT_EQ(CFGTERMINATE(), CFG_OK);
  EXPECT_EQ(CFGTERMINATE(), CFG_E_NOTINIT);
  // A new session can start after the last one ended.
  EXPECT_EQ(CFGINITIALIZE(file_.c_str(), nullptr, nullptr, 1), CFG_OK);
}

TEST_F(StoreTest, MissingStoreFailsReadConfig) {
  // Starting a session does not look for the file, so a missing one is reported only when the
  // store is read.
  ASSERT_EQ(CFGINITIALIZE((dir_ / "NONE.CFG").c_str(), nullptr, nullptr, 1), CFG_OK);
  EXPECT_EQ(CFGREADCONFIG(0, nullptr, nullptr), CFG_E_NOFILE);
  WORD count, rid;
  // The answer is CFG_E_NOTREAD rather than CFG_E_NOTINIT: the session survives the failed read.
  EXPECT_EQ(CFGGETFIRSTRID(5, &count, &rid), CFG_E_NOTREAD);
}

TEST_F(StoreTest, ShortOrLongReadBuffers) {
  make_small_store();
  begin_read();
  WORD count, rid, got = 0;
  ASSERT_EQ(CFGGETFIRSTRID(5, &count, &rid), CFG_OK);
  // The buffer is 28 bytes longer than the 92-byte record. The returned size is the record's, and
  // the 0xEE filling shows whether the tail was cleared.
  std::vector<uint8_t> big(120, 0xEE);
  ASSERT_EQ(CFGREADRECORD(rid, big.data(), 120, &got), CFG_OK);
  EXPECT_EQ(got, 92);
  std::vector<uint8_t> want = pattern(92, 2);
  want.resize(120, 0);  // the rest of the buffer is cleared, not left as it was
  EXPECT_EQ(big, want);
  std::vector<uint8_t> small(10, 0xEE);
  // A short buffer is not an error: the first ten bytes are copied and the returned size is the
  // number copied, not the record's 92.
  ASSERT_EQ(CFGREADRECORD(rid, small.data(), 10, &got), CFG_OK);
  EXPECT_EQ(got, 10);
  EXPECT_EQ(small, std::vector<uint8_t>(want.begin(), want.begin() + 10));
}

// Every prefix of a good store file is refused with a status, and so is every single-byte change.
TEST_F(StoreTest, TruncatedOrChangedFileIsRefused) {
  make_small_store();
  std::vector<uint8_t> good = read_bytes(file_);
  ASSERT_GT(good.size(), sitecfg::kHeaderSize);
  sitecfg::Store s;
  // The lengths pass through three checks: 0 to 7 end inside the magic, 8 to 39 inside the header,
  // and from 40 on the payload is shorter than the header says. The intact header keeps its
  // checksum right, so the status stays CFG_E_TRUNCATED.
  for (size_t n = 0; n < good.size(); ++n) {
    WORD st = sitecfg::decode(good.data(), n, &s);
    EXPECT_EQ(st, CFG_E_TRUNCATED) << "length " << n;
    EXPECT_TRUE(s.records.empty());
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    // Flips one bit. The status depends on the place, CFG_E_MAGIC in the first eight bytes and
    // CFG_E_CHECKSUM after them, so only refusal is tested.
    bad[i] ^= 0x20;
    EXPECT_NE(sitecfg::decode(bad.data(), bad.size(), &s), CFG_OK) << "byte " << i;
  }
  // Through the read calls: a cut file fails CFGREADCONFIG and gives no records.
  write_bytes(file_, std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)));
  ASSERT_EQ(CFGINITIALIZE(file_.c_str(), nullptr, nullptr, 1), CFG_OK);
  EXPECT_EQ(CFGREADCONFIG(0, nullptr, nullptr), CFG_E_TRUNCATED);
  WORD count, rid;
  EXPECT_EQ(CFGGETFIRSTRID(5, &count, &rid), CFG_E_NOTREAD);
}

// Files whose checksums are right but whose content lies: each is refused with its own status.
TEST_F(StoreTest, ConsistentChecksumsDoNotHideBadContent) {
  sitecfg::Store s;
  uint16_t a = 0, b = 0;
  ASSERT_EQ(s.add(5, "ALONG", 92, nullptr, &a), CFG_OK);
  ASSERT_EQ(s.add(19, "NETWARE", 280, nullptr, &b), CFG_OK);
  // The second record links the first, so the link's id is the last two bytes of the file. The
  // link case below relies on that.
  s.find(b)->links.push_back(a);

  // Rebuilds both checksums after a change, so only the content check can catch it.
  auto reseal = [](std::vector<uint8_t> f) {
    // The payload checksum has to be stored first, because it sits at 16 to 19, inside the 36
    // bytes that the header checksum covers.
    uint32_t pc = sitecfg::crc32(f.data() + 40, f.size() - 40);
    for (int i = 0; i < 4; ++i) f[16 + i] = uint8_t(pc >> (8 * i));
    uint32_t hc = sitecfg::crc32(f.data(), 36);
    for (int i = 0; i < 4; ++i) f[36 + i] = uint8_t(hc >> (8 * i));
    return f;
  };
  std::vector<uint8_t> good = sitecfg::encode(s);
  sitecfg::Store out;
  ASSERT_EQ(sitecfg::decode(good.data(), good.size(), &out), CFG_OK);
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.find(b)->links, std::vector<uint16_t>{a});

  struct Case { const char* what; size_t at; uint8_t value; WORD status; };
  // Adds up the first record: three words, the name length, five name bytes, the data length, 92
  // data bytes and a link count of zero. That puts the second record at 148.
  const size_t rec2 = 40 + 2 + 2 + 2 + 1 + 5 + 2 + 92 + 2;  // second record's first byte
  // The offsets are the low bytes of the fields unless noted here. Ids are 1 and 2 with next id 3,
  // so lowering it to 2 puts record 2 out of range. Byte 35 is the last of the name field. Byte 53
  // is the high byte of the first data length, turning 92 into 0x0F5C, or 3932, more than the
  // whole payload.
  const Case cases[] = {
      {"version", 8, 2, CFG_E_VERSION},
      {"header size", 10, 41, CFG_E_DAMAGED},
      {"record count too high", 20, 3, CFG_E_DAMAGED},
      {"record count too low", 20, 1, CFG_E_DAMAGED},
      {"next id not above ids", 22, 2, CFG_E_DAMAGED},
      {"adapter name not padded", 35, 'X', CFG_E_DAMAGED},
      {"duplicate id", rec2, uint8_t(a), CFG_E_DAMAGED},
      {"id zero", 40, 0, CFG_E_DAMAGED},
      {"name length past the end", 46, 200, CFG_E_DAMAGED},
      {"data length zero", 52, 0, CFG_E_DAMAGED},
      {"data length past the end", 53, 0x0F, CFG_E_DAMAGED},
      {"link to no record", good.size() - 2, 77, CFG_E_DAMAGED},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    bad = reseal(bad);
    EXPECT_EQ(sitecfg::decode(bad.data(), bad.size(), &out), c.status) << c.what;
    // The good file above left two records in this store, so finding it empty shows that a refused
    // decode clears old contents.
    EXPECT_TRUE(out.records.empty()) << c.what;
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // The header still states the old payload size, and the size comparison comes before the payload
  // checksum, hence CFG_E_DAMAGED without resealing.
  EXPECT_EQ(sitecfg::decode(longer.data(), longer.size(), &out), CFG_E_DAMAGED);
  std::vector<uint8_t> foreign = good;
  foreign[0] = 'X';
  // The header checksum is wrong now too, but the magic is looked at first.
  EXPECT_EQ(sitecfg::decode(foreign.data(), foreign.size(), &out), CFG_E_MAGIC);
}

// A save that dies between writing the temporary file and renaming it leaves the old store.
TEST_F(StoreTest, InterruptedSaveLeavesOldStore) {
  make_small_store();
  std::vector<uint8_t> before = read_bytes(file_);
  open_w();
  WORD rid = 0;
  ASSERT_EQ(CFGWFINDRECORD("ALONG", 5, 0, &rid), CFG_OK);
  std::vector<uint8_t> changed(92, 0x55);
  ASSERT_EQ(CFGWWRITERECORD(rid, changed.data(), 0, 0), CFG_OK);
  // Arms one failure only. The save after it uses it up, which is why the later save() can
  // succeed.
  sitecfg::fail_next_save(sitecfg::SaveFault::before_rename);
  EXPECT_EQ(CFGWSAVE(0, nullptr, nullptr), CFG_E_IO);
  EXPECT_EQ(read_bytes(file_), before);
  sitecfg::Store s;
  ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
  // The file must still decode to the old bytes, although the open writer already holds the
  // changed record in memory.
  EXPECT_EQ(s.find_named("ALONG", 5)->data, pattern(92, 2));
  // Another process whose save was killed at the same point.
  pid_t child = fork();
  // The child passes the fault directly and turns the expected CFG_E_IO into exit code 0. _exit
  // keeps it from running the parent's test teardown and exit handlers.
  if (child == 0) _exit(sitecfg::save_file(file_, s, sitecfg::SaveFault::before_rename) == CFG_E_IO ? 0 : 1);
  int status = -1;
  waitpid(child, &status, 0);
  // Zero means a normal exit with code 0. Starting from -1 makes a failed waitpid fail the test as
  // well.
  ASSERT_EQ(status, 0);
  // The next save goes through, replaces the file whole and removes the interrupted saves'
  // temporary files.
  save();
  ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
  // The change was not lost with the failed save: it stayed in the writer's memory and reached the
  // file now.
  EXPECT_EQ(s.find_named("ALONG", 5)->data, changed);
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"COM.CFG"});
}

// A save keeps the store's mode and, when the store is a symlink, writes its target.
TEST_F(StoreTest, SaveKeepsModeAndSavesThroughSymlink) {
  make_small_store();
  fs::create_directory(dir_ / "real");
  fs::rename(file_, dir_ / "real" / "COM.CFG");
  fs::permissions(dir_ / "real" / "COM.CFG", fs::perms::owner_read | fs::perms::owner_write);
  // The link is relative, so it is resolved from the directory the link stands in, not from the
  // current one.
  fs::create_symlink("real/COM.CFG", file_);
  open_w();
  add(5, "CLONG", pattern(92, 4));
  save();
  // Renaming a temporary file onto the link's own path would replace the link with a regular file
  // and leave the target old.
  EXPECT_TRUE(fs::is_symlink(file_));
  // Owner-only access is narrower than a new file usually gets, so a save that did not carry the
  // mode over would show here.
  EXPECT_EQ(fs::status(dir_ / "real" / "COM.CFG").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  sitecfg::Store s;
  ASSERT_EQ(sitecfg::load_file((dir_ / "real" / "COM.CFG").string(), &s), CFG_OK);
  EXPECT_NE(s.find_named("CLONG", 5), nullptr);
}

TEST_F(StoreTest, LoadDropsUnsavedChangesAndDamagedStoreStaysEmpty) {
  make_small_store();
  open_w();
  WORD rid = 0;
  ASSERT_EQ(CFGWFINDRECORD("BLONG", 5, 0, &rid), CFG_OK);
  std::vector<uint8_t> changed(92, 0x11);
  ASSERT_EQ(CFGWWRITERECORD(rid, changed.data(), 0, 0), CFG_OK);
  // Loading again reads the file afresh. The id found earlier still fits because ids are stored in
  // the file.
  ASSERT_EQ(CFGWLOAD(), CFG_OK);
  std::vector<uint8_t> buf(92);
  ASSERT_EQ(CFGWREADRECORD(rid, buf.data(), 92, nullptr), CFG_OK);
  EXPECT_EQ(buf, pattern(92, 3));

  std::vector<uint8_t> bytes = read_bytes(file_);
  // Three missing bytes leave the header whole but the payload shorter than stated, so the load
  // reports CFG_E_TRUNCATED before it gets to the payload checksum.
  bytes.resize(bytes.size() - 3);
  write_bytes(file_, bytes);
  EXPECT_EQ(CFGWLOAD(), CFG_E_TRUNCATED);
  WORD st = 0;
  EXPECT_EQ(CFGWGETFIRSTRID(5, &st, &rid), CFG_E_NOTREAD);
  // The status comes back twice, as the result and through the pointer, and both must agree.
  EXPECT_EQ(st, CFG_E_NOTREAD);
  EXPECT_EQ(CFGWSAVE(0, nullptr, nullptr), CFG_E_NOTREAD);  // never overwrite what could not be read
}

TEST_F(StoreTest, ReadOnlyOpenRefusesChanges) {
  make_small_store();
  ASSERT_EQ(CFGWOPEN(file_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 1), CFG_OK);
  ASSERT_EQ(CFGWLOAD(), CFG_OK);
  WORD rid = 0;
  // Finding and reading still work in mode 1; only the write and the save below are refused.
  ASSERT_EQ(CFGWFINDRECORD("ALONG", 5, 0, &rid), CFG_OK);
  std::vector<uint8_t> buf(92);
  EXPECT_EQ(CFGWWRITERECORD(rid, buf.data(), 0, 0), CFG_E_BADARG);
  EXPECT_EQ(CFGWSAVE(0, nullptr, nullptr), CFG_E_BADARG);
  EXPECT_EQ(CFGWOPEN(file_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 3), CFG_E_BADARG);
}

// The converter's connection-record steps, run twice: the store keeps one created record.
TEST_F(StoreTest, EachPassReplacesTheCreatedLinkedRecord) {
  open_w();
  WORD adapter = add(18, "NETBIOS", pattern(189, 0));
  WORD conn = add(6, "NETBIOS", pattern(431, 0));
  // Creates a record under the adapter, links it from the connection, writes the connection's data
  // and releases the created record. The release must come last: a created record that no other
  // record links is dropped at that point.
  auto pass = [&](uint8_t fill) {
    WORD st = 0, st2 = 0, created = 0;
    EXPECT_EQ(CFGWCREATELINKED(adapter, 0, 0, 292, 0, &st, &created, &st2), CFG_OK);
    EXPECT_EQ(CFGWLINK(conn, created, &st), CFG_OK);
    std::vector<uint8_t> buf(431, fill);
    EXPECT_EQ(CFGWWRITERECORD(conn, buf.data(), created, 0), CFG_OK);
    EXPECT_EQ(CFGWRELEASE(created), CFG_OK);
    return created;
  };
  WORD first = pass(1);
  // The second pass has to remove the first created record along with both links to it, so the
  // adapter and the connection each end with a single link.
  WORD second = pass(2);
  save();
  sitecfg::Store s;
  ASSERT_EQ(sitecfg::load_file(file_, &s), CFG_OK);
  int linked = 0;
  // The comparison counts as 1 or 0, so the sum is the number of created records left in the file.
  for (auto& r : s.records) linked += r.type == CFG_LINKED_TYPE;
  EXPECT_EQ(linked, 1);
  EXPECT_EQ(s.find(first), nullptr);
  ASSERT_NE(s.find(second), nullptr);
  EXPECT_EQ(s.find(second)->data.size(), 292u);
  EXPECT_EQ(s.find(second)->name, "NETBIOS");
  EXPECT_EQ(s.find(conn)->links, std::vector<uint16_t>{second});
  EXPECT_EQ(s.find(adapter)->links, std::vector<uint16_t>{second});
}

TEST_F(StoreTest, ReleasedCreatedRecordThatNothingTookUpIsDropped) {
  open_w();
  WORD adapter = add(19, "NETWARE", pattern(280, 0));
  WORD created = 0;
  // The two status pointers may be null. Only the adapter links the new record, and that link
  // alone does not keep it past the release.
  ASSERT_EQ(CFGWCREATELINKED(adapter, 0, 0, 295, 0, nullptr, &created, nullptr), CFG_OK);
  ASSERT_EQ(CFGWRELEASE(created), CFG_OK);
  std::vector<uint8_t> buf(295);
  EXPECT_EQ(CFGWREADRECORD(created, buf.data(), 295, nullptr), CFG_E_NORECORD);
  // The first release dropped the record, so a second finds nothing and must say so.
  EXPECT_EQ(CFGWRELEASE(created), CFG_E_NORECORD);
  WORD st = 0;
  EXPECT_EQ(CFGWCREATELINKED(999, 0, 0, 295, 0, &st, &created, nullptr), CFG_E_NORECORD);
  EXPECT_EQ(st, CFG_E_NORECORD);
  // The adapter exists, so the refusal comes from the size of 0.
  EXPECT_EQ(CFGWCREATELINKED(adapter, 0, 0, 0, 0, &st, &created, nullptr), CFG_E_BADARG);
}

TEST_F(StoreTest, AdapterChoiceIsKeptInTheFile) {
  make_small_store();
  open_w();
  // The small store has no type 18 record, and an adapter can be chosen only if a record with that
  // name and type exists.
  EXPECT_EQ(CFGWSETADAPTER("NETBIOS", 18, 1), CFG_E_NORECORD);
  EXPECT_EQ(CFGWSETADAPTER("NETWARE", 19, 0), CFG_E_BADARG);
  ASSERT_EQ(CFGWSETADAPTER("NETWARE", 19, 1), CFG_OK);
  save();
  // Reloading replaces what the writer held in memory, so the name and type read below must come
  // from the file.
  ASSERT_EQ(CFGWLOAD(), CFG_OK);
  char name[10];
  WORD type = 0;
  ASSERT_EQ(CFGWGETADAPTER(name, sizeof name, &type), CFG_OK);
  EXPECT_STREQ(name, "NETWARE");
  EXPECT_EQ(type, 19);
}

TEST_F(StoreTest, SaveToDosStyleDirectoryAndName) {
  make_small_store();
  open_w();
  fs::create_directories(dir_ / "other dir");
  std::string dos_dir = "C:" + (dir_ / "other dir").string() + "\\";
  for (char& c : dos_dir)
    if (c == '/') c = '\\';
  ASSERT_EQ(CFGWSAVE(0, "NEW.CFG", dos_dir.c_str()), CFG_OK);
  sitecfg::Store s;
  ASSERT_EQ(sitecfg::load_file((dir_ / "other dir" / "NEW.CFG").string(), &s), CFG_OK);
  EXPECT_EQ(s.records.size(), 3u);
  // A file name containing a separator is refused with CFG_E_NAME; directories go in the third
  // argument.
  EXPECT_EQ(CFGWSAVE(0, "A\\B.CFG", nullptr), CFG_E_NAME);
}

// Ids are never given out twice while their record lives; once all have been used, freed ones
// come back, and a file of such a store still reads.
TEST(StoreIds, FreedIdsComeBackAfterTheLastOne) {
  sitecfg::Store s;
  // Starting two ids below the wrap lets two adds use up 0xFFFE and 0xFFFF and bring next_id to 0.
  s.next_id = 0xFFFE;
  uint16_t a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(s.add(5, "ALONG", 92, nullptr, &a), CFG_OK);
  ASSERT_EQ(s.add(5, "BLONG", 92, nullptr, &b), CFG_OK);
  EXPECT_EQ(a, 0xFFFE);
  EXPECT_EQ(b, 0xFFFF);
  EXPECT_EQ(s.next_id, 0);
  ASSERT_EQ(s.add(5, "CLONG", 92, nullptr, &c), CFG_OK);
  // With the counter spent, add looks for the lowest free id, and no record holds 1.
  EXPECT_EQ(c, 1);
  s.remove(a);
  ASSERT_EQ(s.add(5, "DLONG", 92, nullptr, &d), CFG_OK);
  // Removing 0xFFFE frees it, but the search starts from the bottom: 1 is taken, so 2 is given out
  // and not the id just freed.
  EXPECT_EQ(d, 2);
  std::vector<uint8_t> file = sitecfg::encode(s);
  sitecfg::Store back;
  // Here next_id is 0 while a record has id 0xFFFF. decode must skip its upper bound on ids in
  // that state, or it would refuse the store.
  ASSERT_EQ(sitecfg::decode(file.data(), file.size(), &back), CFG_OK);
  EXPECT_EQ(back.records.size(), 3u);
}

TEST(StorePaths, DirectoryFromEnvironment) {
  setenv("ZUR_CFGDIR", "/some/where", 1);
  // The variable has no closing slash, so the function has to add one before a file name can
  // follow.
  EXPECT_STREQ(sitecfg_store_dir(), "/some/where/");
  EXPECT_STREQ(sitecfg_default_file(), "/some/where/COM.CFG");
  unsetenv("ZUR_CFGDIR");
  // Without the variable the current directory is used. The result is copied into a string so the
  // contents are compared, not pointers.
  EXPECT_EQ(std::string(sitecfg_default_file()), fs::current_path().string() + "/COM.CFG");
  char out[8];
  // The drive goes and the backslashes turn: "/AB/C" takes six bytes with its terminator and fits
  // in eight. The longer path below would need twelve.
  EXPECT_TRUE(sitecfg_host_path("C:\\AB\\C", out, sizeof out));
  EXPECT_STREQ(out, "/AB/C");
  EXPECT_FALSE(sitecfg_host_path("C:\\ABCDEFGHIJ", out, sizeof out));  // never cut to another name
  // The failed call must also clear the earlier result, so a caller that ignores the return value
  // does not use an old path.
  EXPECT_STREQ(out, "");
}

}  // namespace

namespace {

// A task that ends inside a read session does not block the next one's.
TEST(StoreTasks, ReadSessionsArePerTask) {
  // The thread ends without CFGTERMINATE. If the session were shared by the process, the call
  // after the join would return CFG_E_ACTIVE. Joining first makes sure the other session was
  // started and its thread has ended.
  std::thread first([] { EXPECT_EQ(CFGINITIALIZE(nullptr, nullptr, nullptr, 1), CFG_OK); });
  first.join();
  EXPECT_EQ(CFGINITIALIZE(nullptr, nullptr, nullptr, 1), CFG_OK);
  EXPECT_EQ(CFGTERMINATE(), CFG_OK);
}

}  // namespace
