// LU-side services: the entries through which the 3270 terminal, the printers and the
// device interface drive the node, and through which the transport's start-up attaches the
// LUs. Each entry makes its half-session current; the transmission itself happens in a
// later scheduler pass.
#include <cstring>

#include "engine/sna/node.h"
#include "engine/frame/ns.h"

// Binds a terminal's or printer's interface blocks to session control blocks, then turns queued
// data, replies and key actions into requests and responses with finished TH and RH bytes.
// Attaching comes first, because a send needs the SCB that attaching stores in the SIB. The
// LUIB-level entries pick the SSCP or LU half-session from the pair's owner field and update
// direction, bracket and input state. They then go through own_send to one of three send
// functions, which share send_start and send_result and report through the global sna_send_sense.
inline namespace ENGINE_NS {

// Claims the SCB for this address and kind. One still on the reserved list is refused; one found
// by scb_find_kind is reused and sets on_active; otherwise a free one is filled in and put on the
// reserved list. An SCB takes one SIB only, so a second claimant gets RES_REFUSED and its scb
// field is not set here.
int sib_attach(SIB* sib) {
  sib->on_active = 0;
  SCB* s = scb_find_in(scb_reserved_list, sib->lu_addr, (uint8_t)sib->kind);
  if (s) {
    sib->result = RES_REFUSED;
  } else {
    s = scb_find_kind(sib->lu_addr, (uint8_t)sib->kind);
    if (s) {
      sib->on_active = 1;
    } else {
      s = scb_take_free();
      if (!s) machine_check(0x0F21);
      s->local_addr = sib->lu_addr;
      s->kind = (uint8_t)sib->kind;
      scb_append(&scb_reserved_list, s);
    }
    if (!s->sib) {
      s->sib = sib;
      sib->scb = s;
      sib->result = RES_DONE;
    } else {
      sib->result = RES_REFUSED;
    }
  }
  sib->pu_state = pu_state;
  sib->shutd_state = 0;
  return sib->result;
}

// Attaches both half-sessions and packs the two results into one value, the SSCP result in the
// high byte and the LU result in the low. A refused attach leaves the matching state field in the
// LUIB as it was, so the test for 8 below may see an earlier value.
int lu_attach_sessions(LUIB* luib) {
  SIBPAIR* pair = luib->pair;
  SIB* ss = pair->sscp_sib;
  SIB* ls = pair->lulu_sib;
  ss->shutd_state = 0;
  ss->lu_addr = ls->lu_addr = luib->lu_addr;
  ss->kind = 0;
  int r1 = sib_attach(ss);
  if (r1 == RES_DONE) {
    luib->pu_state = ss->pu_state;
    luib->sscp_state = ss->scb->sscp_lu_state ? 8 : 0;
  }
  ls->kind = 1;
  int r2 = sib_attach(ls);
  if (r2 == RES_DONE) luib->lulu_bound = ls->scb->lulu_state ? 1 : 0;
  luib->ready = 1;
  if (luib->sscp_state == 8) {
    oia(luib, 2);
    oia(luib, 4);
    oia(luib, 27);
    if (pair->owner == OWNER_NONE) use_alternate_size(luib->dev);
    pair->owner = OWNER_SSCP;
    luib->input_state[0] = 0;
    update_keyboard_indicator(luib->dev);
    ss->direction = DIR_IDLE;
  }
  return (r1 << 8) | r2;
}

// The SIB must already have an SCB, which send_start checks. On entry mu->length counts the RU
// alone; from here on it includes the RH, so this must run once per send.
void sib_make_current(SIB* sib, MU* mu) {
  curscb = sib->scb;
  curtcb = curscb ? curscb->tcb : nullptr;
  curmu = mu;
  mu->inbound = 0;
  mu->length = (int16_t)(mu->length + RH_LEN);
  th(mu)[1] = 0;
  th(mu)[PIU_DAF] = (uint8_t)curscb->partner_addr;
  th(mu)[PIU_OAF] = (uint8_t)curscb->local_addr;
}

static int send_result(SIB* sib) {
  if (sna_send_sense) {
    sib->result = RES_SENSE;
    sib->last_sense = sna_send_sense;
  } else {
    sib->result = RES_DONE;
  }
  return sib->result;
}

// Common start of the send entries: 0 to go on, else the result already set.
static int send_start(SIB* sib, MU* mu) {
  sib->pu_state = pu_state;
  if (!sib->scb || !mu) {
    sib->result = RES_NO_SESSION;
    return RES_NO_SESSION;
  }
  // An RU that would not fit the MU behind its TH and RH is refused before it is touched.
  if (mu->length < 0 || mu->length > RU_ROOM) {
    sna_send_sense = SENSE(0x1002, 0);
    dfc_discard(mu);
    return send_result(sib);
  }
  sna_send_sense = 0;
  sib_make_current(sib, mu);
  return 0;
}

// Gives the MU away whatever happens. RES_NO_SESSION is the one result where the send function has
// not taken the MU, so only then is it discarded here; doing so for other results would release it
// twice.
int own_send(int (*send)(SIB*, MU*), SIB* sib, MU* mu) {
  if (!sib) {
    dfc_discard(mu);
    return RES_NO_SESSION;
  }
  int r = send(sib, mu);
  if (r == RES_NO_SESSION) dfc_discard(mu);
  return r;
}

int lu_send_fmd_request(SIB* sib, MU* mu) {
  if (int r = send_start(sib, mu)) return r;
  th(mu)[0] = 0;
  // Drops the response bit, the category bits and 0x04, leaving chaining and format bits as the
  // caller set them: 0xEF becomes 0x0B.
  rh(mu)[0] &= 0x1B;
  rh(mu)[1] &= (uint8_t)~RH1_QRI;
  dfc_send();
  return send_result(sib);
}

int lu_send_dfc_request(SIB* sib, MU* mu) {
  if (int r = send_start(sib, mu)) return r;
  th(mu)[0] = 0;
  uint8_t* r = rh(mu);
  if ((r[0] & RH0_CAT) == CAT_DFC) {
    // Forces a single-element DFC request whatever chaining the caller gave. A status built with
    // 0x40 and 0x90 becomes 0x4B here, and its second byte is masked to zero before DR1 is put
    // back.
    r[0] = (uint8_t)((r[0] & 0x10) | 0x4B);
    r[1] = (uint8_t)((r[1] & 0x4D) | RH1_DR1I);
    // The length already includes the RH, so an empty RU gives code 0 and takes the default branch
    // instead of reading a stale byte.
    uint8_t code = mu->length > RH_LEN ? ru(mu)[0] : 0;
    switch (code) {
      case DFC_LUSTAT:
        r[1] |= RH1_ERI;
        r[2] &= (uint8_t)~RH2_CSI;
        break;
      case DFC_QC:
      case DFC_CANCEL:
      case DFC_CHASE:
        r[2] &= (uint8_t)~(RH2_BBI | RH2_CSI);
        break;
      case DFC_SBI:
      case DFC_QEC:
      case DFC_RELQ:
      case DFC_SHUTD:
      case DFC_SHUTC:
      case DFC_RSHUTD:
      case DFC_SIGNAL:
        // These commands travel on the expedited flow, where chaining direction and bracket bits
        // have no place, so the third RH byte is cleared.
        th(mu)[0] |= TH_EFI;
        r[2] = 0;
        break;
      default:
        r[2] &= 0x17;
        break;
    }
    dfc_send();
  } else {
    th(mu)[0] |= TH_EFI;
    sc_send_expedited();
  }
  return send_result(sib);
}

int lu_send_response(SIB* sib, MU* mu) {
  if (int r = send_start(sib, mu)) return r;
  // Keeps only the expedited bit, so the response goes back on the same flow as its request.
  th(mu)[0] &= TH_EFI;
  rh(mu)[0] |= RH0_RRI;
  rh(mu)[1] &= (uint8_t)~RH1_PI;
  uint8_t cat = rh_category(mu);
  if (cat == CAT_FMD || cat == CAT_DFC) {
    dfc_send();
  } else {
    uint8_t code = mu->length > RH_LEN ? ru(mu)[0] : 0;
    if (code == SC_BIND || code == SC_UNBIND)
      sc_rsp_route();
    else
      sc_send_expedited();
  }
  return send_result(sib);
}

// Sends one queued element per call; an empty queue counts as done. When it is the host's turn or
// an error is pending, the element is discarded and the direction value itself is returned as the
// result.
int lu_send_chain(LUIB* luib) {
  MU* mu = q_pop(&luib->data_queue);
  if (!mu) return RES_DONE;
  SIBPAIR* pair = luib->pair;
  SIB* sib = nullptr;
  uint8_t* r = rh(mu);
  switch (pair->owner) {
    case OWNER_SSCP:
      sib = pair->sscp_sib;
      r[0] = 0x03;
      r[1] = 0x80;
      r[2] = 0x00;
      if (sib->direction == DIR_ERROR || sib->direction == DIR_HOST) {
        int res = sib->direction;
        dfc_discard(mu);
        return res;
      }
      sib->direction = DIR_SENDING;
      luib->input_state[0] = 2;
      break;
    case OWNER_LULU: {
      sib = pair->lulu_sib;
      if (sib->direction == DIR_ERROR || sib->direction == DIR_HOST) {
        int res = sib->direction;
        dfc_discard(mu);
        return res;
      }
      if (sib->bracket == BR_END_RECEIVED) {
        dfc_discard(mu);
        return BR_END_RECEIVED;
      }
      sib->direction = DIR_SENDING;
      luib->input_state[1] = 2;
      r[0] = r[1] = r[2] = 0;
      // The bracket state changes at once, so only the first element sent between brackets carries
      // the begin-bracket bit.
      if (sib->bracket == BR_BETWEEN) {
        r[2] |= RH2_BBI;
        sib->bracket = BR_IN;
      }
      if (luib->action & ACT_FIRST) r[0] |= RH0_BCI;
      if (luib->action & ACT_LAST) {
        r[0] |= RH0_ECI;
        r[2] |= RH2_CDI;
        // Mode 2 asks for a definite response and leaves the direction at sending until it is
        // answered; the other modes pass the turn to the host now. A one-element chain in mode 2
        // therefore goes out with BCI and ECI, DR1 alone, and CDI.
        switch (sib->chain_rsp_mode) {
          case 0: sib->direction = DIR_HOST; break;
          case 2: r[1] |= RH1_DR1I; break;
          default:
            r[1] |= RH1_DR1I | RH1_ERI;
            sib->direction = DIR_HOST;
            break;
        }
      } else if (sib->chain_rsp_mode != 0) {
        // Elements before the last ask for an exception response only, even in mode 2, so just the
        // last one can draw a definite reply.
        r[1] |= RH1_DR1I | RH1_ERI;
      }
      break;
    }
    default:
      dfc_discard(mu);
      return RES_NO_OWNER;
  }
  update_keyboard_indicator(luib->dev);
  int res = own_send(lu_send_fmd_request, sib, mu);
  luib->last_sense = res == RES_SENSE ? sib->last_sense : 0;
  return res;
}

// Turns the received request into its own positive response by dropping the RU and the
// negative-response bit. It wipes the third RH byte, so callers read CDI from it beforehand.
static void empty_positive(MU* mu) {
  mu->length = 0;
  uint8_t* r = rh(mu);
  r[0] = (uint8_t)((r[0] & ~RH0_SDI) | RH0_BCI | RH0_ECI);
  r[1] &= (uint8_t)~RH1_RTI;
  r[2] = 0;
}

static void send_shutc(SIB* sib) {
  // Cleared before sending so that a later end of bracket does not owe a second SHUTC.
  sib->shutd_state = 0;
  MU* m = mu_get();
  m->chain = nullptr;
  m->sense = 0;
  m->th0 = 0;
  std::memset(mu_piu(m), 0, PIU_RU);
  ru(m)[0] = DFC_SHUTC;
  m->length = 1;
  rh(m)[0] = 0x40;
  sib->shutc_sent = 1;
  own_send(lu_send_dfc_request, sib, m);
}

// Answers the oldest entry on the reply queue through the half-session that owns the terminal. A
// negative reply takes its sense from the RU; a positive one moves direction, bracket and input
// state only when the MU ends its chain.
int lu_respond(LUIB* luib) {
  MU* mu = q_pop(&luib->reply_queue);
  if (!mu) return RES_DONE;
  mu_chain_free(mu);
  SIBPAIR* pair = luib->pair;
  if (pair->owner != OWNER_SSCP && pair->owner != OWNER_LULU) {
    dfc_discard(mu);
    return RES_NO_OWNER;
  }
  SIB* sib = pair->owner == OWNER_LULU ? pair->lulu_sib : pair->sscp_sib;
  if (!sib->scb) {
    dfc_discard(mu);
    sib->result = RES_NO_SESSION;
    return RES_NO_SESSION;
  }
  uint8_t* r = rh(mu);
  if (luib->action == ACT_NEGATIVE_REPLY) {
    uint32_t sense = 0;
    if (mu->length >= 4)
      sense = ((uint32_t)ru(mu)[0] << 24) | ((uint32_t)ru(mu)[1] << 16) | ((uint32_t)ru(mu)[2] << 8) | ru(mu)[3];
    curscb = sib->scb;
    MU* m = dfc_error_decide(mu, sib->scb, sense, luib->last_rh[0], luib->last_rh[1], luib->last_rh[2]);
    // A null here means there is no response to send, and the call still counts as done.
    if (!m) return RES_DONE;
    m->length = 4;
    r[0] = 0x07;
    r[1] |= RH1_RTI;
    r[2] = 0;
    if (pair->owner == OWNER_LULU) gsf_end_chain(luib);
    return own_send(lu_send_response, sib, m);
  }
  if (!(mu->th0 & TH_EBIU)) {
    dfc_discard(mu);
    return RES_DONE;
  }
  // Mid-chain elements get a positive response but leave the turn and the indicators alone, since
  // the host is still sending.
  if (!(r[0] & RH0_ECI)) {
    empty_positive(mu);
    return own_send(lu_send_response, sib, mu);
  }
  bool cdi = r[2] & RH2_CDI;
  bool shutc_owed = false;
  if (pair->owner == OWNER_LULU) {
    if (sib->bracket == BR_END_RECEIVED) {
      sib->bracket = BR_BETWEEN;
      sib->direction = DIR_IDLE;
      oia_27_or_9(luib);
      luib->input_state[1] = 0;
      // Only noted here, because the SHUTC must follow the response that closes the bracket.
      shutc_owed = sib->shutd_state == 5;
    } else {
      if (cdi) {
        sib->direction = DIR_TURN;
        // Input state 2 inside a bracket becomes 1; every other combination returns to 0.
        luib->input_state[1] = (luib->input_state[1] == 2 && sib->bracket == BR_IN) ? 1 : 0;
      }
      uint16_t st = luib->input_state[1];
      if (st == 0 || st == 3)
        oia_27_or_9(luib);
      else
        oia(luib, st == 1 ? 8 : 7);
    }
  } else {
    sib->direction = DIR_IDLE;
    oia_27_or_9(luib);
    luib->input_state[0] = 0;
  }
  update_keyboard_indicator(luib->dev);
  if (pair->owner == OWNER_LULU) gsf_end_chain(luib);
  empty_positive(mu);
  int res = own_send(lu_send_response, sib, mu);
  if (shutc_owed) send_shutc(sib);
  return res;
}

// The caller's bytes must fit the RU, as n is not checked here. The RH bytes are a starting point
// that the send function masks and completes.
static MU* status_mu(const uint8_t* bytes, int n, uint8_t rh0, uint8_t rh1, uint8_t rh2) {
  MU* m = mu_get();
  m->chain = nullptr;
  m->sense = 0;
  m->th0 = 0;
  std::memset(mu_piu(m), 0, PIU_RU);
  std::memcpy(ru(m), bytes, (size_t)n);
  m->length = (int16_t)n;
  rh(m)[0] = rh0;
  rh(m)[1] = rh1;
  rh(m)[2] = rh2;
  return m;
}

static const uint8_t lustat_082b[5] = {DFC_LUSTAT, 0x08, 0x2B, 0x00, 0x00};
static const uint8_t notify_ready[11] = {0x81, 0x06, 0x20, 0x0C, 0x06, 0x03, 0, 0, 0, 0, 0};
static const uint8_t signal_ru[5] = {DFC_SIGNAL, 0x00, 0x01, 0x00, 0x00};

int lu_send_status(LUIB* luib) {
  SIBPAIR* pair = luib->pair;
  SIB* sib = nullptr;
  switch (pair->owner) {
    case OWNER_SSCP: sib = pair->sscp_sib; break;
    case OWNER_LULU: sib = pair->lulu_sib; break;
    // Without an owner the SIB stays null, and the actions that need one do nothing.
    case OWNER_NONE: break;
    default: machine_check(0x0F22);
  }
  switch (luib->action) {
    case 1:
      if (luib->lulu_bound == 1) {
        if (sib) own_send(lu_send_dfc_request, sib, status_mu(lustat_082b, 5, 0x48, 0x80, 0x00));
      } else if (luib->sscp_state == 8) {
        own_send(lu_send_fmd_request, pair->sscp_sib, status_mu(notify_ready, 11, 0x0B, 0x80, 0x00));
      }
      break;
    case 2:
      if (sib && sib->direction != DIR_TURN && sib->direction != DIR_ERROR &&
          luib->input_state[hs(sib->kind)] != 3)
        sib->direction = DIR_TURN;
      break;
    case 3:
      if (sib) sib->direction = DIR_IDLE;
      break;
    case 0x8201:
      // The flag holds it to one SIGNAL until code elsewhere clears it.
      if (sib && luib->signal_sent == 0) {
        luib->signal_sent = 1;
        own_send(lu_send_dfc_request, sib, status_mu(signal_ru, 5, 0x40, 0x00, 0x00));
      }
      break;
    default:
      machine_check(0x0F25);
  }
  return 0;
}

// Switches the terminal between its SSCP and LU sessions. An unowned terminal is treated as
// LU-owned, so it moves to the SSCP if that session is active; otherwise the keyboard locks, the
// alarm sounds and the owner is unchanged.
int lu_sysreq(LUIB* luib) {
  SIBPAIR* pair = luib->pair;
  DEV* dev = luib->dev;
  clear_screen(dev, 9);
  uint16_t owner = pair->owner;
  if (owner == OWNER_NONE) {
    use_alternate_size(dev);
    owner = OWNER_LULU;
  }
  if (owner == OWNER_LULU) {
    if (luib->sscp_state != 8) {
      oia(luib, 17);
      if (dev) dev->kbd_unlocked = 0;
      update_keyboard_indicator(dev);
      sound_alarm(dev);
      return 0;
    }
    // Done while the old owner is still recorded, before the terminal passes to the SSCP.
    send_held_response(luib, SENSE(0x082D, 0x0007));
    pair->owner = OWNER_SSCP;
    if (dev) dev->kbd_unlocked = 1;
    luib->input_state[0] = 0;
    update_keyboard_indicator(dev);
    pair->sscp_sib->direction = DIR_IDLE;
    oia(luib, 4);
    oia(luib, 27);
    return 0;
  }
  if (owner != OWNER_SSCP) return 0;
  if (!luib->lulu_bound) {
    pair->owner = OWNER_NONE;
    if (dev) dev->kbd_unlocked = 1;
    update_keyboard_indicator(dev);
    oia(luib, 5);
    oia(luib, 27);
    return 0;
  }
  pair->owner = OWNER_LULU;
  SIB* ls = pair->lulu_sib;
  if (!luib->lustat_sent) {
    // While the host holds the turn no LUSTAT is sent, and the lost screen is recorded in
    // integrity_lost instead.
    if (ls->direction == DIR_HOST) {
      luib->integrity_lost = 1;
    } else {
      luib->lustat_sent = 1;
      uint8_t rh2 = 0;
      // Unless an error is pending, the LUSTAT also carries CDI to hand over the turn;
      // lu_send_dfc_request clears only CSI for LUSTAT, so CDI survives.
      if (ls->direction != DIR_ERROR) {
        rh2 = RH2_CDI;
        ls->direction = DIR_IDLE;
      }
      own_send(lu_send_dfc_request, ls, status_mu(lustat_082b, 5, 0x40, 0x90, rh2));
    }
  }
  oia(luib, 3);
  uint16_t st = luib->input_state[1];
  if (st == 0)
    oia_27_or_9(luib);
  else
    oia(luib, st == 2 ? 7 : 8);
  return 0;
}

}  // namespace ENGINE_NS
