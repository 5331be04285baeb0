// Responses built in place: the request's own MU becomes its response, so answering
// never takes a buffer. All routines work on curmu.
#include <cstring>

#include "engine/sna/node.h"
#include "engine/frame/ns.h"

// Turns the request in curmu into its response, or marks it with sense data, by rewriting RH, RU
// and length in place. Lengths here count the 3 RH bytes plus the RU but not the TH, which
// pc_reject adds before pc_send. The response builders end in req_to_rsp, whose address swap would
// undo itself if run twice on one MU.
inline namespace ENGINE_NS {

static const uint8_t actpu_rsp[18] = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00,
                                      0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static const uint8_t actlu_rsp[13] = {0x00, 0x85, 0x00, 0x00, 0x00, 0x0C, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00};

void req_to_rsp() {
  MU* mu = curmu;
  rh(mu)[0] |= RH0_RRI;
  uint8_t daf = th(mu)[PIU_DAF];
  th(mu)[PIU_DAF] = th(mu)[PIU_OAF];
  th(mu)[PIU_OAF] = daf;
  mu->inbound = 0;
}

static void mark_whole() { th(curmu)[0] |= TH_WHOLE; }

void rsp_positive(int set_length) {
  MU* mu = curmu;
  uint8_t* r = rh(mu);
  uint8_t cat = r[0] & RH0_CAT;
  r[0] |= RH0_BCI | RH0_ECI;
  r[1] &= (uint8_t)~RH1_RTI;
  r[2] = 0;
  if (set_length) {
    if (cat != CAT_FMD) {
      mu->length = 4;
    } else {
      uint8_t c = ru(mu)[0];
      // Three RU bytes are kept only off an LU-LU session; length 6 proves they are present (3 RH
      // + 3 RU).
      bool nsh = (r[0] & RH0_FI) && !(curscb && curscb->kind == SCB_LU_LU) && mu->length >= 6 &&
                 (c == 0x01 || c == 0x41 || c == 0x81);
      mu->length = nsh ? 6 : 3;
    }
  }
  mark_whole();
  req_to_rsp();
}

// Number of request RU bytes a -RSP keeps, before the check against what is present.
static int kept_bytes(MU* mu) {
  uint8_t cat = rh(mu)[0] & RH0_CAT;
  if (cat != CAT_FMD) return 1;
  return (rh(mu)[0] & RH0_FI) ? 3 : 0;
}

void rsp_negative(uint32_t sense) {
  MU* mu = curmu;
  int old = mu->length;
  int count = kept_bytes(mu);
  int present = old >= 3 ? old - 3 : old;  // RU bytes actually there
  if (present < 0) present = 0;
  if (count > present) count = present;
  uint8_t* r = rh(mu);
  r[0] |= RH0_RRI | RH0_SDI | RH0_BCI | RH0_ECI;
  r[1] |= RH1_RTI;
  r[2] = 0;
  mu->sense = sense;
  uint8_t* u = ru(mu);
  // Moved before the sense is stored, since the sense overwrites the first four RU bytes.
  std::memmove(u + 4, u, (size_t)count);
  u[0] = (uint8_t)(sense >> 24);
  u[1] = (uint8_t)(sense >> 16);
  u[2] = (uint8_t)(sense >> 8);
  u[3] = (uint8_t)sense;
  // An SC request of length 10 keeps one byte: 3 RH + 4 sense + 1 = 8.
  mu->length = (int16_t)(old >= 3 ? count + 7 : count + 4);
  mark_whole();
  neg_rsp_count++;
  req_to_rsp();
}

// The MU stays a request: RRI and the addresses are untouched, and up to three RU bytes follow the
// sense.
void exr_set_sense(uint32_t sense) {
  MU* mu = curmu;
  int old = mu->length;
  int present = old >= 3 ? old - 3 : old;
  int count = present < 3 ? (present < 0 ? 0 : present) : 3;
  rh(mu)[0] |= RH0_SDI;
  mu->sense = sense;
  mark_whole();
  uint8_t* u = ru(mu);
  std::memmove(u + 4, u, (size_t)count);
  u[0] = (uint8_t)(sense >> 24);
  u[1] = (uint8_t)(sense >> 16);
  u[2] = (uint8_t)(sense >> 8);
  u[3] = (uint8_t)sense;
  mu->length = (int16_t)(old >= 3 ? 7 + count : old + 4);
}

// A response also yields 0, so callers must test for a request separately.
int no_response_requested() {
  uint8_t* r = rh(curmu);
  if (r[0] & RH0_RRI) return 0;
  return (r[1] & (RH1_DR1I | RH1_DR2I | RH1_ERI)) ? 0 : 1;
}

void rsp_build_activation(MU* mu, int code) {
  curmu = mu;
  uint8_t* u = ru(mu);
  switch (code) {
    case SC_ACTPU:
      u[1] = 0x01;
      std::memcpy(u + 2, actpu_rsp, sizeof actpu_rsp);
      mu->length = 23;
      break;
    case SC_ACTLU:
    case 3:
    case 1: {
      // Byte 2 of the request is echoed when present, otherwise zero.
      uint8_t b2 = mu->length >= 6 ? u[2] : 0;
      u[1] = 0x01;
      u[2] = b2;
      std::memcpy(u + 3, actlu_rsp, sizeof actlu_rsp);
      if (code == 1) u[10] = 0x01;
      // 3 RH + 3 leading bytes + 13 from the table.
      mu->length = 19;
      break;
    }
    case SC_BIND:
    case SC_STSN:
      rsp_positive(1);
      // rsp_positive has already swapped the addresses, so the common ending is skipped.
      return;
    default:
      return;
  }
  mark_whole();
  req_to_rsp();
}

}  // namespace ENGINE_NS
