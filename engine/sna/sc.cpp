// Session control: the LUs' half-sessions with the SSCP (made by the gateway's reports),
// the LU-LU session made by BIND (validated against the terminal) and ended by UNBIND,
// and the answers to ACTPU, DACTPU, ACTLU, DACTLU, SDT, CLEAR, STSN and RQR.
#include <cstring>

#include "engine/sna/node.h"
#include "engine/frame/ns.h"

// Handles the session-control requests that set up, start, clear and end SNA sessions, and keeps
// each session's SCB on the right list: reserved, active or free. An arriving request passes
// through sscp_request_dispatch, which finds or allocates the SCB, checks the state, runs
// session_fsm and schedules sc_processor to answer. BIND and UNBIND answers return through
// sc_rsp_route, which runs the same state machine again, so a session becomes active or reset only
// when its response goes out. The routines pass their context through curmu, curscb and curnau
// rather than arguments, so code that works on another SCB swaps curscb and puts it back.
inline namespace ENGINE_NS {

// Serves as session_fsm for half-sessions without a state machine of their own, so callers can
// invoke the pointer without testing it.
void sna_nothing() {}
int sna_pass() { return 3; }

static void send_sc_response() {
  // SC requests are never segmented (path control refuses them), so this is the last segment.
  if (curmu->th0 & TH_EBIU)
    schedule(curmu, pc_send_segments);
  else
    discard_current();
}

// corr_free_upto takes no SCB argument, so the target is made current for the loop and the
// previous one is restored afterwards.
static void free_corr_lists(SCB* scb) {
  SCB* keep = curscb;
  curscb = scb;
  for (int i = 0; i < 4; i++) corr_free_upto(i, nullptr);
  curscb = keep;
  // These three point at correlation entries, so they must not outlive the lists just freed.
  scb->corr_cur = scb->corr_exp_in = scb->corr_exp_out = nullptr;
}

// An ended half-session's SCB goes back where its SIB will find it again; nothing it held
// (TCB, queued MUs, correlation entries, a held structured-field response) stays behind.
static void scb_retire(SCB* scb) {
  // The caller must already have unlinked the SCB from the active list, because its link is reused
  // below for the free or reserved list.
  scb->sscp_lu_state = 0;
  scb->lulu_state = 0;
  scb->dt_state = 0;
  if (scb->tcb) {
    // The held queue is reachable only through the TCB, so it is emptied before the TCB goes back
    // to its pool.
    q_free_all(&scb->tcb->held_queue);
    tcb_free(scb->tcb);
    scb->tcb = nullptr;
  }
  q_free_all(&scb->inbound_queue);
  free_corr_lists(scb);
  scb->link = nullptr;
  // The SSCP-PU session and SCBs without a SIB return to the general pool. The others wait on the
  // reserved list, where lu_activate and scb_alloc_for_request look them up by address and kind.
  if (scb->kind == SCB_SSCP_PU || !scb->sib)
    scb_put_free(scb);
  else
    scb_append(&scb_reserved_list, scb);
}

// The bound LU type each session shows (the DECnet About box reads it for printers).
static void note_bound_lu_type(LUIB* l, uint8_t lu_type) {
  if (!l) return;
  // The index is the LUIB's position in luib_table; the range test keeps a LUIB from elsewhere
  // from writing outside the table.
  ptrdiff_t i = l - luib_table;
  if (i >= 0 && i < SNA_MAX_SESSIONS) vldtbind_lutbl[i] = lu_type;
}

// Callers set kind, the profile numbers and, for profile 3, bind_ru first: the two profile
// routines derive the usage bytes from them before the DFC and TC layers are set up.
static void session_common_setup(SCB* scb) {
  SCB* keep = curscb;
  curscb = scb;
  ts_profile_setup();
  fm_profile_setup();
  dfc_setup();
  dfc_session_reset();
  tc_setup();
  tc_reset_all();
  curscb = keep;
}

// Returns 0 when the half-session was activated and 1 when it was refused. Taking the SCB off the
// reserved list is what makes a second activation of the same address fail.
int lu_activate(uint16_t lu_addr) {
  if ((uint8_t)lu_addr == 0) return 1;  // the PU's address is never an LU
  SCB* s = scb_find_in(scb_reserved_list, lu_addr, SCB_SSCP_LU);
  // No reserved SCB: the half-session is already active, or no attached SIB has this
  // address. Either way there is nothing sound to activate.
  if (!s || !s->sib) return 1;
  // Walking by the address of each link lets the head and a middle entry be removed by the same
  // assignment.
  for (SCB** p = &scb_reserved_list; *p; p = &(*p)->link)
    if (*p == s) {
      *p = s->link;
      break;
    }
  s->link = nullptr;
  SIB* sib = s->sib;
  LUIB* l = sib->luib;
  sib->pair->owner = OWNER_NONE;
  sib->direction = DIR_IDLE;
  l->input_state[0] = 0;
  l->sscp_state = 8;
  l->signal_sent = 0;
  update_keyboard_indicator(l->dev);
  reset_type_ahead(l->dev);
  oia(l, 2);
  oia(l, 5);
  clear_screen(l->dev, 5);
  s->pu_state = 8;
  s->sscp_lu_state = 8;
  s->lulu_state = 0;
  s->tcb = tcb_alloc();
  scb_append(&scb_active_list, s);
  s->local_addr = lu_addr;
  s->partner_addr = 0;
  s->session_fsm = sna_nothing;
  s->sc_processor = sc_request_process;
  s->kind = SCB_SSCP_LU;
  s->ts_profile = 1;
  s->fm_profile = 0;
  s->primary = 0;
  // ts_profile_setup keeps usage bytes 2 and 3 for an SSCP-LU session under profile 1, so the
  // values set here survive session_common_setup.
  s->ts_usage[3] = 0;
  s->ts_usage[2] = 0x85;
  session_common_setup(s);
  return 0;
}

// Unlinks an active session and resets what its LU shows, but does not free the SCB: the caller
// gets it back and must retire it. Returns null when no such session is active.
SCB* scb_end_session(uint16_t lu_addr, uint8_t kind) {
  SCB* s = scb_unlink_active(lu_addr, kind);
  if (!s) return nullptr;
  LUIB* l = luib_of(s);
  if (l) {
    if (kind == SCB_LU_LU) {
      l->lulu_bound = 0;
      note_bound_lu_type(l, 0);
    } else
      l->sscp_state = 0;
    // Owner and kind can be compared directly because OWNER_SSCP and SCB_SSCP_LU are both 0, and
    // OWNER_LULU and SCB_LU_LU are both 1. A session that does not own the display leaves it
    // alone.
    if (l->pair->owner == kind) {
      l->pair->owner = OWNER_NONE;
      oia(l, 5);
      oia(l, 27);
      oia(l, 26);
      reset_type_ahead(l->dev);
    }
    if (kind == SCB_LU_LU) sf_hold_end(l);  // a held exit response ends with its session
  }
  s->lulu_state = 0;
  switch (s->ps_profile) {
    case 1: lu1_unbind(); break;
    case 2: lu2_unbind(); break;
    case 3: lu3_unbind(); break;
    default: break;
  }
  return s;
}

// Ends the LU-LU session first, since it depends on the SSCP-LU session beneath it. Returns 1 if
// there was no SSCP-LU session to end, even when an LU-LU session was just retired.
int lu_deactivate(uint16_t lu_addr) {
  if ((uint8_t)lu_addr == 0) return 1;
  if (SCB* s = scb_end_session(lu_addr, SCB_LU_LU)) {
    if (LUIB* l = luib_of(s)) gsf_end_chain(l);
    scb_retire(s);
  }
  SCB* s = scb_end_session(lu_addr, SCB_SSCP_LU);
  if (!s) return 1;
  LUIB* l = luib_of(s);
  scb_retire(s);
  oia(l, 53);
  oia(l, 26);
  if (l) l->sscp_state = 0;
  return 0;
}

void lu_deactivate_all() {
  SCB* keep = curscb;
  for (int i = 0; i < sna_sessions; i++)
    if (lu_address_table[i]) lu_deactivate(lu_address_table[i]);
  curscb = keep;
}

// ------------------------------------------------------------ SSCP-session requests

static bool sscp_pu_active() {
  // The SSCP-PU session is the one with both addresses zero.
  SCB* pu = scb_find(0, 0);
  return pu && pu->kind == SCB_SSCP_PU && pu->pu_state == 8;
}

static SCB* sscp_lu_scb(uint16_t lu_addr) { return scb_find_kind(lu_addr, SCB_SSCP_LU); }

// Tests run from the general to the specific: the LU's SSCP session must be active, the origin
// address must be nonzero, and then BIND needs the LU to be unbound while UNBIND needs a session
// to end.
static uint32_t bind_unbind_check(uint8_t code, uint8_t daf, uint8_t oaf, SCB* scb) {
  SCB* sl = sscp_lu_scb(daf);
  if (!sl || sl->sscp_lu_state != 8) return SENSE(0x8009, 0);
  if (oaf == 0) return SENSE(0x1003, 0x6003);
  // scb matches the exact address pair, while this lookup uses the LU address alone, so a BIND
  // from a second partner is also refused with 0x0805 while the first session is in state 7, 8 or
  // 9.
  SCB* first_lulu = scb_find_kind(daf, SCB_LU_LU);
  if (code == SC_BIND) {
    if ((scb && scb->lulu_state == 8) || (first_lulu && first_lulu->lulu_state != 0)) return SENSE(0x0805, 0);
    return 0;
  }
  if (scb && scb->lulu_state != 0) return 0;
  return SENSE(0x0809, 0);
}

// The state check of an arriving SSCP-session request: 0 passes, else the sense.
static uint32_t sscp_state_check(uint8_t code, uint8_t daf, uint8_t oaf) {
  uint32_t sense = 0;
  // Three situations are told apart: a session exists for this address pair, the PU is addressed
  // without one, or an LU is addressed without one.
  if (curscb) {
    switch (curscb->kind) {
      case SCB_SSCP_LU:
        if (code == SC_ACTLU)
          sense = curscb->sscp_lu_state != 8 ? 0 : SENSE(0x0809, 0);
        else if (code == SC_DACTLU)
          sense = curscb->sscp_lu_state != 0 ? 0 : SENSE(0x0809, 0);
        else
          sense = SENSE(0x0809, 0);
        break;
      case SCB_LU_LU:
        sense = (code == SC_BIND || code == SC_UNBIND) ? bind_unbind_check(code, daf, oaf, curscb) : SENSE(0x0809, 0);
        break;
      default:
        // A repeated ACTPU is accepted even while the PU is active; DACTPU needs a PU state other
        // than 0.
        if (code == SC_ACTPU)
          sense = 0;
        else if (code == SC_DACTPU)
          sense = curscb->pu_state != 0 ? 0 : SENSE(0x8008, 0);
        else
          sense = SENSE(0x0809, 0);
        break;
    }
  } else if (curnau->kind == 0) {
    sense = code == SC_ACTPU ? 0 : code == SC_DACTPU ? SENSE(0x8008, 0) : SENSE(0x0809, 0);
  } else {
    if (code == SC_ACTLU)
      sense = 0;
    else if (code == SC_BIND)
      sense = bind_unbind_check(code, daf, oaf, nullptr);
    else if (code == SC_UNBIND) {
      // With no SCB for the pair an UNBIND cannot pass; the check only decides which sense is
      // returned, for instance 0x8009 when the LU itself is not active.
      sense = bind_unbind_check(code, daf, oaf, nullptr);
      if (sense == 0) sense = SENSE(0x0809, 0);
    } else
      sense = SENSE(0x0809, 0);
  }
  // This comes last so that it replaces only a pass: an ACTLU that is otherwise valid still needs
  // an active PU.
  if (sense == 0 && code == SC_ACTLU && !sscp_pu_active()) sense = SENSE(0x8008, 0);
  return sense;
}

// The processor of SSCP-PU sessions and of the SSCP's activation requests.
static void sscp_session_process() {
  MU* mu = curmu;
  SCB* s = curscb;
  // The code is read before the answer is built, because the request's own MU becomes the
  // response.
  uint8_t code = ru(mu)[0];
  switch (code) {
    case SC_ACTPU:
      s->pu_state = 8;
      rsp_build_activation(mu, SC_ACTPU);
      send_sc_response();
      return;
    case SC_ACTLU: {
      rsp_build_activation(mu, SC_ACTLU);
      send_sc_response();
      // The host made the SSCP-LU session: set it up as the gateway's report would.
      s->sscp_lu_state = 8;
      s->kind = SCB_SSCP_LU;
      s->partner_addr = 0;
      // These session values match those in lu_activate, so a session made by the host and one
      // made by the gateway start alike; change both together.
      s->ts_profile = 1;
      s->fm_profile = 0;
      s->ts_usage[3] = 0;
      s->ts_usage[2] = 0x85;
      if (LUIB* l = luib_of(s)) {
        l->sscp_state = 8;
        oia(l, 2);
        oia(l, 5);
      }
      session_common_setup(s);
      return;
    }
    case SC_DACTPU:
      rsp_positive(1);
      send_sc_response();
      for (SCB** p = &scb_active_list; *p; p = &(*p)->link)
        if (*p == s) {
          *p = s->link;
          break;
        }
      scb_retire(s);
      // The SCB now belongs to a list for reuse, so it must not stay current.
      curscb = nullptr;
      return;
    case SC_DACTLU: {
      rsp_positive(1);
      send_sc_response();
      LUIB* l = luib_of(s);
      // The address is taken from the SCB because scb_end_session searches by address and kind; it
      // unlinks the session, and only then is it retired.
      uint16_t addr = s->local_addr;
      if (scb_end_session(addr, SCB_SSCP_LU)) {
        scb_retire(s);
        oia(l, 53);
        oia(l, 26);
      }
      curscb = nullptr;
      return;
    }
    default:
      discard_current();
      return;
  }
}

// Prefers a reserved SCB, which is already tied to its LU's SIB, and falls back to the free pool.
// On return curscb is the new SCB, or null when the pool is empty.
void scb_alloc_for_request() {
  MU* mu = curmu;
  uint8_t daf = th(mu)[PIU_DAF], oaf = th(mu)[PIU_OAF];
  uint8_t code = ru(mu)[0];
  uint8_t kind = code == SC_BIND ? SCB_LU_LU : SCB_SSCP_LU;
  SCB* s = scb_find_in(scb_reserved_list, daf, kind);
  if (s) {
    for (SCB** p = &scb_reserved_list; *p; p = &(*p)->link)
      if (*p == s) {
        *p = s->link;
        break;
      }
    s->link = nullptr;
  } else {
    s = scb_take_free();
  }
  curscb = s;
  if (!s) return;
  // The new record inherits the LU's SSCP-LU state, so a BIND's SCB starts with 8 there once the
  // LU is active.
  SCB* sl = sscp_lu_scb(daf);
  s->pu_state = pu_state;
  s->sscp_lu_state = sl ? sl->sscp_lu_state : 0;
  s->lulu_state = 0;
  s->tcb = tcb_alloc();
  scb_append(&scb_active_list, s);
  s->local_addr = daf;
  s->partner_addr = oaf;
  if (code == SC_BIND) {
    s->kind = SCB_LU_LU;
    // sc_processor is not set for a BIND here: the state machine installs it when
    // sscp_request_dispatch runs it on the request.
    s->session_fsm = lulu_session_fsm;
  } else {
    s->kind = daf == 0 ? SCB_SSCP_PU : SCB_SSCP_LU;
    s->session_fsm = sna_nothing;
    s->sc_processor = sscp_session_process;
  }
}

void sscp_request_dispatch() {
  MU* mu = curmu;
  uint8_t daf = th(mu)[PIU_DAF], oaf = th(mu)[PIU_OAF];
  uint8_t code = ru(mu)[0];
  curnau = nau_find(daf);
  // Sessions are keyed by the address pair, so a BIND from a new partner finds no SCB even if the
  // LU has other sessions.
  curscb = curnau ? scb_find(daf, oaf) : nullptr;
  if (!curnau) {
    // An address the node does not own: only an ACTLU gets the "not ready" ACTLU answer.
    if (code == SC_ACTLU)
      rsp_build_activation(mu, 1);
    else
      rsp_negative(SENSE(0x8005, 0));
    send_sc_response();
    return;
  }
  if (uint32_t sense = sscp_state_check(code, daf, oaf)) {
    rsp_negative(sense);
    send_sc_response();
    return;
  }
  if (!curscb) {
    scb_alloc_for_request();
    if (!curscb) {
      rsp_negative(SENSE(0x0812, 0));
      send_sc_response();
      return;
    }
  }
  // The state machine must run before sc_processor is read, since for a BIND it is what fills that
  // pointer in.
  curscb->session_fsm();
  schedule(mu, curscb->sc_processor);
}

// ------------------------------------------------------------ LU-LU session

static void lulu_pending_active() {
  SCB* s = curscb;
  MU* mu = curmu;
  // The MU length counts the RH, so it is subtracted to get RU bytes. The copy is limited to 32: a
  // length of 40 gives 37, cut to 32, while a short BIND leaves the rest of bind_ru zero.
  int n = mu->length - RH_LEN;
  if (n < 0) n = 0;
  if (n > (int)sizeof s->bind_ru) n = sizeof s->bind_ru;
  std::memset(s->bind_ru, 0, sizeof s->bind_ru);
  std::memcpy(s->bind_ru, ru(mu), (size_t)n);
  s->primary = 0;
  s->kind = SCB_LU_LU;
  s->ts_profile = s->bind_ru[3];
  ts_profile_setup();
  // Profiles come from the saved copy, which must be filled before fm_profile_setup and
  // ts_profile_setup read their usage bytes from it.
  s->fm_profile = s->bind_ru[2];
  s->ps_profile = s->bind_ru[14];
  s->ps_usage = s->bind_ru[15];
  fm_profile_setup();
  if (s->sib) select_receive_routine();
  s->sc_processor = sc_request_process;
}

static void lulu_active() { session_common_setup(curscb); }

// Runs twice per exchange, on the request and on its response. An accepted BIND goes 0 to 7 on
// arrival and 7 to 8 when the positive response leaves; UNBIND goes 8 to 9, then 9 to 0.
// Combinations not listed leave the state unchanged.
void lulu_session_fsm() {
  SCB* s = curscb;
  MU* mu = curmu;
  if (!s || !mu) return;
  bool request = rh_is_request(mu);
  bool inbound = mu->inbound != 0;
  uint8_t code = ru(mu)[0];
  switch (s->lulu_state) {
    case 0:
      if (inbound && request && code == SC_BIND) {
        lulu_pending_active();
        s->lulu_state = 7;
      }
      break;
    case 7:
      if (inbound && request && code == SC_UNBIND) {
        s->lulu_state = 9;
      } else if (!inbound && !request) {
        // RTI marks a negative response, so a refused BIND returns the session to reset and
        // releases the SCB.
        if (rh(mu)[1] & RH1_RTI) {
          s->lulu_state = 0;
          scb_release(s);
        } else {
          lulu_active();
          s->lulu_state = 8;
        }
      }
      break;
    case 8:
      if (inbound && request && code == SC_UNBIND) s->lulu_state = 9;
      break;
    case 9:
      // The response still carries the request code in its first RU byte, so other responses
      // leaving meanwhile do not end the session.
      if (!inbound && !request && code == SC_UNBIND) {
        s->lulu_state = 0;
        scb_release(s);
      }
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------ profiles

void fm_profile_setup() {
  SCB* s = curscb;
  switch (s->fm_profile) {
    case 0:
      s->fm_usage[0] = 0;
      s->fm_usage[1] = 0;
      s->fm_usage[2] = 0;
      s->fm_usage[3] = 0x42;
      break;
    case 3:
    case 4:
    case 7:
      s->fm_usage[0] = s->bind_ru[4];
      // The masks keep only some bits of each BIND byte: a byte 5 of 0xB1 is stored as 0x81. The
      // dropped 0x30 bits are read separately into chain_rsp_mode.
      s->fm_usage[1] = s->bind_ru[5] & 0xC3;
      s->fm_usage[2] = s->bind_ru[6] & 0x78;
      s->fm_usage[3] = s->bind_ru[7] & 0xF1;
      break;
    default:
      break;
  }
}

void ts_profile_setup() {
  SCB* s = curscb;
  switch (s->ts_profile) {
    case 1:
      s->ts_usage[0] = s->ts_usage[1] = s->ts_usage[4] = s->ts_usage[5] = 0;
      // For an SSCP-LU session bytes 2 and 3 are left as the caller set them; only the SSCP-PU
      // session has them cleared.
      if (s->kind == SCB_SSCP_PU) s->ts_usage[2] = s->ts_usage[3] = 0;
      s->seq_check = 0;
      s->ts_flags[0] = 0;
      break;
    case 3:
      // BIND bytes 8 to 13 become ts_usage 0 to 5, so the RU size codes VLDTBIND checks in bytes
      // 10 and 11 land in max_send_code and max_recv_code.
      std::memcpy(s->ts_usage, s->bind_ru + 8, 6);
      s->seq_check = 1;
      s->ts_flags[0] = 1;
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------ BIND validation

int vldtbind_model_fit(int lu_type, int model, int rows, int columns) {
  if (rows < 1) return 2;
  bool c80 = columns == 80, c4080 = columns == 40 || columns == 80;
  bool fit = false;
  if (lu_type == 2) {
    switch (model) {
      case 2: fit = rows <= 24 && c80; break;
      case 3: fit = rows <= 32 && c80; break;
      case 4: fit = rows <= 43 && c80; break;
      // Model 5 takes 80 columns up to 44 rows, or 132 columns up to 27 rows: 27 by 132 fits, 32
      // by 132 does not.
      case 5: fit = (rows <= 44 && c80) || (rows <= 27 && (c80 || columns == 132)); break;
      default: break;
    }
  } else if (lu_type == 3) {
    // LU type 3 also accepts 40 columns on every model.
    switch (model) {
      case 2: fit = rows <= 24 && c4080; break;
      case 3: fit = rows <= 32 && c4080; break;
      case 4: fit = rows <= 43 && c4080; break;
      case 5: fit = (rows <= 27 && (c4080 || columns == 132)) || (rows <= 43 && c4080); break;
      default: break;
    }
  }
  return fit ? 0 : 2;
}

uint32_t vldtbind_screen_size(SCB* scb, const uint8_t* b, int ps_profile) {
  int model = 0;
  if (LUIB* l = luib_of(scb)) model = dev_model(l->dev);
  // The top bit is ignored, so 0xFE is treated as 0x7E.
  uint8_t code = b[24] & 0x7F;
  if (code == 0x00 || code == 0x02) return 0;
  if (code == 0x01) return SENSE(0x0821, 0x0010);
  if (code == 0x03) return ps_profile == 2 ? 0 : SENSE(0x0821, 0x0011);
  if (code <= 0x7D) return SENSE(0x0821, 0x0015);
  // Code 0x7E checks one size, in bytes 20 and 21; 0x7F also checks a second in bytes 22 and 23.
  // On a model 2 with LU type 2, 24 by 80 with 32 by 80 passes the first test and fails the second
  // with 0x0014.
  bool def_fits = vldtbind_model_fit(ps_profile, model, b[20], b[21]) == 0;
  if (code == 0x7E) return def_fits ? 0 : SENSE(0x0821, 0x0012);
  if (!def_fits) return SENSE(0x0821, 0x0013);
  return vldtbind_model_fit(ps_profile, model, b[22], b[23]) == 0 ? 0 : SENSE(0x0821, 0x0014);
}

enum { BIND_MIN_RU = 25 };  // validation reads up to the screen size code, byte 24

// A zero code means no limit. The signed cast makes decoded sizes of 32768 and above negative, so
// they are refused together with those under 64.
static bool ru_size_ok(uint8_t code) { return code == 0 || (int16_t)ru_size_decode(code) >= 64; }

// Returns 0 to accept the BIND, else the sense of the first field that fails. The length test
// comes first because the later tests index the RU directly.
uint32_t VLDTBIND(MU* mu, SCB* scb) {
  int n = mu->length - RH_LEN;
  if (n < BIND_MIN_RU) return SENSE(0x1002, 0x0000);
  const uint8_t* b = ru(mu);
  if (b[1] != 0x01) return SENSE(0x0821, 0x0001);
  if (b[2] != 3) return SENSE(0x0821, 0x0002);
  if (b[3] != 3) return SENSE(0x0821, 0x0003);
  // Only the masked bits count: 0xB1 passes because 0xB1 & 0x43 is 0x01.
  if ((b[4] & 0x43) != 0x01) return SENSE(0x0821, 0x0004);
  if ((b[5] & 0x43) != 0) return SENSE(0x0821, 0x0005);
  if ((b[6] & 0xB0) != 0x30) return SENSE(0x0821, 0x0006);
  if (b[7] != 0x80) return SENSE(0x0821, 0x0007);
  // Sizes past 16 bits (b of 12 or more) saturate in ru_size_decode and are refused here.
  if (!ru_size_ok(b[10]) || (b[10] & 0x0F) >= 12) return SENSE(0x0821, 0x000A);
  if (!ru_size_ok(b[11]) || (b[11] & 0x0F) >= 12) return SENSE(0x0821, 0x000B);
  SIB* sib = sib_of(scb);
  LUIB* l = sib ? sib->luib : nullptr;
  DEV* dev = dev_of(l);
  int devtyp = dev ? dev_devtyp(dev) : 0;
  sna_trace("VLDTBIND: pscb=%x, cursib=%x, sibluib=%x, devptr=%x", (unsigned)(uintptr_t)scb,
            (unsigned)(uintptr_t)sib, (unsigned)(uintptr_t)l, (unsigned)(uintptr_t)dev);
  sna_trace("VLDTBIND: devtyp=%x, psprof=%x", devtyp, b[14]);
  static_assert(MAX_SESSIONS >= 5);
  sna_trace("VLDTBIND: lutbl=%x %x %x %x %x", lutbl[0], lutbl[1], lutbl[2], lutbl[3], lutbl[4]);
  // Device type 0, also used when no device is attached, takes only LU type 2; other devices take
  // LU type 1 or 3. Type 1 skips the screen size check.
  if (devtyp == 0 && b[14] != 2) return SENSE(0x0821, 0x000E);
  if (devtyp != 0 && b[14] != 1 && b[14] != 3) return SENSE(0x0821, 0x000F);
  if (b[14] == 2 || b[14] == 3) return vldtbind_screen_size(scb, b, b[14]);
  return 0;
}

// ------------------------------------------------------------ SC requests on a session

void sc_rsp_route() {
  // The MU is a response by now, so its origin is the local LU and its destination the partner:
  // the reverse of the lookup made for the request.
  MU* mu = curmu;
  uint8_t daf = th(mu)[PIU_DAF], oaf = th(mu)[PIU_OAF];
  curnau = nau_find(oaf);
  curscb = scb_find(oaf, daf);
  // This step moves the session to its next state and may release the SCB, so callers save what
  // they still need from it first.
  if (curscb) curscb->session_fsm();
  schedule(mu, pc_send_segments);
}

enum { GEOM_PARTNER_NAME = 22, PARTNER_NAME_BYTES = 18 };  // in the session's PSGEOM
static_assert(GEOM_PARTNER_NAME + PARTNER_NAME_BYTES <= PSGEOM_BYTES);

static void bind_partner_name(LUIB* l, MU* mu) {
  int n = mu->length - RH_LEN;  // RU bytes present
  const uint8_t* b = ru(mu);
  // VLDTBIND guarantees only 25 RU bytes, so the length byte and the name may be missing. With 32
  // bytes present and a stated length of 8, only 4 are copied; with 25, none are and the field is
  // just cleared.
  int len = n > 27 ? b[27] : 0;
  if (len > n - 28) len = n - 28 < 0 ? 0 : n - 28;
  if (len > PARTNER_NAME_BYTES) len = PARTNER_NAME_BYTES;
  DEV* dev = l->dev;
  if (!dev || !dev->geom) return;
  uint8_t* field = dev->geom + GEOM_PARTNER_NAME;
  std::memset(field, 0, PARTNER_NAME_BYTES);
  std::memcpy(field, b + 28, (size_t)len);
}

void sc_request_process() {
  MU* mu = curmu;
  SCB* s = curscb;
  SIB* sib = sib_of(s);
  LUIB* l = sib ? sib->luib : nullptr;
  SIBPAIR* pair = sib ? sib->pair : nullptr;
  uint8_t code = ru(mu)[0];
  switch (code) {
    case SC_BIND: {
      if (!l || l->ready != 1) {
        rsp_negative(SENSE(0x080A, 0));
        sc_rsp_route();
        return;
      }
      if (uint32_t sense = VLDTBIND(mu, s)) {
        rsp_negative(sense);
        // Routing the refusal also runs the state machine, which takes the session from pending
        // active back to reset.
        sc_rsp_route();
        return;
      }
      bind_partner_name(l, mu);
      uint8_t lu_type = ru(mu)[14];
      if (lu_type == 1) lu1_bind();
      else if (lu_type == 2) lu2_bind();
      else if (lu_type == 3) lu3_bind();
      // The bind routines work through the globals, so both are set again before the response is
      // built from them.
      curmu = mu;
      curscb = s;
      l->signal_sent = 0;
      l->integrity_lost = 0;
      l->lustat_sent = 0;
      // Must precede the response, which reuses this RU. A byte 5 of 0xB0 gives 3, either kind of
      // chain response.
      sib->chain_rsp_mode = (uint16_t)((ru(mu)[5] & 0x30) >> 4);
      rsp_build_activation(mu, SC_BIND);
      sc_rsp_route();
      clear_screen(l->dev, 5);
      l->lulu_bound = 1;
      note_bound_lu_type(l, lu_type);
      pair->owner = OWNER_LULU;
      sib->direction = DIR_IDLE;
      sib->bracket = BR_BETWEEN;
      // LU-LU input stays in state 2 until SDT sets it to 0.
      l->input_state[1] = 2;
      update_keyboard_indicator(l->dev);
      oia(l, 7);
      oia(l, 3);
      oia(l, 2);
      reset_attributes(l->dev);
      reset_type_ahead(l->dev);
      return;
    }
    case SC_UNBIND: {
      if (l) gsf_end_chain(l);
      // Saved before the response is routed, since that step releases the SCB.
      uint8_t ps = s->ps_profile;
      rsp_positive(1);
      sc_rsp_route();
      if (!l) return;
      l->lulu_bound = 0;
      note_bound_lu_type(l, 0);
      sf_hold_end(l);
      // sc_rsp_route looked curscb up again, so the session is made current once more for the
      // unbind routines.
      curscb = s;
      switch (ps) {
        case 1: lu1_unbind(); break;
        case 2: lu2_unbind(); break;
        case 3: lu3_unbind(); break;
        default: break;
      }
      // The screen is cleared only if the LU-LU session owned it; a display owned by the SSCP
      // session stays as it is.
      if (pair->owner == OWNER_LULU) {
        oia(l, 5);
        pair->owner = OWNER_NONE;
        clear_screen(l->dev, 5);
        oia(l, 27);
      }
      reset_type_ahead(l->dev);
      return;
    }
    case SC_SDT:
      rsp_positive(1);
      sc_send_expedited();
      if (!l) return;
      sib->shutc_sent = 0;
      l->input_state[1] = 0;
      update_keyboard_indicator(l->dev);
      oia(l, 27);
      return;
    case SC_CLEAR:
      if (sib) {
        sib->direction = DIR_IDLE;
        sib->bracket = BR_BETWEEN;
      }
      rsp_positive(1);
      sc_send_expedited();
      if (l) gsf_end_chain(l);
      return;
    case SC_STSN:
      rsp_positive(0);
      sc_send_expedited();
      return;
    case SC_RQR:
      rsp_positive(1);
      sc_send_expedited();
      return;
    // lu_activate installs this routine on SSCP-LU sessions too, so activation requests for them
    // arrive here and are handed on.
    case SC_ACTPU:
    case SC_ACTLU:
    case SC_DACTPU:
    case SC_DACTLU:
      sscp_session_process();
      return;
    default:
      discard_current();
      return;
  }
}

void sc_send_expedited() {
  MU* mu = curmu;
  SCB* s = curscb;
  // A refused send drops the MU and leaves the reason in sna_send_sense, the only trace of it the
  // caller gets.
  if (!s || tc_send_check() == 2) {
    sna_send_sense = s ? mu->sense : SENSE(0x8005, 0);
    discard_current();
    return;
  }
  if (s->dt_check) s->dt_check();
  bool request = rh_is_request(mu);
  // Only requests take the next expedited number, which wraps from 65535 to 0; a response keeps
  // the number of the request it answers.
  if (request) {
    s->snf_exp = (uint16_t)(s->snf_exp + 1);
    th_set_snf(mu, s->snf_exp);
    if (ru(mu)[0] == SC_CLEAR) s->snf_clear = s->snf_exp;
  }
  th(mu)[0] |= TH_EFI;
  // 0x6B combines the SC category with the format, begin-chain and end-chain bits, and 0xEB adds
  // the response bit. Byte 1 is rewritten without RTI, so only positive responses may be sent this
  // way.
  rh(mu)[0] = request ? 0x6B : 0xEB;
  rh(mu)[1] = 0x80;
  rh(mu)[2] = 0x00;
  schedule(mu, tc_send);
}

void sc_receive() {
  MU* mu = curmu;
  SCB* s = curscb;
  uint8_t* r = rh(mu);
  // The two accepted first bytes differ only in the format bit, 0x08; the request must also be a
  // single-element chain asking for a definite response.
  bool good = r[1] == 0x80 && r[2] == 0x00 && (r[0] == 0x6B || r[0] == 0x63);
  if (!good) {
    // A malformed request is answered only if its sender wants responses and this MU ends the BIU;
    // otherwise it is dropped.
    if (!no_response_requested()) {
      rsp_negative(SENSE(0x4001, 0));
      if (mu->th0 & TH_EBIU) {
        schedule(mu, tc_send);
        return;
      }
    }
    discard_current();
    return;
  }
  // The data-traffic check and hooks run before the processor is scheduled, and their verdicts are
  // not used here.
  if (s->dt_check) s->dt_check();
  if (s->hook_b) s->hook_b();
  if (s->hook_a) s->hook_a();
  schedule(mu, s->sc_processor);
}

}  // namespace ENGINE_NS
