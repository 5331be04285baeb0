// Session hub client module of the link transfer engines.
#include "xfer/link/hubclient.h"

#include <cstring>

#include "win16/windows.h"

namespace {

// Returned by hub_check when there is no result block at all; being nonzero, it fails the same
// tests as a real error code.
const WORD kNoResult = 0xFFFF;

// Refills the session's one request block for each call, so arguments left out go back to zero.
// Without a block it returns null, which hub_check reports as message 74.
SHUBRESULT* request(HubClient* h, WORD code, WORD a1 = 0, WORD a2 = 0, WORD a3 = 0, void* ptr = nullptr) {
  if (!h->req) return nullptr;
  h->req->code = code;
  h->req->arg1 = a1;
  h->req->arg2 = a2;
  h->req->arg3 = a3;
  h->req->ptr = ptr;
  return CIREQUEST(h->req);
}

// Low byte first: 0x80, 0x07 gives 0x0780, or 1920.
WORD word_at(const BYTE* p, int off) { return (WORD)(p[off] | (p[off + 1] << 8)); }

}  // namespace

// Sizes not listed, 1920 among them, count as model 2.
int hub_model_of(WORD size) {
  switch (size) {
    case 2560: return 3;
    case 3440: return 4;
    case 3564: return 5;
    default: return 2;
  }
}

int hub_model_cells(int model) {
  // Entries 0 and 1 only pad the table so that the model number is the index.
  static const int kCells[] = {1920, 1920, 1920, 2560, 3440, 3564};
  return model >= 2 && model <= 5 ? kCells[model] : 1920;
}

WORD hub_check(HubClient* h, SHUBRESULT* r, const char* name) {
  if (!r) {
    if (h->report) h->report(h->report_ctx, 74, name, 0);
    return kNoResult;
  }
  if (r->rc == SHUB_RC_OK) return 0;
  // These three codes also mark the hub as lost; nothing here clears the flag again.
  if (r->rc == SHUB_RC_LOST_REFUSED || r->rc == SHUB_RC_LOST_SHUTDOWN || r->rc == SHUB_RC_LOST_ENGINE)
    h->lost = true;
  if (h->report) h->report(h->report_ctx, 73, name, r->rc);
  return r->rc;
}

// Returns 0 on success, the reverse of shub_open_session, which returns 1.
int shub_register(HubClient* h) {
  SHUBRESULT* r = CIREGISTER("");
  if (hub_check(h, r, "Register")) return 1;
  h->client = r->q.id;
  h->registered = true;
  return 0;
}

int shub_open_session(HubClient* h, char letter) {
  SHUBRESULT* r = CIOPENSESSION(h->client, (BYTE)letter, 2, 0);
  if (hub_check(h, r, "Open Session")) return 0;
  // Must be stored before the connect, because request() sends through it. If the connect fails,
  // open stays true and shub_close_session can still close the session.
  h->req = r->p.req;
  h->open = true;
  if (hub_check(h, request(h, SHUBRQ_CONNECT), "Request Connect")) return 0;
  h->connected = true;
  h->busy_mode = GetModuleHandle("KLIPPA") ? 1 : 2;
  return 1;
}

void shub_close_session(HubClient* h) {
  // Disconnect comes first because closing drops the request block it needs. A step that fails
  // keeps its flag, so a later call tries it again.
  if (h->connected && !hub_check(h, request(h, SHUBRQ_DISCONNECT), "Request Disconnect")) h->connected = false;
  if (h->open && !hub_check(h, CICLOSESESSION(h->req), "Close Session")) {
    h->open = false;
    h->req = nullptr;
  }
  h->done = true;
}

void shub_deregister(HubClient* h) {
  if (h->registered) CIDEREGISTER(h->client);
  h->registered = false;
}

WORD shub_read_status(HubClient* h) {
  SHUBRESULT* r = request(h, SHUBRQ_PSREADBEGIN, 1, 0, 24);
  WORD rc = hub_check(h, r, "Request PSReadBegin");
  if (rc) return rc;
  if (r->geom) {
    h->cursor = word_at(r->geom, HUBGEOM_CURSOR);
    h->ps_size = word_at(r->geom, HUBGEOM_SIZE);
    h->inhibited = word_at(r->geom, HUBGEOM_KEYBOARD);
    // shub_read_ps sizes its copy by this model, so read the status first; with no model set it
    // copies 1920 cells.
    h->model = hub_model_of(h->ps_size);
  }
  if (r->status_text) std::memcpy(h->screen, r->status_text, HUB_COPY_STATUS);
  return hub_check(h, request(h, SHUBRQ_PSREADEND), "Request PSReadEnd");
}

WORD shub_read_ps(HubClient* h) {
  SHUBRESULT* r = request(h, SHUBRQ_PSREADBEGIN, 0, 0, 25);
  WORD rc = hub_check(h, r, "Request PSReadBegin");
  if (rc) return rc;
  int cells = hub_model_cells(h->model ? h->model : 2);
  if (r->p.cells) std::memcpy(h->screen + HUB_COPY_STATUS, r->p.cells, (size_t)cells);
  return hub_check(h, request(h, SHUBRQ_PSREADEND), "Request PSReadEnd");
}

WORD shub_write_ps(HubClient* h, const BYTE* cells, int index, int count) {
  // The index counts from the start of the local copy, where the status area precedes the screen,
  // so HUB_COPY_STATUS itself becomes screen offset 0.
  if (index < HUB_COPY_STATUS || count <= 0 || index + count > HUB_COPY_SIZE) return SHUB_RC_BADARG;
  SHUBRESULT* r = request(h, SHUBRQ_PSWRITEBEGIN, (WORD)(index - HUB_COPY_STATUS), (WORD)count, 1);
  WORD rc = hub_check(h, r, "Request PSWriteBegin");
  if (rc) return rc;
  if (r->p.cells) std::memcpy(r->p.cells, cells, (size_t)count);
  return hub_check(h, request(h, SHUBRQ_PSWRITEEND), "Request PSWriteEnd");
}

WORD shub_send_key(HubClient* h, WORD code) {
  WORD rc = hub_check(h, request(h, SHUBRQ_SENDKEY, code), "Request SendKey");
  if (code == KEY_PA1 || code == KEY_ENTER || code == KEY_PF2) h->last_aid = code;
  return rc;
}

WORD shub_send_key_string(HubClient* h, const char* text, int n) {
  if (!h->req || n <= 0) return SHUB_RC_BADARG;
  h->req->code = 0;
  // Two bytes per key, as each is sent as a WORD: 5 characters need 10.
  h->req->value = (DWORD)(2 * n);
  SHUBRESULT* r = CIALLOCBUFFER(h->req);
  WORD rc = hub_check(h, r, "Allocate Buffer");
  if (rc) return rc;
  WORD* keys = static_cast<WORD*>(r->p.buffer);
  // The BYTE cast prevents sign extension: 0xE4 becomes 0x00E4, not 0xFFE4.
  for (int i = 0; i < n; i++) keys[i] = (BYTE)text[i];
  return hub_check(h, request(h, SHUBRQ_SENDKEYSTRING, (WORD)n, 0, 0, keys), "Request SendKeyString");
}

WORD shub_hold_action_queue(HubClient* h) {
  return hub_check(h, request(h, SHUBRQ_HOLDAQ), "Hold Action Queue");
}

WORD shub_release_action_queue(HubClient* h) {
  return hub_check(h, request(h, SHUBRQ_RELEASEAQ), "Hold Action Queue");
}
