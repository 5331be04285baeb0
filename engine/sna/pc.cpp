// Path control: the node's lowest layer. Inbound it checks each PIU's TH, turns the
// segments of a segmented BIU into a chain of whole RUs in place, and routes by DAF and
// OAF; outbound it puts a FID2 TH on each MU of a BIU and hands it to the transport.
#include <cstring>
#include <initializer_list>

#include "engine/sna/node.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

int (*sna_dump_mask)(const DEV* dev, const uint8_t* ru, int length, uint8_t* mask, int chain_first);
int pc_from_tc;  // the running pc_send_segments was started by tc_send
static int reject_at_first;  // pc_reject answers a first segment (segmented SC request)

void piu_in_put(MU* mu) { q_append(&pcb.inbound_piu_queue, mu); }

MU* piu_in_get() { return q_pop(&pcb.inbound_piu_queue); }

int inbound_pending() { return pcb.inbound_piu_queue != nullptr; }

int inbound_held(int limit) {
  int n = 0;
  for (MU* m = pcb.inbound_piu_queue; m && n < limit; m = m->link) n++;
  for (SCB* s = scb_active_list; s && n < limit; s = s->link)
    for (MU* m = s->inbound_queue; m && n < limit; m = m->link) n++;
  return n;
}

int lu_inbound_held(const LUIB* luib, int limit) {
  int n = 0;
  for (MU* m = pcb.inbound_piu_queue; m && n < limit; m = m->link) n++;
  if (luib && luib->pair)
    for (const SIB* sib : {luib->pair->sscp_sib, luib->pair->lulu_sib})
      if (sib && sib->scb && sib->scb->inbound_queue) n += sib->scb->inbound_count;
  return n < limit ? n : limit;
}

static LUIB* luib_by_addr(uint8_t addr) {
  for (int i = 0; i < sna_sessions; i++)
    if ((uint8_t)luib_table[i].lu_addr == addr && addr) return &luib_table[i];
  return nullptr;
}

// Masks, in a copy of a PIU, the RU bytes the operator typed into non-display fields (as
// EBCDIC '*', so lengths stay). The LU is the PIU's origin outbound, its destination inbound.
// An RU that does not begin its chain (or a continuation segment) has no AID: its data before
// the first buffer address belong to a field it does not show, and stay hidden.
static void mask_piu(uint8_t* buf, int n, bool inbound) {
  static uint8_t mask[4096];  // a whole BIU as a transport may collect it
  if (n < TH_LEN) return;
  bool first = (buf[0] & TH_BBIU) != 0;
  int ru_at = first || inbound ? PIU_RU : TH_LEN;
  if (n <= ru_at) return;
  uint8_t rh0 = first ? buf[TH_LEN] : 0;
  if (first && ((rh0 & RH0_CAT) != CAT_FMD || (rh0 & RH0_RRI))) return;  // no operator data
  bool chain_first = inbound || (first && (rh0 & RH0_BCI));  // host data: as it stands
  int rn = n - ru_at;
  if (rn > (int)sizeof mask) {
    for (int i = ru_at + (int)sizeof mask; i < n; i++) buf[i] = 0x5C;  // past what can be told
    rn = (int)sizeof mask;
  }
  std::memset(mask, 0, (size_t)rn);
  LUIB* l = luib_by_addr(buf[inbound ? PIU_DAF : PIU_OAF]);
  if (!l || !sna_dump_mask || !sna_dump_mask(l->dev, buf + ru_at, rn, mask, chain_first))
    for (int i = chain_first ? 3 : 0; i < rn; i++) mask[i] = 1;  // cannot tell: keep only AID and cursor
  for (int i = 0; i < rn; i++)
    if (mask[i]) buf[ru_at + i] = 0x5C;
}

void sna_mask_outbound(uint8_t* piu, int length) { mask_piu(piu, length, false); }

// Freezes, in the MU, what the dumps and captures of this outbound PIU may show: the screen
// can change before a transport dumps or sends it (a queued send, a repeat).
static void freeze_mask(MU* mu) {
  static uint8_t buf[MU_PIU_ROOM];
  int n = mu->length > (int)MU_PIU_ROOM ? (int)MU_PIU_ROOM : (int)mu->length;
  std::memcpy(buf, piu(mu), (size_t)n);
  mask_piu(buf, n, false);
  std::memset(mu->hidden, 0, sizeof mu->hidden);
  for (int i = 0; i < n; i++)
    if (buf[i] != piu(mu)[i]) mu->hidden[i >> 3] = (uint8_t)(mu->hidden[i >> 3] | (1u << (i & 7)));
  mu->hidden_set = 1;
}

void sna_dump_piu(const char* label, MU* mu, int length) {
  if (!trace_data()) return;
  sna_trace("%s - len = %x, mu = %p", label, length, (void*)mu);
  if (length <= 0) return;
  static uint8_t buf[MU_PIU_ROOM];
  int n = length > MU_PIU_ROOM ? MU_PIU_ROOM : length;
  std::memcpy(buf, piu(mu), (size_t)n);
  if (mu->inbound) mask_piu(buf, n, true);
  else trace_mask_piu(buf, n, mu);
  trace_hex_dump(buf, n, 1);
}

MU* dlget() {
  MU* mu = piu_in_get();
  if (!mu) machine_check(0x0F3B);
  int shown = mu->length + ((th(mu)[0] & TH_BBIU) ? 0 : 3);
  sna_dump_piu("RCV", mu, shown);
  return mu;
}

void pc_receive_pick() {
  MU* mu = dlget();
  schedule(mu, pc_receive);
}

void discard_current() {
  if (!curmu) return;
  mu_chain_free(curmu);
  mu_free(curmu);
  curmu = nullptr;
}

void pc_receive() {
  if (th_check() != 1) {
    discard_current();
    return;
  }
  if (pc_reassemble() == 9) pc_route();
}

int th_check() {
  MU* mu = curmu;
  int L = mu->length;
  uint8_t t0 = th(mu)[0];
  bool first = (t0 & TH_BBIU) != 0;
  if (L <= 0 || (t0 & TH_FID_MASK) != TH_FID2 || L < TH_LEN || (first && L < PIU_RU)) return 2;
  // The bytes the transport placed must fit the MU (a continuation also holds 3 placeholders).
  if (L + (first ? 0 : RH_LEN) > MU_PIU_ROOM) return 2;
  mu->length = (int16_t)(L - TH_LEN);
  return 1;
}

static void whole_th_with_rh(MU* mu, const uint8_t* r) {
  th(mu)[0] |= TH_WHOLE;
  std::memcpy(rh(mu), r, 3);
}

int pc_reassemble() {
  MU* mu = curmu;
  uint8_t t0 = th(mu)[0];
  mu->th0 = t0;
  uint8_t daf = th(mu)[PIU_DAF];
  bool first = (t0 & TH_BBIU) != 0, last = (t0 & TH_EBIU) != 0;
  if (daf < REASM_FIRST_DAF || daf > REASM_LAST_DAF) {
    // No reassembly entry: only whole BIUs are taken for these addresses.
    if (first && last) return 9;
    discard_current();
    return 10;
  }
  REASM& e = pcb.reasm[daf - REASM_FIRST_DAF];
  if (e.seg_state == 2) {
    if (first) {
      e.seg_state = 0;
    } else {
      if (last) e.seg_state = 1;
      uint8_t r[3] = {e.saved_rh[0], e.saved_rh[1], e.saved_rh[2]};
      if (last) {
        r[0] &= (uint8_t)~RH0_BCI;
        r[2] &= (uint8_t)~RH2_BBI;
      } else {
        bool wants = r[1] & (RH1_DR1I | RH1_DR2I | RH1_ERI);
        r[0] &= (uint8_t)~(RH0_BCI | RH0_ECI);
        r[1] &= (uint8_t)~RH1_PI;
        if (wants) r[1] |= RH1_ERI;
        r[2] &= (uint8_t)~(RH2_BBI | RH2_EBI | RH2_CDI);
      }
      whole_th_with_rh(mu, r);
      mu->length = (int16_t)(mu->length + RH_LEN);
      return 9;
    }
  }
  e.seg_state = !first ? 0 : last ? 1 : 2;
  if (e.seg_state == 0) {
    discard_current();
    return 10;
  }
  if (e.seg_state == 1) return 9;
  uint8_t* r = rh(mu);
  if ((r[0] & RH0_CAT) == CAT_SC && !(r[0] & RH0_RRI)) {
    reject_at_first = 1;
    pc_reject(SENSE(0x1003, 0x0000));
    reject_at_first = 0;
    e.seg_state = 0;
    return 10;
  }
  std::memcpy(e.saved_rh, r, 3);
  uint8_t n[3] = {r[0], r[1], r[2]};
  bool wants = n[1] & (RH1_DR1I | RH1_DR2I | RH1_ERI);
  n[0] &= (uint8_t)~RH0_ECI;
  n[1] &= (uint8_t)~RH1_PI;
  if (wants) n[1] |= RH1_ERI;
  n[2] &= (uint8_t)~(RH2_EBI | RH2_CDI);
  whole_th_with_rh(mu, n);
  return 9;
}

void pc_route() {
  MU* mu = curmu;
  uint8_t daf = th(mu)[PIU_DAF], oaf = th(mu)[PIU_OAF];
  uint8_t* r = rh(mu);
  uint8_t cat = r[0] & RH0_CAT;
  bool request = !(r[0] & RH0_RRI);
  if (daf == 0 && oaf == 0xFF) {
    discard_current();
    return;
  }
  if (cat == CAT_SC) {
    if (!request) {
      discard_current();
      return;
    }
    if (mu->length < 4) {  // an SC request without its request code
      pc_reject(SENSE(0x1003, 0x0000));
      return;
    }
    if (ru(mu)[0] == SC_ACTPU) {
      schedule(mu, sscp_request_dispatch);
      return;
    }
  }
  if (pu_state != 8) {
    pc_reject(SENSE(0x8008, 0x0000));
    return;
  }
  if (daf == 0 && oaf == 0 && cat == CAT_FMD) {
    pc_reject(SENSE(0x1003, 0x0001));
    return;
  }
  if (cat == CAT_FMD && !request && mu->length >= 6 && ru(mu)[0] == 0x81 && ru(mu)[1] == 0x06 &&
      ru(mu)[2] == 0x20) {
    // A response to NOTIFY: routed cut to its request code, or dropped by a build that has no
    // use for it.
    if (frame_transport && frame_transport->drop_notify_response) {
      dfc_discard(mu);
      return;
    }
    mu->length = 3;
  }
  if (cat == CAT_SC) {
    switch (ru(mu)[0]) {
      case SC_DACTPU:
      case SC_ACTLU:
      case SC_DACTLU:
      case SC_BIND:
      case SC_UNBIND:
        schedule(mu, sscp_request_dispatch);
        return;
      default:
        break;
    }
  }
  curscb = scb_find(daf, oaf);
  if (!curscb) {
    pc_reject(SENSE(0x8005, 0x0000));
    return;
  }
  if (curscb->sscp_lu_state != 8) {
    pc_reject(SENSE(0x8009, 0x0000));
    return;
  }
  schedule(mu, tc_receive);
}

void pc_reject(uint32_t sense) {
  MU* mu = curmu;
  // One answer per BIU: at its last segment as received (or at the first segment when the
  // BIU is refused there and its later segments are dropped).
  bool answer_here = reject_at_first ? (mu->th0 & TH_BBIU) : (mu->th0 & TH_EBIU);
  if (answer_here && mu->length >= 3 && rh_is_request(mu) && !no_response_requested()) {
    rsp_negative(sense);
    mu->length = (int16_t)(mu->length + TH_LEN);
    pc_send();
    return;
  }
  discard_current();
}

void pc_send_segments() {
  int from_tc = pc_from_tc;
  pc_from_tc = 0;
  MU* mu = curmu;
  if (!mu) return;
  th(mu)[0] &= (uint8_t)~TH_WHOLE;
  uint8_t saved[TH_LEN];
  std::memcpy(saved, th(mu), TH_LEN);
  bool first = true;
  while (mu) {
    MU* next = mu->chain;
    mu->chain = nullptr;
    curmu = mu;
    if (first) {
      th(mu)[0] |= TH_BBIU;
      uint8_t* r = rh(mu);
      if (!opt.keep_sense && (r[0] & RH0_RRI) && (r[1] & RH1_RTI) && mu->length >= 7) {
        ru(mu)[2] = 0;
        ru(mu)[3] = 0;
      }
    } else {
      std::memcpy(th(mu), saved, TH_LEN);
      int n = mu->length;
      if (n < 0) n = 0;
      if (n > RU_ROOM) n = RU_ROOM;
      std::memmove(piu(mu) + TH_LEN, ru(mu), (size_t)n);
    }
    th(mu)[0] |= TH_FID2;
    if (!next) th(mu)[0] |= TH_EBIU;
    mu->length = (int16_t)(mu->length + TH_LEN);
    if (from_tc && curscb) {
      th(mu)[PIU_DAF] = (uint8_t)curscb->partner_addr;
      th(mu)[PIU_OAF] = (uint8_t)curscb->local_addr;
    }
    pc_send();
    first = false;
    mu = next;
  }
  curmu = nullptr;
}

void dlput(MU* mu) {
  if (sna_transport && sna_transport->dlput)
    sna_transport->dlput(mu);
  else
    mu_free(mu);
}

void pc_send() {
  MU* mu = curmu;
  curmu = nullptr;
  if (!mu) return;
  if (mu->length < TH_LEN || mu->length > MU_PIU_ROOM) {  // never hand the link a broken PIU
    sna_trace("SEND refused - len = %x", mu->length);
    mu_chain_free(mu);
    mu_free(mu);
    return;
  }
  freeze_mask(mu);
  sna_dump_piu("SEND", mu, mu->length);
  dlput(mu);
}

}  // namespace ENGINE_NS
