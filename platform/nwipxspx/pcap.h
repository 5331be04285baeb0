// Capture of every IPX packet a node sends, as Ethernet II frames (ethertype 0x8137) in a pcap
// file, so that a packet analyser decodes them as IPX, SPX and SAP.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace nwipx {

class PcapWriter {
public:
    ~PcapWriter();
    bool open(const char* path);  // replaces any open capture; false when the file cannot be made
    void write(uint64_t ms, const uint8_t* ipx, size_t len);
    void close();
    bool active() const { return file_ != nullptr; }

private:
    FILE* file_ = nullptr;
};

// The frame as written: destination MAC = IPX destination node, source MAC = IPX source node,
// ethertype 0x8137, then the IPX packet. Returns the frame length.
size_t pcap_frame(const uint8_t* ipx, size_t len, uint8_t* frame, size_t max);

}  // namespace nwipx
