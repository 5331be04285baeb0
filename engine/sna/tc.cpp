// Transmission control: between path control and data flow control on each active
// half-session. Inbound: session state, sequence numbers, RU size, the data-traffic state
// machine (SDT, CLEAR), receive pacing and the pacing responses. Outbound: the send check
// and the hand-over to path control, and the isolated pacing response.
#include "engine/sna/node.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

// Set while the rest of a BIU is dropped because its first segment failed the sequence check;
// tc_receive_check clears it at the last segment or at the next request in order.
uint16_t seq_error_skip;

static bool session_active(SCB* s) {
  switch (s->kind) {
    case SCB_SSCP_PU: return s->pu_state == 8;
    case SCB_SSCP_LU: return s->sscp_lu_state == 8;
    default: return s->lulu_state == 8;
  }
}

static void send_or_drop_response() {
  if (curmu->th0 & TH_EBIU)
    tc_send();
  else
    discard_current();
}

void tc_receive() {
  MU* mu = curmu;
  SCB* s = curscb;
  curtcb = s->tcb;
  if (!curtcb || tc_receive_check() == 4) {
    discard_current();
    return;
  }
  uint8_t cat = rh_category(mu);
  bool request = rh_is_request(mu);
  if (cat == CAT_FMD || cat == CAT_DFC) {
    // The verdict is 3 to go on, 4 to drop, or 6 when a negative response now waits in curmu. A
    // session without a dt_check counts as 3.
    int v = s->dt_check ? s->dt_check() : 3;
    if (v == 6) {
      send_or_drop_response();
      return;
    }
    if (v == 4) {
      discard_current();
      return;
    }
  }
  if (!request && (rh(mu)[1] & RH1_PI)) {
    // Must be read before send_pacing_step, which clears the PI bit this test looks for.
    bool isolated = is_isolated_pacing_response();
    if (curtcb->send_pacing) send_pacing_step();
    if (isolated) {  // it only opens the window: nothing above ever sees it
      discard_current();
      return;
    }
  }
  switch (cat) {
    case CAT_SC:
      schedule(mu, sc_receive);
      return;
    case CAT_NC:
      if (request && !no_response_requested()) {
        rsp_negative(SENSE(0x1007, 0));
        send_or_drop_response();
      } else {
        discard_current();
      }
      return;
    default:
      break;
  }
  if (!th_expedited(mu)) {
    if (request && curtcb->recv_pacing) rcv_pacing_step();
    scb_inbound_append(s, mu);
    curmu = nullptr;
    return;
  }
  // Expedited units skip the pacing count and normally the inbound queue too; they are queued
  // after all while print_busy is set or under a ps_profile other than 1 and 3.
  if (!s->print_busy && (s->ps_profile == 1 || s->ps_profile == 3)) {
    schedule(mu, dfc_receive);
    return;
  }
  scb_inbound_append(s, mu);
  curmu = nullptr;
}

// Returns 3 to accept, 4 to drop, or 13 when exr_set_sense has recorded an error. tc_receive stops
// only on 4, so a request with 13 travels on with its sense.
int tc_receive_check() {
  MU* mu = curmu;
  SCB* s = curscb;
  TCB* t = curtcb;
  if (!session_active(s)) return 4;
  bool request = rh_is_request(mu);
  if (!th_expedited(mu) && request && s->seq_check) {
    // The 16-bit difference survives wraparound: with snf_in 0xFFFF, number 0 gives d = 1. Later
    // segments repeat their first segment's number, so d is 0 and they pass unless a skip is on. A
    // gap leaves snf_in where it was.
    uint16_t d = (uint16_t)(th_snf(mu) - s->snf_in);
    if (d == 1) {
      s->snf_in = (uint16_t)(s->snf_in + 1);
      seq_error_skip = 0;
    } else {
      bool first = mu->th0 & TH_BBIU, last = mu->th0 & TH_EBIU;
      if (first && last) {
        seq_error_skip = 0;
        exr_set_sense(SENSE(0x2001, 0));
        return 13;
      }
      if (first) {
        seq_error_skip = 1;
        return 4;
      }
      if (seq_error_skip) {
        if (!last) return 4;
        seq_error_skip = 0;
        // The earlier segments were dropped: this RU now stands alone for the whole BIU.
        rh(mu)[0] |= RH0_BCI;
        exr_set_sense(SENSE(0x2001, 0));
        return 13;
      }
    }
  }
  if (th_expedited(mu)) return 3;
  // A max_recv_ru of 0 turns the limit off. An oversized response is dropped, since a response
  // cannot itself be answered, while a request goes on with sense 0x1002.
  if (t && t->max_recv_ru && mu->length - RH_LEN > t->max_recv_ru) {
    if (!request) return 4;
    exr_set_sense(SENSE(0x1002, 0));
    return 13;
  }
  return 3;
}

static void tc_send_run() {
  pc_from_tc = 1;
  if (curtcb && curtcb->send_routine)
    curtcb->send_routine();
  else
    pc_send_segments();
  pc_from_tc = 0;
}

void tc_send() {
  MU* mu = curmu;
  curtcb = curscb ? curscb->tcb : nullptr;
  if (!curtcb) {
    discard_current();
    return;
  }
  mu->sense = 0;
  curmu = nullptr;
  schedule(mu, tc_send_run);
}

// Returns 1 to send, or 2 with the reason in mu->sense. If both tests fail, the RU size sense
// replaces the session one.
int tc_send_check() {
  MU* mu = curmu;
  SCB* s = curscb;
  mu->sense = 0;
  if (!s || !session_active(s)) mu->sense = SENSE(0x8005, 0);
  TCB* t = s ? s->tcb : nullptr;
  if (t && !th_expedited(mu) && t->max_send_ru && mu->length - RH_LEN > t->max_send_ru)
    mu->sense = SENSE(0x1002, 0);
  return mu->sense ? 2 : 1;
}

void tc_setup() {
  SCB* s = curscb;
  curtcb = s->tcb;
  TCB* t = curtcb;
  if (!t) return;
  t->max_send_ru = s->ts_usage[2] ? ru_size_decode(s->ts_usage[2]) : 0;
  t->max_recv_ru = ru_size_decode(s->ts_usage[3]);
  // The low six bits are the window and 0 means no pacing: 0x47 gives a window of 7. send_count is
  // loaded from send_window in tc_reset, not here.
  uint16_t sp = s->ts_usage[0] & 0x3F, rp = s->ts_usage[1] & 0x3F;
  t->send_pacing = sp ? 1 : 0;
  t->send_window = sp;
  if (rp) {
    t->recv_pacing = 1;
    t->recv_window = rp;
    t->recv_count = 0;
    t->rsp_pending = 0;
  } else {
    t->recv_pacing = 0;
  }
  s->dt_check = s->ts_profile == 3 ? dt_fsm : sna_pass;
  s->hook_a = sna_pass;
  s->hook_b = sna_pass;
  t->send_routine = pc_send_segments;
}

// Leaves dt_state alone, because dt_fsm calls this while it completes a CLEAR and then sets the
// state itself; tc_reset_all also clears it.
void tc_reset() {
  SCB* s = curscb;
  TCB* t = s->tcb;
  if (t) {
    t->send_pacing_state = 0;
    t->recv_pacing_state = 0;
    if (t->send_pacing) {
      q_free_all(&t->held_queue);
      t->send_count = t->send_window;
    }
  }
  q_free_all(&s->inbound_queue);
  s->snf_out = 0;
  s->snf_in = 0;
}

void tc_reset_all() {
  curscb->dt_state = 0;
  tc_reset();
}

// State 0 counts inbound requests, one per end-of-BIU; once PI was seen and the window is full,
// state 5 means a pacing response is owed. With recv_window 7 and PI on the first request, the
// seventh makes recv_count 7 and changes the state. The next outbound response carries PI and
// restarts the count.
void rcv_pacing_step() {
  MU* mu = curmu;
  TCB* t = curtcb;
  bool pi = rh(mu)[1] & RH1_PI;
  if (t->recv_pacing_state == 0) {
    if (mu->inbound && rh_is_request(mu)) {
      if (pi) t->rsp_pending = 1;
      if (mu->th0 & TH_EBIU) {
        t->recv_count = (uint16_t)(t->recv_count + 1);
        if (t->rsp_pending == 1 && t->recv_count >= t->recv_window) t->recv_pacing_state = 5;
      }
    }
  } else if (t->recv_pacing_state == 5) {
    if (mu->inbound && rh_is_request(mu)) {
      if (pi) rh(mu)[1] &= (uint8_t)~RH1_PI;
    } else if (!mu->inbound && !rh_is_request(mu)) {
      rh(mu)[1] |= RH1_PI;
      t->recv_count = 0;
      t->rsp_pending = 0;
      t->recv_pacing_state = 0;
    }
  }
}

void send_pacing_step() {
  MU* mu = curmu;
  TCB* t = curtcb;
  rh(mu)[1] &= (uint8_t)~RH1_PI;
  if (t->send_pacing_state == 6) {
    t->send_pacing_state = 0;
    t->send_count = (uint16_t)(t->send_count + t->send_window);
  }
}

int is_isolated_pacing_response() {
  MU* mu = curmu;
  uint8_t b1 = rh(mu)[1];
  return !rh_is_request(mu) && (b1 & RH1_PI) && !(b1 & (RH1_DR1I | RH1_DR2I)) ? 1 : 0;
}

int lu_consumed() {
  SCB* s = curscb;
  LUIB* l = luib_of(s);
  int dq = l ? q_count(l->data_queue) : 0;
  return dq <= 1 && q_count(s->inbound_queue) <= 1 ? 1 : 2;
}

void pacing_response_due() {
  SCB* s = curscb;
  TCB* t = s ? s->tcb : nullptr;
  if (!t || !t->recv_pacing || t->recv_pacing_state != 5 || lu_consumed() != 1) return;
  if (!mu_pool.free_list) return;  // never grow the pool for a pacing response
  MU* mu = mu_get();
  mu->chain = nullptr;
  mu->sense = 0;
  mu->inbound = 0;
  uint8_t* h = th(mu);
  h[0] = (uint8_t)(0x2C | (opt.ipr_normal_flow ? 0 : TH_EFI));
  h[1] = 0;
  h[PIU_DAF] = (uint8_t)s->partner_addr;
  h[PIU_OAF] = (uint8_t)s->local_addr;
  th_set_snf(mu, 1);
  rh(mu)[0] = 0x83;
  // With no definite-response bits, the PI that rcv_pacing_step adds makes this an isolated pacing
  // response. The inbound flag must already be 0, or state 5 would not treat it as outbound.
  rh(mu)[1] = 0x00;
  rh(mu)[2] = 0x00;
  mu->length = RH_LEN;
  mu->th0 = h[0];
  curmu = mu;
  curtcb = t;
  rcv_pacing_step();  // state 5 -> 0 and sets PI
  schedule(mu, t->send_routine);
}

// State 0 is traffic stopped, 7 has SDT received but not answered, 8 is running and 9 owes the
// response to CLEAR. Inbound requests lead to 7 or 9, the node's own responses to 8 or 0.
int dt_fsm() {
  MU* mu = curmu;
  SCB* s = curscb;
  uint8_t cat = rh_category(mu);
  bool request = rh_is_request(mu);
  bool inbound = mu->inbound != 0;
  uint8_t code = mu->length > RH_LEN ? ru(mu)[0] : 0;
  bool sc = cat == CAT_SC, data = cat == CAT_FMD || cat == CAT_DFC;
  bool sdt = sc && code == SC_SDT, clear = sc && code == SC_CLEAR;
  auto data_request_refused = [&]() {
    if (no_response_requested()) return 4;
    rsp_negative(SENSE(0x2005, 0));
    return 6;
  };
  switch (s->dt_state) {
    case 0:
    case 7:
      if (inbound && request && sdt && s->dt_state == 0) {
        s->dt_state = 7;
      } else if (inbound && request && clear) {
        s->snf_clear = th_snf(mu);
        s->dt_state = 9;
      } else if (inbound && request && data) {
        return data_request_refused();
      } else if (inbound && !request && data && s->dt_state == 0) {
        return 4;
      } else if (!inbound && !request && sdt && s->dt_state == 7) {
        s->dt_state = 8;
      }
      break;
    case 8:
      if (inbound && request && clear) {
        s->snf_clear = th_snf(mu);
        s->dt_state = 9;
      }
      break;
    case 9:
      if (!inbound && !request && clear) {
        // Traffic is reset as the response to CLEAR goes out, not when CLEAR arrives; the response
        // gets the number saved from the request.
        th_set_snf(mu, s->snf_clear);
        tc_reset();
        dfc_session_reset();
        s->dt_state = 0;
      }
      break;
    default:
      break;
  }
  return 3;
}

}  // namespace ENGINE_NS
