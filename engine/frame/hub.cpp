// Events to the session hub (AQ events, host notification), the connection status shown on
// every session, and the structured-field channel from hub clients to the host.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/ns.h"
#include "win16/desktop.h"

// Session events go out through aq_post, which feeds the session's own event queue and any hub
// clients that asked for notification; set_status_all uses it to sound an alarm after updating the
// indicators. Structured fields take a longer path: an open request makes an SF_BLOCK for the lt,
// a write request attaches the hub's buffer to it, and sf_queue_to_host makes it the session's
// active block. sf_send_to_host then copies the data into MUs and sends them as one RU chain, in
// several calls if the write is long. SF_SESSION holds the state kept between those calls, and
// only one block per session is active at a time. An lt must be opened before it can write.
inline namespace ENGINE_NS {

AQEVENT aqevent;
// The initialisers are positional, so their order must follow FRAME_HUB's members;
// frame_hub_default repeats the list and has to change with it.
FRAME_HUB frame_hub = {DIREGISTERPROC, DIREGISTER, DIPOSTAQ, DIHOSTNOTIFY, DIFREEBUFFER, DISFCHANNEL, DISFWRITEDATA,
                       CISESSIONSHUTDOWN};
void frame_hub_default() {
  frame_hub = FRAME_HUB{DIREGISTERPROC, DIREGISTER, DIPOSTAQ, DIHOSTNOTIFY, DIFREEBUFFER, DISFCHANNEL, DISFWRITEDATA,
                        CISESSIONSHUTDOWN};
}
SF_SESSION sf_session[MAX_SESSIONS];
uint16_t sf_pending;
// Until other limits are set, a PIU of 265 bytes less 9 header bytes carries a whole 256-byte RU,
// and an RU is a single PIU.
SF_LIMITS sf_limits = {256, 265, 256, 1};

static int session_of(DEV* dev) { return dev ? dev->session : 0; }

void post_sched_again() {
  if (engine_hwnd) PostMessage(engine_hwnd, SCHED_AGAIN, 0, 0);
}

static bool wake_posted;
static void post_wake(void*) {
  if (engine_hwnd) PostMessage(engine_hwnd, WM_NULL, 0, 0);
}
// The flag is set before the interrupt is raised, so further calls do nothing until
// frame_wake_allow clears it. The message itself is posted from post_wake, at interrupt time.
void frame_wake_soon() {
  if (wake_posted) return;
  wake_posted = true;
  desktop_raise_interrupt(post_wake, nullptr);
}
void frame_wake_allow() { wake_posted = false; }

// The two deliveries are independent: subscribers are still notified when the session has no pemu
// or its queue is held. The shared aqevent is overwritten by each queued event, so its contents
// last only until the next one.
void aq_post(DEV* dev, uint16_t type, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t e) {
  if (!dev) return;
  if (type == 4 && dev->monitor && frame_hooks.status_row_shown) frame_hooks.status_row_shown(dev);
  if (dev->pemu && !dev->aq_held) {
    if (trace_di())
      trace_printf(0, "AQ session=%c: %04x %04x %04x %04x %04x %08lx", shortname[session_of(dev)], type, a, b, c, d,
                   (unsigned long)e);
    aqevent = AQEVENT{type, a, b, c, d, e};
    frame_hub.post_aq(dev->pemu, &aqevent);
  }
  // Only types 1, 4 and 14 reach subscribers. Bit 0 of an lt's notify mask selects types 1 and 14,
  // which pass on the event's d value; bit 1 selects type 4, which passes the fixed code 2.
  if (dev->notify_subscribers && (type == 1 || type == 4 || type == 14)) {
    for (uint16_t lt = 1; lt <= MAX_LT; lt++) {
      const LTENT& entry = ltent[lt];
      if (!entry.open || !entry.notify || entry.session != dev->session) continue;
      if ((type == 1 || type == 14) && (entry.notify & 1)) frame_hub.host_notify(lt, d);
      if (type == 4 && (entry.notify & 2)) frame_hub.host_notify(lt, 2);
    }
  }
}

// ---------------------------------------------------------------- connection status
static const uint16_t status_first[9] = {0, 1281, 1296, 1282, 1284, 1313, 1312, 0, 0};
static const uint16_t status_second[9] = {0, 51, 0, 52, 51, 34, 37, 0, 0};

// Indicators are skipped until the session has its ps buffer.
static void oia(int indicator, DEV* dev) {
  if (frame_hooks.oia_update && dev->ps) frame_hooks.oia_update(indicator, dev);
}

// A transport that supplies status_session can limit the update to one session; a negative answer,
// or no such function, means every session. Codes 0 to 8 index the nine-entry tables, and the high
// half of status_text_selector picks the table: code 3 shows 1282 when that half is 7, and 52
// otherwise.
void set_status_all(uint16_t code) {
  int only = frame_transport && frame_transport->status_session ? frame_transport->status_session() : -1;
  for (int i = 0; i < session_count; i++) {
    if (only >= 0 && i != only) continue;
    DEV* dev = dev_table[i];
    if (!dev) continue;
    if (code >= 0x900 || code > 8) {
      // Progress codes, and a gateway status beyond the tables, show as a number.
      dev->status_number = code;
      oia(21, dev);
      continue;
    }
    const uint16_t* table = (status_text_selector & 0xF0) == 0x70 ? status_first : status_second;
    dev->status_number = table[code];
    oia(2, dev);
    bool alarm = false;
    switch (code) {
      case 0: case 8: oia(25, dev); oia(26, dev); oia(28, dev); break;
      case 1: case 3: case 4: oia(21, dev); oia(53, dev); oia(26, dev); oia(27, dev); alarm = true; break;
      case 2: oia(53, dev); oia(26, dev); oia(27, dev); alarm = true; break;
      case 5: case 6: oia(21, dev); break;
      case 7: oia(28, dev); break;
    }
    // Posted after the switch, so the indicators are already up to date when the event goes out.
    if (alarm) aq_post(dev, 12, 0, 0, 0, 0, 0);
  }
}

// ---------------------------------------------------------------- structured-field channel

static std::vector<SF_BLOCK*>& live_blocks() {
  static std::vector<SF_BLOCK*> blocks;
  return blocks;
}

// The zeroed block starts idle: no pending piece, no flags, no queued writes. With a descriptor,
// desc points inside the block itself and must never be freed separately; without one it stays
// null.
SF_BLOCK* alloc_near_block(int with_descriptor) {
  SF_BLOCK* block = (SF_BLOCK*)std::calloc(1, sizeof(SF_BLOCK));
  if (!block) return nullptr;
  if (with_descriptor) block->desc = &block->own;
  live_blocks().push_back(block);
  return block;
}

// The block leaves the registry before it is freed, otherwise free_sf_blocks would free it a
// second time.
static void free_block(SF_BLOCK* block) {
  auto& v = live_blocks();
  for (size_t i = 0; i < v.size(); i++)
    if (v[i] == block) {
      v.erase(v.begin() + (long)i);
      break;
    }
  std::free(block);
}

void free_sf_blocks() {
  for (SF_BLOCK* b : live_blocks()) std::free(b);
  live_blocks().clear();
  for (SF_SESSION& s : sf_session) s = SF_SESSION{};
  sf_pending = 0;
}

// The id is read from the hub's channel data, high byte first, not from block->id: bytes 01 2C are
// id 300. A channel of another kind, or one too short to contain both bytes, holds no id.
static bool block_holds(const SF_BLOCK* b, uint16_t id) {
  const SFCHANNEL* ch = b->channel;
  if (!ch || ch->kind != 1 || ch->data_length == 0 || !ch->data) return false;
  if (ch->id_position + 2 > ch->data_length) return false;
  const uint8_t* p = ch->data + ch->id_position;
  return (uint16_t)(p[0] << 8 | p[1]) == id;
}

static bool session_holds(int session, uint16_t id) {
  for (SF_BLOCK* b = sf_session[session].list; b; b = b->next)
    if (block_holds(b, id)) return true;
  return false;
}

// A nonzero id already in the data is accepted if no block of the session holds it, and gives 0 if
// one does. A zero id is replaced by the next free number, which is written back into the channel
// data. The search starts at sf_channel_index and wraps from 65535 to 1, so 0 is never handed out
// and can mean "no id"; 65535 tries cover every other value once.
uint16_t sf_id_alloc(uint8_t* data, uint16_t position, DEV* dev) {
  int session = session_of(dev);
  uint8_t* p = data + position;
  uint16_t id = (uint16_t)(p[0] << 8 | p[1]);
  if (id) return session_holds(session, id) ? 0 : id;
  uint16_t candidate = dev->sf_channel_index ? dev->sf_channel_index : 1;
  for (uint32_t tries = 0; tries < 65535; tries++) {
    if (!session_holds(session, candidate)) {
      p[0] = (uint8_t)(candidate >> 8);
      p[1] = (uint8_t)candidate;
      dev->sf_channel_index = (uint16_t)(candidate == 65535 ? 1 : candidate + 1);
      return candidate;
    }
    candidate = (uint16_t)(candidate == 65535 ? 1 : candidate + 1);
  }
  return 0;
}

WORD sf_open_request(uint16_t lt, int session) {
  SFCHANNEL* channel = frame_hub.sf_channel(lt);
  if (!channel) return 1;
  if (ltent[lt].sf) return 1;  // the lt has its channel already
  uint16_t id = 0;
  // The id is chosen before the block joins the session's list; once linked, the block's own
  // channel data would make its id look taken. An id of 0 lets the open go on, but the block's
  // writes then carry no id header.
  if (channel->kind == 1 && channel->data && channel->id_position + 2 <= channel->data_length)
    id = sf_id_alloc(channel->data, channel->id_position, dev_table[session]);
  SF_BLOCK* block = alloc_near_block(1);
  if (!block) return 1;
  block->lt = lt;
  block->channel = channel;
  block->id = id;
  block->next = sf_session[session].list;
  sf_session[session].list = block;
  ltent[lt].sf = block;
  return 1;
}

WORD sf_write_request(uint16_t lt, int session) {
  SF_BLOCK* block = (SF_BLOCK*)ltent[lt].sf;
  if (!block) return 1;
  if (block->piece) {
    // A write is still being sent from this block's descriptor: the new one waits in the hub
    // (it stays there until this one is done) instead of overwriting the descriptor.
    block->queued_writes++;
    return 1;
  }
  SF_DESC* d = block->desc;
  d->link = nullptr;
  d->next = nullptr;
  // Both bits are set because a hub write is a single piece: it is the last one, and it has not
  // been started.
  d->wflags = 3;
  WORD length = 0;
  block->data = frame_hub.sf_write_data(lt, &length);
  d->length = length;
  if (!block->data) return 1;
  // Set only once the hub has supplied data, so a write that yields no buffer leaves the block
  // idle and ready for another.
  block->piece = d;
  if (trace_di()) trace_printf(0, "SFWRITE len %x", length);
  sf_queue_to_host(session, block);
  return 1;
}

// A block that cannot start is only counted in waiting; its piece stays attached. Otherwise it
// must become active before the send, because sf_send_to_host takes its block from there. If it is
// still active afterwards, the session could not send yet or data is left over, and another
// scheduler pass is requested.
void sf_queue_to_host(int session, SF_BLOCK* block) {
  SF_SESSION& s = sf_session[session];
  if ((block->flags & 1) || s.active) {
    s.waiting++;
    return;
  }
  s.active = block;
  sf_pending++;
  sf_send_to_host(session);
  if (s.active) post_sched_again();
}

static void send_chain(DEV* dev, int flags) {
  if (!dev->luib) return;
  if (frame_hooks.set_chain_flags) frame_hooks.set_chain_flags(dev->luib, flags);
  if (frame_hooks.lu_send_chain) frame_hooks.lu_send_chain(dev->luib);
}

static MU* data_queue_head(DEV* dev) {
  if (!frame_hooks.data_queue || !dev->luib) return nullptr;
  return *frame_hooks.data_queue(dev->luib);
}

// Supplies the next MU once the current one is full. If the RU has reached its limit or its number
// of PIUs, the RU is sent with its current chain flags and the new MU begins another RU, with the
// flags cleared because it is no longer first in the chain. Otherwise the MU is chained to the
// head of the data queue as a further segment of the same RU.
MU* sf_next_mu(int session, uint16_t ru_limit) {
  SF_SESSION& s = sf_session[session];
  DEV* dev = dev_table[session];
  MU* mu = mu_get();
  mu->length = 0;
  mu->session = (uint8_t)(session + 1);
  if (s.ru_count >= ru_limit || s.num_pius >= sf_limits.max_num_pius) {
    send_chain(dev, s.chain_flags);
    if (frame_hooks.data_queue && dev->luib) queue_append((void**)frame_hooks.data_queue(dev->luib), mu);
    s.ru_count = 0;
    s.num_pius = 1;
    s.chain_flags = 0;
  } else {
    MU* first = data_queue_head(dev);
    if (first) chain_append(first, mu);
    s.num_pius++;
  }
  return mu;
}

static void return_hub_buffer(SF_BLOCK* block) {
  if (block->data) frame_hub.free_buffer(block->data);
  block->data = nullptr;
}

// Room for structured-field data in one MU's RU: the MU's message area behind the RH.
static constexpr uint16_t MU_RU_CAPACITY = MU_PIU_ROOM - 9;

// Sends up to 2048 data bytes of the active block per call. For example, with the default limits,
// MUs that hold 256 bytes and a block with an id, a 600-byte write goes out as RUs with 247, 256
// and 97 data bytes, since 9 bytes of the first are prefix. Their chain flags are 1, 0 and 2.
void sf_send_to_host(int session) {
  SF_SESSION& s = sf_session[session];
  DEV* dev = dev_table[session];
  SF_BLOCK* block = s.active;
  if (!block || !dev) return;
  uint16_t ru_limit = 0;
  // The block stays active on this return, so a later call can try again. An RU limit of 0, or one
  // above the gateway's, falls back to the gateway's.
  if (frame_hooks.sf_may_send && !frame_hooks.sf_may_send(dev->luib, &ru_limit)) return;
  if (ru_limit == 0 || ru_limit > sf_limits.max_ru_size) ru_limit = sf_limits.max_ru_size;
  MU* mu = mu_get();
  mu->session = (uint8_t)(session + 1);
  mu->length = 0;
  if (frame_hooks.data_queue && dev->luib) queue_append((void**)frame_hooks.data_queue(dev->luib), mu);
  s.ru_count = 0;
  s.num_pius = 1;
  uint8_t* ru = mu_piu(mu) + 9;
  SF_DESC* piece = block->piece;
  const uint8_t* source = nullptr;
  // Bit 1 of wflags separates a new write from a continued one. It is cleared here, so the next
  // call for the same piece takes the other branch and picks up at s.resume without repeating the
  // prefix.
  if (piece && (piece->wflags & 2)) {
    if (block->channel) {
      ru[mu->length++] = 0x88;
      s.ru_count++;
      // The eight-byte header ends with the id, high byte first. Both it and the byte before it
      // count towards the RU, which leaves less room for data.
      if (block->id) {
        const uint8_t header[8] = {0x00, 0x08, 0x0F, 0x02, 0x00, 0x00, (uint8_t)(block->id >> 8), (uint8_t)block->id};
        std::memcpy(ru + mu->length, header, 8);
        mu->length = (int16_t)(mu->length + 8);
        s.ru_count = (uint16_t)(s.ru_count + 8);
        block->flags |= 1;
      }
    }
    if (dev->geom) geom_set_word(dev->geom, 44, 0);
    source = block->data;
    piece->wflags = (uint16_t)(piece->wflags & ~2);
    piece->remaining = piece->length;
    piece->status = 0;
    s.chain_flags = 1;
    if (trace.trace_on) trace_printf(0, "Send sf to host");
  } else {
    source = s.resume;
    s.chain_flags = 0;
    if (trace.trace_on) trace_printf(0, "Continue sf to host");
  }
  bool last_piece_ended = false;
  int budget = 2048;
  while (piece && budget > 0) {
    // The first PIU of an RU is limited by the PIU size less its 9 header bytes, later ones by the
    // segment size.
    uint16_t limit = s.num_pius == 1 ? (uint16_t)(sf_limits.max_piu_size - 9) : sf_limits.max_segment_size;
    // Gateway limits larger than an MU would run the copy past the message area.
    if (limit > MU_RU_CAPACITY || limit == 0) limit = MU_RU_CAPACITY;
    int room = limit - mu->length;
    int n = room;
    if (ru_limit - s.ru_count < n) n = ru_limit - s.ru_count;
    uint16_t remaining = piece->remaining;
    if (remaining < n) n = remaining;
    if (budget < n) n = budget;
    // The prefix alone can exceed a very small limit, which would make the room negative.
    if (n < 0) n = 0;
    if (n > 0 && source) std::memcpy(mu_piu(mu) + 9 + mu->length, source, (size_t)n);
    mu->length = (int16_t)(mu->length + n);
    s.ru_count = (uint16_t)(s.ru_count + n);
    if (source) source += n;
    budget -= n;
    remaining = (uint16_t)(remaining - n);
    piece->remaining = remaining;
    if (remaining == 0) {
      last_piece_ended = piece->wflags & 1;
      // The link is read before the descriptor is handed back to the device exit, since it may not
      // be used after that.
      SF_DESC* next = piece->next;
      source = nullptr;
      if (!block->channel) {
        piece->next = nullptr;
        if (frame_hooks.device_exit_piece) frame_hooks.device_exit_piece(dev, piece);
      }
      piece = next;
      if (piece) {
        source = sf_desc_data(piece);
        piece->remaining = piece->length;
        piece->status = 0;
      }
    }
    // A new MU is taken only when there is more to copy in this call, so a write that ends exactly
    // at a limit does not leave an empty MU behind.
    if (piece && budget > 0 && (mu->length >= limit || s.ru_count >= ru_limit)) mu = sf_next_mu(session, ru_limit);
  }
  // The field is complete only if the piece that ran out was marked as the last. The chain then
  // gets its closing flag, the session is free for another block, and a hub buffer goes back to
  // the hub.
  if (!piece && last_piece_ended) {
    s.chain_flags |= 2;
    s.active = nullptr;
    if (sf_pending) sf_pending--;
    if (block->channel) return_hub_buffer(block);
  }
  send_chain(dev, s.chain_flags);
  s.resume = source;
  // Must be stored before the queued write is started, because sf_write_request would see the old
  // piece and queue the write again.
  block->piece = piece;
  if (!piece && block->queued_writes) {
    // The write that had to wait behind this one starts now.
    block->queued_writes--;
    if (s.active == nullptr) sf_write_request(block->lt, session);
  }
}

// Gives -1 and changes nothing if the block is not in the session's list. A pending piece means
// the block is either the active one or counted in waiting, so the matching count is taken back.
// The block is freed here, but ltent's sf pointer is not touched, so the caller must drop it.
int sf_close(SF_BLOCK* block, int session) {
  SF_SESSION& s = sf_session[session];
  SF_BLOCK** at = &s.list;
  while (*at && *at != block) at = &(*at)->next;
  if (!*at) return -1;
  *at = block->next;
  if (block->piece && block->channel) return_hub_buffer(block);
  if (s.active == block) {
    s.active = nullptr;
    if (sf_pending) sf_pending--;
  } else if (block->piece && s.waiting) {
    s.waiting--;
  }
  free_block(block);
  return 0;
}

}  // namespace ENGINE_NS
