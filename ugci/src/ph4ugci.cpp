// DECnet transport of the connection layer.
#include "ugci/src/ph4ugci.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "dnetdll/dnetdll.h"
#include "snalog/src/snalog.h"

namespace {

// A session starts as GCB_OPENED and becomes GCB_CONNECTED through ph4gci_send_connect or
// ph4gci_receive_connect. Data moves only while it is connected. A lost link leaves GCB_FAILED,
// and ph4gci_close passes through GCB_CLOSING before the block is freed.
enum GcbState : uint16_t { GCB_OPENED = 0, GCB_CONNECTED = 1, GCB_FAILED = 3, GCB_CLOSING = 4, GCB_CLOSED = 5 };

// One session. The caller's handle is the address of connect_id inside this block, so the block
// must stay in place from ph4gci_open to ph4gci_close.
struct gcb {
  gci_event_routine event_callback_routine;
  void* event_callback_parameter;
  gci_handle connect_id;
  sockaddr_dn saddr;
  uint32_t read_buf_size;
  uint32_t user_header_size;
  // Kept equal to read_buf_size + user_header_size; whoever changes the read size must update
  // both, because receive blocks are allocated from this sum.
  uint32_t total_read_size;
  // For an accepted or outgoing link both descriptors are the same socket. A link taken over on
  // sockets 0 and 1 has two different ones, and -1 means none.
  int16_t readfd;
  int16_t writefd;
  uint16_t state;
  std::set<uint8_t*> buffers;  // receive buffers handed out and not yet given back
};

// A declared object listening for incoming links, kept in a doubly linked list. An entry joins the
// list only once its socket is listening, with state 1.
struct dnsobj {
  dnsobj* next;
  dnsobj* prev;
  gci_handle enable_id;
  sockaddr_dn saddr;
  int16_t readfd;
  int16_t writefd;
  uint16_t state;
};

struct rcvhdr {
  void* address;
  uint32_t size;
};
// A message starts kRcvHdr + user_header_size bytes into its block. With a user header of 20 bytes
// that is offset 28; ph4gci_receive_data and ph4gci_free_buffer must agree on this sum.
constexpr uint32_t kRcvHdr = 8;

// The last library error, shared by all sessions and objects. It has to be read before another
// library call, cleanup included, can overwrite it.
int16_t global_errno = 0;
// Owns the sessions: ph4gci_open adds a block and ph4gci_close removes and deletes it. A handle
// not found here is answered with GAI_S_BAD_ID.
std::set<gcb*> live_gcbs;
dnsobj* dnsobj_head = nullptr;

// Only blocks this transport made and still holds are read through.
gcb* get_gcb(gci_handle* h) {
  if (!h) return nullptr;
  for (gcb* g : live_gcbs)
    if (&g->connect_id == h) return g;
  return nullptr;
}

// Compares addresses along the list, so an unknown or already disabled handle is rejected without
// being dereferenced.
dnsobj* get_dnsobj(gci_handle* h) {
  if (!h) return nullptr;
  for (dnsobj* o = dnsobj_head; o; o = o->next)
    if (&o->enable_id == h) return o;
  return nullptr;
}

// Fills the status block, if there is one, and returns the same status, so a caller can report and
// leave in one statement. The second word carries a library error or a disconnect reason, and 0
// when there is neither.
uint32_t put_iosb(iosb_def* iosb, uint32_t status, uint32_t second = 0) {
  if (iosb) {
    iosb->iosb1 = status;
    iosb->iosb2 = second;
  }
  return status;
}

// Widens through a signed type, so a negative error keeps its value: -1 becomes 0xFFFFFFFF, not
// 0x0000FFFF.
uint32_t err_word() { return uint32_t(int32_t(global_errno)); }

// The sign of size selects the message: callers pass a positive size for an allocation, the
// negated one for a release, and a null address with 0 when an allocation failed.
void trace_block(const char* name, const void* addr, int size) {
  if (!snalog_bit(25)) return;
  if (size >= 0)
    snalog_text(GCI_COMPONENT, 1, nullptr, "%s allocated, address = %p, size = %d", name, addr, uint32_t(size));
  else
    snalog_text(GCI_COMPONENT, 1, nullptr, "%s deallocated, address = %p, size = %d", name, addr, uint32_t(-size));
}

// 0 not ready, > 0 ready, 2 broken (exception), < 0 error.
int select_fd(int16_t s, int direction, int32_t delay) {
  if (direction != 0 && direction != 1) return -1;
  // The descriptor becomes a bit position below, for example 3 gives mask 8, so a negative or too
  // large one has to be turned away before the shift.
  if (s < 0 || s >= DNET_MAX_SOCKETS) return -1;
  uint32_t mask = 1u << s, rd = direction == 0 ? mask : 0, wr = direction == 1 ? mask : 0, ex = mask;
  timeval_dn tv{delay, 0};
  int r = SELECT_DLL(s + 1, &rd, &wr, &ex, &tv, &global_errno);
  // Tested before the count is returned, because a descriptor with an exception also counts as
  // selected and would otherwise look ready.
  if (ex & mask) return 2;
  return r;
}

// Copies a counted string and adds the zero byte, which max includes: a 256-byte buffer takes at
// most 255 characters. Empty and overlong strings are refused, and out is then left untouched.
bool make_c_string(char* out, const buf_dsc* d, size_t max) {
  if (!d || !d->pointer || d->len < 1 || d->len > max - 1) return false;
  std::memcpy(out, d->pointer, d->len);
  out[d->len] = 0;
  return true;
}

// Fills in the object part of an address. Type 0 takes digits, so "17" becomes object number 17
// with no name; type 1 takes a name and leaves the number 0.
uint32_t object_address(sockaddr_dn* a, buf_dsc* object, uint32_t object_type) {
  char text[256];
  if (!make_c_string(text, object, sizeof text)) return GAI_S_BAD_OBJECT;
  unsigned long number = 0;
  if (object_type == 0) {
    for (const char* p = text; *p; p++)
      if (!std::isdigit((unsigned char)*p)) return GAI_S_BAD_OBJECT;
    number = std::strtoul(text, nullptr, 10);
  } else if (object_type != 1) {
    return GAI_S_BAD_OBJECT_TYPE;
  }
  a->sdn_objnum = uint8_t(number);
  // Number 0 marks an object known by its name, so the text itself goes into the address.
  if (number == 0) {
    // The name field holds 16 bytes; a longer name is refused rather than cut.
    size_t n = std::strlen(text);
    if (n > sizeof a->sdn_objname) return GAI_S_BAD_OBJECT;
    std::memcpy(a->sdn_objname, text, n);
    a->sdn_objnamel = uint16_t(n);
  }
  return GAI_S_NORMAL;
}

void log_gcb(gcb* g) {
  if (!snalog_bit(27)) return;
  snalog_text(GCI_COMPONENT, 0, nullptr,
              "Session gcb:\n  \tstate     = %d\n  \tconn id   = %p\n \treadfd    = %i\n  \twritefd   = %i\n"
              "  \tread size = %d\n  \tsaddr (hex dump):",
              uint32_t(g->state), (void*)&g->connect_id, int(g->readfd), int(g->writefd), g->read_buf_size);
  snalog_buf(GCI_COMPONENT, 2, &g->saddr, sizeof g->saddr, 9);
}

// Reads the reason of a lost link and reports it to the session's event routine.
uint32_t ugci__handle_disconnect(gcb* g) {
  optdata_dn od{};
  int len = sizeof od;
  int r = GETSOCKOPT_DLL(g->readfd, DNET_SOL_DECNET, DNET_SO_DISDATA, &od, &len, &global_errno);
  // Peer data counts only if the call worked and returned something. The reason is then its first
  // byte; otherwise it is whatever error global_errno holds.
  bool got = r >= 0 && len > 0 && od.opt_optl > 0;
  uint32_t reason = got ? od.opt_data[0] : err_word();
  if (snalog_bit(27)) {
    snalog_text(GCI_COMPONENT, 1, "UGCI__HANDLE_DISCONNECT called", nullptr);
    if (got) {
      snalog_text(GCI_COMPONENT, 0, "Disconnect optional data received:", nullptr);
      snalog_buf(GCI_COMPONENT, 2, od.opt_data, od.opt_optl > 16 ? 16 : od.opt_optl, 9);
    }
    snalog_text(GCI_COMPONENT, 1, nullptr, "Disconnect Reason = %i", int(reason));
  }
  if (g->event_callback_routine) {
    // The descriptor points at the local od, so the event routine must copy what it wants to keep
    // before it returns. Without peer data it gets a null pointer and length 0.
    buf_dsc d{uint16_t(got ? (od.opt_optl > 16 ? 16 : od.opt_optl) : 0), 0, got ? od.opt_data : nullptr};
    g->event_callback_routine(g->event_callback_parameter, 0, &d);
  }
  return reason;
}

// The common end of failed reads, writes and polls. The reason is fetched first because it comes
// from the still open socket; that socket then stays open until ph4gci_close, while GCB_FAILED
// blocks further data calls.
uint32_t link_lost(gcb* g, iosb_def* iosb) {
  uint32_t reason = ugci__handle_disconnect(g);
  g->state = GCB_FAILED;
  return put_iosb(iosb, GAI_S_LINK_LOST, reason);
}

// Closes the session's sockets but keeps the block, so ph4gci_receive_connect can use it for the
// next caller. Both closes are attempted, and the first error is the one returned.
uint32_t close_session(gcb* g) {
  uint32_t result = 0;
  if (g->state != GCB_CLOSED) {
    if (g->readfd >= 0 && SCLOSE_DLL(g->readfd, &global_errno) < 0) result = err_word();
    // When both directions share a socket it must be closed once only; a second close could fail
    // or hit a descriptor already reused.
    if (g->writefd >= 0 && g->writefd != g->readfd && SCLOSE_DLL(g->writefd, &global_errno) < 0 && !result)
      result = err_word();
    g->readfd = g->writefd = -1;
    g->state = GCB_CLOSED;
  }
  if (snalog_bit(24)) snalog_text(GCI_COMPONENT, 1, nullptr, "Session closed for gcb (address = %p)", (void*)g);
  return result;
}

// Only creates and registers the session block; no socket exists until a connect call. The caller
// owns the handle and must give it to ph4gci_close.
uint32_t ph4gci_open(gci_handle** connect_id, uint32_t transport, uint32_t read_buf_size, uint32_t,
                     uint32_t user_header_size, gci_completion_routine, gci_event_routine event, void* event_parameter) {
  if (!connect_id) return GAI_S_BAD_ID;
  gcb* g = new (std::nothrow) gcb{};
  if (!g) {
    trace_block("GCB", nullptr, 0);
    return GAI_S_NO_MEMORY;
  }
  trace_block("GCB", g, 68);
  g->event_callback_routine = event;
  g->event_callback_parameter = event_parameter;
  g->read_buf_size = read_buf_size;
  g->user_header_size = user_header_size;
  g->total_read_size = read_buf_size + user_header_size;
  // 0 is a usable socket number, so "none" has to be -1. Closing a session that was never
  // connected then closes no socket.
  g->readfd = g->writefd = -1;
  g->state = GCB_OPENED;
  g->connect_id.transport = transport;
  g->connect_id.parent = g;
  live_gcbs.insert(g);
  *connect_id = &g->connect_id;
  return GAI_S_NORMAL;
}

// Receives finish within the call that starts them, so nothing is ever pending to cancel. Even a
// connected session gets GAI_S_CANT_CANCEL.
uint32_t ph4gci_cancel_receive(gci_handle* connect_id) {
  gcb* g = get_gcb(connect_id);
  if (!g) return GAI_S_BAD_ID;
  if (g->state != GCB_CONNECTED) return GAI_S_LINK_LOST;
  return GAI_S_CANT_CANCEL;
}

// Applies from the next receive on. Buffers already handed out can still be freed, because their
// position depends on user_header_size, which does not change here.
uint32_t ph4gci_change_read_size(gci_handle* connect_id, uint32_t size) {
  gcb* g = get_gcb(connect_id);
  if (!g) return GAI_S_BAD_ID;
  if (snalog_bit(24))
    snalog_text(GCI_COMPONENT, 0, nullptr, "Previous read buf size = %d\nNew read buf size      = %i", g->read_buf_size,
                int(size));
  g->read_buf_size = size;
  g->total_read_size = size + g->user_header_size;
  return GAI_S_NORMAL;
}

// Stops listening and frees the object. A failing socket close is reported, but the object is
// still removed and the handle cleared, so the call must not be repeated.
uint32_t ph4gci_disable_receive_connect(gci_handle** enable_id, iosb_def* iosb, uint32_t io_type, void*) {
  dnsobj* o = enable_id ? get_dnsobj(*enable_id) : nullptr;
  if (!o) return put_iosb(iosb, GAI_S_BAD_ENABLE_ID);
  if (io_type != 1) return put_iosb(iosb, GAI_S_NOT_SUPPORTED);
  uint32_t status = GAI_S_NORMAL, second = 0;
  if (o->state == 1 && SCLOSE_DLL(o->readfd, &global_errno) < 0) {
    status = GAI_S_LINK_LOST;
    second = err_word();
  }
  // An entry without a predecessor is the head, so the head pointer moves on instead.
  if (o->prev) o->prev->next = o->next; else dnsobj_head = o->next;
  if (o->next) o->next->prev = o->prev;
  trace_block("DNSOBJ", o, -52);
  delete o;
  *enable_id = nullptr;
  return put_iosb(iosb, status, second);
}

// Declares an object: build its address, look for a clash, then create, bind and listen on a
// socket. The object becomes visible to get_dnsobj only after all of these have succeeded.
uint32_t ph4gci_enable_receive_connect(gci_handle** enable_id, iosb_def* iosb, uint32_t io_type, uint32_t transport,
                                       buf_dsc* object, uint32_t object_type, gci_optdata_routine,
                                       gci_completion_routine, void*, void*, void*, void*) {
  if (io_type != 1) return put_iosb(iosb, GAI_S_NOT_SUPPORTED);
  sockaddr_dn a{};
  a.sdn_family = DNET_AF_DECNET;
  uint32_t st = object_address(&a, object, object_type);
  if (st != GAI_S_NORMAL) return put_iosb(iosb, st);
  // The clash is looked for before the socket is created, so a refusal here has nothing to
  // release.
  for (dnsobj* o = dnsobj_head; o; o = o->next)
    if (o->saddr.sdn_objnum == a.sdn_objnum &&
        (a.sdn_objnum != 0 || std::memcmp(o->saddr.sdn_objname, a.sdn_objname, a.sdn_objnamel) == 0))
      return put_iosb(iosb, GAI_S_ALREADY_DECLARED);
  int s = SOCKET_DLL(DNET_AF_DECNET, DNET_SOCK_SEQPACKET, 0, &global_errno);
  if (s < 0) return put_iosb(iosb, GAI_S_LINK_LOST, err_word());
  dnsobj* o = new (std::nothrow) dnsobj{};
  if (!o) {
    SCLOSE_DLL(int16_t(s), &global_errno);
    return put_iosb(iosb, GAI_S_NO_MEMORY);
  }
  trace_block("DNSOBJ", o, 52);
  o->enable_id.transport = transport;
  o->enable_id.parent = o;
  o->readfd = o->writefd = int16_t(s);
  o->saddr = a;
  // The accept mode is set before listening starts; ph4gci_receive_connect later answers a link
  // itself with CONACCEPT or CONREJECT.
  uint8_t one = 1;
  if (BIND_DLL(s, &a, sizeof a, &global_errno) < 0 ||
      SETSOCKOPT_DLL(s, DNET_SOL_DECNET, DNET_SO_ACCEPTMODE, &one, 1, &global_errno) < 0 ||
      LISTEN_DLL(s, 5, &global_errno) < 0) {
    // Saved first, because closing the socket reports through the same global_errno and could
    // replace the real cause.
    uint32_t e = err_word();
    SCLOSE_DLL(s, &global_errno);
    trace_block("DNSOBJ", o, -52);
    delete o;
    return put_iosb(iosb, GAI_S_LINK_LOST, e);
  }
  if (snalog_bit(27))
    snalog_text(GCI_COMPONENT, 0, nullptr, "Read descriptor for incoming connects = %i", int(s));
  o->state = 1;
  o->next = dnsobj_head;
  if (dnsobj_head) dnsobj_head->prev = o;
  dnsobj_head = o;
  *enable_id = &o->enable_id;
  return put_iosb(iosb, GAI_S_NORMAL);
}

// Takes back a message pointer from ph4gci_receive_data. The block is found by working out where
// each outstanding block's message starts and comparing that with buffer.
uint32_t ph4gci_free_buffer(gci_handle* connect_id, void* buffer) {
  gcb* g = get_gcb(connect_id);
  if (!g) return GAI_S_BAD_ID;
  if (!buffer) return GAI_S_UNKNOWN_BUFFER;
  // Only a buffer this session handed out is stepped back from; any other pointer is refused
  // without reading in front of it.
  uint8_t* msg = static_cast<uint8_t*>(buffer);
  uint8_t* block = nullptr;
  for (uint8_t* b : g->buffers)
    if (b + kRcvHdr + g->user_header_size == msg) {
      block = b;
      break;
    }
  if (!block) return GAI_S_UNKNOWN_BUFFER;
  rcvhdr h;
  std::memcpy(&h, block, sizeof h);
  // The block must still begin with its own address. If it does not, it is refused but stays in
  // the set, and ph4gci_close frees it later.
  if (h.address != block) return GAI_S_UNKNOWN_BUFFER;
  // Taken out of the set before it is freed, or ph4gci_close would free it a second time.
  g->buffers.erase(block);
  trace_block("RCVHDR", block, -int(h.size));
  std::free(block);
  return GAI_S_NORMAL;
}

// Waits for an incoming link, shows its connect data to optdata and accepts or rejects it on that
// verdict. The session must already come from ph4gci_open. With io_type 1 it blocks in the accept;
// with 2 it returns GAI_S_PENDING when no caller is waiting.
uint32_t ph4gci_receive_connect(gci_handle* enable_id, iosb_def* iosb, uint32_t io_type, gci_handle* connect_id,
                                buf_dsc* object, uint16_t* object_len, buf_dsc* rcv_opt_data, uint16_t* rcv_opt_len,
                                gci_optdata_routine optdata, void*, void*, void*, void*) {
  gcb* g = get_gcb(connect_id);
  if (!g) return put_iosb(iosb, GAI_S_BAD_ID);
  if (g->state == GCB_CONNECTED) return put_iosb(iosb, GAI_S_ALREADY_CONNECTED);
  if (io_type != 1 && io_type != 2) return put_iosb(iosb, GAI_S_NOT_SUPPORTED);
  dnsobj* o = nullptr;
  if (enable_id) {
    o = get_dnsobj(enable_id);
    if (!o) return put_iosb(iosb, GAI_S_BAD_ENABLE_ID);
    if (o->state != 1) return put_iosb(iosb, GAI_S_LINK_LOST);
  }
  sockaddr_dn caller{};
  // The caller's buffer: each link's data is measured against its whole room, not against what
  // the link before it left in the length.
  const uint16_t room = rcv_opt_data ? rcv_opt_data->len : 0;
  // Marks the session failed but leaves its socket for ph4gci_close.
  auto library_failure = [&]() {
    uint32_t e = err_word();
    g->state = GCB_FAILED;
    return put_iosb(iosb, GAI_S_LINK_LOST, e);
  };
  // Goes round again only after rejecting a caller on a declared object, so one refused caller
  // does not end the wait.
  for (;;) {
    caller = sockaddr_dn{};
    if (o) {
      if (io_type == 2) {
        // A zero delay makes this a plain poll. It keeps the accept below from blocking in io_type
        // 2.
        int r = select_fd(o->readfd, 0, 0);
        if (r < 0 || r == 2) return put_iosb(iosb, GAI_S_LINK_LOST, err_word());
        if (r == 0) return put_iosb(iosb, GAI_S_PENDING);
      }
      int len = sizeof caller;
      int s = ACCEPT_DLL(o->readfd, &caller, &len, &global_errno);
      if (s < 0) return put_iosb(iosb, GAI_S_LINK_LOST, err_word());
      g->readfd = g->writefd = int16_t(s);
      g->state = GCB_OPENED;
    } else {
      // Without a declared object the link is already on sockets 0 and 1.
      g->readfd = 0;
      g->writefd = 1;
      int len = sizeof caller;
      if (GETPEERNAME_DLL(0, &caller, &len, &global_errno) != 0) return library_failure();
    }
    optdata_dn od{};
    int olen = sizeof od;
    if (GETSOCKOPT_DLL(g->readfd, DNET_SOL_DECNET, DNET_SO_CONDATA, &od, &olen, &global_errno) < 0)
      return library_failure();
    uint16_t n = od.opt_optl > 16 ? 16 : od.opt_optl;
    if (snalog_bit(27)) {
      snalog_text(GCI_COMPONENT, 0, "Optional data for received connect:", nullptr);
      snalog_buf(GCI_COMPONENT, 2, od.opt_data, n, 9);
    }
    rcv_opt_data->len = room;
    if (rcv_opt_data->len < n) {
      g->state = GCB_FAILED;
      return put_iosb(iosb, GAI_S_NO_MEMORY);
    }
    std::memcpy(rcv_opt_data->pointer, od.opt_data, n);
    rcv_opt_data->len = n;
    // The routine reads the caller's data and may put its reply in the same buffer, changing the
    // length. That is why the length is restored from room on every round.
    uint32_t verdict = optdata(rcv_opt_data, 17);
    if (rcv_opt_len) *rcv_opt_len = rcv_opt_data->len;
    // The reply travels as connect data when the link is accepted and as disconnect data when it
    // is aborted. It is handed over before the accept or reject request that follows.
    if (verdict == GAI_S_VERSION_OK || verdict == GAI_S_ABORT_BUILT) {
      optdata_dn back{};
      back.opt_optl = rcv_opt_data->len > 16 ? 16 : rcv_opt_data->len;
      std::memcpy(back.opt_data, rcv_opt_data->pointer, back.opt_optl);
      int opt = verdict == GAI_S_VERSION_OK ? DNET_SO_CONDATA : DNET_SO_DISDATA;
      if (SETSOCKOPT_DLL(g->writefd, DNET_SOL_DECNET, opt, &back, sizeof back, &global_errno) < 0)
        return library_failure();
    }
    if (verdict == GAI_S_VERSION_REJECTED || verdict == GAI_S_ABORT_BUILT) {
      SETSOCKOPT_DLL(g->writefd, DNET_SOL_DECNET, DNET_SO_CONREJECT, nullptr, 0, &global_errno);
      close_session(g);
      // A declared object can still bring another caller, but the link on sockets 0 and 1 is the
      // only one there is, so rejecting that one ends the call.
      if (o) continue;
      return put_iosb(iosb, GAI_S_CONNECT_FAILED);
    }
    if (SETSOCKOPT_DLL(g->writefd, DNET_SOL_DECNET, DNET_SO_CONACCEPT, nullptr, 0, &global_errno) < 0)
      return library_failure();
    break;
  }
  g->state = GCB_CONNECTED;
  g->saddr = caller;
  char text[40] = {};
  DNET_HTOA_DLL(&caller.sdn_add, text, &global_errno);
  size_t tl = std::strlen(text);
  // The link is already accepted here, so a missing or short buffer yields GAI_S_NO_MEMORY on a
  // session that stays connected and still needs closing.
  if (!object || !object->pointer || object->len < tl) return put_iosb(iosb, GAI_S_NO_MEMORY);
  // Copied without a zero byte; the caller learns the length through object_len.
  std::memcpy(object->pointer, text, tl);
  if (object_len) *object_len = uint16_t(tl);
  log_gcb(g);
  return put_iosb(iosb, GAI_S_NORMAL);
}

// Reads one message into a fresh block and hands out a pointer into it. The caller returns that
// pointer through ph4gci_free_buffer. With io_type 1 the read blocks; with 2 it waits at most
// timer seconds and then reports GAI_S_PENDING.
uint32_t ph4gci_receive_data(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, uint32_t timer,
                             buf_dsc* rcv_data, void*) {
  gcb* g = get_gcb(connect_id);
  if (!g) return put_iosb(iosb, GAI_S_BAD_ID);
  if (g->state != GCB_CONNECTED) return put_iosb(iosb, GAI_S_LINK_LOST);
  if (io_type != 1 && io_type != 2) return put_iosb(iosb, GAI_S_NOT_SUPPORTED);
  if (io_type == 2) {
    // The cap of one hour also keeps a huge unsigned timer from turning negative in the signed
    // delay: 5000 becomes 3600.
    int r = select_fd(g->readfd, 0, int32_t(timer > 3600 ? 3600 : timer));
    if (r < 0 || r == 2) return link_lost(g, iosb);
    if (r == 0) return put_iosb(iosb, GAI_S_PENDING);
  }
  uint32_t size = g->total_read_size + kRcvHdr;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, size));
  if (!block) {
    trace_block("RCVHDR", nullptr, 0);
    return put_iosb(iosb, GAI_S_NO_MEMORY);
  }
  trace_block("RCVHDR", block, int(size));
  rcvhdr h{block, size};
  std::memcpy(block, &h, sizeof h);
  uint8_t* msg = block + kRcvHdr + g->user_header_size;
  // The length goes back in 16 bits, so a read size of 70000 asks for no more than 65535 bytes.
  uint32_t want = g->read_buf_size > 0xFFFF ? 0xFFFF : g->read_buf_size;
  int n = SREAD_DLL(g->readfd, msg, int(want), &global_errno);
  // A read of 0 bytes is treated like an error. The block is not yet in the set, so it has to be
  // freed here.
  if (n <= 0) {
    trace_block("RCVHDR", block, -int(size));
    std::free(block);
    return link_lost(g, iosb);
  }
  // From here on the session tracks the block: either the caller gives it back or ph4gci_close
  // frees it.
  g->buffers.insert(block);
  rcv_data->pointer = msg;
  rcv_data->len = uint16_t(n);
  rcv_data->res = 0;
  if (snalog_bit(25)) snalog_buf_masked(GCI_COMPONENT, 2, msg, uint16_t(n), 9);
  return put_iosb(iosb, GAI_S_NORMAL);
}

// Gives out the raw descriptor of a connected session (type 0) or a listening object (type 1).
// ident_type decides how ident is looked up, so a handle passed with the wrong type is not found.
uint32_t ph4gci_return_io_port(void* ident, uint32_t ident_type, uint32_t* io_port) {
  int16_t s;
  if (ident_type == 0) {
    gcb* g = get_gcb(static_cast<gci_handle*>(ident));
    if (!g) return GAI_S_BAD_ID;
    if (g->state != GCB_CONNECTED) return GAI_S_LINK_LOST;
    s = g->readfd;
  } else if (ident_type == 1) {
    dnsobj* o = get_dnsobj(static_cast<gci_handle*>(ident));
    if (!o) return GAI_S_BAD_ENABLE_ID;
    if (o->state != 1) return GAI_S_LINK_LOST;
    s = o->readfd;
  } else {
    return GAI_S_BAD_IDENT_TYPE;
  }
  *io_port = uint32_t(int32_t(s));
  return GAI_S_NORMAL;
}

// Resolves node and object, opens a socket and connects, blocking until it is done. Optional data
// goes out with the request, and the peer's answer comes back in rcv_opt_data.
uint32_t ph4gci_send_connect(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* node,
                             buf_dsc* object, uint32_t object_type, buf_dsc* send_opt_data, buf_dsc* rcv_opt_data,
                             uint16_t* rcv_opt_len, void*, void*, void*, void*) {
  gcb* g = get_gcb(connect_id);
  if (!g) return put_iosb(iosb, GAI_S_BAD_ID);
  if (io_type != 1) return put_iosb(iosb, GAI_S_NOT_SUPPORTED);
  sockaddr_dn target{};
  target.sdn_family = DNET_AF_DECNET;
  target.sdn_flags |= 2;
  char text[128];
  if (!make_c_string(text, node, sizeof text)) return put_iosb(iosb, GAI_S_BAD_NODE_ADDRESS);
  // A leading digit selects a numeric node address such as 1.5; other text is looked up as a node
  // name. The two calls signal failure differently: 0 for the address, a negative result for the
  // name.
  if (std::isdigit((unsigned char)text[0])) {
    dn_naddr a{};
    if (DNET_ADDR_DLL(text, &a, &global_errno) == 0) return put_iosb(iosb, GAI_S_BAD_NODE_ADDRESS);
    target.sdn_add = a;
  } else {
    uint8_t a[2];
    if (GETNODEBYNAME_DLL(text, a, &global_errno) < 0) return put_iosb(iosb, GAI_S_UNKNOWN_NODE, err_word());
    target.sdn_add.a_len = 2;
    target.sdn_add.a_addr[0] = a[0];
    target.sdn_add.a_addr[1] = a[1];
  }
  uint32_t st = object_address(&target, object, object_type);
  if (st != GAI_S_NORMAL) return put_iosb(iosb, st);
  int s = SOCKET_DLL(DNET_AF_DECNET, DNET_SOCK_SEQPACKET, 0, &global_errno);
  if (s < 0) return put_iosb(iosb, GAI_S_CONNECT_FAILED, err_word());
  g->state = GCB_CONNECTED;
  // Stored before the calls that can fail, because ugci__handle_disconnect queries g->readfd and
  // ph4gci_close must find the socket. The early GCB_CONNECTED is changed to GCB_FAILED on each
  // failure path below.
  g->readfd = g->writefd = int16_t(s);
  g->saddr = target;
  optdata_dn od{};
  if (send_opt_data && send_opt_data->pointer) {
    // Connect data over 16 bytes are refused, whereas ph4gci_close shortens its disconnect data to
    // fit.
    if (send_opt_data->len > 16) {
      g->state = GCB_FAILED;
      return put_iosb(iosb, GAI_S_NO_MEMORY);
    }
    std::memcpy(od.opt_data, send_opt_data->pointer, send_opt_data->len);
    od.opt_optl = send_opt_data->len;
    if (SETSOCKOPT_DLL(s, DNET_SOL_DECNET, DNET_SO_CONDATA, &od, sizeof od, &global_errno) < 0) {
      uint32_t reason = ugci__handle_disconnect(g);
      g->state = GCB_FAILED;
      return put_iosb(iosb, GAI_S_CONNECT_FAILED, reason);
    }
  }
  // The same block now receives the peer's connect data, replacing what was sent.
  int olen = sizeof od;
  if (CONNECT_DLL(s, &target, sizeof target, &global_errno) < 0 ||
      GETSOCKOPT_DLL(s, DNET_SOL_DECNET, DNET_SO_CONDATA, &od, &olen, &global_errno) < 0) {
    uint32_t reason = ugci__handle_disconnect(g);
    g->state = GCB_FAILED;
    return put_iosb(iosb, GAI_S_CONNECT_FAILED, reason);
  }
  uint16_t n = olen > 0 ? (od.opt_optl > 16 ? 16 : od.opt_optl) : 0;
  // Without a usable buffer the peer's data is dropped and the length reported as 0; a buffer that
  // exists but is too short fails the connect.
  if (rcv_opt_data && rcv_opt_data->pointer && rcv_opt_data->len && n) {
    if (rcv_opt_data->len < n) {
      g->state = GCB_FAILED;
      return put_iosb(iosb, GAI_S_NO_MEMORY);
    }
    std::memcpy(rcv_opt_data->pointer, od.opt_data, n);
    if (rcv_opt_len) *rcv_opt_len = n;
  } else if (rcv_opt_len) {
    *rcv_opt_len = 0;
  }
  log_gcb(g);
  return put_iosb(iosb, GAI_S_NORMAL);
}

uint32_t ph4gci_send_data(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* snd_data, void*) {
  gcb* g = get_gcb(connect_id);
  if (!g) return put_iosb(iosb, GAI_S_BAD_ID);
  if (g->state != GCB_CONNECTED) return put_iosb(iosb, GAI_S_LINK_LOST);
  if (io_type != 1 && io_type != 2) return put_iosb(iosb, GAI_S_NOT_SUPPORTED);
  if (io_type == 2) {
    // Polls for room to write with no delay; timing a retry after GAI_S_PENDING is left to the
    // caller.
    int r = select_fd(g->writefd, 1, 0);
    if (r < 0 || r == 2) return link_lost(g, iosb);
    if (r == 0) return put_iosb(iosb, GAI_S_PENDING);
  }
  int len = snd_data ? snd_data->len : 0;
  const uint8_t* p = snd_data ? snd_data->pointer : nullptr;
  // A missing descriptor or pointer sends an empty message. A short write counts as a lost link,
  // just like an error, so no part of a message is retried.
  if (SWRITE_DLL(g->writefd, p, p ? len : 0, &global_errno) != (p ? len : 0)) return link_lost(g, iosb);
  return put_iosb(iosb, GAI_S_NORMAL);
}

// Ends the session and frees its block even when sending the disconnect data or closing a socket
// fails; the status then tells of the first such failure. Message pointers from
// ph4gci_receive_data are invalid afterwards.
uint32_t ph4gci_close(gci_handle** connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* snd_opt_data, void*) {
  gcb* g = connect_id ? get_gcb(*connect_id) : nullptr;
  if (!g) return put_iosb(iosb, GAI_S_BAD_ID);
  if (io_type != 1) return put_iosb(iosb, GAI_S_NOT_SUPPORTED);
  if (g->state == GCB_CLOSING) return put_iosb(iosb, GAI_S_ALREADY_CLOSING);
  // Kept because GCB_CLOSING replaces it on the next line, and only a link that was connected can
  // carry disconnect data.
  uint16_t old = g->state;
  g->state = GCB_CLOSING;
  uint32_t status = GAI_S_NORMAL, second = 0;
  if (old == GCB_CONNECTED) {
    if (snalog_bit(26)) snalog_text(GCI_COMPONENT, 1, "Closing the session", nullptr);
    if (snd_opt_data && snd_opt_data->pointer && snd_opt_data->len > 0) {
      optdata_dn od{};
      // Disconnect data carry at most 16 bytes; a longer block is cut to them.
      od.opt_optl = snd_opt_data->len > 16 ? 16 : snd_opt_data->len;
      std::memcpy(od.opt_data, snd_opt_data->pointer, od.opt_optl);
      if (SETSOCKOPT_DLL(g->writefd, DNET_SOL_DECNET, DNET_SO_DISDATA, &od, sizeof od, &global_errno) < 0) {
        status = GAI_S_BAD_MESSAGE;
        second = err_word();
        if (snalog_bit(26)) snalog_text(GCI_COMPONENT, 0, "  Error sending the optional data!", nullptr);
      }
    }
  }
  uint32_t e = close_session(g);
  if (e && status == GAI_S_NORMAL) {
    status = GAI_S_BAD_MESSAGE;
    second = e;
  }
  for (uint8_t* b : g->buffers) std::free(b);  // buffers the caller never gave back
  // Removed from the set before deletion, so get_gcb does not compare against a freed block.
  live_gcbs.erase(g);
  trace_block("GCB", g, -68);
  delete g;
  *connect_id = nullptr;
  return put_iosb(iosb, status, second);
}

}  // namespace

// The initializers are matched by position, so their order must follow the members of
// gci_transport. The last member is left null.
const gci_transport ph4gci_transport = {
    ph4gci_open,         ph4gci_cancel_receive,  ph4gci_change_read_size, ph4gci_disable_receive_connect,
    ph4gci_enable_receive_connect, ph4gci_free_buffer, ph4gci_receive_connect, ph4gci_receive_data,
    ph4gci_return_io_port, ph4gci_send_connect,  ph4gci_send_data,        ph4gci_close,
    nullptr,
};
