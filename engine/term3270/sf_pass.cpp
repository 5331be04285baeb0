// Pass-through to the structured-field exit: the fields of the ids it registered go to it
// piece by piece with sequence numbers, it sees the headers of the 3270 commands it asked
// for, the end of every chain that carried pieces and the session state. While it has not
// acknowledged the last piece of a chain that ended a bracket, the host's response is held.
#include <cstdio>
#include <cstring>

#include "engine/term3270/sf.h"
#include "engine/frame/ns.h"

// Hands registered structured fields and command headers to the exit and tracks what it still has
// to acknowledge. gsf_process decides whether a field belongs to the exit and sends its header,
// gsf_movedata numbers and passes on the pieces, and gsf_end_chain_dev closes the chain. They
// share the piece flags and the sent counter in the device, and the counter is what
// acknowledgements are checked against. An exception is left in exit_sense and the parser state.
inline namespace ENGINE_NS {

namespace {

sf_exit_entry entry_of(const T3DEV* dev) { return reinterpret_cast<sf_exit_entry>(dev->sf_exit); }

// A stored count larger than the table must not lead the searches past its end.
int id_count(const T3DEV* dev) { return dev->sf_id_count > (int)DEV_SFIDS ? (int)DEV_SFIDS : (int)dev->sf_id_count; }

// The first entry of the kind whose id is the key, else one that names the id alone.
bool registered(const T3DEV* dev, uint16_t kind, uint16_t key, bool* exact) {
  int n = id_count(dev);
  for (int i = 0; i < n; ++i)
    if (dev->sf_ids[i].sub_and_flags == kind && dev->sf_ids[i].id == key) {
      *exact = true;
      return true;
    }
  // This pass starts after the whole table was searched for the full key, so a precise entry wins
  // even if it stands later. Key 0x0F02 tries 0x0F02 first and then 0x0F00.
  for (int i = 0; i < n; ++i)
    if (dev->sf_ids[i].sub_and_flags == kind && dev->sf_ids[i].id == (uint16_t)(key & 0xFF00)) {
      *exact = false;
      return true;
    }
  return false;
}

// The hold is needed once the chain has ended and its bracket end has come in. Acknowledging the
// last piece or removing the exit takes it off again.
void hold_for_exit(T3DEV* dev, const char* text) {
  const SFPORT* port = sf_port_get();
  T3SF* s = sf_state(dev);
  if (!port || !port->hold_requests || !s->chain_ended) return;
  if (port->bracket_end_received && port->bracket_end_received(dev)) {
    port->hold_requests(dev, 1);
    sf_trace(text);
  }
}

}  // namespace

void update_seg_flags(uint8_t* piece_flags, uint16_t flags) {
  if (sf_tracing()) {
    char text[32];
    std::snprintf(text, sizeof text, "update_seg_flags %x", flags);
    sf_trace(text);
  }
  // The order of these tests matters: a piece that is first and last is opened and closed at once,
  // leaving PIECES_SENT alone. That bit stays until a call with 0x01, so the chain end still knows
  // that the exit got something.
  if (flags & PIECE_FIRST) *piece_flags = PIECES_SENT | SF_OPEN;
  if (flags & PIECE_LAST) *piece_flags &= (uint8_t)~SF_OPEN;
  if (flags & 0x01) *piece_flags &= (uint8_t)~PIECES_SENT;
}

// Returns 0 when the field is not for the exit, and 1 when it was passed on or refused with an
// exception. At least three bytes must be present at sf.
int gsf_process(T3DEV* dev, const uint8_t* sf, uint32_t n) {
  T3SF* s = sf_state(dev);
  if (!dev->sf_id_count || !dev->sf_exit) return 0;
  sf_trace("gsf_process");
  uint8_t id = sf[2];
  // The fourth byte counts only if both the field and the bytes at hand reach it. Otherwise the
  // key ends in 00.
  uint8_t next = s->sf_length > 3 && n > 3 ? sf[3] : 0;
  bool exact = false;
  if (!registered(dev, 0, (uint16_t)(id << 8 | next), &exact)) return 0;
  if (id == 0x06 && dev->symset_mask) {
    if (s->sf_length < 7 || n < 7) {
      dev->exit_sense = SENSE_VALUE;  // too short to name its set
      s->state = SFS_EXCEPTION;
      return 1;
    }
    unsigned set = sf[6];
    if (set >= 2 && set <= 7) {
      // Sets 2 to 7 use table entries 0 to 5. With mask 0x08, set 3 is allowed, and lcid 0x41 puts
      // 0x41 in entry 1, while 0xFF clears that entry. Sets outside 2 to 7 pass through without
      // this check.
      if (dev->symset_mask & (1u << set)) {
        uint8_t lcid = sf[4];
        if (lcid == 0xFF) {
          dev->charset_table[set - 2] = 0;
        } else if (lcid >= 0x40 && lcid <= 0xEF) {
          dev->charset_table[set - 2] = lcid;
        } else {
          dev->exit_sense = SENSE_VALUE;
          s->state = SFS_EXCEPTION;
          return 1;
        }
      } else {
        dev->exit_sense = SENSE_LPS_SET;
        s->state = SFS_EXCEPTION;
        return 1;
      }
    }
  }
  // A sense gathered for a response still held must survive until that response is sent.
  if (!s->held) dev->exit_sense = 0;
  if (s->header_count == 3 && s->sf_length > 3 && n > 3) {
    s->header[3] = sf[3];
    s->header_count = 4;
  }
  gsf_movedata(dev, sf, s->header_count, PIECE_FIRST);
  hold_for_exit(dev, "gsf_process set gsfwaitrsp");
  return 1;
}

void gsf_movedata(T3DEV* dev, const uint8_t* data, uint16_t length, uint16_t flags) {
  T3SF* s = sf_state(dev);
  if (sf_tracing()) {
    char text[64];
    std::snprintf(text, sizeof text, "gsf_movedata sfptr %p  cnt=%x flgs=%x", (const void*)data, length, flags);
    sf_trace(text);
  }
  // A later piece that uses up the body is the last: with 300 bytes left, a piece of 300 gets the
  // flag. The first piece is not compared, so a field without more pieces stays open until the
  // chain end closes it.
  if (!(flags & PIECE_FIRST) && length == s->body_left) flags |= PIECE_LAST;
  update_seg_flags(&dev->sf_piece_flags, flags);
  // The counter is raised before the exit runs, so the exit can acknowledge this number from
  // inside the call.
  dev->sf_piece_sent++;
  if (!(flags & PIECE_FIRST)) hold_for_exit(dev, "wrtsf set gsfwaitrsp");
  if (dev->sf_exit) entry_of(dev)(dev->exit_session_id, data, length, flags, 0, dev->sf_piece_sent, 0, 0);
}

void gsf_inspect_header(T3DEV* dev, const uint8_t* header, int plain) {
  if (!dev->sf_id_count || !dev->sf_exit) return;
  if (sf_tracing()) {
    char text[32];
    std::snprintf(text, sizeof text, "gsf_inspect lcl=%d", plain);
    sf_trace(text);
  }
  uint8_t id = header[2];
  // For id 0x40 the command byte comes one place later, so command 0xF5 gives key 0x40F5. Such
  // headers are looked up as kind 1, apart from the fields of kind 0.
  uint16_t key = (uint16_t)(id << 8 | (id == 0x40 ? header[4] : header[3]));
  bool exact = false;
  if (!registered(dev, 1, key, &exact)) return;
  uint16_t length = exact ? 4 : 3;
  if (id == 0x40) {
    uint8_t command = header[4];
    // A sixth byte is shown for these three commands if the field has one: length 00 06 gives 6
    // bytes, and 00 05 gives 5.
    bool longer = header[0] != 0 || header[1] > 5;
    length = (command == 0x01 || command == 0xF5 || command == 0x7E) && longer ? 6 : 5;
  }
  update_seg_flags(&dev->sf_piece_flags, PIECE_FIRST | PIECE_LAST);
  // Headers carry sequence 0 and do not raise the sent counter, so they need no acknowledgement.
  entry_of(dev)(dev->exit_session_id, header, length, PIECE_FIRST | PIECE_LAST, plain ? 1 : 0, 0, 0, 0);
}

// The plain 3270 commands' headers (the write path builds them).
int gsf_inspect(T3DEV* dev, const uint8_t* header, int) {
  gsf_inspect_header(dev, header, 1);
  return 0;
}

void gsf_end_chain_dev(T3DEV* dev) {
  if (!dev->sf_exit || !dev->sf_piece_flags) return;
  sf_trace("gsf_end_chain");
  uint16_t flags = (dev->sf_piece_flags & SF_OPEN) ? (uint16_t)(PIECE_LAST | 0x01) : (uint16_t)0x01;
  // Either value clears both flags, so a second call for the same chain does nothing until another
  // piece or header has been passed.
  update_seg_flags(&dev->sf_piece_flags, flags);
  entry_of(dev)(dev->exit_session_id, nullptr, 0, flags, 1, 0, 0, 0);
}

void sf_sess_state(T3DEV* dev) {
  if (!dev->sf_exit) return;
  sf_trace("sf_sess_state");
  const SFPORT* port = sf_port_get();
  int state = port && port->session_state ? port->session_state(dev) : 1;
  int owner = t3(dev)->port && t3(dev)->port->screen_owner ? t3(dev)->port->screen_owner(dev) : T3_OWNER_NONE;
  // Uses the numbering of session_state, but tells who owns the screen, which can differ from the
  // sessions that are up.
  uint16_t shown = owner == T3_OWNER_LULU ? 3 : owner == T3_OWNER_SSCP ? 2 : 1;
  entry_of(dev)(dev->exit_session_id, nullptr, 0, 0, 1, 0, (uint16_t)state, shown);
}

}  // namespace ENGINE_NS
