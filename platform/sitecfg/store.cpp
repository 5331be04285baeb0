// The store model and its file: encoding, checked decoding and the atomic save.
#include "sitecfg/store.h"

#include "savefile/savefile.h"


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sitecfg {

namespace {

// Multi-byte values go out low byte first whatever the host's byte order, so 0x0102 becomes 02 01.
// get16 and get32 reverse this, and the same order must hold on both sides.
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Overwrites four bytes that must already exist. encode appends a zero word first and patches it
// here once the checksum is known.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The bytes are widened to 32 bits before shifting, since a top byte of 0x80 or more shifted as a
// plain int would reach the sign bit.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Header offsets.
constexpr size_t kOffVersion = 8, kOffHeaderSize = 10, kOffPayloadSize = 12, kOffPayloadCrc = 16,
                 kOffCount = 20, kOffNextId = 22, kOffAdapterType = 24, kOffAdapterName = 26,
                 kOffHeaderCrc = 36;
constexpr size_t kAdapterNameField = 10;
// Pins the layout: the name field at 26 plus 10 bytes ends at 36, and the four checksum bytes end
// the 40-byte header.
static_assert(kOffAdapterName + kAdapterNameField == kOffHeaderCrc);
static_assert(kOffHeaderCrc + 4 == kHeaderSize);

// A bounded reader over the payload: every take checks the bytes are there.
struct Reader {
  const uint8_t* p;
  size_t left;
  bool take(size_t n, const uint8_t** out) {
    // Comparing with what is left, before the pointer moves, means a failed take changes nothing
    // and a huge n cannot wrap an address.
    if (n > left) return false;
    *out = p;
    p += n;
    left -= n;
    return true;
  }
  bool word(uint16_t* v) {
    const uint8_t* q;
    if (!take(2, &q)) return false;
    *v = get16(q);
    return true;
  }
};

SaveFault g_next_save_fault = SaveFault::none;

// Reads and clears the armed fault together, so it hits one save and the next runs normally.
SaveFault take_save_fault() {
  SaveFault f = g_next_save_fault;
  g_next_save_fault = SaveFault::none;
  return f;
}

}  // namespace

void fail_next_save(SaveFault fault) { g_next_save_fault = fault; }

uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch. No input gives 0, the inverse of the all-ones start.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The pointer aims into the records vector, so a later add or remove can leave it dangling.
Record* Store::find(uint16_t id) {
  for (auto& r : records)
    if (r.id == id) return &r;
  return nullptr;
}

const Record* Store::find(uint16_t id) const {
  for (auto& r : records)
    if (r.id == id) return &r;
  return nullptr;
}

Record* Store::find_named(const std::string& name, uint16_t type) {
  for (auto& r : records)
    if (r.type == type && r.name == name) return &r;
  return nullptr;
}

// Arguments are checked before an id is chosen, so a refused call changes neither the records nor
// next_id. With non-null data, the caller must supply size readable bytes.
WORD Store::add(uint16_t type, const std::string& name, size_t size, const void* data, uint16_t* id) {
  if (size == 0 || size > CFG_MAX_DATA || name.size() > CFG_MAX_NAME) return CFG_E_BADARG;
  uint16_t new_id = next_id;
  if (new_id == 0) {
    // Every id has been given out once: take the lowest one no record holds any more.
    for (uint32_t i = 1; i <= 0xFFFF && new_id == 0; ++i)
      if (!find(uint16_t(i))) new_id = uint16_t(i);
    if (new_id == 0) return CFG_E_FULL;
  }
  Record r;
  r.id = new_id;
  r.type = type;
  r.name = name;
  r.data.assign(size, 0);
  if (data) {
    std::memcpy(r.data.data(), data, size);
  } else {
    // A fresh record carries its type and id in bytes 0-3 and its name at offset 4.
    if (size >= 4) {
      r.data[0] = uint8_t(type & 0xFF);
      r.data[1] = uint8_t(type >> 8);
      r.data[2] = uint8_t(r.id & 0xFF);
      r.data[3] = uint8_t(r.id >> 8);
    }
    // One byte is held back so the name stays zero-terminated in the zero-filled data. With the
    // name at offset 4, a 10-byte record has room for 5 characters.
    size_t room = size > CFG_RECORD_NAME_AT ? size - CFG_RECORD_NAME_AT - 1 : 0;
    size_t n = std::min({name.size(), CFG_RECORD_NAME_MAX, room});
    if (n) std::memcpy(r.data.data() + CFG_RECORD_NAME_AT, name.data(), n);
  }
  // After 0xFFFF the sum wraps to 0, which marks the counter as spent. It then stays 0, and later
  // adds search for a free id.
  if (next_id != 0) next_id = uint16_t(next_id + 1);
  records.push_back(std::move(r));
  if (id) *id = records.back().id;
  return CFG_OK;
}

void Store::remove(uint16_t id) {
  records.erase(std::remove_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id; }),
                records.end());
  // Links to the dropped id go too, because decode refuses a file holding a link to no record.
  for (auto& r : records) r.links.erase(std::remove(r.links.begin(), r.links.end(), id), r.links.end());
}

bool Store::linked_by_other(uint16_t id, uint16_t except) const {
  for (auto& r : records)
    if (r.id != except && std::find(r.links.begin(), r.links.end(), id) != r.links.end()) return true;
  return false;
}

std::vector<uint8_t> encode(const Store& store) {
  // The payload is built first because the header in front of it carries its size and checksum.
  std::vector<uint8_t> payload;
  for (auto& r : store.records) {
    put16(payload, r.id);
    put16(payload, r.type);
    put16(payload, r.flags);
    payload.push_back(uint8_t(r.name.size()));
    payload.insert(payload.end(), r.name.begin(), r.name.end());
    put16(payload, uint16_t(r.data.size()));
    payload.insert(payload.end(), r.data.begin(), r.data.end());
    put16(payload, uint16_t(r.links.size()));
    for (uint16_t l : r.links) put16(payload, l);
  }
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  put16(out, kVersion);
  put16(out, uint16_t(kHeaderSize));
  put32(out, uint32_t(payload.size()));
  put32(out, crc32(payload.data(), payload.size()));
  put16(out, uint16_t(store.records.size()));
  put16(out, store.next_id);
  put16(out, store.adapter_type);
  // The name is cut or zero-padded to ten bytes. decode wants at least one zero there, so up to
  // nine characters read back.
  for (size_t i = 0; i < kAdapterNameField; ++i)
    out.push_back(i < store.adapter_name.size() ? uint8_t(store.adapter_name[i]) : 0);
  put32(out, 0);
  // Covers bytes 0 to 35, including the payload checksum, so it must be filled in after the rest
  // of the header.
  set32(out, kOffHeaderCrc, crc32(out.data(), kOffHeaderCrc));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

WORD decode(const uint8_t* bytes, size_t size, Store* out) {
  *out = Store{};
  // A file cut inside its magic is a truncated store, not a foreign file.
  size_t magic_seen = std::min(size, sizeof kMagic);
  if (size == 0 || std::memcmp(bytes, kMagic, magic_seen) != 0) return size ? CFG_E_MAGIC : CFG_E_TRUNCATED;
  if (size < kHeaderSize) return CFG_E_TRUNCATED;
  // The header checksum is tested before its fields are used, so a flipped version byte reports
  // CFG_E_CHECKSUM, not CFG_E_VERSION.
  if (get32(bytes + kOffHeaderCrc) != crc32(bytes, kOffHeaderCrc)) return CFG_E_CHECKSUM;
  if (get16(bytes + kOffVersion) != kVersion) return CFG_E_VERSION;
  if (get16(bytes + kOffHeaderSize) != kHeaderSize) return CFG_E_DAMAGED;
  uint32_t payload_size = get32(bytes + kOffPayloadSize);
  // The subtraction cannot wrap, as shorter input has already returned.
  if (size - kHeaderSize < payload_size) return CFG_E_TRUNCATED;
  if (size - kHeaderSize > payload_size) return CFG_E_DAMAGED;
  const uint8_t* payload = bytes + kHeaderSize;
  if (get32(bytes + kOffPayloadCrc) != crc32(payload, payload_size)) return CFG_E_CHECKSUM;

  // Parsing fills a local store that is moved out at the end, so an early return leaves the
  // caller's store empty.
  Store s;
  uint16_t count = get16(bytes + kOffCount);
  s.next_id = get16(bytes + kOffNextId);
  s.adapter_type = get16(bytes + kOffAdapterType);
  const char* an = reinterpret_cast<const char*>(bytes + kOffAdapterName);
  size_t an_len = strnlen(an, kAdapterNameField);
  if (an_len == kAdapterNameField) return CFG_E_DAMAGED;
  // Bytes after the terminator must be zero, or encode would not reproduce the same file.
  for (size_t i = an_len; i < kAdapterNameField; ++i)
    if (an[i] != 0) return CFG_E_DAMAGED;
  s.adapter_name.assign(an, an_len);

  Reader rd{payload, payload_size};
  for (uint16_t i = 0; i < count; ++i) {
    Record r;
    const uint8_t* p;
    uint16_t n;
    if (!rd.word(&r.id) || !rd.word(&r.type) || !rd.word(&r.flags)) return CFG_E_DAMAGED;
    if (!rd.take(1, &p) || *p > CFG_MAX_NAME) return CFG_E_DAMAGED;
    size_t name_len = *p;
    if (!rd.take(name_len, &p)) return CFG_E_DAMAGED;
    r.name.assign(reinterpret_cast<const char*>(p), name_len);
    if (!rd.word(&n) || n == 0 || n > CFG_MAX_DATA || !rd.take(n, &p)) return CFG_E_DAMAGED;
    r.data.assign(p, p + n);
    if (!rd.word(&n) || n > CFG_MAX_LINKS) return CFG_E_DAMAGED;
    for (uint16_t k = 0; k < n; ++k) {
      uint16_t l;
      if (!rd.word(&l)) return CFG_E_DAMAGED;
      r.links.push_back(l);
    }
    if (r.id == 0 || s.find(r.id)) return CFG_E_DAMAGED;
    s.records.push_back(std::move(r));
  }
  if (rd.left != 0) return CFG_E_DAMAGED;
  // Links are checked in a second pass because a record may link one stored after it. A next_id of
  // 0 means ids have wrapped, so the upper bound no longer applies.
  for (auto& r : s.records) {
    if (s.next_id != 0 && r.id >= s.next_id) return CFG_E_DAMAGED;
    for (uint16_t l : r.links)
      if (!s.find(l)) return CFG_E_DAMAGED;
  }
  *out = std::move(s);
  return CFG_OK;
}

WORD load_file(const std::string& path, Store* out) {
  *out = Store{};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return CFG_E_NOFILE;
  std::vector<uint8_t> bytes;
  uint8_t chunk[8192];
  size_t n;
  // A store is small; anything past a sane bound is not a store.
  constexpr size_t kMaxFile = 64u << 20;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > kMaxFile) {
      std::fclose(f);
      return CFG_E_DAMAGED;
    }
  }
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return CFG_E_IO;
  return decode(bytes.data(), bytes.size(), out);
}

WORD save_file(const std::string& path, const Store& store, SaveFault fault) {
  // A fault passed by the caller wins and leaves the armed one waiting for a later save.
  if (fault == SaveFault::none) fault = take_save_fault();
  if (path.empty()) return CFG_E_NAME;
  std::vector<uint8_t> bytes = encode(store);
  savefile::Fault f = fault == SaveFault::before_rename ? savefile::Fault::before_rename : savefile::Fault::none;
  return savefile::save(path, bytes.data(), bytes.size(), f) ? CFG_OK : CFG_E_IO;
}

}  // namespace sitecfg
