// The data path of a connected session: send and receive completions, the gateway's control
// messages, long messages turned into FID2 segments, posted receives, and the send back-off.
#include <cstring>

#include "engine/cdgate/eicon.h"
#include "nabios/nabios.h"

namespace eicon {

// Moves PIUs between the node and a connected session. eicon_dlput queues outgoing MUs on the
// session's block; each lancli_connected pass then retires finished sends, handles finished
// receives, posts new receives up to the limit and last sends what is queued. An error ends the
// pass, leaving the later steps to another call. Received pieces go through fix_rcv_mu, so that
// what reaches piu_in_put has a TH and an RH slot. The back-off counter is one for all sessions.
uint16_t backoff_counter;

// Copies from the top down because the ranges overlap: going upwards with distance 3, byte 0 would
// overwrite byte 3 before it had moved. The buffer needs room for count + distance bytes.
void shift_right(uint8_t* data, int count, int distance) {
  for (int k = count - 1; k >= 0; k--) data[k + distance] = data[k];
}

// Never null, so callers can copy three bytes in or out without a test.
static uint8_t* last_rh(lan_lscb* b) {
  static uint8_t none[3];
  uint8_t* rh = eicon_host.last_rh ? eicon_host.last_rh(b->index) : nullptr;
  return rh ? rh : none;
}

// The RH slot behind the TH of a segment that has none: the session's last RH, length kept.
static void insert_rh_slot(lan_lscb* b, MU* mu) {
  uint8_t* p = mu_piu(mu);
  int behind = mu->length - 6;
  if (behind < 0) behind = 0;
  // With length 20, bytes 6 to 19 move to 9 to 22 while length stays 20: the inserted slot is not
  // counted.
  shift_right(p + 6, behind, 3);
  memcpy(p + 6, last_rh(b), 3);
}

// Makes a received piece a segment with its own TH. A nonzero held_th[0] means an earlier piece
// was incomplete and this one continues it. In TH byte 0, bit 0x08 marks a segment that begins
// with an RH and 0x04 one that ends the unit. On -1 the MU still belongs to the caller.
int fix_rcv_mu(lan_lscb* b, MU* mu, uint8_t code) {
  if (!b->session) {
    show_message("No luib for session");
    return -1;
  }
  mu->link = nullptr;
  mu->chain = nullptr;
  mu->sense = 0;
  mu->overlength = 0;
  mu->inbound = 1;
  uint8_t* p = mu_piu(mu);
  uint8_t* held = b->held_th;
  uint8_t address = uint8_t(b->index + 2);
  // A piece too short for a TH, or one that would not fit with the TH and RH put in front, is
  // not a PIU.
  if (!held[0] && mu->length < 6) return -1;
  if (held[0] && mu->length + 9 > MU_PIU_ROOM) return -1;
  if (code == NABIOS_RC_INCOMPLETE && !held[0]) {
    if (p[2]) p[2] = address;
    // Saved after the address is set, so continuations inherit it, but before the flag bits
    // change, since the last piece needs the original 0x04.
    memcpy(held, p, 6);
    if ((held[0] & 0x0C) == 0x0C) {
      // More pieces follow, so this one may no longer claim to be the end: 0x2C becomes 0x28.
      p[0] &= uint8_t(~0x04);
      memcpy(last_rh(b), p + 6, 3);
    } else if ((held[0] & 0x0C) == 0x04) {
      p[0] &= uint8_t(~0x04);
      insert_rh_slot(b, mu);
    } else if (p[0] & 0x08) {
      memcpy(last_rh(b), p + 6, 3);
    } else {
      insert_rh_slot(b, mu);
    }
    return 0;
  }
  if (held[0]) {
    shift_right(p, mu->length, 9);
    // Nine bytes went in front but only the TH is counted, as in insert_rh_slot: 100 received
    // bytes give length 106.
    mu->length = int16_t(mu->length + 6);
    memcpy(p, held, 6);
    memcpy(p + 6, last_rh(b), 3);
    if (code == NABIOS_RC_INCOMPLETE) {
      p[0] &= uint8_t(~0x0C);
    } else {
      // The final piece ends the unit only if the original segment did: a held 0x2C gives 0x24, a
      // held 0x28 gives 0x20.
      if (held[0] & 0x04) p[0] &= uint8_t(~0x08);
      else p[0] &= uint8_t(~0x0C);
      held[0] = 0;
    }
    return 0;
  }
  if (p[2]) p[2] = address;
  if (p[0] & 0x08) memcpy(last_rh(b), p + 6, 3);
  else insert_rh_slot(b, mu);
  return 0;
}

static void control_message(lan_lscb* b, MU* mu) {
  uint8_t* p = mu_piu(mu);
  // The command is byte 9, behind the 6-byte TH and 3-byte RH, so ten bytes are the minimum.
  if (mu->length < 10) {
    trace_printf(0, "unknown command %x", mu->length > 9 ? p[9] : 0);
    return;
  }
  uint16_t lu = p[2] ? uint16_t(b->index + 2) : 0;
  switch (p[9]) {
    case 0x0D:
      if (eicon_host.lu_deactivate) eicon_host.lu_deactivate(lu);
      if (eicon_host.lu_activate) eicon_host.lu_activate(lu);
      set_status_all(7);
      break;
    case 0x0E:
      if (eicon_host.lu_deactivate) eicon_host.lu_deactivate(lu);
      break;
    case 0x11: set_status_all(0); break;
    case 0x12: set_status_all(2); break;
    default: trace_printf(0, "unknown command %x", p[9]);
  }
}

void lancli_connected(lan_lscb* b) {
  while (NCB* n = ncbq_pop_done(&b->send_queue)) {
    b->requests_outstanding--;
    MU* mu = n->mu;
    n->mu = nullptr;
    // Read before ncb_free, after which the request may be handed out again.
    uint8_t code = n->b[NCB_CMD_CPLT];
    ncb_free(n);
    if (mu) {
      // mu->session counts from 1, with 0 for none: 3 is reported as session 2.
      if (mu->session >= 1 && mu->session <= MAX_SESSIONS && eicon_host.send_complete)
        eicon_host.send_complete(mu->session - 1, mu);
      mu->session = 0;
      mu_free(mu);
    }
    if (code) {
      client_error(b, uint16_t(0x0C00 + code));
      return;
    }
  }
  while (NCB* n = ncbq_pop_done(&b->receive_queue)) {
    b->receives_outstanding--;
    MU* mu = n->mu;
    n->mu = nullptr;
    uint8_t code = n->b[NCB_CMD_CPLT];
    uint16_t length = ncb_get16(n, NCB_LENGTH);
    uint8_t num = n->b[NCB_NUM];
    if (length > MU_PIU_ROOM) length = MU_PIU_ROOM;  // never trust a length past the buffer
    if (code == 0 || code == NABIOS_RC_INCOMPLETE) {
      ncb_free(n);
      if (length == 0) {
        trace_printf(0, "lancli_connected, zero message length :%p", (void*)mu);
        mu_free(mu);
        return;
      }
      mu->length = int16_t(length);
      trace_printf(0, "ncb recvd %p, mu: %p", (void*)n, (void*)mu);
      trace_hex_dump(mu_piu(mu), length, 0);
      if (num & 0x80) {
        control_message(b, mu);
        mu_free(mu);
        continue;
      }
      if (fix_rcv_mu(b, mu, code) != 0) {
        mu_free(mu);
        return;
      }
      if (eicon_host.piu_in_put) eicon_host.piu_in_put(mu);
      else mu_free(mu);
      continue;
    }
    uint16_t error = code;
    if (code == NABIOS_RC_ABEND) {
      // The high byte carries the request's NCB_NUM, so the error handler gets both values.
      error = uint16_t(num << 8 | NABIOS_RC_ABEND);
      if (length > 0) {
        uint8_t first = mu_piu(mu)[0];
        if (first == 0x83) set_status_all(2);
        else if (first == 0x43) set_status_all(4);
        trace_printf(0, "LL state change dcf=%d [0]=%x", length, first);
        if (length > 1) trace_hex_dump(mu_piu(mu), length, 0);
      }
    }
    mu_free(mu);
    ncb_free(n);
    if (!receive_error_flag) client_error(b, error);
    return;
  }
  // A busy answer is no error here, but it ends the pass, so sending waits until the receives are
  // posted.
  while (b->receives_outstanding < b->receive_limit) {
    uint8_t rc = client_make_rcv(b);
    if (rc == 0) continue;
    if (rc != NABIOS_RC_BUSY && rc != NABIOS_RC_TOO_MANY) client_error(b, uint16_t(0x0D00 + rc));
    return;
  }
  // Set to 2, this makes the next two passes that get here leave without sending; the third sends.
  // Passes of every connected session count towards it.
  if (backoff_counter > 0) {
    trace_printf(0, "\r\nbackoff logic in affect - decrement and exit\r\n");
    if (--backoff_counter == 0) trace_printf(0, "backoff reset to 0");
    return;
  }
  while (b->outbound && b->requests_outstanding < b->send_limit) {
    MU* mu = (MU*)queue_pop((void**)&b->outbound);
    uint8_t rc = client_make_xmt(b, mu);
    if (rc == 0) continue;
    if (rc == NABIOS_RC_BUSY || rc == NABIOS_RC_TOO_MANY) {
      queue_push((void**)&b->outbound, mu);
      trace_printf(0, "\r\nentering backoff\r\n");
      backoff_counter = 2;
      return;
    }
    // client_make_xmt detaches the MU from its request on failure, so it must be freed here.
    mu_free(mu);
    client_error(b, uint16_t(0x0C00 + rc));
    return;
  }
}

// Takes ownership of the MU: it is queued for a connected session or freed with its chain. The
// session is found by the address in TH byte 3, which client_make_xmt later overwrites with the
// gateway's LU number.
void eicon_dlput(MU* mu) {
  uint8_t oaf = mu_piu(mu)[3];
  int found = -1;
  for (int i = 0; i < session_count && i < MAX_SESSIONS; i++)
    if (eicon_host.lu_address && eicon_host.lu_address(i) == oaf) {
      found = i;
      break;
    }
  if (found >= 0 && lscb_table[found].state == LSCB_CONNECTED) {
    if (trace_data()) {
      if (mu->length == 13) trace_printf(0, "sense code");
      trace_printf(0, "XMT - len = %x, mu = %x", mu->length, (unsigned)(uintptr_t)mu);
      trace_xmt_dump(mu, mu_piu(mu), mu->length, 0, 0);
    }
    queue_append((void**)&lscb_table[found].outbound, mu);
    return;
  }
  if (found < 0) show_message("dlput:no lan_lscb for LU %x", oaf);
  trace_printf(0, "dlput:no lan_lscb for LU %x", oaf);
  mu_chain_free(mu);
  mu_free(mu);
}

}  // namespace eicon
