// pcap writer for PIU captures; every field is written byte by byte in a fixed order.
#include "engine/sna/capture.h"

#include <cstdio>

#include "engine/sna/sna.h"
#include "engine/frame/ns.h"

// Writes a pcap header once and then appends one record for each PIU that is long enough to hold a
// TH. capture_open has to come first, since it sets the counters and the stream the other
// functions rely on. capture_mu works out length and direction from an MU and passes them to
// capture_piu, which does the writing. After a failed open or a close the stream is null, and
// captures do nothing.
inline namespace ENGINE_NS {

enum : uint32_t { PCAP_MAGIC = 0xA1B2C3D4, LINKTYPE_EXPORTED_PDU = 252, SNAPLEN = 65535 };
enum : uint16_t { EXP_PDU_TAG_END = 0, EXP_PDU_TAG_PROTO_NAME = 12 };

static void put32le(std::FILE* f, uint32_t v) {
  for (int i = 0; i < 4; i++) std::fputc((int)((v >> (8 * i)) & 0xFF), f);
}
static void put16le(std::FILE* f, uint16_t v) {
  std::fputc(v & 0xFF, f);
  std::fputc(v >> 8, f);
}
static void put16be(std::FILE* f, uint16_t v) {
  std::fputc(v >> 8, f);
  std::fputc(v & 0xFF, f);
}

int capture_open(PIU_CAPTURE* cap, const char* path) {
  cap->records = 0;
  cap->seconds = 0;
  std::FILE* f = std::fopen(path, "wb");
  cap->file = f;
  if (!f) return -1;
  put32le(f, PCAP_MAGIC);
  put16le(f, 2);
  put16le(f, 4);
  put32le(f, 0);  // time zone
  put32le(f, 0);  // accuracy
  put32le(f, SNAPLEN);
  put32le(f, LINKTYPE_EXPORTED_PDU);
  return 0;
}

void capture_piu(PIU_CAPTURE* cap, const uint8_t* p, int length, int inbound) {
  std::FILE* f = (std::FILE*)cap->file;
  if (!f || length < TH_LEN) return;
  bool continuation = inbound && !(p[0] & TH_BBIU);
  // Too short to hold the placeholder bytes that are about to be cut out, so the lengths below
  // can't go negative.
  if (continuation && length < TH_LEN + RH_LEN) return;
  int data = continuation ? length - RH_LEN : length;
  static const char proto[4] = {'s', 'n', 'a', 0};
  // With 10 data bytes after the placeholder, data is TH_LEN + 10 and total is 12 + TH_LEN + 10.
  const uint32_t tags = 4 + 4 + 4;  // proto name tag (padded to 4), end tag
  uint32_t total = tags + (uint32_t)data;
  cap->seconds++;
  put32le(f, cap->seconds);
  put32le(f, 0);
  put32le(f, total);
  put32le(f, total);
  put16be(f, EXP_PDU_TAG_PROTO_NAME);
  put16be(f, 4);
  std::fwrite(proto, 1, 4, f);
  put16be(f, EXP_PDU_TAG_END);
  put16be(f, 0);
  std::fwrite(p, 1, TH_LEN, f);
  if (continuation)
    std::fwrite(p + TH_LEN + RH_LEN, 1, (size_t)(data - TH_LEN), f);
  else
    std::fwrite(p + TH_LEN, 1, (size_t)(data - TH_LEN), f);
  cap->records++;
}

void capture_mu(PIU_CAPTURE* cap, MU* mu) {
  const uint8_t* p = mu_piu(mu);
  int n = mu->length;
  // An inbound continuation's length leaves out its placeholder bytes; they are in the MU.
  if (mu->inbound && !(p[0] & TH_BBIU)) n += RH_LEN;
  // Keeps the writes in capture_piu from reading past the MU's own storage.
  if (n > MU_PIU_ROOM) n = MU_PIU_ROOM;
  capture_piu(cap, p, n, mu->inbound ? 1 : 0);
}

void capture_close(PIU_CAPTURE* cap) {
  if (cap->file) std::fclose((std::FILE*)cap->file);
  cap->file = nullptr;
}

}  // namespace ENGINE_NS
