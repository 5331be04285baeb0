// DIPROC: the device interface the session hub calls on its client's task, and send_keys.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/frame/ns.h"

// Serves the requests that clients make through the session hub. DIPROC finds the handler by
// function code, resolves the lt through ltent to a session and its DEV, and passes them on in a
// DICALL. Handlers change the DEV, post events with aq_post and call optional hooks, which are
// tested for null first. Opening and closing keep ltent, opens and each session's open_count in
// step, while registrations counts clients and starts the shutdown when the last one leaves.
inline namespace ENGINE_NS {

// Indexed by the lt itself, from 1 to MAX_LT, hence the extra entry; lt 0 is refused.
LTENT ltent[MAX_LT + 1];
uint16_t engine_psp;

static uint16_t ps_size(DEV* dev) { return geom_word(dev->geom, GEOM_SIZE); }

// Positions count from 0, so a space of 1920 positions is posted as 0 to 1919.
static void post_full_screen(DEV* dev, uint16_t d) { aq_post(dev, 1, 0, (uint16_t)(ps_size(dev) - 1), 7, d, 0); }
static void post_status_row(DEV* dev) { aq_post(dev, 4, 0, 79, 0, 0, 0); }

// Keys typed into a field that is not displayed (a password) are traced as '*'.
static uint16_t traced_key(const DEV* dev, uint16_t key) {
  return frame_hooks.key_trace ? frame_hooks.key_trace(dev, key) : key;
}

// Stops at count or at the first zero key, whichever comes first. A single key is not traced here
// because fn_send_key has already done so. sched_pending is set even if no key was taken, and
// DIPROC acts on it after the handler returns.
void send_keys(DEV* dev, const uint16_t* keys, int count) {
  for (int i = 0; i < count && keys[i]; i++) {
    if (dev->devtyp != 0) continue;  // a printer takes no keys
    if (count > 1 && trace_di()) {
      uint16_t shown = traced_key(dev, keys[i]);
      // The low seven bits are printed as a character, or a blank when they are all zero: 0x0041
      // shows as A, 0x0D00 as a blank.
      trace_printf(0, "key:%c=%x", shown & 0x7F ? shown & 0x7F : ' ', shown);
    }
    if (frame_hooks.process_key && frame_hooks.process_key(keys[i], dev, dev->luib, 0x5A5A) != 0 && trace_di())
      trace_printf(0, "keystroke queued");
  }
  if (!(frame_transport && frame_transport->send_keys_no_pending)) sched_pending = 1;
}

// ---------------------------------------------------------------- open and close
static void drop_data_queue(DEV* dev) {
  if (!frame_hooks.data_queue || !dev->luib) return;
  MU** queue = frame_hooks.data_queue(dev->luib);
  // Empties the queue. The chain hanging from an entry is freed before the entry, since it is
  // reached through it.
  while (MU* mu = (MU*)queue_pop((void**)queue)) {
    mu_chain_free(mu);
    mu_free(mu);
  }
}

// Undoes everything the lt holds on its session. The entry must be open, as its session number is
// used unchecked, and it is cleared only after its notify and sf fields have been used. The
// counters are tested before they are lowered, so they cannot wrap from 0 to 65535.
static void close_lt(uint16_t lt) {
  LTENT& e = ltent[lt];
  int session = e.session;
  DEV* dev = dev_table[session];
  // A print still pending is completed with an error status before the lt goes, even if other lts
  // keep the printer session open.
  if (dev->devtyp == 1 && frame_hooks.print_pending && frame_hooks.print_pending(dev)) {
    if (trace_di()) trace_printf(0, "pending print");
    if (frame_hooks.print_complete) frame_hooks.print_complete(dev, 0x08020000);
  }
  if (dev->exit_owner_lt == lt && frame_hooks.exits_release) frame_hooks.exits_release(dev);
  if (dev->pemu == lt) dev->pemu = 0;
  if (e.notify && dev->notify_subscribers) dev->notify_subscribers--;
  if (e.sf) sf_close((SF_BLOCK*)e.sf, session);
  e = LTENT{};
  if (opens) opens--;
  if (dev->open_count) dev->open_count--;
  // The queued data and the transport's session last until the final lt has closed, as several lts
  // can share one session.
  if (dev->open_count == 0) {
    drop_data_queue(dev);
    if (frame_transport && frame_transport->session_closed) frame_transport->session_closed(session);
  }
}

// Binds an lt to the session whose letter matches. A repeated open of the same session changes no
// counts but still runs the model and session_opened hooks.
static WORD open_lt(DIREQ* req) {
  uint16_t lt = req->lt;
  char letter = (char)std::toupper(req->arg & 0xFF);
  if (lt == 0 || lt > MAX_LT) {
    if (trace_di()) trace_printf(0, "diproc open failed, lt=%02x", lt);
    return 0;
  }
  int session = -1;
  for (int i = 0; i < session_count; i++)
    if (shortname[i] == letter) {
      session = i;
      break;
    }
  if (session < 0) {
    if (trace_di()) trace_printf(0, "diproc open failed, unable to match shortname=%c", letter);
    status_box("Warning - Only first 5 configured sessions are valid.");
    return 0;
  }
  LTENT& e = ltent[lt];
  // If lt 3 is open on session 0 and now asks for session 1, close_lt lowers session 0's counts
  // and clears the entry, so the block below counts a fresh open.
  if (e.open && e.session != session) close_lt(lt);  // the lt moves: its old session lets it go
  DEV* dev = dev_table[session];
  if (!e.open) {
    e.session = (WORD)session;
    e.open = 1;
    dev->open_count++;
    opens++;
  }
  if (trace_di())
    trace_printf(0, "diproc open shortname=%c, device=%02x, lt=%02x, ltcnt=%02x, mod=%1x", letter, session, lt, opens,
                 req->x.open.model & 0xF);
  if (!req->keep && frame_hooks.set_session_model) {
    // The request counts display models from 0, so 0 becomes model 2 and 3 becomes model 5. Bit
    // 0x8000 carries the extended flag: extended model 4 is passed as 0x8004. Printers are given 5
    // and no flag.
    uint16_t model = dev->devtyp == 1 ? 5 : (uint16_t)(req->x.open.model + 2);
    if (dev->devtyp != 1 && req->x.open.extended) model |= 0x8000;
    frame_hooks.set_session_model(session, lt, model);
  }
  if (frame_transport && frame_transport->session_opened) frame_transport->session_opened(session);
  return 1;
}

// ---------------------------------------------------------------- functions
struct DICALL {
  DIREQ* req;
  DIOUT* out;
  uint16_t lt;
  // -1, with a null dev, when no open session stands behind the lt. Handlers marked NEEDS_SESSION
  // are not called in that case.
  int session;
  DEV* dev;
};

// Greys the window's Close item while clients are registered. fn_register disables it, and the
// last fn_deregister or fn_shutdown enables it again.
static void menu_close(bool enable) {
  if (!engine_hwnd) return;
  HMENU menu = GetSystemMenu(engine_hwnd, FALSE);
  if (menu) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

// Makes this lt the owner of the session's queue, replacing any earlier owner, and then posts the
// present state so that the new reader begins with a full picture. An unbound printer session gets
// no events yet.
static WORD fn_aqstart(DICALL& c) {
  DEV* dev = c.dev;
  if (trace_di()) trace_printf(0, "diproc aqstart device=%02x, lt=%02x", c.session, c.lt);
  dev->pemu = c.lt;
  if (dev->devtyp == 0) {
    aq_post(dev, 2, 0, 0, 0, 0, 0);
    post_status_row(dev);
    post_full_screen(dev, 9);
    aq_post(dev, 3, 0, 0, 0, 0, 0);
  } else if (dev->printer_kind == 3 || dev->printer_kind == 1) {
    if (dev->printer_kind == 3) {
      aq_post(dev, 2, 0, 0, 0, 0, 0);
      uint16_t cols = geom_word(dev->geom, GEOM_COLUMNS);
      // Rows come from size over columns: 1920 / 80 is 24. The test for zero columns avoids a
      // division by zero.
      aq_post(dev, 5, cols ? (uint16_t)(ps_size(dev) / cols) : 0, cols, 0, 0, 3);
    } else {
      aq_post(dev, 5, 1, 0, 0, 0, 1);
    }
    if (frame_hooks.printer_aqstart) frame_hooks.printer_aqstart(dev);
  }
  return 1;
}

static WORD fn_aqstop(DICALL& c) {
  if (trace_di()) trace_printf(0, "diproc aqstop device=%02x, lt=%02x", c.session, c.lt);
  if (c.dev->pemu == c.lt) c.dev->pemu = 0;  // only the terminal that owns the queue stops it
  return 1;
}

// notify_subscribers counts lts with a nonzero mask, so it moves only when a mask goes to or from
// zero: 0 to 3 adds one, 3 to 5 changes nothing, 5 to 0 takes one away. Only the low four bits
// count, and the masked value is written back to the request.
static WORD fn_host_notify(DICALL& c) {
  uint8_t mask = (uint8_t)(c.req->arg & 0x0F);
  c.req->arg = mask;
  if (trace_di()) trace_printf(0, "diproc host notify device=%02x, lt=%02x, mask=%02x", c.session, c.lt, mask);
  LTENT& e = ltent[c.lt];
  if (mask && !e.notify) c.dev->notify_subscribers++;
  if (!mask && e.notify && c.dev->notify_subscribers) c.dev->notify_subscribers--;
  e.notify = mask;
  return 1;
}

static WORD fn_print_complete(DICALL& c) {
  uint32_t status = c.req->x.print_status;
  if (trace_di())
    trace_printf(0, "diproc print complete device=%02x, lt=%02x, stat=%08lx", c.session, c.lt, (unsigned long)status);
  // A printer session reports the end of a host print, a display session the end of a local copy.
  if (c.dev->devtyp == 1) {
    if (frame_hooks.print_complete) frame_hooks.print_complete(c.dev, status);
  } else if (frame_hooks.local_copy_done) {
    frame_hooks.local_copy_done(c.dev, status);
  }
  return 1;
}

// Looks for a field attribute, a byte with its two top bits set, starting at from itself and
// wrapping below 0. With size 1920 and from 2 it tests 2, 1, 0, 1919 and so on. 0xFFFF means that
// the space has no attribute. size must not be 0.
static uint16_t scan_attribute_backward(DEV* dev, uint16_t from, uint16_t size) {
  for (uint16_t k = 0; k < size; k++) {
    uint16_t pos = (uint16_t)((from + size - k) % size);
    if ((dev->ps[pos] & 0xC0) == 0xC0) return pos;
  }
  return 0xFFFF;
}

// The mask also demands that bit 0x20, the 3270 protected bit, be clear. An attribute of 0xC0
// becomes 0xC1, while 0xE0 stays as it is.
static void mark_modified(DEV* dev, uint16_t pos) {
  if ((dev->ps[pos] & 0xE0) == 0xC0) dev->ps[pos] |= 0x01;
}

// Follows a client's direct write into the presentation space: it sets the modified bit in the
// fields touched and then posts the changed range. A length of 0 stands for the whole space.
static WORD fn_ps_write_end(DICALL& c) {
  DEV* dev = c.dev;
  uint16_t size = ps_size(dev);
  uint16_t start = c.req->arg;
  uint16_t length = c.req->length;
  if (trace_di()) trace_printf(0, "diproc ps write end device=%02x, lt=%02x", c.session, c.lt);
  if (length == 0) start = 0, length = size;
  if (size == 0 || start >= size) return 1;  // nothing of the space was named
  if (length > size) length = size;
  // A write past the last position goes on at the first, as the screen does.
  if (dev->current_fa) {
    // The write may start in the middle of a field whose attribute lies before start, so the
    // search goes backward. The loop after it catches the attributes inside the range.
    uint16_t fa = scan_attribute_backward(dev, start, size);
    if (fa != 0xFFFF) mark_modified(dev, fa);
    for (uint16_t k = 0; k < length; k++) {
      uint16_t pos = (uint16_t)((start + k) % size);
      if ((dev->ps[pos] & 0xC0) == 0xC0) mark_modified(dev, pos);
    }
  }
  // The event names positions inside the space only: a wrapped range is told in two parts.
  uint32_t end = (uint32_t)start + length - 1;
  // With size 1920, start 1900 and length 40, end is 1939, and the events name 1900 to 1919 and 0
  // to 19. length was capped at size, so the range wraps at most once.
  if (end < size) {
    aq_post(dev, 1, start, (uint16_t)end, 7, 9, 0);
  } else {
    aq_post(dev, 1, start, (uint16_t)(size - 1), 7, 9, 0);
    aq_post(dev, 1, 0, (uint16_t)(end - size), 7, 9, 0);
  }
  return 1;
}

static WORD fn_reset(DICALL& c) {
  if (trace_di()) trace_printf(0, "diproc reset device=%02x, lt=%02x", c.session, c.lt);
  int refused = 0;
  // The reset for one session goes before the general request. A nonzero answer is a refusal and
  // is told to the client as event 12; a transport with neither hook counts as no refusal.
  if (frame_transport && frame_transport->session_reset) refused = frame_transport->session_reset(c.session);
  else if (frame_transport && frame_transport->reset_request) refused = frame_transport->reset_request();
  if (refused) aq_post(c.dev, 12, 0, 0, 0, 0, 0);
  return 1;
}

static WORD fn_send_key(DICALL& c) {
  uint16_t key = c.req->arg;
  if (trace_di()) {
    uint16_t shown = traced_key(c.dev, key);
    trace_printf(0, "diproc send key device=%02x, lt=%02x, key:%c=%x", c.session, c.lt, (shown & 0x7F) ? shown & 0x7F : ' ',
                 shown);
  }
  send_keys(c.dev, &key, 1);
  return 1;
}

static WORD fn_send_keys(DICALL& c) {
  if (trace_di()) trace_printf(0, "diproc send keys device=%02x, lt=%02x @%p", c.session, c.lt, (void*)c.req->keys);
  if (!c.req->keys) return 1;
  send_keys(c.dev, c.req->keys, c.req->arg);
  // The handler owns the key buffer and gives it back to the hub once send_keys has run, so the
  // caller must not use it afterwards.
  frame_hub.free_buffer(c.req->keys);
  return 1;
}

static WORD fn_lp_hit(DICALL& c) {
  if (trace_di()) trace_printf(0, "diproc send lp hit device=%02x, lt=%02x", c.session, c.lt);
  if (c.req->arg < ps_size(c.dev) && frame_hooks.lp_hit) frame_hooks.lp_hit(c.dev, c.req->arg);
  return 1;
}

// The cursor is kept in the geometry area that clients read and in buffer_address. Both must
// change together, and the hook runs once they agree. A position outside the space is ignored.
static WORD fn_set_cursor(DICALL& c) {
  if (trace_di()) trace_printf(0, "diproc set cursor device=%02x, lt=%02x", c.session, c.lt);
  uint16_t pos = c.req->arg;
  if (pos >= ps_size(c.dev)) return 1;
  geom_set_word(c.dev->geom, GEOM_CURSOR, pos);
  c.dev->buffer_address = pos;
  if (frame_hooks.set_cursor) frame_hooks.set_cursor(c.dev, pos);
  return 1;
}

static WORD fn_sf_close(DICALL& c) {
  if (trace_di()) trace_printf(0, "diproc sf close device=%02x, lt=%02x", c.session, c.lt);
  if (ltent[c.lt].sf) {
    sf_close((SF_BLOCK*)ltent[c.lt].sf, c.session);
    // Cleared so that a later close_lt does not close the same block a second time.
    ltent[c.lt].sf = nullptr;
  }
  return 1;
}

WORD sf_open_request(uint16_t lt, int session);
WORD sf_write_request(uint16_t lt, int session);

static WORD fn_sf_open(DICALL& c) {
  if (trace_di()) trace_printf(0, "diproc sf open device=%02x, lt=%02x", c.session, c.lt);
  return sf_open_request(c.lt, c.session);
}

static WORD fn_sf_write(DICALL& c) {
  if (trace_di()) trace_printf(0, "diproc sf write device=%02x, lt=%02x", c.session, c.lt);
  return sf_write_request(c.lt, c.session);
}

static WORD fn_close(DICALL& c) {
  if (trace_di()) trace_printf(0, "diproc close device=%02x, lt=%02x", c.session, c.lt);
  close_lt(c.lt);
  return 1;
}

static WORD fn_open(DICALL& c) { return open_lt(c.req); }

// The last client to leave starts the shutdown. With other clients still registered, only the
// count drops.
static WORD fn_deregister(DICALL&) {
  if (trace_di()) trace_printf(0, "diproc deregister");
  if (registrations) registrations--;
  if (registrations == 0) {
    menu_close(true);
    terminating = 1;
    shutdown_requested = 1;
  }
  return 1;
}

static WORD fn_register(DICALL&) {
  if (trace_di()) trace_printf(0, "diproc register");
  registrations++;
  menu_close(false);
  return 1;
}

// Event 15 goes out only if a terminal owns the queue, but the hold is set in either case.
static WORD fn_hold_aq(DICALL& c) {
  if (c.dev->pemu) aq_post(c.dev, 15, 0, 0, 0, 0, 0);
  c.dev->aq_held = 1;
  return 1;
}

// Posts the status row and the full screen again, as fn_aqstart does for a display, so the reader
// catches up with what changed during the hold.
static WORD fn_release_aq(DICALL& c) {
  c.dev->aq_held = 0;
  aq_post(c.dev, 2, 0, 0, 0, 0, 0);
  post_status_row(c.dev);
  post_full_screen(c.dev, 9);
  return 1;
}

static WORD fn_agent_running(DICALL& c) {
  c.dev->transfer_running = 1;
  return 1;
}

static WORD fn_agent_stopped(DICALL& c) {
  c.dev->transfer_running = 0;
  return 1;
}

static WORD fn_user_exit(DICALL& c) {
  if (frame_hooks.user_exit) frame_hooks.user_exit(c.dev, c.req->x.exit_request, c.lt);
  return 1;
}

// Hands out pointers straight into the session's own areas and not copies, so the client sees
// later changes without asking again.
static WORD fn_ps_pointers(DICALL& c) {
  DIOUT* out = c.out;
  DEV* dev = c.dev;
  if (!out) return 1;
  out->ps = dev->ps;
  out->attr = dev->attr;
  out->alt_size = dev->size[2];
  out->status_text = dev->status_text;
  out->group_ind = dev->group_ind;
  out->geom = dev->geom;
  out->reserved = nullptr;
  out->transparency = dev->transparency;
  std::memset(out->zero, 0, sizeof out->zero);
  return 1;
}

static WORD fn_activate(DICALL&) {
  if (trace_di()) trace_printf(0, "diproc activate session");
  // Only a counter of 0 is acted on, so activating again has no effect once the counter runs. In
  // logon mode 1 the counter stays 0 here, and a repeated activate posts START_CONN again.
  if (seconds_counter == 0) {
    // The logon dialog waits for START_CONN; a build that leaves START_CONN unhandled has no
    // logon dialog and starts the counter at once.
    if (gwcfg.logon_mode == 1 && !(frame_transport && frame_transport->no_start_conn)) {
      if (engine_hwnd) PostMessage(engine_hwnd, START_CONN, 0, 0);
    } else {
      seconds_counter = 1;
    }
  }
  return 1;
}

// Ends the engine whatever the number of clients left, unlike fn_deregister. The hub is told once
// for each open lt, so a session open through two lts is named twice.
static WORD fn_shutdown(DICALL&) {
  if (trace_di()) {
    trace_printf(0, "diproc ShutdownCE");
    trace_printf(0, "diproc shutdown");
  }
  if (registrations) registrations--;
  menu_close(true);
  terminating = 1;
  shutdown_requested = 1;
  for (uint16_t lt = 1; lt <= MAX_LT; lt++)
    if (ltent[lt].open) frame_hub.session_shutdown((WORD)(uint8_t)shortname[ltent[lt].session], 'A');
  return 1;
}

static WORD fn_session_info(DICALL& c) {
  if (!c.out || !c.out->info) return 1;
  BYTE* info = c.out->info;
  DEV* dev = c.dev;
  // Display models are reported from 0, so model 2 gives 0 and model 5 gives 3, the reverse of the
  // step in open_lt.
  uint16_t model = dev->devtyp == 1 ? (uint16_t)DIINFO_MODEL_PRINTER : (uint16_t)(dev->model - 2);
  info[DIINFO_MODEL] = (BYTE)model;
  info[DIINFO_MODEL + 1] = (BYTE)(model >> 8);
  uint16_t lu = frame_hooks.lu_address && dev->luib ? frame_hooks.lu_address(dev->luib) : (uint16_t)(dev->session + 2);
  info[DIINFO_LUADDR] = (BYTE)lu;
  info[DIINFO_LUADDR + 1] = (BYTE)(lu >> 8);
  const char* gw = frame_transport && frame_transport->gateway_name ? frame_transport->gateway_name() : "";
  // The name is padded with blanks to 8 characters. A longer one is cut by the size of 9, which
  // includes the terminator.
  std::snprintf((char*)info + DIINFO_GATEWAY, 9, "%-8s", gw ? gw : "");
  info[DIINFO_EMPTY1] = 0;
  const char* transport = frame_transport && frame_transport->transport_text ? frame_transport->transport_text : "IPX/SPX";
  std::memset(info + DIINFO_TRANSPORT, 0, 8);
  // At most 7 characters go into the 8 cleared bytes, so the text always ends in a zero.
  std::memcpy(info + DIINFO_TRANSPORT, transport, strnlen(transport, 7));
  info[DIINFO_EMPTY2] = 0;
  info[DIINFO_EMPTY3] = 0;
  // Runs last, so the transport can replace any of the fields filled in above.
  if (frame_transport && frame_transport->session_info) frame_transport->session_info(c.session, info);
  return 1;
}

// Functions that need no open session behind the lt.
enum { NEEDS_SESSION = 1, SERVED_TERMINATING = 2 };
// flags drives the checks DIPROC makes before calling serve: NEEDS_SESSION requires an open lt
// with a device and its geometry, and SERVED_TERMINATING lets the call through once terminating is
// set.
struct DIFUNCTION {
  uint16_t code;
  uint8_t flags;
  WORD (*serve)(DICALL& call);
};
// The first match wins, so a code should appear once. After terminating is set, clients can still
// start the queue, fetch the pointers, close and deregister, which lets them leave in an orderly
// way.
static const DIFUNCTION di_functions[] = {
    {DIF_AQSTART, NEEDS_SESSION | SERVED_TERMINATING, fn_aqstart},
    {DIF_AQSTOP, NEEDS_SESSION, fn_aqstop},
    {DIF_HOSTNOTIFY, NEEDS_SESSION, fn_host_notify},
    {DIF_PRINTCOMPLETE, NEEDS_SESSION, fn_print_complete},
    {DIF_PSWRITEEND, NEEDS_SESSION, fn_ps_write_end},
    {DIF_RESET, NEEDS_SESSION, fn_reset},
    {DIF_SENDKEY, NEEDS_SESSION, fn_send_key},
    {DIF_SENDKEYS, NEEDS_SESSION, fn_send_keys},
    {DIF_LPHIT, NEEDS_SESSION, fn_lp_hit},
    {DIF_SETCURSOR, NEEDS_SESSION, fn_set_cursor},
    {DIF_SFCLOSE, NEEDS_SESSION, fn_sf_close},
    {DIF_SFOPEN, NEEDS_SESSION, fn_sf_open},
    {DIF_SFWRITE, NEEDS_SESSION, fn_sf_write},
    {DIF_CLOSE, NEEDS_SESSION | SERVED_TERMINATING, fn_close},
    {DIF_OPEN, 0, fn_open},
    {DIF_DEREGISTER, SERVED_TERMINATING, fn_deregister},
    {DIF_REGISTER, 0, fn_register},
    {DIF_HOLDAQ, NEEDS_SESSION, fn_hold_aq},
    {DIF_RELEASEAQ, NEEDS_SESSION, fn_release_aq},
    {DIF_AGENTRUNNING, NEEDS_SESSION, fn_agent_running},
    {DIF_AGENTSTOPPED, NEEDS_SESSION, fn_agent_stopped},
    {DIF_USEREXIT, NEEDS_SESSION, fn_user_exit},
    {DIF_OPEN2, 0, fn_open},
    {DIF_PSPOINTERS, NEEDS_SESSION | SERVED_TERMINATING, fn_ps_pointers},
    {DIF_ACTIVATE, NEEDS_SESSION, fn_activate},
    {DIF_SHUTDOWNCE, 0, fn_shutdown},
    {DIF_SESSIONINFO, NEEDS_SESSION, fn_session_info},
};

static const DIFUNCTION* find_function(uint16_t code) {
  for (const DIFUNCTION& f : di_functions)
    if (f.code == code) return &f;
  return nullptr;
}

static bool served_while_terminating(uint16_t code) {
  const DIFUNCTION* f = find_function(code);
  return f && (f->flags & SERVED_TERMINATING);
}

// Runs on the client's task, so the engine's PSP is put in place for the call and the client's own
// is restored on each way out. A return of 0 means no request, an unknown or refused function, or
// a handler that failed.
WORD DIPROC(DIREQ* req, DIOUT* out) {
  if (!req) return 0;
  uint16_t kept_psp = frame_get_psp();
  frame_set_psp(engine_psp);
  if (terminating && !served_while_terminating(req->func)) {
    if (trace_di()) trace_printf(0, "diproc term, funct %d", req->func);
    frame_set_psp(kept_psp);
    return 0;
  }
  CATCHBUF point;
  // The earlier recovery point is saved so that nested calls unwind in order. volatile keeps the
  // value dependable after a jump back into this function.
  void* volatile previous = recovery_top;
  recovery_top = &point;
  // A machine_check during the handler arrives here. The request is answered with 1, and the
  // scheduling step below is skipped.
  if (Catch(&point)) {
    recovery_top = previous;
    frame_set_psp(kept_psp);
    return 1;
  }
  DICALL call{req, out, req->lt, -1, nullptr};
  // An lt of 0, one beyond the table or one not open leaves session at -1 and dev null.
  if (req->lt >= 1 && req->lt <= MAX_LT && ltent[req->lt].open) {
    call.session = ltent[req->lt].session;
    call.dev = dev_table[call.session];
  }
  const DIFUNCTION* f = find_function(req->func);
  WORD result = 1;
  if (!f) {
    if (trace_di()) trace_printf(0, "diproc unknown call %04x", req->func);
    result = 0;
  } else if ((f->flags & NEEDS_SESSION) && (!call.dev || !call.dev->geom)) {
    result = 1;  // no session behind this lt: nothing to do
  } else {
    result = f->serve(call);
    // Only a successful handler gets here: work it left in sched_pending is scheduled, unless the
    // transport opts out, and the hub's request bit is cleared.
    if (result) {
      if (sched_pending && !(frame_transport && frame_transport->diproc_no_sched_again)) post_sched_again();
      hub_status &= (uint16_t)~HUBST_REQUEST;
    }
  }
  recovery_top = previous;
  frame_set_psp(kept_psp);
  return result;
}

}  // namespace ENGINE_NS
