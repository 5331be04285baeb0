// The connection state machine: which calls a state allows, which received messages it accepts
// and where they lead, and the negotiation of the GAP version.
#include <cstring>

#include "gai/src/gai_internal.h"

namespace {

// One allowed move of the receive table: in state `from` the message leads to `to`.
struct Move {
  // Compared with the connection's module_type: 0 or 1.
  uint8_t role;
  uint8_t type;
  uint8_t from;
  uint8_t to;
};

// The numbers are ST_ values, so {0, GAP_BIND_ACCEPT, 9, 11} takes a pending bind to running. A
// combination that is not listed stays 0 in the table and is refused. The roles differ after
// UNBIND OK: role 0 goes from 12 to 14, role 1 back to 6.
const Move receive_moves[] = {
    // Role 0: the side that sends BIND.
    {0, GAP_CONNECT_V21, 3, 6},    {0, GAP_LISTEN_V21, 3, 6},     {0, GAP_BIND_ACCEPT, 9, 11},
    {0, GAP_NORMAL_DATA, 11, 11},  {0, GAP_NORMAL_DATA, 15, 15},  {0, GAP_FLUSH_BUFFER, 6, 6},
    {0, GAP_FLUSH_BUFFER, 9, 9},   {0, GAP_FLUSH_BUFFER, 10, 10}, {0, GAP_FLUSH_BUFFER, 11, 11},
    {0, GAP_UNBIND_DATA, 11, 13},  {0, GAP_UNBIND_DATA, 12, 12},  {0, GAP_UNBIND_OK, 12, 14},
    {0, GAP_EXPEDITED_DATA, 11, 11}, {0, GAP_EXPEDITED_DATA, 15, 15}, {0, GAP_BIND_REJECT, 9, 14},
    {0, GAP_CONNECT, 3, 5},        {0, GAP_CONNECT_RESP, 4, 6},   {0, GAP_REQ_DISCONNECT, 11, 15},
    {0, GAP_REQ_DISCONNECT, 15, 15}, {0, GAP_REQ_BIND, 6, 8},
    // Role 1: the side that answers BIND.
    {1, GAP_BIND_DATA, 6, 10},     {1, GAP_BIND_DATA, 7, 10},     {1, GAP_NORMAL_DATA, 11, 11},
    {1, GAP_FLUSH_BUFFER, 6, 6},   {1, GAP_FLUSH_BUFFER, 10, 10}, {1, GAP_FLUSH_BUFFER, 11, 11},
    {1, GAP_UNBIND_DATA, 11, 13},  {1, GAP_UNBIND_DATA, 12, 12},  {1, GAP_UNBIND_OK, 12, 6},
    {1, GAP_EXPEDITED_DATA, 11, 11}, {1, GAP_CONNECT, 3, 5},      {1, GAP_CONNECT_RESP, 4, 6},
};

// Spreads the moves into a table indexed by role, type and state, so a lookup needs no search. 0
// means refused, which works because no move leads to state 0.
struct Fsm {
  uint8_t table[2][GAP_TYPE_COUNT + 1][ST_COUNT] = {};
  Fsm() {
    for (const Move& m : receive_moves) table[m.role][m.type][m.from] = m.to;
    for (int role = 0; role < 2; role++)
      for (uint32_t s = 2; s <= 15; s++) {
        // Version data are expected only while the link is pending, where they lead to state 3;
        // from 3 to 15 they abort the connection.
        table[role][GAP_VERSION_DATA][s] = uint8_t(s == 2 ? uint32_t(ST_LINK_ESTABLISHED) : uint32_t(ST_ABORTING));
        table[role][GAP_ABORT][s] = ST_ABORTING;
      }
  }
};
const Fsm gai_receive_fsm;

}  // namespace

uint8_t gai__receive_fsm(uint8_t role, uint8_t type, uint32_t state) {
  // Values outside the table count as refused, so a type byte taken from a message cannot index
  // beyond it.
  if (role > 1 || type > GAP_TYPE_COUNT || state >= ST_COUNT) return 0;
  return gai_receive_fsm.table[role][type][state];
}

// Decides from the state, role, version and flags whether an API action may start; it changes
// nothing.
uint32_t gai__is_action_valid(const gap_connect_id* id, uint8_t action) {
  // Tested before the action is looked at, so a callback in progress also refuses the actions that
  // the default case allows.
  if (id->event_callback_in_progress) return GAI_S_IN_CALLBACK;
  if (id->state == ST_ABORTED) return GAI_S_INVALID_ACTION;
  uint32_t s = id->state;
  bool v30 = id->gap_type == 1, v21 = id->gap_type == 2;
  // Suggested binds need the flag on this connection and bit 0 of the response flags, the bit
  // complete_gai_rcv_conn_rsp stores.
  bool sbind = (id->flags & GAI_FLAG_SBIND) && (id->rsp_flags & 1);
  bool ok;
  switch (action) {
    case ACT_CREATE:
    case ACT_ACCEPT: ok = s == ST_LINK_PENDING; break;
    case ACT_RECEIVE:
    case ACT_SEND_DATA: ok = s >= ST_CONNECTED && s <= ST_DISCONNECT_RECEIVED; break;
    case ACT_SEND_BIND_RESPONSE: ok = s == ST_BIND_RECEIVED && id->module_type == 1; break;
    case ACT_SEND_CONNECT: ok = id->connect_type == ACT_CREATE && s == ST_LINK_ESTABLISHED; break;
    case ACT_RECEIVE_CONNECT_RESPONSE: ok = s == ST_CONNECT_PENDING; break;
    case ACT_RECEIVE_CONNECT: ok = id->connect_type == ACT_ACCEPT && s == ST_LINK_ESTABLISHED; break;
    case ACT_RECEIVE_SUGGESTED_BIND: ok = s == ST_CONNECTED && sbind && id->module_type == 0 && v30; break;
    case ACT_SEND_BIND:
      ok = (s == ST_CONNECTED || s == ST_REQ_BIND_RECEIVED || s == ST_UNBOUND) && id->module_type == 0;
      break;
    // A V2.1 connect takes the receive table straight from 3 to 6, so its response is sent in the
    // connected state, not in the connect-received state.
    case ACT_SEND_CONNECT_RESPONSE: ok = (v30 && s == ST_CONNECT_RECEIVED) || (v21 && s == ST_CONNECTED); break;
    case ACT_SEND_SUGGESTED_BIND: ok = s == ST_CONNECTED && sbind && id->module_type == 1 && v30; break;
    default: ok = true;  // close, disconnects, declare, undeclare and unknown actions
  }
  return ok ? GAI_S_NORMAL : GAI_S_INVALID_ACTION;
}

void gai__trace_state(const void* id, uint32_t old_state, uint32_t new_state) {
  if (!gai__tracing(TR_STATES)) return;
  const char* o = old_state < ST_COUNT ? gap_state_names[old_state] : "Unknown";
  const char* n = new_state < ST_COUNT ? gap_state_names[new_state] : "Unknown";
  if (old_state == new_state)
    gai__trace(TR_STATES, "No GAI state change for Connect ID = %p [ %s ]", id, o);
  else
    gai__trace(TR_STATES, "GAI state change for Connect ID = %p [ %s -> %s ]", id, o, n);
}

// Sets the state without asking the receive table; the caller must already know that the move is
// right.
void gai__set_state(gap_connect_id* id, uint32_t state) {
  gai__trace_state(id, id->state, state);
  id->state = state;
}

// Works out the next state for a message and stores it only if it is accepted. The special cases
// come before the table and hold for either direction; beyond them, only direction 1 is accepted.
// On success the IOSB is not touched.
uint32_t gai__check_and_set_state(gap_connect_id* id, const buf_dsc* message_dsc, int direction, iosb_def* iosb) {
  gai__trace(TR_STATES, "%s called", "GAI__CHECK_AND_SET_STATE");
  if (!message_dsc || !message_dsc->pointer || message_dsc->len == 0) {
    if (iosb) iosb->iosb1 = GAI_S_BAD_MESSAGE;
    return GAI_S_BAD_MESSAGE;
  }
  const uint8_t* m = message_dsc->pointer;
  size_t len = message_dsc->len;
  uint8_t type = m[0];
  gai__trace(TR_PARAMS, "  GAP msgtype = %d,  Type = %d\n", uint32_t(type), uint32_t(id->module_type));
  uint32_t next;
  if (type >= 100) {
    next = ST_ABORTED;
  } else if ((type == GAP_NORMAL_DATA || type == GAP_EXPEDITED_DATA) && len >= 2 && m[1] == 0) {
    next = id->state;
  } else if (type == GAP_FLUSH_BUFFER) {
    next = id->state;
  } else if (type == GAP_EXPEDITED_DATA && len >= 8 && m[7] == 0x32 && id->state == ST_UNBIND_PENDING) {
    next = ST_UNBOUND;
  } else if (direction == 1) {
    next = gai__receive_fsm(id->module_type, type, id->state);
  } else {
    if (iosb) iosb->iosb1 = GAI_S_BAD_MESSAGE;
    return GAI_S_BAD_MESSAGE;
  }
  gai__trace_state(id, id->state, next);
  // A refused message leaves id->state unchanged.
  if (next == 0) {
    if (iosb) iosb->iosb1 = GAI_S_UNEXPECTED_MESSAGE;
    return GAI_S_UNEXPECTED_MESSAGE;
  }
  id->state = next;
  return GAI_S_NORMAL;
}

// Overwrites the version message with an abort in the same buffer, where max_data is the room in
// the buffer and not the message length. Type 102 gives nine bytes starting GAP_ABORT, 102 for
// V3.0, or eight bytes starting 102 for V2.1. The status tells the caller whether there is an
// abort to send or only a rejection.
uint32_t gai__change_version_to_abort(buf_dsc* gap_buffer, uint8_t type, uint32_t max_data) {
  if (max_data <= 7 || !gap_buffer || !gap_buffer->pointer) {
    gai__trace(TR_STATES, "  Reject the connection, no data");
    return GAI_S_VERSION_REJECTED;
  }
  // The format is read from the first byte, so this must come before the memset.
  bool v30 = gap_buffer->len > 0 && gap_buffer->pointer[0] == GAP_VERSION_DATA;
  if (v30 && max_data < 9) {
    gai__trace(TR_STATES, "  Reject the connection, no data");
    return GAI_S_VERSION_REJECTED;
  }
  size_t n = v30 ? 9 : 8;
  std::memset(gap_buffer->pointer, 0, n);
  if (v30) {
    gap_buffer->pointer[0] = GAP_ABORT;
    gap_buffer->pointer[1] = type;
  } else {
    gap_buffer->pointer[0] = type;
  }
  gap_buffer->len = uint16_t(n);
  gai__trace(TR_STATES, "  %s Abort message built", v30 ? "V3.0" : "V2.1");
  return GAI_S_ABORT_BUILT;
}

// Agrees on a version by editing the message in place: a higher offer is lowered to the highest
// known version, and one below the lowest is turned into an abort. With a highest version of 3.0,
// an offer of 4.2 or 3.4 becomes 3.0.
uint32_t gai__validate_gap_version(buf_dsc* dsc, uint32_t max_gap_buffer_len) {
  gai__trace(TR_CALLS, "Validating GAP version");
  if (dsc_empty(dsc)) return GAI_S_VERSION_REJECTED;
  uint8_t* m = dsc->pointer;
  bool v30 = m[0] == GAP_VERSION_DATA;
  // V3.0 puts a type byte ahead of format, major and minor, so the three fields start one byte
  // later.
  size_t at = v30 ? 1 : 0;
  // A payload too short to hold format, major and minor cannot be agreed.
  if (dsc->len < at + 3) return gai__change_version_to_abort(dsc, 102, max_gap_buffer_len);
  int8_t high_major = int8_t(high_gap_ver.pointer ? high_gap_ver.pointer[1] : 3);
  int8_t high_minor = int8_t(high_gap_ver.pointer ? high_gap_ver.pointer[2] : 0);
  // For V3.0 messages the lowest version equals the highest, so a lower major is refused; only the
  // form without a type byte may go down to the low version.
  int8_t low_major = v30 ? high_major : int8_t(low_gap_ver.pointer ? low_gap_ver.pointer[1] : 2);
  int8_t low_minor = v30 ? high_minor : int8_t(low_gap_ver.pointer ? low_gap_ver.pointer[2] : 1);
  // Read as signed, so a byte of 0x80 or more becomes negative and counts as too low, not as a
  // very high version.
  int8_t major = int8_t(m[at + 1]), minor = int8_t(m[at + 2]);
  gai__trace(TR_PARAMS, "  High = V%d.%d, Low = V%d.%d, Message = V%d.%d", uint32_t(high_major), uint32_t(high_minor),
             uint32_t(low_major), uint32_t(low_minor), uint32_t(major), uint32_t(minor));
  if (m[at] != 1) return gai__change_version_to_abort(dsc, 102, max_gap_buffer_len);
  if (major > high_major) {
    m[at + 1] = uint8_t(high_major);
    m[at + 2] = uint8_t(high_minor);
  } else if (major == high_major) {
    if (minor > high_minor) m[at + 2] = uint8_t(high_minor);
  } else if (!(major > low_major || (major == low_major && minor >= low_minor))) {
    return gai__change_version_to_abort(dsc, 102, max_gap_buffer_len);
  }
  gai__trace(TR_PARAMS, "  Version validated.  GAP protocol = V%d.%d", uint32_t(m[at + 1]), uint32_t(m[at + 2]));
  return GAI_S_VERSION_OK;
}
