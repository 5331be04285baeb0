// A capture of the PIUs a transport carries, as a pcap file of "exported PDU" records
// (link type 252) naming the "sna" dissector. Inbound continuation segments are written
// without their 3 placeholder bytes, so each record is the PIU as it was on the link.
#pragma once
#include <cstdint>
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

struct MU;

struct PIU_CAPTURE {
  void* file;         // stdio stream, null when closed
  uint32_t records;
  uint32_t seconds;   // record time stamps: a counter, so captures compare byte for byte
};

// 0 when the file was created, else -1.
int capture_open(PIU_CAPTURE* cap, const char* path);
// One PIU of `length` bytes from its TH on; `inbound` 1 for a PIU the transport received
// (a continuation segment then holds the placeholder bytes, which are left out).
void capture_piu(PIU_CAPTURE* cap, const uint8_t* piu, int length, int inbound);
// An outbound MU as handed to dlput, or an inbound one as given to piu_in_put.
void capture_mu(PIU_CAPTURE* cap, MU* mu);
void capture_close(PIU_CAPTURE* cap);

}  // namespace ENGINE_NS
