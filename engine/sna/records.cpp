// Session records of the SNA node: the SCB, TCB and correlation pools, the LU records,
// the NAU list, and the lookups every layer uses. Pools are fixed at start-up.
#include <cstring>
#include <initializer_list>

#include "engine/sna/node.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

PCB pcb;
SNA_TRANSPORT* sna_transport;
uint8_t pu_state = 8;  // the gateway owns the PU: it is active for the node from the start
uint16_t neg_rsp_count;
uint16_t lu_address_table[SNA_MAX_SESSIONS] = {2, 3, 4, 5, 6};
uint16_t max_ru_size = 256, max_num_pius = 1, max_piu_size = 265, max_segment_size = 256;
uint8_t data_link_type;
uint16_t vldtbind_lutbl[SNA_MAX_SESSIONS];
int sna_sessions = 1;

SCB* scb_free_list;
SCB* scb_reserved_list;
SCB* scb_active_list;
SIB sib_table[2 * SNA_MAX_SESSIONS];
LUIB luib_table[SNA_MAX_SESSIONS];
SIBPAIR sibpair_table[SNA_MAX_SESSIONS];
NAU nau_table[SNA_MAX_SESSIONS + 1];
NAU* nau_list;

static SCB scb_pool[SNA_SCBS_MAX];
static TCB tcb_pool[SNA_TCBS];
static TCB* tcb_free_list;
static CORR corr_pool[SNA_CORRS];
static CORR* corr_free_list;

void q_free_all(MU** head) {
  while (MU* m = q_pop(head)) {
    mu_chain_free(m);
    mu_free(m);
  }
}

void scb_pool_init() {
  int n = 2 * sna_sessions + 1;
  std::memset(scb_pool, 0, sizeof scb_pool);
  for (int i = 0; i < n; i++) scb_pool[i].link = i + 1 < n ? &scb_pool[i + 1] : nullptr;
  scb_free_list = &scb_pool[0];
  scb_reserved_list = nullptr;
  scb_active_list = nullptr;
  curscb = nullptr;
}

SCB* scb_take_free() {
  SCB* s = scb_free_list;
  if (s) {
    scb_free_list = s->link;
    s->link = nullptr;
  }
  return s;
}

void scb_put_free(SCB* scb) {
  scb->link = scb_free_list;
  scb_free_list = scb;
}

void scb_append(SCB** list, SCB* scb) {
  scb->link = nullptr;
  while (*list) list = &(*list)->link;
  *list = scb;
}

SCB* scb_find_in(SCB* list, uint16_t local_addr, uint8_t kind) {
  for (SCB* s = list; s; s = s->link)
    if ((uint8_t)s->local_addr == (uint8_t)local_addr && s->kind == kind) return s;
  return nullptr;
}

SCB* scb_find(uint16_t local_addr, uint16_t partner_addr) {
  for (SCB* s = scb_active_list; s; s = s->link)
    if ((uint8_t)s->local_addr == (uint8_t)local_addr && s->partner_addr == partner_addr) return s;
  return nullptr;
}

SCB* scb_find_kind(uint16_t local_addr, uint8_t kind) { return scb_find_in(scb_active_list, local_addr, kind); }

static bool unlink_from(SCB** list, SCB* scb) {
  for (; *list; list = &(*list)->link)
    if (*list == scb) {
      *list = scb->link;
      scb->link = nullptr;
      return true;
    }
  return false;
}

SCB* scb_unlink_active(uint16_t local_addr, uint8_t kind) {
  SCB* s = scb_find_kind(local_addr, kind);
  if (s) unlink_from(&scb_active_list, s);
  curscb = s;
  return s;
}

void scb_release(SCB* scb) {
  unlink_from(&scb_active_list, scb);
  if (scb->tcb) {
    q_free_all(&scb->tcb->held_queue);
    tcb_free(scb->tcb);
  }
  scb->tcb = nullptr;
  q_free_all(&scb->inbound_queue);
  // Correlation entries of the ended session go back too, not only at its next activation.
  SCB* keep = curscb;
  curscb = scb;
  for (int i = 0; i < 4; i++) corr_free_upto(i, nullptr);
  curscb = keep;
  scb->corr_cur = scb->corr_exp_in = scb->corr_exp_out = nullptr;
  if (scb->kind == SCB_SSCP_PU || !scb->sib)
    scb_put_free(scb);
  else
    scb_append(&scb_reserved_list, scb);
}

void tcb_pool_init() {
  std::memset(tcb_pool, 0, sizeof tcb_pool);
  for (int i = 0; i < SNA_TCBS; i++) tcb_pool[i].link = i + 1 < SNA_TCBS ? &tcb_pool[i + 1] : nullptr;
  tcb_free_list = &tcb_pool[0];
  curtcb = nullptr;
}

TCB* tcb_alloc() {
  TCB* t = tcb_free_list;
  if (!t) machine_check(0x0F1F);
  tcb_free_list = t->link;
  std::memset(t, 0, sizeof *t);
  return t;
}

void tcb_free(TCB* tcb) {
  tcb->link = tcb_free_list;
  tcb_free_list = tcb;
}

int tcb_free_count() {
  int n = 0;
  for (TCB* t = tcb_free_list; t; t = t->link) n++;
  return n;
}

void corr_pool_init() {
  std::memset(corr_pool, 0, sizeof corr_pool);
  for (int i = 0; i < SNA_CORRS; i++) corr_pool[i].link = i + 1 < SNA_CORRS ? &corr_pool[i + 1] : nullptr;
  corr_free_list = &corr_pool[0];
}

// The pool is shared by every session; requests the node sent and the host never answered
// must not use it up. When it is empty, the oldest such entry of the session holding the
// most of them is given up (a late response to it then correlates with nothing).
static bool corr_reclaim() {
  SCB* best = nullptr;
  int best_list = 0, best_n = 0;
  for (SCB* s = scb_active_list; s; s = s->link)
    for (int list : {CORR_OUT_NORMAL, CORR_OUT_EXP}) {
      int n = 0;
      for (CORR* c = s->corr_list[list]; c; c = c->link) n++;
      if (n > best_n) {
        best = s;
        best_list = list;
        best_n = n;
      }
    }
  if (!best) return false;
  CORR* c = best->corr_list[best_list];
  best->corr_list[best_list] = c->link;
  if (best->corr_cur == c) best->corr_cur = nullptr;
  if (best->corr_exp_out == c) best->corr_exp_out = nullptr;
  if (best->corr_exp_in == c) best->corr_exp_in = nullptr;
  c->link = corr_free_list;
  corr_free_list = c;
  return true;
}

CORR* corr_alloc() {
  if (!corr_free_list) corr_reclaim();
  CORR* c = corr_free_list;
  if (!c) machine_check(0x0F1D);
  corr_free_list = c->link;
  std::memset(c, 0, sizeof *c);
  return c;
}

void corr_free(CORR* entry) {
  if (curscb && curscb->corr_cur == entry) curscb->corr_cur = nullptr;
  if (curscb && curscb->corr_exp_in == entry) curscb->corr_exp_in = nullptr;
  if (curscb && curscb->corr_exp_out == entry) curscb->corr_exp_out = nullptr;
  entry->link = corr_free_list;
  corr_free_list = entry;
}

int corr_free_count() {
  int n = 0;
  for (CORR* c = corr_free_list; c; c = c->link) n++;
  return n;
}

void corr_append(int list, CORR* entry) {
  entry->link = nullptr;
  CORR** p = &curscb->corr_list[list];
  while (*p) p = &(*p)->link;
  *p = entry;
}

CORR* corr_last(CORR* entry) {
  if (!entry) return nullptr;
  while (entry->link) entry = entry->link;
  return entry;
}

void corr_remove(int list, CORR* entry) {
  for (CORR** p = &curscb->corr_list[list]; *p; p = &(*p)->link)
    if (*p == entry) {
      *p = entry->link;
      corr_free(entry);
      return;
    }
}

void corr_free_upto(int list, CORR* entry) {
  bool present = false;
  for (CORR* c = curscb->corr_list[list]; c; c = c->link) present |= c == entry;
  while (CORR* c = curscb->corr_list[list]) {
    curscb->corr_list[list] = c->link;
    bool last = present && c == entry;
    corr_free(c);
    if (last) break;
  }
}

CORR* corr_find(int list, uint16_t snf) {
  int16_t s = (int16_t)snf;
  for (CORR* c = curscb->corr_list[list]; c; c = c->link) {
    int16_t first = (int16_t)c->snf_first, last = (int16_t)c->snf_last;
    bool hit = last >= first ? (first <= s && s <= last) : (s >= first || s <= last);
    if (hit) {
      curscb->corr_cur = c;
      return c;
    }
  }
  return nullptr;
}

NAU* nau_find(uint16_t local_addr) {
  for (NAU* n = nau_list; n; n = n->next)
    if (n->local_addr == (uint8_t)local_addr) return n;
  return nullptr;
}

uint16_t ru_size_decode(uint8_t code) {
  if (!(code & 0x80)) return 0;
  unsigned a = code >> 4, b = code & 0x0F;
  unsigned v = a << b;
  return v > 0xFFFF ? 0xFFFF : (uint16_t)v;  // wide codes saturate; BIND refuses them
}

int mu_is_response(MU* mu) { return mu && (rh(mu)[0] & RH0_RRI) ? 1 : 0; }
int is_activation_code(uint8_t code) { return code == SC_ACTLU || code == SC_ACTPU || code == SC_BIND; }

// The record tables have room for SNA_MAX_SESSIONS sessions (and the PU's NAU before them);
// a count from outside is held to that.
static int bounded_sessions(int sessions) {
  if (sessions < 0) return 0;
  return sessions > (int)SNA_MAX_SESSIONS ? (int)SNA_MAX_SESSIONS : sessions;
}

void sna_lu_records_init(int sessions) {
  sessions = bounded_sessions(sessions);
  std::memset(sib_table, 0, sizeof sib_table);
  std::memset(sibpair_table, 0, sizeof sibpair_table);
  std::memset(vldtbind_lutbl, 0, sizeof vldtbind_lutbl);
  for (int i = 0; i < sessions; i++) {
    // A fresh start gives every session its own address again, whatever a build's client
    // wrote into the table during an earlier run (CDGATE and DNGATE clear it until connected).
    lu_address_table[i] = (uint16_t)(i + 2);
    LUIB* l = &luib_table[i];
    DEV* dev = l->dev;  // the terminal's device is kept
    std::memset(l, 0, sizeof *l);
    l->dev = dev;
    SIB* s = &sib_table[i];
    SIB* u = &sib_table[sessions + i];
    for (SIB* b : {s, u}) {
      b->direction = DIR_IDLE;
      b->bracket = BR_BETWEEN;
      b->lu_addr = lu_address_table[i];
      b->pair = &sibpair_table[i];
      b->luib = l;
    }
    s->kind = 0;
    u->kind = 1;
    sibpair_table[i] = {s, u, OWNER_NONE};
    l->pair = &sibpair_table[i];
    l->lu_addr = lu_address_table[i];
    l->next = i + 1 < sessions ? &luib_table[i + 1] : nullptr;
  }
}

void nau_list_init(int sessions) {
  sessions = bounded_sessions(sessions);
  std::memset(nau_table, 0, sizeof nau_table);
  for (int i = 0; i <= sessions; i++) {
    nau_table[i].next = i < sessions ? &nau_table[i + 1] : nullptr;
    nau_table[i].kind = i ? 1 : 0;
    nau_table[i].local_addr = i ? (uint8_t)lu_address_table[i - 1] : 0;
  }
  nau_list = &nau_table[0];
  curnau = nau_list;
}

// A session's LU address everywhere the node keeps it: the session's NAU entry, both SIBs and
// their SCBs, the LUIB and path control's table. The NAU entry is found by its place in the list
// (the PU's first, then one a session), not by the address it held: addresses may be cleared
// to 0 together or swapped between sessions, and the PU's entry is never touched.
void sna_set_lu_address(int s, uint16_t address) {
  if (s < 0 || s >= sna_sessions) return;
  int lu = 0;
  for (NAU* nau = nau_list; nau; nau = nau->next) {
    if (nau->kind != 1) continue;
    if (lu++ == s) {
      nau->local_addr = uint8_t(address);
      break;
    }
  }
  for (SIB* sib : {&sib_table[s], &sib_table[sna_sessions + s]}) {
    sib->lu_addr = address;
    if (sib->scb) sib->scb->local_addr = address;
  }
  luib_table[s].lu_addr = address;
  lu_address_table[s] = address;
}

void pcb_init() {
  pcb.inbound_piu_queue = nullptr;
  pcb.routing_state = 1;
  for (REASM& e : pcb.reasm) e = {1, {0, 0, 0}};
}

void sna_node_init(int sessions) {
  if (sessions < 1) sessions = 1;
  if (sessions > SNA_MAX_SESSIONS) sessions = SNA_MAX_SESSIONS;
  sna_sessions = sessions;
  pu_state = 8;  // the gateway owns the PU; the node's PU is active from the start
  neg_rsp_count = 0;
  seq_error_skip = 0;
  corr_pool_init();
  scb_pool_init();
  tcb_pool_init();
  sna_lu_records_init(sessions);
  nau_list_init(sessions);
  pcb_init();
}

void oia_27_or_9(LUIB* luib) {
  if (!luib) return;
  oia(luib, dev_unlocked(luib->dev) ? 27 : 9);
}

}  // namespace ENGINE_NS
