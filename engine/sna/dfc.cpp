// Data flow control: the top of each half-session. Inbound, the gate lets one RU at a time
// through once the LU took the previous one; then chaining, response correlation, brackets
// and direction, the DFC requests the node takes, exception requests, and delivery to the
// LU's data handler. Outbound, the checks on what the LU sends, request numbering, and
// whether a response goes out at all.
#include <cstring>

#include "engine/sna/node.h"
#include "engine/frame/ns.h"

// Moves each MU through short scheduled steps that find their work in curmu and curscb. Inbound,
// inbound_gate schedules dfc_receive, which records the request, runs chain_fsm and schedules
// dfc_request_process; that answers the MU or queues it for the LU's handler. Outbound, dfc_send
// checks, numbers and records the MU, then schedules tc_send or discards it. The correlation lists
// join both directions: responses are matched there against requests recorded earlier. dfc_setup
// needs the session's profile and usage bytes in place, and dfc_session_reset gives the starting
// states the gate and chain_fsm expect.
inline namespace ENGINE_NS {

uint32_t sna_send_sense;          // sense of the last refused LU-side send
static CORR* recorded;            // entry the current request was recorded in, or null
static bool inbound_rsp_found;    // the current inbound normal-flow response correlated

static bool last_segment(MU* mu) { return (mu->th0 & TH_EBIU) != 0; }
static bool ends_chain(uint8_t rh0) { return (rh0 & RH0_ECI) != 0; }
// Senses that merely turn a request away: bracket_reset_on_error keeps the bracket state for them,
// and dfc_error_decide does not enter DIR_ERROR.
static bool soft_sense(uint32_t sense) {
  uint16_t h = sense_hi(sense);
  return h == 0x0813 || h == 0x0814 || h == 0x081B;
}
// The length still counts the RH here, so a positive response needs 3 + 1 = 4 bytes to hold a code
// and a negative one 3 + 4 + 1 = 8. A shorter response yields 0.
static uint8_t rsp_code(MU* mu) {
  // A negative response carries its sense in front of the request code.
  if (rh(mu)[1] & RH1_RTI) return mu->length >= 8 ? ru(mu)[4] : 0;
  return mu->length >= 4 ? ru(mu)[0] : 0;
}

// Ends the MU's life together with its chained buffers. curmu is cleared when it named this MU, so
// no later step picks up a freed buffer; null is accepted.
void dfc_discard(MU* mu) {
  if (!mu) return;
  mu_chain_free(mu);
  mu_free(mu);
  if (curmu == mu) curmu = nullptr;
}

// gsfwaitrsp is rebuilt from all sessions rather than set directly, so ending one session's wait
// leaves it on while another session still waits. A null luib only rebuilds it.
void gsf_wait_set(LUIB* luib, int on) {
  if (luib) luib->sf_wait = on ? 1 : 0;
  uint16_t any = 0;
  for (int i = 0; i < sna_sessions; i++) any |= luib_table[i].sf_wait;
  gsfwaitrsp = any;
}

void sf_response_drop(LUIB* luib) {
  if (!luib || !luib->sf_response) return;
  MU* mu = luib->sf_response;
  luib->sf_response = nullptr;
  mu_chain_free(mu);
  mu_free(mu);
}

void sf_hold_end(LUIB* luib) {
  sf_response_drop(luib);
  gsf_wait_set(luib, 0);
}

// ------------------------------------------------------------ inbound gate

void inbound_gate() {
  SCB* s = curscb;
  if (!s) return;
  MU* mu = s->inbound_queue;
  LUIB* l = luib_of(s);
  if (!mu || s->dfc_busy == 40 || (l && l->data_queue)) return;
  if (s->print_busy) {
    sna_trace("prt wait");
    return;
  }
  bool pass = false;
  uint8_t duplex = s->fm_usage[3] & 0xC0;
  if (!rh_is_request(mu) || duplex == 0) {
    pass = true;
  } else if (s->brackets_used) {
    if (l && l->sf_wait) return;  // this session's exit still holds a structured-field response
    if (s->contention_winner) {
      pass = true;
    } else {
      // The side that loses contention holds host requests back while its own BID is the newest
      // outbound entry, because the answer to that BID decides who may open the bracket.
      CORR* newest = corr_last(s->corr_list[CORR_OUT_NORMAL]);
      pass = !(newest && newest->code == DFC_BID);
    }
  } else {
    pass = duplex == 0x40;
  }
  if (!pass) return;
  mu = scb_inbound_pop(s);
  // 40 marks the RU as in progress. dfc_receive or dfc_request_process sets 41 again, and until
  // then a further call of the gate lets nothing through.
  s->dfc_busy = 40;
  schedule(mu, dfc_receive);
}

// ------------------------------------------------------------ correlation

static CORR* corr_record_chain() {
  MU* mu = curmu;
  SCB* s = curscb;
  int list = s->corr_index;
  uint8_t* r = rh(mu);
  recorded = nullptr;
  if (no_response_requested()) return nullptr;
  uint8_t code = rh_category(mu) == CAT_DFC && mu->length > RH_LEN ? ru(mu)[0] : 0;
  bool cancel = code == DFC_CANCEL;
  uint16_t snf = th_snf(mu);
  CORR* last = corr_last(s->corr_list[list]);
  if (last && last->kind == 0) {
    last->snf_last = snf;
    if (ends_chain(r[0])) {
      last->rh[0] |= RH0_ECI;
      last->rh[1] = r[1];
      // The last element decides which response the chain wants, so its RH byte replaces the
      // stored one. The begin-bracket bit comes with the first element and must be carried over.
      last->rh[2] = (uint8_t)(r[2] | (last->rh[2] & RH2_BBI));
      last->kind = cancel ? 2 : 1;
    }
    s->corr_cur = last;
    recorded = last;
    return last;
  }
  CORR* e = corr_alloc();
  e->snf_first = e->snf_last = snf;
  e->state = 5;
  std::memcpy(e->rh, r, 3);
  e->kind = !ends_chain(r[0]) ? 0 : cancel ? 3 : 1;
  e->code = code;
  corr_append(list, e);
  s->corr_cur = e;
  recorded = e;
  return e;
}

// Runs before chain_fsm, so that the entry exists when the chain is judged. The results left in
// recorded, inbound_rsp_found and corr_exp_in are read later by corr_match_inbound and by the send
// side.
static void corr_record_inbound() {
  MU* mu = curmu;
  SCB* s = curscb;
  bool request = rh_is_request(mu);
  inbound_rsp_found = false;
  recorded = nullptr;
  if (!th_expedited(mu)) {
    if (request) {
      s->corr_index = CORR_IN_NORMAL;
      corr_record_chain();
    } else {
      s->snf_rsp = th_snf(mu);
      inbound_rsp_found = corr_find(CORR_OUT_NORMAL, s->snf_rsp) != nullptr;
    }
  } else if (request) {
    s->corr_exp_in = nullptr;
    if (!no_response_requested()) {  // only a request that is owed an answer is kept
      CORR* e = corr_alloc();
      e->snf_first = e->snf_last = th_snf(mu);
      e->state = 5;
      std::memcpy(e->rh, rh(mu), 3);
      e->kind = 1;
      e->code = mu->length > RH_LEN ? ru(mu)[0] : 0;
      corr_append(CORR_IN_EXP, e);
      s->corr_exp_in = e;
    }
  } else {
    s->corr_exp_out = corr_find(CORR_OUT_EXP, th_snf(mu));
  }
}

// Finishes what corr_record_inbound began, once chain_fsm has left the MU intact. For requests it
// works on the entry just recorded, for responses on the outbound entry being answered.
static void corr_match_inbound() {
  MU* mu = curmu;
  SCB* s = curscb;
  bool request = rh_is_request(mu);
  if (!th_expedited(mu)) {
    if (request) {
      CORR* e = recorded;
      if (!e) return;
      if (rh(mu)[0] & RH0_SDI) {
        // An exception request leaves its first two sense bytes in the entry. dfc_send compares
        // the LU's answer with them, and a CANCEL has a field of its own so that the two answers
        // are not mixed up.
        uint8_t* dst = e->code == DFC_CANCEL ? e->cancel_sense : e->rsp_sense;
        if (mu->length >= RH_LEN + 2) {
          dst[0] = ru(mu)[0];
          // State 1 means the chain was answered before its end. Now that the last element is here
          // no further response is due, so the entry goes.
          dst[1] = ru(mu)[1];
        }
      } else if (e->kind == 1 && e->state == 1) {
        corr_remove(CORR_IN_NORMAL, e);
        recorded = nullptr;
      }
    } else if (inbound_rsp_found && s->corr_cur) {
      CORR* e = s->corr_cur;
      switch (e->kind) {
        // The response came before the last element was sent. The entry stays, marked 0, so that
        // later elements still join it; corr_after_send removes it when the chain ends.
        case 0: e->state = 0; break;
        case 1:
        case 3: corr_free_upto(CORR_OUT_NORMAL, e); break;
        // A cancelled chain may see two responses, one for the chain and one for the CANCEL. Only
        // the second frees the entry.
        default:
          if (rsp_code(mu) == DFC_CANCEL)
            corr_free_upto(CORR_OUT_NORMAL, e);
          else
            e->state = 0;
          break;
      }
    }
  } else if (!request && s->corr_exp_out) {
    corr_remove(CORR_OUT_EXP, s->corr_exp_out);
    s->corr_exp_out = nullptr;
  }
}

static void corr_record_outbound() {
  MU* mu = curmu;
  SCB* s = curscb;
  if (!rh_is_request(mu)) return;
  if (!th_expedited(mu)) {
    s->corr_index = CORR_OUT_NORMAL;
    corr_record_chain();
    return;
  }
  if (no_response_requested()) return;
  CORR* e = corr_alloc();
  e->snf_first = e->snf_last = th_snf(mu);
  e->state = 5;
  std::memcpy(e->rh, rh(mu), 3);
  e->kind = 1;
  e->code = mu->length > RH_LEN ? ru(mu)[0] : 0;
  corr_append(CORR_OUT_EXP, e);
  s->corr_exp_out = e;
}

enum { SEND_NOT = 0, SEND_SENT = 1, SEND_SUPPRESSED = 20 };

// Updates the entry according to what became of the MU. SEND_NOT leaves a complete chain's entry
// waiting for its real response, while SEND_SUPPRESSED finishes it as if the response had gone
// out.
static void corr_after_send(int verdict, CORR* rsp_entry, bool cancel_rsp) {
  MU* mu = curmu;
  SCB* s = curscb;
  if (rh_is_request(mu)) {
    if (!th_expedited(mu) && recorded && recorded->kind == 1 && recorded->state == 0)
      corr_remove(CORR_OUT_NORMAL, recorded);
    return;
  }
  if (th_expedited(mu)) {
    if (s->corr_exp_in) corr_remove(CORR_IN_EXP, s->corr_exp_in);
    s->corr_exp_in = nullptr;
    return;
  }
  CORR* e = rsp_entry;
  if (!e) return;
  switch (e->kind) {
    case 0:
      // A positive response to an open chain has the verdict SEND_NOT, so only a negative one gets
      // here as sent. State 1 then makes dfc_send drop further responses to the same chain, except
      // one to a CANCEL.
      if (verdict == SEND_SENT) e->state = 1;
      break;
    case 1:
      if (verdict == SEND_SENT || verdict == SEND_SUPPRESSED) corr_remove(CORR_IN_NORMAL, e);
      break;
    case 2:
      if (cancel_rsp)
        corr_remove(CORR_IN_NORMAL, e);
      else
        e->state = 1;
      break;
    default:
      corr_remove(CORR_IN_NORMAL, e);
      break;
  }
}

// ------------------------------------------------------------ outbound

int dfc_send() {
  MU* mu = curmu;
  SCB* s = curscb;
  sna_send_sense = 0;
  if (tc_send_check() == 2) {
    sna_send_sense = mu->sense;
    dfc_discard(mu);
    return 2;
  }
  bool request = rh_is_request(mu);
  bool negative = !request && (rh(mu)[1] & RH1_RTI);
  CORR* rsp_entry = nullptr;
  bool cancel_rsp = false;
  if (!request) {
    if (!th_expedited(mu)) {
      s->corr_index = CORR_IN_NORMAL;
      s->snf_rsp = th_snf(mu);
      rsp_entry = corr_find(CORR_IN_NORMAL, s->snf_rsp);
      cancel_rsp = rh_category(mu) == CAT_DFC && rsp_code(mu) == DFC_CANCEL;
      // A response has to fit its inbound entry: known, not yet answered, and in line with any
      // sense stored from an exception request. With 08 13 stored, a positive response is dropped,
      // and so is a negative one with 08 1B, while a negative one with 08 13 passes. For other
      // stored senses any negative response will do.
      bool ok = rsp_entry != nullptr;
      if (ok && rsp_entry->state == 1 && !cancel_rsp) ok = false;
      if (ok && cancel_rsp && (rsp_entry->cancel_sense[0] || rsp_entry->cancel_sense[1])) {
        ok = negative && mu->length >= RH_LEN + 2 && ru(mu)[0] == rsp_entry->cancel_sense[0] &&
             ru(mu)[1] == rsp_entry->cancel_sense[1];
      } else if (ok && !cancel_rsp && (rsp_entry->rsp_sense[0] || rsp_entry->rsp_sense[1])) {
        if (!negative) ok = false;
        else if (rsp_entry->rsp_sense[0] == 0x08 && rsp_entry->rsp_sense[1] == 0x13)
          ok = mu->length >= RH_LEN + 2 && ru(mu)[0] == 0x08 && ru(mu)[1] == 0x13;
      }
      if (!ok) {
        dfc_discard(mu);
        return 1;
      }
    } else {
      CORR* e = corr_find(CORR_IN_EXP, th_snf(mu));
      if (!e || e != s->corr_exp_in) {
        // Points corr_exp_in at the request really being answered, as corr_after_send removes
        // whichever entry it names.
        if (e) s->corr_exp_in = e;
        else {
          dfc_discard(mu);
          return 1;
        }
      }
    }
  } else {
    // Only normal-flow requests advance the number, which wraps from 65535 to 0. An expedited
    // request carries the current number unchanged.
    if (!th_expedited(mu)) s->snf_out = (uint16_t)(s->snf_out + 1);
    th_set_snf(mu, s->snf_out);
  }
  recorded = nullptr;
  corr_record_outbound();
  int verdict = SEND_SENT;
  // A positive response goes out once per chain, on the last segment and for the last element. For
  // a chain numbered 5 to 7, one numbered 6 is not sent and one numbered 7 is. If the host asked
  // for exception responses only, that one is suppressed too, unless it answers a DFC request.
  if (!request && !th_expedited(mu)) {
    if (!last_segment(mu)) {
      verdict = SEND_NOT;
    } else if (!negative) {
      CORR* e = rsp_entry;
      bool complete = e && e->kind >= 1 && e->snf_last == th_snf(mu);
      if (!complete)
        verdict = SEND_NOT;
      else if ((e->rh[1] & RH1_ERI) && rh_category(mu) != CAT_DFC)
        verdict = SEND_SUPPRESSED;
    }
  }
  corr_after_send(verdict, rsp_entry, cancel_rsp);
  if (verdict == SEND_SENT)
    schedule(mu, tc_send);
  else
    dfc_discard(mu);
  curmu = nullptr;
  return 1;
}

// ------------------------------------------------------------ errors

void bracket_reset_on_error(SIB* sib, uint8_t rh0, uint8_t rh1, uint8_t rh2, uint32_t sense) {
  if (!sib || soft_sense(sense)) return;
  SCB* s = sib->scb;
  if ((rh2 & RH2_BBI) || (s && s->bracket_start == 42) ||
      ((rh2 & RH2_EBI) && (rh1 & RH1_ERI) && (rh0 & RH0_ECI)))
    sib->bracket = BR_BETWEEN;
}

static void sscp_owner_after_error(SIB* sib, uint32_t sense) {
  LUIB* l = sib->luib;
  uint16_t h = sense_hi(sense);
  if (l && l->pair->owner == OWNER_SSCP && h != 0x1007 && h != 0x082D) {
    sib->direction = DIR_IDLE;
    oia_27_or_9(l);
    l->input_state[0] = 0;
    update_keyboard_indicator(l->dev);
  }
  if (sib->direction == DIR_ERROR && sib->bracket == BR_BETWEEN) sib->direction = DIR_IDLE;
}

// Decides whether a failing MU is answered now. It returns the MU when the caller must send the
// negative response, and null when the MU has been discarded, so the caller may not touch it after
// null. In chain_state 16 the chain was answered already and the rest is dropped; in 39 the answer
// waits for the last segment.
MU* dfc_error_decide(MU* mu, SCB* scb, uint32_t sense, uint8_t rh0, uint8_t rh1, uint8_t rh2) {
  SIB* sib = sib_of(scb);
  mu_chain_free(mu);
  bracket_reset_on_error(sib, rh0, rh1, rh2, sense);
  uint8_t n = ends_chain(rh0) ? 28 : 16;
  bool last = last_segment(mu);
  switch (scb->chain_state) {
    case 16:
      if (n == 28) scb->chain_state = 28;
      dfc_discard(mu);
      return nullptr;
    case 39:
      if (!last) {
        if (n == 28) scb->chain_state = 28;
        dfc_discard(mu);
        return nullptr;
      }
      break;
    default:
      if (sib && !soft_sense(sense)) sib->direction = DIR_ERROR;
      if (!last) {
        if (n == 28) {
          scb->chain_state = 28;
        } else {
          scb->chain_state = 39;
          // The response belongs on the last segment. chain_fsm sends this sense when that segment
          // arrives.
          scb->pending_sense = sense;
        }
        dfc_discard(mu);
        return nullptr;
      }
      break;
  }
  scb->chain_state = n;
  if (sib) sscp_owner_after_error(sib, sense);
  return mu;
}

// rsp_negative is given only the sense, so curmu and curscb must name the failing MU and its
// session first. The caller has to treat the MU as gone afterwards, whether or not a response was
// sent.
void dfc_error(MU* mu, SCB* scb, uint32_t sense) {
  uint8_t* r = rh(mu);
  MU* m = dfc_error_decide(mu, scb, sense, r[0], r[1], r[2]);
  if (!m) return;
  curmu = m;
  curscb = scb;
  rsp_negative(sense);
  dfc_respond(sib_of(scb), m);
  scb->pending_sense = 0;
}

void dfc_respond(SIB* sib, MU* mu) {
  // Lengths count the RH on this side but only the RU on the LU side, so a response of 3 + 1 bytes
  // is handed over with length 1.
  mu->length = (int16_t)(mu->length - RH_LEN);
  own_send(lu_send_response, sib, mu);
}

// ------------------------------------------------------------ chaining

int chain_fsm() {
  MU* mu = curmu;
  SCB* s = curscb;
  SIB* sib = sib_of(s);
  uint8_t* r = rh(mu);
  // Chaining applies to the normal-flow requests; responses and expedited traffic go on.
  if (!rh_is_request(mu) || th_expedited(mu)) return 5;
  uint8_t c = s->chain_state, n = c;
  bool bci = r[0] & RH0_BCI, eci = r[0] & RH0_ECI;
  bool cancel = rh_category(mu) == CAT_DFC && mu->length > RH_LEN && ru(mu)[0] == DFC_CANCEL;
  if (bci) {
    if ((r[2] & RH2_BBI) && sib && sib->bracket == BR_BETWEEN) s->bracket_start = 42;
    // 42 records that the current chain opened the bracket, 43 that a later chain began inside it.
    // CANCEL leaves 42 alone, since dfc_dfc_request needs it to take back the bracket the
    // cancelled chain opened.
    if (s->bracket_start == 42 && sib && sib->bracket != BR_BETWEEN && !cancel) s->bracket_start = 43;
    if (c == 28 || c == 16 || c == 39) {
      n = 3;
    } else if (c == 3) {
      if (!cancel) {
        dfc_error(mu, s, SENSE(0x2002, 0x0000));
        return 21;
      }
      n = 3;
    } else {
      machine_check(0x0F37);
    }
  }
  if (eci) {
    if (n == 3 || n == 16 || n == 39) {
      n = 28;
    } else if (n == 28) {
      dfc_error(mu, s, SENSE(0x2002, 0x0001));
      return 21;
    } else {
      machine_check(0x0F38);
    }
  }
  // The test on BCI separates the tail of the bad chain from a new one-element chain. Both give
  // 28, but only the tail may be dropped.
  if (c == 16 && (n == 16 || (n == 28 && !bci))) {
    bracket_reset_on_error(sib, r[0], r[1], r[2], s->pending_sense);
    s->chain_state = n;
    return 4;
  }
  if (c == 39 && (n == 28 || n == 39)) {
    if (last_segment(mu)) {
      // The chain has more elements to come; with the answer sent they are dropped in state 16.
      if (n == 39) n = 16;
      s->chain_state = n;
      bracket_reset_on_error(sib, r[0], r[1], r[2], s->pending_sense);
      uint32_t sense = s->pending_sense;
      rsp_negative(sense);
      dfc_respond(sib, mu);
      s->pending_sense = 0;
      if (sib) sscp_owner_after_error(sib, sense);
      return 21;
    }
    s->chain_state = n;
    bracket_reset_on_error(sib, r[0], r[1], r[2], s->pending_sense);
    return 4;
  }
  s->chain_state = n;
  return 5;
}

// ------------------------------------------------------------ receive

void dfc_receive() {
  MU* mu = curmu;
  SCB* s = curscb;
  // A request that ends the bracket does not also hand over the direction. The bit is cleared
  // before the RH is recorded or copied, so later steps do not see it.
  if (!th_expedited(mu) && rh_is_request(mu) && (rh(mu)[2] & RH2_EBI)) rh(mu)[2] &= (uint8_t)~RH2_CDI;
  corr_record_inbound();
  int v = chain_fsm();
  // After 21 the MU may have been freed or handed on, so it must not be read again.
  if (v != 21) corr_match_inbound();
  if (v == 5 && s->kind != SCB_SSCP_PU) {
    schedule(mu, dfc_request_process);
    return;
  }
  s->dfc_busy = 41;
  if (v == 21) return;
  // Dropped: an expedited request kept for its answer will get none.
  if (th_expedited(mu) && rh_is_request(mu) && s->corr_exp_in) {
    corr_remove(CORR_IN_EXP, s->corr_exp_in);
    s->corr_exp_in = nullptr;
  }
  dfc_discard(mu);
}

// Sends a request of the node's own through the LU side. The header area is zeroed because the
// buffer is filled only in part, and n counts the RU alone. With n 0 the bytes may be null.
static void new_request(SIB* sib, const uint8_t* ru_bytes, int n, uint8_t rh0, uint8_t rh1, uint8_t rh2, bool dfc) {
  MU* m = mu_get();
  m->chain = nullptr;
  m->sense = 0;
  m->th0 = 0;
  std::memset(mu_piu(m), 0, PIU_RU);
  if (n) std::memcpy(ru(m), ru_bytes, (size_t)n);
  m->length = (int16_t)n;
  rh(m)[0] = rh0;
  rh(m)[1] = rh1;
  rh(m)[2] = rh2;
  if (dfc)
    own_send(lu_send_dfc_request, sib, m);
  else
    own_send(lu_send_fmd_request, sib, m);
}

static void dfc_response_process(MU* mu, SCB* s, SIB* sib, LUIB* l) {
  bool negative = rh(mu)[1] & RH1_RTI;
  uint16_t o = l->pair->owner;
  if (rh_category(mu) == CAT_DFC) {
    switch (rsp_code(mu)) {
      case DFC_RTR:
        if (negative) sib->bracket = BR_BETWEEN;
        break;
      case DFC_CHASE:
        // The response to CHASE, positive or negative, releases the request held back behind it.
        // The pointer is cleared first, so it can't be sent twice.
        if (MU* held = l->held) {
          l->held = nullptr;
          own_send(lu_send_fmd_request, sib, held);
        }
        break;
      case DFC_SIGNAL: {
        l->signal_sent = 0;
        SCB* lulu = l->pair->lulu_sib ? l->pair->lulu_sib->scb : nullptr;
        if (dev_devtyp(l->dev) == 1 && lulu && lulu->ps_profile == 1) lu1_signal(l);
        break;
      }
      default:
        break;
    }
    dfc_discard(mu);
    return;
  }
  if (o == OWNER_SSCP) {
    if (negative) {
      sib->direction = DIR_HOST;
    } else {
      sib->direction = DIR_IDLE;
      l->input_state[0] = 0;
      update_keyboard_indicator(l->dev);
      oia(l, 27);
    }
    dfc_discard(mu);
    return;
  }
  if (negative) {
    if (rh(mu)[2] & RH2_BBI) sib->bracket = BR_BETWEEN;
    sib->direction = DIR_IDLE;
    bool reused = false;
    // The host refused a chain whose remaining parts still wait in held_queue. They are freed, and
    // the response's own MU is rebuilt as a CANCEL to close the chain, which is why it isn't
    // discarded below.
    if (s->tcb && s->tcb->held_queue) {
      q_free_all(&s->tcb->held_queue);
      mu->chain = nullptr;
      std::memset(mu_piu(mu), 0, PIU_RU);
      ru(mu)[0] = DFC_CANCEL;
      mu->length = 1;
      rh(mu)[0] = 0x40;
      rh(mu)[1] = 0x90;
      rh(mu)[2] = 0x00;
      own_send(lu_send_dfc_request, l->pair->lulu_sib, mu);
      reused = true;
    }
    l->input_state[1] = 0;
    update_keyboard_indicator(l->dev);
    oia(l, 27);
    if (!reused) dfc_discard(mu);
    return;
  }
  sib->direction = DIR_HOST;
  dfc_discard(mu);
}

static void dfc_dfc_request(MU* mu, SCB* s, SIB* sib, LUIB* l) {
  uint8_t* r = rh(mu);
  if (s->kind == SCB_SSCP_LU) return dfc_error(mu, s, SENSE(0x1007, 0x0001));
  // A DFC request has to be a whole chain by itself, and the next test asks for at least the 3 RH
  // bytes and a request code.
  if ((r[0] & (RH0_BCI | RH0_ECI)) != (RH0_BCI | RH0_ECI)) return dfc_error(mu, s, SENSE(0x400B, 0x0001));
  if (mu->length < 4) return dfc_error(mu, s, SENSE(0x1003, 0x0002));
  uint8_t code = ru(mu)[0];
  switch (code) {
    case DFC_BID:
      // Both refusals come before any state changes, so a rejected BID leaves bracket and
      // direction as they were for the LU.
      if (sib->bracket == BR_IN) return dfc_error(mu, s, SENSE(0x0813, 0x0001));
      if (sib->direction == DIR_TURN) return dfc_error(mu, s, SENSE(0x081B, 0x0001));
      if (r[2] & RH2_BBI) sib->bracket = BR_IN;
      rsp_positive(1);
      sib->direction = DIR_HOST;
      l->input_state[1] = 2;
      update_keyboard_indicator(l->dev);
      oia(l, 7);
      dfc_respond(sib, mu);
      return;
    case DFC_CANCEL:
    case DFC_CHASE:
      if ((r[2] & RH2_EBI) && sib->bracket != BR_IN) return dfc_error(mu, s, SENSE(0x2003, 0x0001));
      if ((code == DFC_CANCEL && s->bracket_start == 42) || (r[2] & RH2_EBI)) sib->bracket = BR_BETWEEN;
      rsp_positive(1);
      dfc_respond(sib, mu);
      gsf_end_chain(l);
      return;
    case DFC_SHUTD: {
      rsp_positive(1);
      dfc_respond(sib, mu);
      // Shutdown can complete at once only between brackets. Otherwise shutd_state 5 notes that it
      // is still owed, and no SHUTC is sent here.
      if (sib->bracket == BR_BETWEEN) {
        static const uint8_t shutc[1] = {DFC_SHUTC};
        sib->shutc_sent = 1;
        new_request(sib, shutc, 1, 0x40, 0x00, 0x00, true);
      } else {
        sib->shutd_state = 5;
      }
      return;
    }
    case DFC_SIGNAL: {
      rsp_positive(1);
      dfc_respond(sib, mu);
      // The host wants the direction while the LU has it. An empty request hands it over, and
      // outside a bracket the same request opens one, hence the change to BR_IN.
      if (sib->direction == DIR_TURN) {
        uint8_t b1 = 0x80;
        if (sib->chain_rsp_mode == 1 || sib->chain_rsp_mode == 3) b1 |= RH1_ERI;
        uint8_t b2 = 0x20;
        if (sib->bracket != BR_IN) {
          b2 = 0xA0;
          sib->bracket = BR_IN;
        }
        new_request(sib, nullptr, 0, 0x03, b1, b2, false);
        sib->direction = DIR_HOST;
        l->input_state[1] = 2;
        update_keyboard_indicator(l->dev);
        oia(l, 7);
      }
      return;
    }
    default:
      return dfc_error(mu, s, SENSE(0x1003, 0x0001));
  }
}

static void dfc_fmd_request(MU* mu, SCB* s, SIB* sib, LUIB* l) {
  uint8_t* r = rh(mu);
  SIBPAIR* pair = l->pair;
  // An exception request stands for one that already failed, so its sense is reported before any
  // other test can replace it with a different error.
  if (r[0] & RH0_SDI) {
    uint32_t sense = 0;
    if (mu->length >= RH_LEN + 4)
      sense = ((uint32_t)ru(mu)[0] << 24) | ((uint32_t)ru(mu)[1] << 16) | ((uint32_t)ru(mu)[2] << 8) | ru(mu)[3];
    if (!sense) sense = SENSE(0x1003, 0x0000);  // an exception request without its sense
    return dfc_error(mu, s, sense);
  }
  // The LU holds the direction, so the host's request collides with it. The sense depends on the
  // bracket: 081B between brackets, 0813 for a request that tries to begin one, 2004 for anything
  // else.
  switch (sib->direction) {
    case DIR_TURN:
    case DIR_SENDING:
      if (sib->bracket == BR_BETWEEN) return dfc_error(mu, s, SENSE(0x081B, 0x0002));
      if (r[2] & RH2_BBI) return dfc_error(mu, s, SENSE(0x0813, 0x0002));
      return dfc_error(mu, s, SENSE(0x2004, 0x0001));
    case DIR_ERROR:
      // A new chain ends the skipping. Other elements of the failed chain are answered but not
      // delivered, and its last one can still give the LU the turn.
      if (r[0] & RH0_BCI) break;
      if ((r[0] & RH0_ECI) && (r[2] & RH2_CDI)) sib->direction = DIR_TURN;
      rsp_positive(0);
      dfc_respond(sib, mu);
      return;
    default:
      break;
  }
  if (r[2] & RH2_CSI) return dfc_error(mu, s, SENSE(0x4010, 0));
  if (r[0] & RH0_FI) return dfc_error(mu, s, SENSE(0x400F, 0x0001));
  if (s->kind == SCB_LU_LU) {
    if (pair->owner != OWNER_LULU) return dfc_error(mu, s, SENSE(0x082D, 0x0001));
    if (last_segment(mu)) {
      bool eri = r[1] & RH1_ERI, dr = r[1] & (RH1_DR1I | RH1_DR2I);
      // These two bits say which kinds of response the host may ask for. With 0x10, a definite
      // response alone is refused with 4007, while the same bit together with ERI passes.
      switch (s->fm_usage[0] & 0x30) {
        case 0x00:
          if (eri) return dfc_error(mu, s, SENSE(0x4006, 0x0001));
          if (dr) return dfc_error(mu, s, SENSE(0x4007, 0x0001));
          break;
        case 0x10:
          if (dr && !eri) return dfc_error(mu, s, SENSE(0x4007, 0x0002));
          break;
        case 0x20:
          if (eri) return dfc_error(mu, s, SENSE(0x4006, 0x0002));
          break;
        default:
          break;
      }
    }
    // BR_END_RECEIVED still counts as inside, so the remaining elements of the chain that carried
    // the end-bracket bit are accepted.
    bool in_bracket = sib->bracket == BR_IN || sib->bracket == BR_END_RECEIVED;
    if (!in_bracket && !(r[2] & RH2_BBI)) return dfc_error(mu, s, SENSE(0x2003, 0x0002));
    if (in_bracket && (r[2] & RH2_BBI)) return dfc_error(mu, s, SENSE(0x0813, 0x0003));
    if (r[2] & RH2_BBI) sib->bracket = BR_IN;
    // Set after the begin bit, so a request that both begins and ends a bracket finishes as
    // BR_END_RECEIVED.
    if (r[2] & RH2_EBI) sib->bracket = BR_END_RECEIVED;
    if (l->integrity_lost) {
      // Cleared before the error goes out, so the loss is reported once and the next request is
      // handled normally.
      l->integrity_lost = 0;
      dfc_error(mu, s, SENSE(0x082B, 0x0001));
      gsf_end_chain(l);
      return;
    }
  } else {
    if (pair->owner == OWNER_LULU) return dfc_error(mu, s, SENSE(0x081B, 0x0003));
    if (dev_devtyp(l->dev) != 0) return dfc_error(mu, s, SENSE(0x1007, 0x0002));
    // The old owner decides whether the screen is cleared and its size changed, so both tests must
    // come before the owner is overwritten.
    if (pair->owner != OWNER_SSCP) clear_screen(l->dev, 5);
    reset_type_ahead(l->dev);
    if (pair->owner == OWNER_NONE) use_alternate_size(l->dev);
    pair->owner = OWNER_SSCP;
    oia(l, 4);
  }
  // Delivery to the LU's data handler.
  std::memcpy(l->last_rh, r, 3);
  sib->direction = DIR_HOST;
  oia(l, 7);
  int h = pair->owner == OWNER_LULU ? 1 : 0;
  if (l->input_state[h] == 0) {
    l->input_state[h] = 2;
    update_keyboard_indicator(l->dev);
    oia(l, 7);
  }
  l->action = 0;
  // The queue owns the MU from here, and curmu is cleared below for that reason. While the MU
  // stays queued, inbound_gate holds further input for this LU.
  q_append(&l->data_queue, mu);
  mu->length = (int16_t)(mu->length - RH_LEN);
  if (r[0] & RH0_BCI) {
    l->chain_open = 0;
    l->action |= ACT_FIRST;
  }
  if (r[0] & RH0_ECI) l->action |= ACT_LAST;
  // Also marks as first an RU that arrives while the chain still isn't open on the LU side, even
  // without the begin bit. A one-element chain gets both ACT_FIRST and ACT_LAST.
  if (l->chain_open == 0) l->action |= ACT_FIRST;
  curmu = nullptr;
  lu_handler handler = s->kind == SCB_LU_LU ? l->lulu_handler : l->sscp_handler;
  if (handler) handler(l);
}

void dfc_request_process() {
  MU* mu = curmu;
  SCB* s = curscb;
  SIB* sib = sib_of(s);
  LUIB* l = sib ? sib->luib : nullptr;
  // DFC is free again before the MU is handled; from here on it is the LU's data queue that holds
  // the gate shut.
  s->dfc_busy = 41;
  if (!l) {
    dfc_discard(mu);
    return;
  }
  if (!rh_is_request(mu)) return dfc_response_process(mu, s, sib, l);
  // A new host request retires the oldest outbound entry, one per request. A chain sent for
  // exception response only may get no answer, and its entry would otherwise stay listed.
  if (CORR* oldest = s->corr_list[CORR_OUT_NORMAL]) corr_remove(CORR_OUT_NORMAL, oldest);
  l->lustat_sent = 0;
  if (rh_category(mu) == CAT_DFC) return dfc_dfc_request(mu, s, sib, l);
  return dfc_fmd_request(mu, s, sib, l);
}

void dfc_setup() {
  SCB* s = curscb;
  bool profile = s->fm_profile == 3 || s->fm_profile == 4 || s->fm_profile == 7;
  // Brackets need one of the three profiles and a bracket bit from either side. With profile 3,
  // fm_usage[0] 0x01 and fm_usage[3] 0x10, brackets are used but contention_winner is 0, so
  // inbound_gate holds requests behind a pending BID.
  s->brackets_used = profile && ((s->fm_usage[0] & 0x01) || (s->fm_usage[1] & 0x01)) ? 1 : 0;
  s->contention_winner = s->brackets_used && !(s->fm_usage[3] & 0x10) ? 1 : 0;
}

void dfc_session_reset() {
  SCB* s = curscb;
  s->chain_state = 28;
  s->dfc_busy = 41;
  // The lists are emptied first and the pointers into them cleared next, so none is left naming a
  // freed entry. With snf_out at 0 the first normal-flow request is numbered 1.
  for (int i = 0; i < 4; i++) corr_free_upto(i, nullptr);
  s->corr_cur = s->corr_exp_in = s->corr_exp_out = nullptr;
  s->snf_out = 0;
}

}  // namespace ENGINE_NS
