/*
 * Writes IPX packets to a pcap file as Ethernet frames. Opening puts down the 24-byte file header;
 * each write then builds a frame through pcap_frame and appends a 16-byte record header and the
 * frame. Both flush, so the file can be read up to the last packet while the capture still runs.
 */
#include "nwipxspx/pcap.h"

#include <cstring>

namespace nwipx {
namespace {
void le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
constexpr size_t kEthernetHeader = 14;
}  // namespace

PcapWriter::~PcapWriter() { close(); }

bool PcapWriter::open(const char* path) {
    close();
    file_ = fopen(path, "wb");
    if (!file_) return false;
    uint8_t h[24];
    le32(h, 0xA1B2C3D4);  // microsecond time stamps
    le16(h + 4, 2);
    le16(h + 6, 4);
    le32(h + 8, 0);
    le32(h + 12, 0);
    le32(h + 16, 65535);
    le32(h + 20, 1);  // Ethernet
    fwrite(h, 1, sizeof h, file_);
    fflush(file_);
    return true;
}

void PcapWriter::close() {
    if (file_) fclose(file_);
    file_ = nullptr;
}

size_t pcap_frame(const uint8_t* ipx, size_t len, uint8_t* frame, size_t max) {
    // Below 30 bytes the node addresses read next would lie past the packet's end; 0 tells the
    // caller that frame was not filled.
    if (len < 30 || len + kEthernetHeader > max) return 0;
    memcpy(frame, ipx + 10, 6);
    memcpy(frame + 6, ipx + 22, 6);
    frame[12] = 0x81;
    frame[13] = 0x37;
    memcpy(frame + kEthernetHeader, ipx, len);
    // A gateway logon reply (type 1, length word 38, little-endian) carries a password at data
    // offset 17 for 9 bytes: it never goes into a capture.
    uint8_t* spxdata = frame + kEthernetHeader + 42;
    if (len == 42 + 38 && ipx[5] == 5 && spxdata[0] == 1 && spxdata[1] == 38 && spxdata[2] == 0)
        memset(spxdata + 17, '*', 9);
    return len + kEthernetHeader;
}

void PcapWriter::write(uint64_t ms, const uint8_t* ipx, size_t len) {
    if (!file_) return;
    uint8_t frame[2048];
    size_t n = pcap_frame(ipx, len, frame, sizeof frame);
    if (!n) return;
    uint8_t r[16];
    // Seconds, then microseconds: 12345 ms is stored as 12 and 345000.
    le32(r, uint32_t(ms / 1000));
    le32(r + 4, uint32_t(ms % 1000) * 1000);
    le32(r + 8, uint32_t(n));
    le32(r + 12, uint32_t(n));
    fwrite(r, 1, sizeof r, file_);
    fwrite(frame, 1, n, file_);
    fflush(file_);
}

}  // namespace nwipx
