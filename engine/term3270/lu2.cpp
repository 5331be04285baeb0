// The terminal's side of the SNA node and the engine frame: the LU-LU and SSCP-LU data
// handlers, the BIND and UNBIND handlers, the device facts the node reads, the port through
// which replies leave as MU chains on the LUIB's data queue, and the frame's hooks (keys,
// light pen, cursor, printing, translate tables, the engine's options).
#include <cstring>
#include <initializer_list>

#include "engine/frame/engine.h"
#include "engine/frame/frame.h"
#include "engine/sna/lu_calls.h"
#include "engine/sna/sna.h"
#include "engine/term3270/sf.h"
#include "engine/term3270/term3270.h"
#ifdef T3_HAVE_ZURUTILS
#include "zurutils/zurutils.h"
#endif
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

namespace {

// Reply MUs are built here and copied into the node's MUs when an RU is complete. Only one RU
// is built at a time, and the reply builders never let it span more than T3_RU_MUS.
T3MU reply_pool[T3_RU_MUS];
T3MU* reply_free[T3_RU_MUS];
int reply_free_count = -1;

void reply_pool_init() {
  reply_free_count = 0;
  for (auto& m : reply_pool) reply_free[reply_free_count++] = &m;
}

T3MU* port_mu_get(T3DEV*) {
  if (reply_free_count < 0) reply_pool_init();
  if (reply_free_count == 0) machine_check(0x0F1A);  // as the node's own pool when it is dry
  return reply_free[--reply_free_count];
}

void port_aq(T3DEV* dev, int type, int a, int b, int c, int d, uint32_t e) {
  aq_post_hook(dev, type, a, b, c, d, e);
}

void port_send_ru(T3DEV* dev, T3MU* first, int chain_flags) {
  LUIB* l = dev->luib;
  MU* head = nullptr;
  MU* tail = nullptr;
  for (T3MU* t = first; t;) {
    MU* m = mu_get();
    m->chain = nullptr;
    m->sense = 0;
    m->th0 = 0;
    std::memset(mu_piu(m), 0, PIU_RU);
    std::memcpy(ru(m), t->data, t->len);
    m->length = (int16_t)t->len;
    if (!head) head = m;
    else tail->chain = m;
    tail = m;
    T3MU* next = t->chain;
    reply_free[reply_free_count++] = t;
    t = next;
  }
  if (!l) {
    mu_chain_free(head);
    mu_free(head);
    return;
  }
  l->action = (uint16_t)chain_flags;
  // Inbound chains held for a print or for the structured-field exit wait on the same
  // queue: the reply goes out by itself, and they stay queued in front.
  MU* held = l->data_queue;
  l->data_queue = nullptr;
  queue_append((void**)&l->data_queue, head);
  lu_send_chain(l);
  MU* left = l->data_queue;
  l->data_queue = held;
  if (left) queue_append((void**)&l->data_queue, left);
}

int port_session_ru_limit(T3DEV* dev) {
  reply_limits_set_from_node();
  LUIB* l = dev->luib;
  SIBPAIR* pair = l ? l->pair : nullptr;
  if (!pair || pair->owner == OWNER_NONE) return -1;
  SIB* lulu = pair->lulu_sib;
  if (!lulu || !lulu->scb || lulu->scb->lulu_state != 8) return -1;
  SIB* owner = pair->owner == OWNER_LULU ? pair->lulu_sib : pair->sscp_sib;
  if (!owner || !owner->scb || !owner->scb->tcb) return -1;
  return owner->scb->tcb->max_send_ru;
}

// The RU the data handler is working on: the one data flow control delivered last. Chains
// held for a printer wait in front of it on the same queue.
MU* receiving_mu;

MU* unlink_from(MU** head, MU* mu) {
  for (MU** at = head; *at; at = &(*at)->link) {
    if (*at == mu) {
      *at = mu->link;
      mu->link = nullptr;
      return mu;
    }
  }
  return nullptr;
}

void answer(LUIB* l, MU* mu, uint32_t sense) {
  mu_chain_free(mu);
  if (sense) {
    ru(mu)[0] = (uint8_t)(sense >> 24);
    ru(mu)[1] = (uint8_t)(sense >> 16);
    ru(mu)[2] = (uint8_t)(sense >> 8);
    ru(mu)[3] = (uint8_t)sense;
    mu->sense = sense;
    mu->length = 4;
    l->action = ACT_NEGATIVE_REPLY;
  } else {
    l->action = 0;
  }
  queue_append((void**)&l->reply_queue, mu);
  lu_respond(l);
}

// Answers the RU being received (or, outside a delivery, the one held for the structured-field
// exit, else the oldest queued one).
void port_respond(T3DEV* dev, uint32_t sense) {
  LUIB* l = dev->luib;
  if (!l) return;
  MU* mu = nullptr;
  if (receiving_mu) {
    mu = unlink_from(&l->data_queue, receiving_mu);
    receiving_mu = nullptr;
  } else if (l->sf_response) {
    mu = l->sf_response;
    l->sf_response = nullptr;
  } else {
    mu = (MU*)queue_pop((void**)&l->data_queue);
  }
  if (mu) answer(l, mu, sense);
}

// The RU being received waits for the structured-field exit off the data queue: the inbound
// gate, which waits for an empty data queue, then lets responses through (and requests too,
// unless the session holds them for the exit).
void port_hold_response(T3DEV* dev) {
  LUIB* l = dev->luib;
  if (!l || !receiving_mu) return;
  MU* mu = unlink_from(&l->data_queue, receiving_mu);
  receiving_mu = nullptr;
  if (!mu) return;
  sf_response_drop(l);
  l->sf_response = mu;
}

void port_drop_held_response(T3DEV* dev) {
  if (dev->luib) sf_response_drop(dev->luib);
}

int port_owner_send_state(T3DEV* dev) {
  LUIB* l = dev->luib;
  if (!l || !l->pair) return -1;
  switch (l->pair->owner) {
    case OWNER_LULU: return l->input_state[1];
    case OWNER_SSCP: return l->input_state[0];
    default: return -1;
  }
}

void port_set_lulu_input_state(T3DEV* dev, int state) {
  if (dev->luib) dev->luib->input_state[1] = (uint16_t)state;
}

void port_status_pending(T3DEV* dev) {
  if (dev->session < MAX_SESSIONS) status_countdown[dev->session] = 1;
}
void port_repaint_pending(T3DEV* dev) {
  if (dev->session < MAX_SESSIONS) repaint_countdown[dev->session] = 1;
}

// The debug monitor: typed cells rendered at once, the cursor's row kept in view, the
// status row drawn on every change of the line.
void port_monitor_cells(T3DEV* dev, unsigned first, unsigned count) {
  render_cells(dev, (uint16_t)first, (uint16_t)(count > 0xFFFF ? 0xFFFF : count));
}
void port_monitor_status(T3DEV* dev) {
  if (frame_hooks.status_row_shown) frame_hooks.status_row_shown(dev);
}

int port_screen_owner(T3DEV* dev) {
  LUIB* l = dev->luib;
  if (!l || !l->pair) return T3_OWNER_NONE;
  switch (l->pair->owner) {
    case OWNER_SSCP: return T3_OWNER_SSCP;
    case OWNER_LULU: return T3_OWNER_LULU;
    default: return T3_OWNER_NONE;
  }
}

void port_lu_action(T3DEV* dev, int action) {
  LUIB* l = dev->luib;
  if (!l) return;
  if (action == KA_SYSREQ) {
    lu_sysreq(l);
    return;
  }
  l->action = (uint16_t)action;
  lu_send_status(l);
}

void port_owner_send_idle(T3DEV* dev) {
  LUIB* l = dev->luib;
  if (!l || !l->pair) return;
  if (l->pair->owner == OWNER_LULU) l->input_state[1] = 0;
  else if (l->pair->owner == OWNER_SSCP) l->input_state[0] = 0;
}

int port_owner_shut_down(T3DEV* dev) {
  LUIB* l = dev->luib;
  if (!l || !l->pair || l->pair->owner != OWNER_LULU || !l->pair->lulu_sib) return 0;
  return l->pair->lulu_sib->shutc_sent != 0;
}

// Held printer chains are the chains on the data queue, oldest first.
void port_respond_held(T3DEV* dev, uint32_t sense) {
  LUIB* l = dev->luib;
  MU* mu = l ? (MU*)queue_pop((void**)&l->data_queue) : nullptr;
  if (mu) answer(l, mu, sense);
}

int port_held_chain(T3DEV* dev, int* end_of_chain) {
  LUIB* l = dev->luib;
  MU* mu = l ? l->data_queue : nullptr;
  if (!mu) return 0;
  *end_of_chain = (rh(mu)[0] & RH0_ECI) != 0;
  return 1;
}

void port_set_print_busy(T3DEV* dev, int busy) {
  LUIB* l = dev->luib;
  if (!l || !l->pair) return;
  for (SIB* sib : {l->pair->sscp_sib, l->pair->lulu_sib})
    if (sib && sib->scb) sib->scb->print_busy = (uint8_t)busy;
}

int port_bracket_ended(T3DEV* dev) {
  LUIB* l = dev->luib;
  SIB* lulu = l && l->pair ? l->pair->lulu_sib : nullptr;
  return lulu && (lulu->bracket == BR_END_RECEIVED || lulu->bracket == BR_BETWEEN);
}

int port_owner_receiving(T3DEV* dev) {
  LUIB* l = dev->luib;
  if (!l || !l->pair) return 0;
  SIB* sib = l->pair->owner == OWNER_LULU ? l->pair->lulu_sib : l->pair->owner == OWNER_SSCP ? l->pair->sscp_sib : nullptr;
  return sib && (sib->direction == DIR_HOST || sib->direction == DIR_ERROR);
}

T3TERM terms[SNA_MAX_SESSIONS];
T3OPTIONS engine_options;

// Runs `fn` over the RU that data flow control has just queued (the queue's last MU).
template <typename Fn>
void each_ru(LUIB* l, Fn fn) {
  MU* mu = l->data_queue;
  if (!mu) return;
  while (mu->link) mu = mu->link;
  int first = (l->action & ACT_FIRST) != 0;
  int last = (l->action & ACT_LAST) != 0;
  int n = mu->length < 0 ? 0 : mu->length;
  if (n > RU_ROOM) n = RU_ROOM;
  receiving_mu = mu;
  fn(ru(mu), n, first, last);
  receiving_mu = nullptr;
}

}  // namespace

void (*aq_post_hook)(T3DEV* dev, int type, int a, int b, int c, int d, uint32_t e) =
    [](T3DEV*, int, int, int, int, int, uint32_t) {};

static void port_trace(T3DEV*, const char* text) {
  if (trace.trace_on) trace_printf(0, "%s", text);
}

static T3PORT make_node_port() {
  T3PORT p{};
  p.aq_post = port_aq;
  p.mu_get = port_mu_get;
  p.send_ru = port_send_ru;
  p.session_ru_limit = port_session_ru_limit;
  p.respond = port_respond;
  p.hold_response = port_hold_response;
  p.drop_held_response = port_drop_held_response;
  p.owner_send_state = port_owner_send_state;
  p.set_lulu_input_state = port_set_lulu_input_state;
  p.status_pending = port_status_pending;
  p.repaint_pending = port_repaint_pending;
  p.monitor_cells = port_monitor_cells;
  p.monitor_cursor = monitor_follow_cursor;
  p.monitor_status = port_monitor_status;
  p.screen_owner = port_screen_owner;
  p.lu_action = port_lu_action;
  p.owner_send_idle = port_owner_send_idle;
  p.owner_shut_down = port_owner_shut_down;
  p.respond_held = port_respond_held;
  p.held_chain = port_held_chain;
  p.set_print_busy = port_set_print_busy;
  p.bracket_ended = port_bracket_ended;
  p.owner_receiving = port_owner_receiving;
  p.trace = port_trace;
  p.mu_high_water = [](T3DEV*) { return (int)mu_pool.high_water; };
  p.status_box = [](T3DEV*, const char* text) { status_box(text); };
  p.engine_exiting = [](T3DEV*) { return (int)exiting_flag; };
  p.status_table_selector = [](T3DEV*) { return (int)status_text_selector; };
  return p;
}
const T3PORT node_port = make_node_port();

void reply_limits_set_from_node() {
  T3LIMITS l = {max_ru_size, max_num_pius, max_piu_size, max_segment_size};
  reply_limits_set(&l);
}

T3OPTIONS* term3270_options() { return &engine_options; }

static int dump_mask(const DEV* dev, const uint8_t* data, int length, uint8_t* mask, int chain_first);

// The engine settings the terminal reads: the command-line options, the configuration's
// type-ahead byte and the WIN.INI settings. Start-up loads the host language after the
// sessions are set up, so they are taken again when a session opens.
static void refresh_options() {
  engine_options.zr = opt.accept_hl_f0 != 0;
  engine_options.zo = opt.stop_on_ctl != 0;
  engine_options.z = opt.csel_enter != 0;
  engine_options.hp = opt.no_host_copy != 0;
  engine_options.xltb = xltb_flag == 1;
  engine_options.apl_not_allowed = apl_not_allowed != 0;
  engine_options.debug_mu = opt.debug_diag != 0;
  engine_options.typeahead = opt.type_ahead != 0;
  engine_options.as = opt.alt_key_data != 0;
  engine_options.no_numeric_lock = numlock_override != 0;
  engine_options.language_index = (uint8_t)country_index;
  set_national_compose(country_index, xltb_flag);
}

void term3270_attach(DEV* dev) {
  sna_dump_mask = dump_mask;
  trace_mask_outbound = sna_mask_outbound;
  if (!dev || dev->session >= SNA_MAX_SESSIONS) return;
  t3_term_attach(dev, &terms[dev->session], &node_port, &engine_options);
  if (dev->size[DEV_DEF] == 0) {
    // A record the frame has only zeroed: the 24 x 80 screen until the model is known.
    dev->size[DEV_DEF] = dev->size[DEV_ALT] = 1920;
    dev->columns[DEV_DEF] = dev->columns[DEV_ALT] = 80;
    if (!dev->model) dev->model = 2;
  }
  if (dev->luib) {
    terms[dev->session].lu_addr = dev->luib->lu_addr;
    dev->luib->sscp_handler = pst1rcv;
  }
  terms[dev->session].shortname = shortname[dev->session] ? shortname[dev->session] : 'A';
  refresh_options();
  reset_type_ahead(dev);
}

static void hook_set_session_model(int session, int, uint16_t model) {
  if (session < 0 || session >= MAX_SESSIONS || !dev_table[session]) return;
  DEV* dev = dev_table[session];
  if (!dev->term) term3270_attach(dev);
  refresh_options();
  set_session_model(dev, model);
  if (buffer_size_cfg[session]) dev->buffer_size = buffer_size_cfg[session];
  if (dev->monitor) monitor_size = dev->size[DEV_ALT];  // the debug monitor shows the new screen
}

// The running build's own connection keys and connection field, when it has them.
static int transport_connection_key(uint16_t key, DEV* dev) {
  if (!frame_transport || !frame_transport->connection_key) return 0;
  frame_transport->connection_key(key, dev);
  return 1;
}
static int transport_sys_req_key(DEV* dev) {
  return frame_transport && frame_transport->sys_req_key ? frame_transport->sys_req_key(dev) : 0;
}
static int transport_connection_field(int session, char text[10]) {
  return frame_transport && frame_transport->connection_field ? frame_transport->connection_field(session, text) : 0;
}

// The host language's tables in place of the initial ones: EBCDIC to buffer code (with its
// inverse rebuilt), the keyboard's characters to buffer code and buffer code to the
// display's characters. A table that does not load keeps what it held; 0 says so.
static int load_translate_tables() {
#ifdef T3_HAVE_ZURUTILS
  struct {
    WORD kind;
    uint8_t* table;
  } const tables[] = {
      {ZUR_XLT_EBCDIC_TO_BUFFER, xlt_ebcdic_to_bc},
      {ZUR_XLT_ANSI_TO_BUFFER, xlt_key_to_bc},
      {ZUR_XLT_BUFFER_TO_ANSI, xlt_bc_to_display},
  };
  int all = 1;
  for (const auto& t : tables) {
    uint8_t loaded[256];
    if (LOADTRANSLATETABLE(t.kind, loaded)) std::memcpy(t.table, loaded, sizeof loaded);
    else all = 0;
  }
  xlt_rebuild_bc_to_ebcdic();
  return all;
#else
  return 0;
#endif
}

void term3270_install() {
  frame_hooks.load_tables = load_translate_tables;
  aq_post_hook = [](T3DEV* dev, int type, int a, int b, int c, int d, uint32_t e) {
    aq_post(dev, (uint16_t)type, (uint16_t)a, (uint16_t)b, (uint16_t)c, (uint16_t)d, e);
  };
  t3_connection.connection_key = transport_connection_key;
  t3_connection.sys_req_key = transport_sys_req_key;
  t3_connection.connection_field = transport_connection_field;
  frame_hooks.oia_update = oia_update;
  frame_hooks.session_setup = term3270_attach;
  frame_hooks.set_session_model = hook_set_session_model;
  frame_hooks.process_key = process_key;
  frame_hooks.print_complete = [](DEV* dev, uint32_t status) { term3270_print_complete(dev, status); };
  frame_hooks.local_copy_done = local_copy_done;
  frame_hooks.key_trace = key_trace_code;
  // A printer's emulator that starts its event queue is ready to print: the host hears so.
  frame_hooks.printer_aqstart = [](DEV* dev) {
    if (!dev || !dev->luib || !dev->luib->pair) return;
    dev->luib->action = 1;
    lu_send_status(dev->luib);
  };
  frame_hooks.lp_hit = light_pen_hit;
  frame_hooks.set_cursor = cursor_set_by_hub;
  frame_hooks.print_pending = [](DEV* dev) { return dev && dev->term ? (int)t3(dev)->print_busy : 0; };
  sna_dump_mask = dump_mask;
  trace_mask_outbound = sna_mask_outbound;
}

// ---------------------------------------------------------------- data handlers
void lu2_receive(LUIB* l) {
  DEV* dev = l->dev;
  if (!dev || !dev->term) return;
  uint8_t rh2 = l->last_rh[2];
  uint8_t rh0 = l->last_rh[0];
  each_ru(l, [&](const uint8_t* data, int n, int first, int last) {
    if (dev->devtyp != 0 && (rh2 & RH2_BBI)) aq(dev, AQ_BEGIN_BRACKET);
    uint32_t sense = lu2_receive_ru(dev, data, n, first, last);
    l->chain_open = t3(dev)->command ? t3(dev)->command : 0xF1;
    // A write that gave the turn back may be the host-side transfer agent's screen.
    uint8_t cmd = t3(dev)->command;
    bool write = cmd == 0xF1 || cmd == 0xF5 || cmd == 0x7E;
    SIB* lulu = l->pair ? l->pair->lulu_sib : nullptr;
    if (last && write && sense == 0 && l->input_state[1] == 0 && !dev->transfer_running &&
        ((rh2 & RH2_CDI) ||
         (lulu && lulu->bracket == BR_END_RECEIVED && (rh0 & RH0_ECI) && (dev->wcc & 0x02))))
      start_transfer_agent(dev);
  });
}

void pst1rcv(LUIB* l) {
  DEV* dev = l->dev;
  if (!dev || !dev->term) return;
  each_ru(l, [&](const uint8_t* data, int n, int first, int last) {
    pst1rcv_ru(dev, data, n, first, last);
    l->chain_open = 1;
  });
}

void select_receive_routine() {
  SCB* s = curscb;
  if (!s || !s->sib || !s->sib->luib) return;
  LUIB* l = s->sib->luib;
  switch (s->ps_profile) {
    case 2:
    case 3: l->lulu_handler = lu2_receive; break;
    case 1: l->lulu_handler = lu1_rcv; break;
    default: l->lulu_handler = nullptr; break;
  }
}

static DEV* current_dev() {
  SCB* s = curscb;
  return s && s->sib && s->sib->luib ? s->sib->luib->dev : nullptr;
}

void lu2_bind() {
  DEV* dev = current_dev();
  if (dev && dev->term && curscb) bind_screen_size(dev, curscb->bind_ru, (int)sizeof curscb->bind_ru);
}

void lu2_unbind() {
  DEV* dev = current_dev();
  if (!dev || !dev->term) return;
  sf_session_end(dev);  // a Write Structured Field in progress ends with its session
  reset_alternate_size(dev);
}

void lu1_bind() {
  DEV* dev = current_dev();
  if (dev && dev->term) lu1_bind_dev(dev);
}
void lu3_bind() {
  DEV* dev = current_dev();
  if (dev && dev->term && curscb) lu3_bind_dev(dev, curscb->bind_ru, (int)sizeof curscb->bind_ru);
}
void lu1_unbind() {
  DEV* dev = current_dev();
  if (dev && dev->term) lu1_unbind_dev(dev);
}
void lu3_unbind() {
  DEV* dev = current_dev();
  if (!dev || !dev->term) return;
  sf_session_end(dev);
  lu3_unbind_dev(dev);
}

// LU1: the first queued chain goes to the printer unless one is printing already.
void lu1_rcv(LUIB* l) {
  DEV* dev = l->dev;
  if (!dev || !dev->term || t3(dev)->print_busy) return;
  MU* head = l->data_queue;
  if (!head) return;
  enum { MAX_RUS = 32 };
  const uint8_t* rus[MAX_RUS];
  int lens[MAX_RUS];
  int n = 0;
  for (MU* m = head; m && n < MAX_RUS; m = m->chain) {
    rus[n] = ru(m);
    lens[n] = m->length < 0 ? 0 : m->length > RU_ROOM ? RU_ROOM : m->length;
    ++n;
  }
  l->chain_open = 1;
  lu1_print_chain(dev, rus, lens, n, (l->last_rh[2] & RH2_BBI) != 0);
}

// The node's chain ends and held responses, for the structured-field layer of the LU's DEV.
void gsf_end_chain(LUIB* l) {
  if (l && l->dev && l->dev->term) gsf_end_chain_dev(l->dev);
}
void send_held_response(LUIB* l, uint32_t sense) {
  if (l && l->dev && l->dev->term) send_held_response_dev(l->dev, sense);
}
// The answer to SIGNAL needs nothing more of the printer.
void lu1_signal(LUIB* l) {
  if (l && l->dev && l->dev->term) t3_trace(l->dev, "LU1 SIGNAL");
}

// The emulator reported the end of a print (DIPROC print complete).
int term3270_print_complete(DEV* dev, uint32_t status) {
  if (!dev || !dev->term) return 37;
  int r = print_complete(dev, status);
  LUIB* l = dev->luib;
  if (r == 0 && l && l->data_queue && dev->printer_kind == 1) lu1_rcv(l);
  return r;
}


static int dump_mask(const DEV* dev, const uint8_t* data, int length, uint8_t* mask, int chain_first) {
  return dev && dev->ps ? inbound_dump_mask(dev, data, length, mask, chain_first) : 0;
}

}  // namespace ENGINE_NS
