// The connection layer: checks, traces and dispatch through the transport table.
#include "gcicmn/src/gci.h"

#include "snalog/src/snalog.h"
#include "ugci/src/ph4ugci.h"

namespace {

// Indexed by the transport number that each handle carries. A null row means that the transport is
// not available.
const gci_transport* transport_table[GCI_TRANSPORTS] = {};
bool gci_init_done = false;

void gci__init() {
  // Filling the table only once keeps a row placed later by gci__set_transport from being
  // overwritten at the next open or enable.
  if (gci_init_done) return;
  gci_init_done = true;
  transport_table[0] = &ph4gci_transport;
}

// Registers the component with the log. gci_open and gci_enable_receive_connect call this, and the
// matching snalog_term calls are in gci_close, gci_disable_receive_connect and the failure path of
// gci_open.
void register_component() { snalog_init(GCI_COMPONENT, 4, "General Communications Layer"); }

// The range test must come first because it guards the indexing: 6 or more is refused without
// touching the table. A row whose open routine is null counts as empty.
bool valid_transport(uint32_t t) { return t < GCI_TRANSPORTS && transport_table[t] && transport_table[t]->open; }
// Folds a null handle, a transport number out of range and an empty row into one null result, so
// that callers need a single test before they use the row.
const gci_transport* row_of(const gci_handle* h) {
  return h && valid_transport(h->transport) ? transport_table[h->transport] : nullptr;
}

void enter(const char* name) {
  if (snalog_bit(24)) snalog_text(GCI_COMPONENT, 1, nullptr, "%s called with parameters", name);
}
// Hands the status back unchanged, so an operation can trace its exit and return in one statement.
// The status record follows its heading directly.
uint32_t leave(const char* name, uint32_t status) {
  if (snalog_bit(24)) {
    snalog_text(GCI_COMPONENT, 1, nullptr, "%s exiting with status", name);
    snalog_status(GCI_COMPONENT, status, nullptr, nullptr);
  }
  return status;
}
bool params() { return snalog_bit(26); }
// The mask covers bits 24 to 27, the four bits of component 24. Bits of other components do not
// count.
bool any_bits() { return (snalog_mask() & 0x0F000000u) != 0; }
// The length is passed apart from the descriptor because, for received data, the count that
// arrived is held in a separate variable and not in d->len. The heading is written even when there
// is no data to dump.
void opt_dump(const char* line, const buf_dsc* d, uint16_t len) {
  snalog_text(GCI_COMPONENT, 0, line, nullptr);
  if (d && d->pointer) snalog_buf(GCI_COMPONENT, 2, d->pointer, len, 9);
}

}  // namespace

void gci__set_transport(uint32_t row, const gci_transport* transport) {
  // The table must be filled before the row is replaced; otherwise the first open would run the
  // fill later and put the built-in transport back into row 0.
  gci__init();
  // A row number out of range is ignored. A null transport empties the row, after which its
  // handles are refused.
  if (row < GCI_TRANSPORTS) transport_table[row] = transport;
}

uint32_t gci_open(gci_handle** connect_id, uint32_t transport, uint32_t read_buf_size, uint32_t receive_count,
                  uint32_t user_header_size, gci_completion_routine callback, gci_event_routine event,
                  void* event_parameter) {
  // Raised before tracing, so the log shows the count in force and the transport gets at least 1.
  if (receive_count == 0) receive_count = 1;
  gci__init();
  // Registration comes before the argument checks, so a call refused by a check has registered too
  // and must be balanced at the end of this function.
  register_component();
  // The lock keeps the heading and its parameters together in the log. It is released before the
  // transport is called and taken again for the exit records.
  snalog_mutex_lock();
  enter("GCI_OPEN");
  if (params())
    snalog_text(GCI_COMPONENT, 0, nullptr,
                "  Address to receive Connect ID = %p\n  Transport                     = %d\n"
                "  Read Buf Size = %d, Receive Count = %d, User Header Size = %d\n"
                "  Callback Routine              = %p\n  Event Callback Routine        = %p\n"
                "  Event Callback Parameter      = %p",
                (void*)connect_id, transport, read_buf_size, receive_count, user_header_size, (void*)callback,
                (void*)event, event_parameter);
  snalog_mutex_unlock();
  uint32_t st;
  // The first failing check decides the status: a null connect_id wins over a bad transport, and a
  // bad transport over a zero buffer size.
  if (!connect_id)
    st = GAI_S_BAD_PARAM;
  else if (!valid_transport(transport))
    st = GAI_S_UNSUPPORTED_TRANSPORT;
  else if (read_buf_size == 0)
    st = GAI_S_BAD_PARAM;
  else
    st = transport_table[transport]->open(connect_id, transport, read_buf_size, receive_count, user_header_size,
                                          callback, event, event_parameter);
  snalog_mutex_lock();
  // GAI_S_NORMAL can only come from the transport's open, which is reached with a non-null
  // connect_id, so reading *connect_id here is covered by the check above.
  if (snalog_bit(24) && st == GAI_S_NORMAL) {
    snalog_text(GCI_COMPONENT, 1, nullptr, "%s returning parameters", "GCI_OPEN");
    snalog_text(GCI_COMPONENT, 0, nullptr, "Return Parameters:\n  Connect ID assigned = %p", (void*)*connect_id);
  }
  leave("GCI_OPEN", st);
  snalog_mutex_unlock();
  if (!gai_success(st)) snalog_term(GCI_COMPONENT);  // no close will end this registration
  return st;
}

uint32_t gci_cancel_receive(gci_handle* connect_id) {
  enter("GCI_CANCEL_RECEIVE");
  if (params()) snalog_text(GCI_COMPONENT, 0, nullptr, "  Connect ID = %p", (void*)connect_id);
  const gci_transport* t = row_of(connect_id);
  // Three outcomes: no usable row gives GAI_S_BAD_ID, a row without this routine gives
  // GAI_S_NORMAL, and otherwise the transport's own status is returned.
  uint32_t st = !t ? GAI_S_BAD_ID : t->cancel_receive ? t->cancel_receive(connect_id) : GAI_S_NORMAL;
  return leave("GCI_CANCEL_RECEIVE", st);
}

uint32_t gci_change_read_size(gci_handle* connect_id, uint32_t read_buf_size) {
  enter("GCI_CHANGE_READ_SIZE");
  if (params())
    snalog_text(GCI_COMPONENT, 0, nullptr, "  Connect ID           = %p\n  New Read Buffer Size = %d",
                (void*)connect_id, read_buf_size);
  const gci_transport* t = row_of(connect_id);
  // As in gci_cancel_receive, a transport without the routine gives success. The new size is
  // passed on as given.
  uint32_t st = !t ? GAI_S_BAD_ID : t->change_read_size ? t->change_read_size(connect_id, read_buf_size) : GAI_S_NORMAL;
  return leave("GCI_CHANGE_READ_SIZE", st);
}

uint32_t gci_disable_receive_connect(gci_handle** enable_id, iosb_def* iosb, uint32_t io_type,
                                     void* callback_parameter) {
  enter("GCI_DISABLE_RECEIVE_CONNECT");
  if (params())
    snalog_text(GCI_COMPONENT, 0, nullptr, "  Enable ID          = %p\n  I/O Type           = %d\n  Callback Parameter = %p",
                enable_id ? (void*)*enable_id : nullptr, io_type, callback_parameter);
  // enable_id is the address of a handle, so the address itself is tested before the handle is
  // read from it. Either one being null ends as GAI_S_BAD_ID.
  const gci_transport* t = enable_id ? row_of(*enable_id) : nullptr;
  uint32_t st;
  if (!t)
    st = GAI_S_BAD_ID;
  else if (!iosb)
    st = GAI_S_NO_IOSB;
  else
    st = t->disable_receive_connect(enable_id, iosb, io_type, callback_parameter);
  bool trace_on = any_bits();
  leave("GCI_DISABLE_RECEIVE_CONNECT", st);
  // The registration made at enable time ends here only when the disable has finished.
  // GAI_S_PENDING (0x0203ED69) is odd and so passes gai_success, which is why it is excluded by
  // name. With bits 24 to 27 clear, or with io_type 0, the registration is left alone.
  if (trace_on && io_type != 0 && gai_success(st) && st != GAI_S_PENDING) snalog_term(GCI_COMPONENT);
  return st;
}

uint32_t gci_enable_receive_connect(gci_handle** enable_id, iosb_def* iosb, uint32_t io_type, uint32_t transport,
                                    buf_dsc* object, uint32_t object_type, gci_optdata_routine optdata,
                                    gci_completion_routine callback, void* p1, void* p2, void* p3,
                                    void* callback_parameter) {
  gci__init();
  register_component();
  enter("GCI_ENABLE_RECEIVE_CONNECT");
  if (params())
    snalog_text(GCI_COMPONENT, 0, nullptr,
                "  Address to receive Enable ID   = %p\n  I/O Type                       = %d\n"
                "  Transport                      = %d\n  Object                         = '%S'\n"
                "  Object Type                    = %d\n  Optional Data Callback Routine = %p\n"
                "  Callback Routine               = %p\n  P1 = %p, P2 = %p, P3 = %p\n"
                "  Callback Parameter             = %p",
                (void*)enable_id, io_type, transport, object ? int(object->len) : 0,
                object ? (void*)object->pointer : nullptr, object_type, (void*)optdata, (void*)callback, p1, p2, p3,
                callback_parameter);
  // The checks run in the order address, transport, status block, optional data routine. A call
  // refused by any of them leaves *enable_id as the caller had it.
  uint32_t st;
  if (!enable_id)
    st = GAI_S_BAD_PARAM;
  else if (!valid_transport(transport))
    st = GAI_S_UNSUPPORTED_TRANSPORT;
  else if (!iosb)
    st = GAI_S_NO_IOSB;
  else if (!optdata)
    st = GAI_S_NO_ROUTINE;
  else {
    *enable_id = nullptr;
    // With *enable_id cleared just above, a transport that assigns no handle leaves a null there
    // and not an old pointer.
    const gci_transport* t = transport_table[transport];
    st = t->enable_receive_connect ? t->enable_receive_connect(enable_id, iosb, io_type, transport, object,
                                                               object_type, optdata, callback, p1, p2, p3,
                                                               callback_parameter)
                                   : GAI_S_NOT_SUPPORTED;
  }
  // Accepts any success, GAI_S_PENDING included, where gci_open wants exactly GAI_S_NORMAL. A null
  // enable_id has ended in GAI_S_BAD_PARAM, which is even, so the pointer can be read here.
  if (snalog_bit(24) && gai_success(st)) {
    snalog_text(GCI_COMPONENT, 1, nullptr, "%s returning parameters", "GCI_ENABLE_RECEIVE_CONNECT");
    snalog_text(GCI_COMPONENT, 0, nullptr, "Return Parameters:\n  Enable ID assigned = %p", (void*)*enable_id);
  }
  return leave("GCI_ENABLE_RECEIVE_CONNECT", st);
}

uint32_t gci_free_buffer(gci_handle* connect_id, void* buffer) {
  enter("GCI_FREE_BUFFER");
  if (params())
    snalog_text(GCI_COMPONENT, 0, nullptr, "  Connect ID = %p\n  Buffer     = %p", (void*)connect_id, buffer);
  const gci_transport* t = row_of(connect_id);
  // A transport without this routine gives a failure, GAI_S_UNKNOWN_BUFFER, unlike the success
  // that gci_cancel_receive gives in the same case.
  uint32_t st = !t ? GAI_S_BAD_ID : t->free_buffer ? t->free_buffer(connect_id, buffer) : GAI_S_UNKNOWN_BUFFER;
  return leave("GCI_FREE_BUFFER", st);
}

uint32_t gci_receive_connect(gci_handle* enable_id, iosb_def* iosb, uint32_t io_type, gci_handle* connect_id,
                             buf_dsc* object, uint16_t* object_len, buf_dsc* rcv_opt_data, uint16_t* rcv_opt_len,
                             gci_optdata_routine optdata, void* p1, void* p2, void* p3, void* callback_parameter) {
  enter("GCI_RECEIVE_CONNECT");
  if (params())
    snalog_text(GCI_COMPONENT, 0, nullptr,
                "  Enable ID          = %p\n  I/O Type           = %d\n  Connect ID         = %p\n"
                "  Optdata Callback   = %p\n  P1 = %p, P2 = %p, P3 = %p\n  Callback Parameter             = %p",
                (void*)enable_id, io_type, (void*)connect_id, (void*)optdata, p1, p2, p3, callback_parameter);
  // The row comes from connect_id, not from enable_id. The enable id is handed to the transport
  // without a check, so a null one gets that far.
  const gci_transport* t = row_of(connect_id);
  // The buffer for optional data must be usable, not merely present: dsc_empty refuses a null
  // descriptor, a zero length and a null pointer alike, and a missing rcv_opt_len gives the same
  // status.
  uint32_t st;
  if (!t)
    st = GAI_S_BAD_ID;
  else if (!iosb)
    st = GAI_S_NO_IOSB;
  else if (!object)
    st = GAI_S_BAD_OBJECT;
  else if (dsc_empty(rcv_opt_data) || !rcv_opt_len)
    st = GAI_S_NO_OBJECT_BUFFER;
  else if (!optdata)
    st = GAI_S_NO_ROUTINE;
  else {
    *rcv_opt_len = 0;
    // The received length was set to 0 just above, so it reads as no data when the transport
    // stores nothing.
    st = t->receive_connect ? t->receive_connect(enable_id, iosb, io_type, connect_id, object, object_len,
                                                 rcv_opt_data, rcv_opt_len, optdata, p1, p2, p3, callback_parameter)
                            : GAI_S_NOT_SUPPORTED;
  }
  if (params()) {
    // object_len is not among the checks above, so it is optional and must be tested before it is
    // read. The name is printed with that length and not with the one in the descriptor.
    if (gai_success(st) && object && object_len)
      snalog_text(GCI_COMPONENT, 0, nullptr, "Return Parameters:\n  Object             = '%S'", int(*object_len),
                  (void*)object->pointer);
    if (rcv_opt_data && rcv_opt_len) opt_dump("  Optional data received", rcv_opt_data, *rcv_opt_len);
  }
  return leave("GCI_RECEIVE_CONNECT", st);
}

uint32_t gci_receive_data(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, uint32_t timer,
                          buf_dsc* rcv_data, void* callback_parameter) {
  enter("GCI_RECEIVE_DATA");
  if (params())
    snalog_text(GCI_COMPONENT, 0, nullptr,
                "  Connect ID         = %p\n  I/O Type           = %d\n  Timer              = %d\n"
                "  Callback Parameter = %p",
                (void*)connect_id, io_type, timer, callback_parameter);
  const gci_transport* t = row_of(connect_id);
  // Each failed check leaves *rcv_data as it was; the descriptor is cleared only once all three
  // have passed.
  uint32_t st;
  if (!t)
    st = GAI_S_BAD_ID;
  else if (!iosb)
    st = GAI_S_NO_IOSB;
  else if (!rcv_data)
    st = GAI_S_BAD_PARAM;
  else {
    *rcv_data = buf_dsc{};
    // The transport starts from a descriptor with length 0 and a null pointer, so the caller
    // cannot mistake an earlier buffer for new data when nothing has arrived.
    st = t->receive_data ? t->receive_data(connect_id, iosb, io_type, timer, rcv_data, callback_parameter)
                         : GAI_S_NOT_SUPPORTED;
  }
  // Message contents have a bit of their own, 25. Only GAI_S_NORMAL is traced: after GAI_S_PENDING
  // the data may not be there yet, and a null rcv_data never gives GAI_S_NORMAL.
  if (snalog_bit(25) && st == GAI_S_NORMAL) {
    snalog_text(GCI_COMPONENT, 0, nullptr, "Returned Parameters:\n  Received Data:");
    snalog_buf_masked(GCI_COMPONENT, 2, rcv_data->pointer, rcv_data->len, 9);
  }
  return leave("GCI_RECEIVE_DATA", st);
}

uint32_t gci_return_io_port(void* ident, uint32_t ident_type, uint32_t* io_port) {
  enter("GCI_RETURN_IO_PORT");
  if (params()) snalog_text(GCI_COMPONENT, 0, nullptr, "  Ident      = %p\n  Ident Type = %d", ident, ident_type);
  uint32_t st;
  // Connect ids and enable ids are both gci_handle records, so one cast serves either kind. The
  // handle is read here, before ident_type is checked, so ident must be null or a real handle
  // whatever the type says.
  const gci_transport* t = row_of(static_cast<gci_handle*>(ident));
  // A bad type wins over a bad handle: type 2 with a null ident gives GAI_S_BAD_IDENT_TYPE. After
  // that the type selects the status for a bad handle, GAI_S_BAD_ID for 0 and GAI_S_BAD_ENABLE_ID
  // for 1.
  if (ident_type > 1)
    st = GAI_S_BAD_IDENT_TYPE;
  else if (!t)
    st = ident_type == 0 ? GAI_S_BAD_ID : GAI_S_BAD_ENABLE_ID;
  else if (!io_port)
    st = GAI_S_BAD_PARAM;
  else
    st = t->return_io_port ? t->return_io_port(ident, ident_type, io_port) : GAI_S_NOT_SUPPORTED;
  // A null io_port has ended in GAI_S_BAD_PARAM, so GAI_S_NORMAL means that the port can be read.
  if (snalog_bit(24) && st == GAI_S_NORMAL) {
    snalog_text(GCI_COMPONENT, 1, nullptr, "%s returning parameters", "GCI_RETURN_IO_PORT");
    snalog_text(GCI_COMPONENT, 0, nullptr, "Return Parameters:\n  I/O Port = 0x%X", *io_port);
  }
  return leave("GCI_RETURN_IO_PORT", st);
}

uint32_t gci_send_connect(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* node, buf_dsc* object,
                          uint32_t object_type, buf_dsc* send_opt_data, buf_dsc* rcv_opt_data, uint16_t* rcv_opt_len,
                          void* p1, void* p2, void* p3, void* callback_parameter) {
  enter("GCI_SEND_CONNECT");
  // Tracing comes before the argument checks, so node and object may still be null here. Each '%S'
  // takes a length and a pointer, and a null descriptor is passed as 0 and nullptr.
  if (params()) {
    snalog_text(GCI_COMPONENT, 0, nullptr,
                "  Connect ID         = %p\n  I/O Type           = %d\n  Node               = '%S'\n"
                "  Object             = '%S'\n  Object Type        = %d\n  P1 = %p, P2 = %p, P3 = %p\n"
                "  Callback Parameter = %p",
                (void*)connect_id, io_type, node ? int(node->len) : 0, node ? (void*)node->pointer : nullptr,
                object ? int(object->len) : 0, object ? (void*)object->pointer : nullptr, object_type, p1, p2, p3,
                callback_parameter);
    if (send_opt_data) opt_dump("  Optional data being sent", send_opt_data, send_opt_data->len);
  }
  const gci_transport* t = row_of(connect_id);
  // The first failing check decides: with both node and object null the result is
  // GAI_S_BAD_NODE_ADDRESS. The two receive arguments are optional and are not checked.
  uint32_t st;
  if (!t)
    st = GAI_S_BAD_ID;
  else if (!iosb)
    st = GAI_S_NO_IOSB;
  else if (!node)
    st = GAI_S_BAD_NODE_ADDRESS;
  else if (!object)
    st = GAI_S_BAD_OBJECT;
  else if (!send_opt_data)
    st = GAI_S_BAD_PARAM;
  else {
    // Clears any old count, so that the dump below shows no stale data when the transport stores
    // nothing.
    if (rcv_opt_len) *rcv_opt_len = 0;
    st = t->send_connect ? t->send_connect(connect_id, iosb, io_type, node, object, object_type, send_opt_data,
                                           rcv_opt_data, rcv_opt_len, p1, p2, p3, callback_parameter)
                         : GAI_S_NOT_SUPPORTED;
  }
  if (params() && rcv_opt_data && rcv_opt_len) opt_dump("  Optional data received", rcv_opt_data, *rcv_opt_len);
  return leave("GCI_SEND_CONNECT", st);
}

uint32_t gci_send_data(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* snd_data,
                       void* callback_parameter) {
  enter("GCI_SEND_DATA");
  if (params())
    snalog_text(GCI_COMPONENT, 0, nullptr, "  Connect ID         = %p\n  I/O Type           = %d\n  Callback Parameter = %p",
                (void*)connect_id, io_type, callback_parameter);
  // Written before the checks, so data is logged even for a call that is then refused. A null
  // snd_data only skips the dump; it still goes to the transport.
  if (snalog_bit(25) && snd_data) {
    snalog_text(GCI_COMPONENT, 0, "  Send Data:", nullptr);
    snalog_buf_masked(GCI_COMPONENT, 2, snd_data->pointer, snd_data->len, 9);
  }
  const gci_transport* t = row_of(connect_id);
  uint32_t st;
  if (!t)
    st = GAI_S_BAD_ID;
  else if (!iosb)
    st = GAI_S_NO_IOSB;
  else
    st = t->send_data ? t->send_data(connect_id, iosb, io_type, snd_data, callback_parameter) : GAI_S_NOT_SUPPORTED;
  return leave("GCI_SEND_DATA", st);
}

uint32_t gci_close(gci_handle** connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* snd_opt_data,
                   void* callback_parameter) {
  enter("GCI_CLOSE");
  if (params()) {
    snalog_text(GCI_COMPONENT, 0, nullptr,
                "  Connect ID         = %p\n  I/O Type           = %d\n  Callback Parameter = %p\n  Send Opt Data:",
                (void*)connect_id, io_type, callback_parameter);
    if (snd_opt_data && snd_opt_data->pointer) snalog_buf(GCI_COMPONENT, 2, snd_opt_data->pointer, snd_opt_data->len, 9);
  }
  // The caller passes the address of its handle, which lets the transport change the handle on
  // closing. A null address gives GAI_S_BAD_ID, as a null handle does.
  const gci_transport* t = connect_id ? row_of(*connect_id) : nullptr;
  uint32_t st;
  if (!t)
    st = GAI_S_BAD_ID;
  else if (!iosb)
    st = GAI_S_NO_IOSB;
  else
    st = t->close(connect_id, iosb, io_type, snd_opt_data, callback_parameter);
  bool trace_on = any_bits();
  leave("GCI_CLOSE", st);
  // Ends the registration made by gci_open, under the same conditions as in
  // gci_disable_receive_connect: GAI_S_NORMAL with io_type 1 ends it, while GAI_S_PENDING keeps it
  // because the close is still under way.
  if (trace_on && io_type != 0 && gai_success(st) && st != GAI_S_PENDING) snalog_term(GCI_COMPONENT);
  return st;
}

uint32_t gci_disconnect(gci_handle* connect_id) {
  enter("GCI_DISCONNECT");
  if (params()) snalog_text(GCI_COMPONENT, 0, nullptr, "  Connect ID         = %p", (void*)connect_id);
  uint32_t st;
  // Only the range is checked here, not the row. A handle of an empty row, say transport 3, gets
  // GAI_S_NORMAL from this call where the other operations give GAI_S_BAD_ID.
  if (!connect_id || connect_id->transport >= GCI_TRANSPORTS)
    st = GAI_S_BAD_ID;
  else {
    const gci_transport* t = transport_table[connect_id->transport];
    // The transport's status is returned as it is, even when it is not one of the GAI_S values.
    st = t && t->disconnect ? t->disconnect(connect_id) : GAI_S_NORMAL;
  }
  return leave("GCI_DISCONNECT", st);
}
