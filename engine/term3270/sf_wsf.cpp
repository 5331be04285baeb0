// Write Structured Field: the structured fields of a chain, parsed one by one across its
// RUs. The engine's own fields act here (Read Partition, Erase/Reset, Set Reply Mode,
// Outbound 3270DS); Destination/Origin groups and fields that a channel claims are gathered
// into one hub block that goes to the channel when the chain ends; fields the
// structured-field exit registered go to it piece by piece. The chain gets exactly one
// response, given when it ends (or, while the exit still works on its pieces, when the exit
// acknowledges them). Also the start of the outside transfer programs.
#include <cstdio>
#include <cstring>

#include "engine/term3270/sf.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

namespace {

T3SF states[SF_SESSIONS];
const SFPORT* port_ptr;

inline unsigned get16(const uint8_t* p) { return (unsigned)(p[0] << 8 | p[1]); }

void respond(T3DEV* dev, uint32_t sense) {
  if (t3(dev)->port && t3(dev)->port->respond) t3(dev)->port->respond(dev, sense);
}

void fail(T3SF* s, uint8_t state, uint32_t sense) {
  if (s->state == SFS_NO_MEMORY || s->state == SFS_EXCEPTION) return;  // the first fault answers
  s->state = state;
  if (!s->chain_sense) s->chain_sense = sense;
  s->body_mode = BODY_NONE;
  s->body_left = 0;
}

void release_block(T3SF* s) {
  if (s->block && port_ptr && port_ptr->free_block) port_ptr->free_block(s->block);
  s->block = nullptr;
  s->block_count = s->block_size = 0;
}

void deliver_block(T3DEV* dev, T3SF* s) {
  if (!s->block) return;
  if (s->block_count && port_ptr && port_ptr->deliver) {
    port_ptr->deliver(s->target_lt, s->block, (uint16_t)s->block_count);
    s->block = nullptr;
    s->block_count = s->block_size = 0;
  } else {
    release_block(s);
  }
  (void)dev;
}

// Room for `more` bytes in the device block. The hub takes a 16-bit count, so a block that
// would pass 65,535 bytes is answered as out of storage instead of wrapping.
bool block_room(T3DEV* dev, T3SF* s, uint32_t more) {
  uint32_t need = s->block_count + more;
  if (need > 0xFFFF) {
    fail(s, SFS_NO_MEMORY, 0);
    return false;
  }
  if (need <= s->block_size && s->block) return true;
  void* b = nullptr;
  if (port_ptr) {
    if (!s->block && port_ptr->alloc_block) b = port_ptr->alloc_block(need ? need : 1);
    else if (s->block && port_ptr->realloc_block) b = port_ptr->realloc_block(s->block, need);
  }
  if (!b) {
    fail(s, SFS_NO_MEMORY, 0);
    return false;
  }
  s->block = (uint8_t*)b;
  s->block_size = need;
  (void)dev;
  return true;
}

void block_append(T3DEV* dev, T3SF* s, const uint8_t* bytes, uint32_t n) {
  if (!n || s->state == SFS_NO_MEMORY) return;
  if (s->block_count + n > s->block_size && !block_room(dev, s, n)) return;
  std::memcpy(s->block + s->block_count, bytes, n);
  s->block_count += n;
  geo_put(dev->geom, GEO_SF_COUNT, s->block_count);
}

// A device SF starts: the block grows by its whole length, then its bytes follow.
void start_device_sf(T3DEV* dev, T3SF* s, const uint8_t* sf, uint32_t avail, uint32_t length) {
  if (!block_room(dev, s, length)) return;
  uint32_t n = avail < length ? avail : length;
  block_append(dev, s, sf, n);
  s->body_left = length - n;
  s->body_mode = s->body_left ? BODY_DEVICE : BODY_NONE;
}

// The first channel that holds this destination/origin id, or with id 0 the first one whose
// id list takes the SF (an empty list takes every SF).
bool find_sf_device(T3DEV* dev, uint16_t doid, uint8_t id, uint8_t id2, SFCHAN* out) {
  if (!port_ptr || !port_ptr->channel_at) return false;
  SFCHAN ch;
  for (int i = 0; port_ptr->channel_at(dev, i, &ch); ++i) {
    if (doid) {
      if (ch.kind == 1 && ch.data && ch.data_length && (uint32_t)ch.id_position + 2 <= ch.data_length &&
          get16(ch.data + ch.id_position) == doid) {
        *out = ch;
        return true;
      }
      continue;
    }
    if (ch.id_count == 0) {
      *out = ch;
      return true;
    }
    if (!ch.ids) continue;
    for (unsigned k = 0; k < ch.id_count; ++k) {
      const uint8_t* e = ch.ids + 4 * k;
      if (e[2] == id && (e[3] == 0 || e[3] == id2)) {
        *out = ch;
        return true;
      }
    }
  }
  return false;
}

void target(T3DEV* dev, T3SF* s, const SFCHAN& ch) {
  // Device SFs for another channel: what was gathered for the first goes to it now.
  if (s->target && s->target != ch.handle && s->block_count) deliver_block(dev, s);
  s->target = ch.handle;
  s->target_lt = ch.lt;
}

void warn(const char* text) {
  sf_trace(text);
  if (port_ptr && port_ptr->warning_box) port_ptr->warning_box(text, "ERROR");
}

// Starts TRANSFER and waits until it opens its channel for the id. Nothing that the wait
// holds survives a Yield: the session may be closed meanwhile, which the epoch tells.
bool start_transfer_and_wait(T3DEV* dev, T3SF* s, uint16_t doid, SFCHAN* out) {
  if (!port_ptr || !port_ptr->winexec) return false;
  char command[64];
  std::snprintf(command, sizeof command, "%s %c: ", transfer_command, t3(dev)->shortname ? t3(dev)->shortname : 'A');
  unsigned rc = port_ptr->winexec(command, 5);
  if (rc < 32) {
    char text[64];
    if (rc == 0) std::snprintf(text, sizeof text, "Can't load transfer program, out of memory");
    else if (rc == 2 || rc == 3) std::snprintf(text, sizeof text, "Can't load transfer program, can't find .exe");
    else std::snprintf(text, sizeof text, "Can't load transfer, error code:%d", rc);
    warn(text);
    return false;
  }
  uint32_t start = port_ptr->tick ? port_ptr->tick() : 0;
  uint16_t epoch = s->epoch;
  // Bounded also in yields: a clock that does not move must not hold the pass forever.
  for (int yields = 0; yields < 10000; ++yields) {
    if (find_sf_device(dev, doid, 0, 0, out)) return true;
    uint32_t now = port_ptr->tick ? port_ptr->tick() : start + TRANSFER_WAIT_MS;
    if (now - start >= TRANSFER_WAIT_MS) break;
    if (port_ptr->yield) port_ptr->yield();
    if (s->epoch != epoch) return false;
  }
  sf_trace("ERROR: timeout, Transfer exe not registering");
  if (port_ptr->warning_box) port_ptr->warning_box("timed out on Transfer registering", "ERROR");
  return false;
}

void destination_origin(T3DEV* dev, T3SF* s, const uint8_t* sf) {
  uint8_t flags = (uint8_t)(sf[4] & 0xC0);
  uint16_t doid = (uint16_t)get16(sf + 6);
  SFCHAN ch{};
  bool found = doid && find_sf_device(dev, doid, 0, 0, &ch);
  if (!found && doid == TRANSFER_DOID && port_ptr && port_ptr->auto_activate && port_ptr->auto_activate()) {
    uint16_t epoch = s->epoch;
    found = start_transfer_and_wait(dev, s, doid, &ch);
    if (s->epoch != epoch) return;
  }
  if (!found) {
    s->doid = 0;
    return;
  }
  target(dev, s, ch);
  s->doid = doid;
  s->exception_doid = doid;
  if (ch.flags) {
    if (flags == 0x80) *ch.flags |= 1;
    else if (flags == 0x00) *ch.flags &= (uint8_t)~1;
  }
}

void erase_reset(T3DEV* dev, const uint8_t* sf, uint32_t length) {
  bool alternate = length > 3 && (sf[3] & 0x80);
  if (alternate) {
    if (dev->size[DEV_CUR] != dev->size[DEV_ALT] || dev->columns[DEV_CUR] != dev->columns[DEV_ALT]) use_alternate_size(dev);
  } else if (dev->size[DEV_CUR] != dev->size[DEV_DEF] || dev->columns[DEV_CUR] != dev->columns[DEV_DEF]) {
    flush_paint(dev);
  }
  clear_presentation_space(dev);
}

// Outbound 3270DS: partition, command, then a write applied without its own response.
uint32_t outbound_3270ds(T3DEV* dev, const uint8_t* sf, uint32_t length) {
  if (length < 5) return 0;
  uint8_t command = sf[4];
  if (command != 0xF1 && command != 0xF5 && command != 0x7E) return 0;
  if (command == 0x7E) {
    if (dev->size[DEV_CUR] != dev->size[DEV_ALT] || dev->columns[DEV_CUR] != dev->columns[DEV_ALT]) use_alternate_size(dev);
    clear_presentation_space(dev);
  } else if (command == 0xF5) {
    if (dev->size[DEV_CUR] != dev->size[DEV_DEF] || dev->columns[DEV_CUR] != dev->columns[DEV_DEF]) flush_paint(dev);
    clear_presentation_space(dev);
  }
  wrtcmd_begin(dev, command);
  int err = wrtcmd_bytes(dev, sf + 5, (int)(length - 5));
  uint32_t sense = err ? write_error_sense(err) : wrtcmd_end(dev);
  t3(dev)->command = 0xF3;
  dev->query_reply_state = 0;
  return sense == RSP_DEFERRED ? 0 : sense;
}

bool whole_sf_id(uint8_t id, uint8_t id2) {
  switch (id) {
    case 0x01: case 0x03: case 0x06: case 0x09: case 0x0C: case 0x40: return true;
    case 0x0F: return id2 == 0x02;
    default: return false;
  }
}

// Header bytes offered to the structured-field exit.
uint32_t exit_header_length(const T3DEV* dev, uint8_t id, uint32_t length) {
  uint32_t n = 4;
  if (dev->sf_id_count) {
    if (id == 0x40) n = length > 5 ? 6 : 5;
    else if (id == 0x06) n = 7;
  }
  return n < length ? n : length;
}

// Streams the body of the current SF from the bytes at hand; returns what it used.
uint32_t body(T3DEV* dev, T3SF* s, const uint8_t* p, uint32_t avail) {
  uint32_t n = avail < s->body_left ? avail : s->body_left;
  switch (s->body_mode) {
    case BODY_DEVICE: block_append(dev, s, p, n); break;
    case BODY_EXIT: {
      uint32_t done = 0;
      while (done < n) {
        uint32_t piece = n - done > 0xFFFF ? 0xFFFF : n - done;
        gsf_movedata(dev, p + done, (uint16_t)piece, 0);
        done += piece;
      }
      break;
    }
    default: break;
  }
  if (s->body_mode != BODY_NONE) {
    s->body_left -= n;
    if (s->body_left == 0) s->body_mode = BODY_NONE;
  }
  return n;
}

// Parses what the carry holds; unread bytes stay there for the next RU.
void parse(T3DEV* dev, T3SF* s) {
  uint32_t pos = 0;
  const uint8_t* b = s->carry;
  uint16_t epoch = s->epoch;
  while (s->state == SFS_IDLE || s->state == SFS_WAIT) {
    s->state = SFS_IDLE;
    if (s->body_mode != BODY_NONE) {
      pos += body(dev, s, b + pos, s->carry_len - pos);
      if (s->body_mode != BODY_NONE) {
        s->state = SFS_WAIT;
        break;
      }
      continue;
    }
    uint32_t rem = s->carry_len - pos;
    if (rem == 0) break;
    const uint8_t* sf = b + pos;
    if (rem < 3) {
      s->state = SFS_WAIT;
      break;
    }
    uint32_t length = get16(sf);
    uint8_t id = sf[2];
    if (length == 0) {
      // Runs to the end of the chain, which is known once its last RU is here.
      if (!s->chain_ended) {
        s->state = SFS_WAIT;
        break;
      }
      length = rem;
    }
    if (length < 3) {
      fail(s, SFS_EXCEPTION, 0);
      break;
    }
    uint8_t id2 = 0;
    if (id == 0x0F && length >= 4) {
      if (rem < 4) {
        s->state = SFS_WAIT;
        break;
      }
      id2 = sf[3];
    }
    bool whole = whole_sf_id(id, id2);
    if (whole && rem < length) {
      s->state = SFS_WAIT;
      break;
    }
    uint32_t hdr = exit_header_length(dev, id, length);
    if (rem < hdr) {
      s->state = SFS_WAIT;
      break;
    }
    s->sf_length = length;
    s->header_count = (uint16_t)(id == 0x0F && length >= 4 ? 4 : 3);
    std::memset(s->header, 0, sizeof s->header);
    std::memcpy(s->header, sf, hdr < sizeof s->header ? hdr : sizeof s->header);
    gsf_inspect_header(dev, s->header, 0);
    uint32_t avail = rem < length ? rem : length;

    // A Destination/Origin group in progress takes every SF up to the next Destination/Origin.
    if (s->doid && !(id == 0x0F && id2 == 0x02)) {
      start_device_sf(dev, s, sf, avail, length);
      pos += avail;
      continue;
    }
    if (gsf_process(dev, sf, avail)) {
      if (s->state != SFS_IDLE) break;
      uint32_t taken = s->header_count;
      s->body_left = length - taken;
      s->body_mode = s->body_left ? BODY_EXIT : BODY_NONE;
      pos += taken;
      continue;
    }
    switch (id) {
      case 0x01:
        if (length < 5 || (length >= 5 && sf[4] == 3 && length < 6)) s->query_failed = 1;
        else s->query_failed = qr_build_list(dev, sf + 3, (int)length - 3) != 0;
        s->query_pending = 1;
        s->state = SFS_ANSWERED;  // the rest of the chain is not parsed
        pos = s->carry_len;
        break;
      case 0x03:
        erase_reset(dev, sf, length);
        pos += length;
        break;
      case 0x09: {
        // A refused Set Reply Mode costs only its own field: the fields after it still act, and
        // the chain's one response carries its sense.
        uint32_t sense = set_reply_mode(dev, sf, (int)length);
        pos += length;
        if (sense && !s->chain_sense) s->chain_sense = sense;
        break;
      }
      case 0x40: {
        uint32_t sense = outbound_3270ds(dev, sf, length);
        pos += length;
        if (sense && !s->chain_sense) s->chain_sense = sense;
        break;
      }
      case 0x06:
      case 0x0C:
        pos += length;
        break;
      case 0x0F:
        if (id2 == 0x02) {
          if (length < 8) {
            fail(s, SFS_EXCEPTION, 0);
            break;
          }
          destination_origin(dev, s, sf);
          if (s->epoch != epoch) return;  // the session ended during the wait
          pos += length;
          break;
        }
        s->body_mode = BODY_SKIP;
        s->body_left = length;
        break;
      default: {
        SFCHAN ch{};
        if (find_sf_device(dev, 0, id, avail > 3 ? sf[3] : 0, &ch)) {
          target(dev, s, ch);
          start_device_sf(dev, s, sf, avail, length);
          pos += avail;
        } else {
          char text[32];
          std::snprintf(text, sizeof text, "Unknown WRTSF=%x", id);
          sf_trace(text);
          fail(s, SFS_EXCEPTION, 0);
        }
        break;
      }
    }
  }
  if (s->state == SFS_ANSWERED || s->state == SFS_NO_MEMORY || s->state == SFS_EXCEPTION) pos = s->carry_len;
  if (pos > s->carry_len) pos = s->carry_len;
  std::memmove(s->carry, s->carry + pos, s->carry_len - pos);
  s->carry_len -= pos;
}

void reset_chain(T3DEV* dev, T3SF* s) {
  release_block(s);
  uint16_t epoch = s->epoch;
  std::memset(s, 0, offsetof(T3SF, epoch));
  s->epoch = epoch;
  geo_put(dev->geom, GEO_SF_COUNT, 0);
}

// The RH asked for an exception response only and carried no bracket or direction change:
// nothing needs to be held for a positive answer.
bool exception_only(T3DEV* dev) {
  uint8_t rh[3];
  if (!port_ptr || !port_ptr->last_rh || !port_ptr->last_rh(dev, rh)) return false;
  return (rh[1] & 0x90) == 0x90 && !(rh[2] & 0x80) && !(rh[2] & 0x40) && !(rh[2] & 0x20);
}

uint32_t end_of_chain(T3DEV* dev, T3SF* s) {
  if (s->state == SFS_IDLE || s->state == SFS_WAIT) {
    if (s->body_mode == BODY_EXIT && s->body_left) {
      // The chain ended inside a field the exit was getting.
      fail(s, SFS_EXCEPTION, 0);
    } else if (s->body_left || s->carry_len) {
      fail(s, SFS_EXCEPTION, 0);  // a field cut short by the end of the chain
    }
  }
  uint32_t answer = 0;
  switch (s->state) {
    case SFS_ANSWERED:
      deliver_block(dev, s);
      if (s->query_failed) {
        answer = SENSE_CONTROL;
        break;
      }
      respond(dev, 0);
      qr_send_replies(dev);
      answer = RSP_DEFERRED;
      break;
    case SFS_NO_MEMORY:
      release_block(s);
      respond(dev, 0);
      send_exception_reply(dev, s->exception_doid, EXC_NO_STORAGE);
      answer = RSP_DEFERRED;
      break;
    case SFS_EXCEPTION:
      release_block(s);
      answer = dev->exit_sense ? dev->exit_sense : s->chain_sense ? s->chain_sense : SENSE_SF_UNKNOWN;
      dev->exit_sense = 0;
      break;
    default:
      deliver_block(dev, s);
      if (s->chain_sense) {
        answer = s->chain_sense;
      } else if (dev->sf_exit && (dev->sf_piece_flags & PIECES_SENT) && dev->sf_piece_acked != dev->sf_piece_sent &&
                 !exception_only(dev)) {
        s->held = 1;  // the exit still works on the pieces: its acknowledgement answers
        if (t3(dev)->port && t3(dev)->port->hold_response) t3(dev)->port->hold_response(dev);
        return RSP_DEFERRED;
      } else {
        answer = dev->exit_sense;
        dev->exit_sense = 0;
      }
      break;
  }
  geo_put(dev->geom, GEO_SF_COUNT, 0xFFFF);
  return answer;
}

}  // namespace

const char transfer_command[] = "TRANSFER /e /o=-1 /w /A ";

void sf_port_install(const SFPORT* port) { port_ptr = port; }
const SFPORT* sf_port_get() { return port_ptr; }
int sf_tracing() { return port_ptr && port_ptr->trace; }
void sf_trace(const char* text) {
  if (port_ptr && port_ptr->trace) port_ptr->trace(text);
}

T3SF* sf_state(const T3DEV* dev) { return &states[dev->session % SF_SESSIONS]; }

void sf_session_end(T3DEV* dev) {
  T3SF* s = sf_state(dev);
  release_block(s);
  uint16_t epoch = (uint16_t)(s->epoch + 1);
  std::memset(s, 0, offsetof(T3SF, epoch));
  s->epoch = epoch;
}

uint32_t wrtsf(T3DEV* dev, const uint8_t* data, int len, int first, int last) {
  T3SF* s = sf_state(dev);
  if (len < 0) len = 0;
  if (first) {
    if (s->held) {
      char text[40];
      std::snprintf(text, sizeof text, "Tromping mu %p", (void*)s);
      sf_trace(text);
      // The dropped response no longer holds the session's requests nor the scheduler.
      if (port_ptr && port_ptr->hold_requests) port_ptr->hold_requests(dev, 0);
      if (t3(dev)->port && t3(dev)->port->drop_held_response) t3(dev)->port->drop_held_response(dev);
      s->held = 0;
      gsf_end_chain_dev(dev);  // the exit's pieces of that chain are over
    }
    reset_chain(dev, s);
  }
  s->chain_ended = (uint8_t)(last != 0);
  if (s->state != SFS_NO_MEMORY && s->state != SFS_EXCEPTION && s->state != SFS_ANSWERED) {
    if (s->carry_len + (uint32_t)len > sizeof s->carry) {
      fail(s, SFS_NO_MEMORY, 0);
    } else {
      if (len) std::memcpy(s->carry + s->carry_len, data, (size_t)len);
      s->carry_len += (uint32_t)len;
      if (s->state == SFS_WAIT) s->state = SFS_IDLE;
      uint16_t epoch = s->epoch;
      parse(dev, s);
      if (s->epoch != epoch) return SENSE_SF_UNKNOWN;  // the session went away meanwhile
    }
  }
  uint32_t answer = 0;
  if (last) {
    answer = end_of_chain(dev, s);
    if (answer != RSP_DEFERRED || !s->held) gsf_end_chain_dev(dev);
  } else if (s->state == SFS_NO_MEMORY || s->state == SFS_EXCEPTION || s->state == SFS_ANSWERED) {
    s->carry_len = 0;
  }
  if (last && port_ptr && port_ptr->waiting_writes && port_ptr->start_waiting_write && port_ptr->waiting_writes(dev))
    port_ptr->start_waiting_write(dev);
  return answer;
}

void send_held_response_dev(T3DEV* dev, uint32_t sense) {
  T3SF* s = sf_state(dev);
  if (!s->held) return;
  s->held = 0;
  respond(dev, sense);
  gsf_end_chain_dev(dev);
}

void send_exception_reply(T3DEV* dev, uint16_t doid, uint16_t code) {
  T3MU* mu = t3(dev)->port->mu_get(dev);
  mu->chain = nullptr;
  mu->len = 0;
  mu->data[mu->len++] = 0x88;
  if (doid) {
    const uint8_t d[8] = {0x00, 0x08, 0x0F, 0x02, 0x00, 0x00, (uint8_t)(doid >> 8), (uint8_t)doid};
    std::memcpy(mu->data + mu->len, d, 8);
    mu->len += 8;
  }
  const uint8_t e[13] = {0x00, 0x0D, 0x0F, 0x22, 0xFF, 0x00, 0x00, 0x06, 0x01, 0x00, 0x00, (uint8_t)(code >> 8), (uint8_t)code};
  std::memcpy(mu->data + mu->len, e, 13);
  mu->len += 13;
  t3(dev)->port->send_ru(dev, mu, CHAIN_ONLY);
  dev->query_reply_state = 2;
}

static uint32_t apply_reply_mode(T3DEV* dev, const uint8_t* sf, int length);

// A refused Set Reply Mode still leaves field mode behind: the emulator hears of that when
// character mode was on before.
uint32_t set_reply_mode(T3DEV* dev, const uint8_t* sf, int length) {
  unsigned before = geo_get(dev->geom, GEO_REPLY_TYPES);
  uint32_t sense = apply_reply_mode(dev, sf, length);
  if (sense && before != 0) aq(dev, AQ_GEOMETRY);
  return sense;
}

static uint32_t apply_reply_mode(T3DEV* dev, const uint8_t* sf, int length) {
  geo_put(dev->geom, GEO_REPLY_TYPES, 0);
  dev->reply_mode = 0;
  int n = length - 3;
  const uint8_t* body = sf + 3;
  if (n < 2 || n > 5) return SENSE_VALUE;
  dev->reply_partition = body[0];
  if (body[0] != 0) return SENSE_ADDRESS;
  uint8_t mode = body[1];
  unsigned types = 0;
  bool colour = false;
  switch (mode) {
    case 0:
    case 1:
      if (n != 2) return SENSE_VALUE;
      break;
    case 2:
      for (int i = 2; i < n; ++i) {
        switch (body[i]) {
          case 0x41: types |= RT_HIGHLIGHT; break;
          case 0x42: types |= RT_COLOUR; colour = true; break;
          case 0x43: if (geo_get(dev->geom, GEO_APL_MODE) != 0) types |= RT_CHARSET; break;
          case 0x46: types |= RT_TRANSPARENCY; break;
          default: return SENSE_VALUE;
        }
      }
      break;
    default:
      return SENSE_VALUE;
  }
  dev->reply_mode = mode ? 1 : 0;
  geo_put(dev->geom, GEO_REPLY_TYPES, types);
  if (colour) dev->status_attr[79] |= 0x38;
  aq(dev, AQ_GEOMETRY);
  return 0;
}

// The host file-transfer agent's screen: a field attribute, "FDS", a field attribute, "H".
void start_transfer_agent(T3DEV* dev) {
  if (dev->transfer_running) return;
  const uint8_t* ps = dev->ps;
  if (!bc_is_fa(ps[0]) || !bc_is_fa(ps[4])) return;
  if (xlt_bc_to_ascii[ps[1]] != 'F' || xlt_bc_to_ascii[ps[2]] != 'D' || xlt_bc_to_ascii[ps[3]] != 'S' ||
      xlt_bc_to_ascii[ps[5]] != 'H')
    return;
  dev->transfer_running = 1;
  char command[32];
  std::snprintf(command, sizeof command, "TLVNS /I=W SESS(%c)", t3(dev)->shortname ? t3(dev)->shortname : 'A');
  unsigned rc = port_ptr && port_ptr->winexec ? port_ptr->winexec(command, 0) : 0;
  if (rc < 32) {
    char text[48];
    std::snprintf(text, sizeof text, "Unable to load FT/Tolvane, rc=%04x", rc);
    sf_trace(text);
    dev->transfer_running = 0;
  }
}

}  // namespace ENGINE_NS
