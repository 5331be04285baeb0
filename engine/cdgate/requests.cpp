// The requests of a session's NABIOS session: RECEIVE, SEND, HANG UP and CANCEL.
#include <cstring>

#include "engine/cdgate/eicon.h"
#include "nabios/nabios.h"

namespace eicon {

lan_lscb lscb_table[MAX_SESSIONS];
uint8_t gateway_lu[MAX_SESSIONS];
void (*eicon_status_hook)(uint16_t code);

static const char kSnaName[17] = "SNA             ";

static void status(uint16_t code) {
  if (eicon_status_hook) eicon_status_hook(code);
}

// A RECEIVE leaves room in the MU for the 9 bytes (TH and RH slot) the data path puts in front
// of a continuation piece.
static const uint16_t kReceiveLength =
    int(EICON_RECEIVE_LENGTH) + 9 <= int(MU_PIU_ROOM) ? uint16_t(EICON_RECEIVE_LENGTH) : uint16_t(MU_PIU_ROOM - 9);

uint8_t client_make_rcv(lan_lscb* block) {
  NCB* n = ncb_get();
  if (!n) return NABIOS_RC_BUSY;
  MU* mu = mu_get();
  n->mu = mu;
  n->b[NCB_COMMAND] = NABIOS_RECEIVE | NABIOS_NOWAIT;
  n->b[NCB_LSN] = block->lsn;
  ncb_put_far(n, NCB_BUFFER, eicon_far(mu_piu(mu)));
  ncb_put16(n, NCB_LENGTH, kReceiveLength);
  n->b[NCB_LANA] = block->adapter;
  uint8_t rc = nabios_submit(n);
  if (rc == 0) {
    ncbq_append(&block->receive_queue, n);
    block->receives_outstanding++;
    return 0;
  }
  trace_printf(0, "client_make_rcv error, ncb = %p, err = %x", (void*)n, rc);
  mu_free(mu);
  ncb_free(n);
  return rc;
}

uint8_t client_make_xmt(lan_lscb* block, MU* mu) {
  NCB* n = ncb_get();
  if (!n) return 0xFF;
  uint8_t* piu = mu_piu(mu);
  piu[3] = gateway_lu[block->index < MAX_SESSIONS ? block->index : 0];
  n->mu = mu;
  n->b[NCB_COMMAND] = NABIOS_SEND | NABIOS_NOWAIT;
  n->b[NCB_LSN] = block->lsn;
  ncb_put_far(n, NCB_BUFFER, eicon_far(piu));
  uint16_t len = mu->length < 0 ? 0 : uint16_t(mu->length);
  if (len > MU_PIU_ROOM) len = MU_PIU_ROOM;  // never past the MU
  ncb_put16(n, NCB_LENGTH, len);
  n->b[NCB_LANA] = block->adapter;
  uint8_t rc = nabios_submit(n);
  if (rc == 0) {
    ncbq_append(&block->send_queue, n);
    block->requests_outstanding++;
    return 0;
  }
  trace_printf(0, "client_make_xmt error, ncb = %p, err = %x", (void*)n, rc);
  n->mu = nullptr;
  ncb_free(n);
  return rc;
}

// The request block of a HANG UP or CANCEL: the block's own in Enhanced mode; in Standard mode
// one from the pool, which lies in conventional memory.
static NCB* wait_request(lan_lscb* block, uint16_t none_code) {
  NCB* n = eicon_mem.standard_mode ? ncb_get() : ncb_hangup_request(block->index);
  if (!n) {
    status(none_code);
    return nullptr;
  }
  memset(n, 0, sizeof *n);
  return n;
}

void client_hangup(lan_lscb* block) {
  NCB* n = wait_request(block, 0x0A00);
  if (!n) return;
  n->b[NCB_COMMAND] = NABIOS_HANGUP;
  n->b[NCB_LSN] = block->lsn;
  n->b[NCB_LANA] = block->adapter;
  uint8_t rc = nabios_submit(n);
  if (rc != 0 && rc != NABIOS_RC_BAD_LSN && rc != NABIOS_RC_CLOSED && rc != NABIOS_RC_ABEND) {
    trace_printf(0, "client_hangup error, ncb = %p, err = %x", (void*)n, rc);
    if (!exiting_flag) status(0x0A00);
  }
  ncb_free(n);
}

void client_cancel(lan_lscb* block, NCB* request) {
  NCB* n = wait_request(block, 0x0A01);
  if (!n) return;
  n->b[NCB_COMMAND] = NABIOS_CANCEL;
  ncb_put_far(n, NCB_BUFFER, eicon_far(request));
  n->b[NCB_LANA] = block->adapter;
  memcpy(n->b + NCB_CALLNAME, kSnaName, 16);
  uint8_t rc = nabios_submit(n);
  if (rc != 0 && rc != NABIOS_RC_CANCEL_LATE && !exiting_flag) {
    trace_printf(0, "cancel err, cmd=%x ncb=%p, err=%x", request->b[NCB_COMMAND], (void*)n, rc);
    // A CALL that completed while being cancelled set the session up after all.
    if (request->b[NCB_COMMAND] == (NABIOS_CALL | NABIOS_NOWAIT) && rc == NABIOS_RC_BAD_COMMAND &&
        request->b[NCB_LSN]) {
      block->lsn = request->b[NCB_LSN];
      ncb_free(n);
      n = nullptr;
      client_hangup(block);
    }
  }
  if (n) ncb_free(n);
}

}  // namespace eicon
