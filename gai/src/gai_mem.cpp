// Constant data, typed memory blocks, the common checks of every connection call, and the
// trace helpers of the GAI layer (trace component 0).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "gai/src/gai_internal.h"
#include "snalog/src/snalog.h"

namespace {

// Lets gai__init_global do its work once, however many times GAI_DECLARE runs.
bool init_done = false;
// Version strings with the major number in byte 1 and the minor in byte 2: 3.0 here, 2.1 in
// low_bytes.
uint8_t high_bytes[4] = {1, 3, 0, 0};
uint8_t low_bytes[4] = {1, 2, 1, 0};
uint8_t default_object[2] = {'1', '0'};
const char* const mem_control[5] = {"Memory", "GAIBLK", "GAP_CONNECT_ID", "DESCRIPTOR", "GAP_ENABLE_ID"};

// Space in front of each block: bytes 0-1 hold the size, 2-3 the type, 4-5 an in-use mark. Callers
// get the address after it, so the header is always found by stepping back this far.
constexpr size_t kHeader = 16;
// Every block handed out and not yet freed: a handle is read through only when it is here, so a
// stale or foreign pointer is refused without touching the memory it names.
std::set<const void*> live_blocks;

// Stores the low byte first on any machine: 0x1234 becomes 34 12. get16 reverses it.
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The sign of size tells the direction: free_buffer passes it negated, and the text then shows the
// positive value.
void gai__trace_mem(int16_t type, const void* addr, int size) {
  if (!gai__tracing(TR_MEMORY)) return;
  const char* name = type >= 0 && type <= 4 ? mem_control[type] : "Memory";
  if (size < 0)
    gai__trace(TR_MEMORY, "%s deallocated, address = %p, size = %d", name, addr, uint32_t(-size));
  else
    gai__trace(TR_MEMORY, "%s allocated, address = %p, size = %d", name, addr, uint32_t(size));
}

}  // namespace

// These three are empty until gai__init_global fills them. Their addresses may be handed out
// earlier, since only the contents change.
buf_dsc high_gap_ver = {0, 0, nullptr};
buf_dsc low_gap_ver = {0, 0, nullptr};
buf_dsc gai_default_object = {0, 0, nullptr};
const char* const gap_state_names[ST_COUNT] = {
    "Unknown",         "No Port",     "Link Pending",      "Link Established",  "Connect Pending",
    "Connect Received", "Connected",  "Req Bind Pending",  "Req Bind Received", "Bind Pending",
    "Bind Received",   "Running",     "Unbind Pending",    "Unbind Received",   "Unbound",
    "Disconnect Received", "Aborting", "Aborted",
};

void gai__init_global() {
  if (init_done) return;
  init_done = true;
  high_gap_ver = buf_dsc{4, 0, high_bytes};
  low_gap_ver = buf_dsc{4, 0, low_bytes};
  gai_default_object = buf_dsc{2, 0, default_object};
  snalog__glob_init();
}

void gai__register_trace() {
  snalog_init(0, 4, "Gateway Access Interface");
  if (snalog_enabled(0)) {
    snalog_text(0, 1, nullptr, "GAI called snalog_init()");
    snalog_text(0, 1, nullptr, "GAI built by BL%d.\n", 5u);
  }
}

void gai__unregister_trace() {
  if (snalog_enabled(0)) {
    snalog_text(0, 1, nullptr, "GAI called snalog_term()");
    snalog_term(0);
  }
}

buf_dsc* GAI__RETURN_HIGH_GAP() { return &high_gap_ver; }
buf_dsc* GAI__RETURN_LOW_GAP() { return &low_gap_ver; }

// Returns zeroed memory, which the structures above rely on for their null pointers. Sizes over
// 0xFFFF are refused because the header keeps the size in 16 bits.
void* alloc_buffer(uint32_t size, int16_t type) {
  if (size > 0xFFFF) return nullptr;
  uint8_t* b = static_cast<uint8_t*>(std::calloc(1, kHeader + size));
  if (!b) return nullptr;
  put16(b, uint16_t(size));
  put16(b + 2, uint16_t(type));
  put16(b + 4, 1);
  void* p = b + kHeader;
  live_blocks.insert(p);
  gai__trace_mem(type, p, int(size));
  return p;
}

// The set is searched first, so the header is read only for a block known to exist. The type must
// match as well: a live descriptor buffer is not accepted as a connect id.
bool gai__verify_buffer(const void* buffer, int16_t type) {
  bool ok = false;
  if (buffer && live_blocks.count(buffer)) {
    const uint8_t* h = static_cast<const uint8_t*>(buffer) - kHeader;
    ok = get16(h + 4) != 0 && int32_t(int16_t(get16(h + 2))) == int32_t(type);
  }
  if (!ok && buffer && snalog_bit(25))
    snalog_text(GCI_COMPONENT, 1, nullptr, "Failed to verify buffer = %p, type = %d", buffer, uint32_t(type));
  return ok;
}

// Returns null when the block was freed or there was none, and the pointer itself when it was
// refused. gai__free_descriptor uses this to see whether the buffer is gone.
void* free_buffer(void* buffer, int16_t type) {
  if (!buffer) return nullptr;
  if (!gai__verify_buffer(buffer, type)) return buffer;
  uint8_t* h = static_cast<uint8_t*>(buffer) - kHeader;
  gai__trace_mem(type, buffer, -int(get16(h)));
  put16(h + 4, 0);
  live_blocks.erase(buffer);
  std::free(h);
  return nullptr;
}

// There are two list sizes: 6 stays 6 and any other request becomes kItems.
gaiblk* gai__alloc_gaiblk(int items) {
  gaiblk* b = static_cast<gaiblk*>(alloc_buffer(sizeof(gaiblk), MEM_GAIBLK));
  if (b) b->item_count = items == 6 ? 6 : kItems;
  return b;
}

void gai__free_gaiblk(gaiblk* blk) { free_buffer(blk, MEM_GAIBLK); }

// Overwrites the descriptor without freeing what it held, so callers free it first. Length 0 or a
// failed allocation leaves it empty. The cast loses nothing, as alloc_buffer refuses what 16 bits
// cannot hold.
uint8_t* gai__alloc_descriptor(buf_dsc* dsc, uint32_t length) {
  uint8_t* p = length ? static_cast<uint8_t*>(alloc_buffer(length, MEM_DESCRIPTOR)) : nullptr;
  dsc->pointer = p;
  dsc->len = p ? uint16_t(length) : 0;
  dsc->res = 0;
  return p;
}

// A buffer that alloc_buffer did not supply is refused, and the descriptor then keeps its pointer
// and length.
uint8_t* gai__free_descriptor(buf_dsc* dsc) {
  uint8_t* left = static_cast<uint8_t*>(free_buffer(dsc->pointer, MEM_DESCRIPTOR));
  if (!left) {
    dsc->len = 0;
    dsc->pointer = nullptr;
  }
  return left;
}

gap_connect_id* gai__alloc_gap_connect_id() {
  gap_connect_id* id = static_cast<gap_connect_id*>(alloc_buffer(sizeof(gap_connect_id), MEM_CONNECT_ID));
  if (id) {
    id->state = ST_LINK_PENDING;
    id->gap_version = &high_gap_ver;
  }
  return id;
}

// The check comes first because the descriptors are read from inside the block; they are freed
// before the block that holds them.
void gai__free_gap_connect_id(gap_connect_id* id) {
  if (!gai__verify_buffer(id, MEM_CONNECT_ID)) return;
  gai__free_descriptor(&id->object);
  gai__free_descriptor(&id->cos);
  gai__free_descriptor(&id->rcv_data);
  gai__free_descriptor(&id->snd_data);
  free_buffer(id, MEM_CONNECT_ID);
}

uint32_t gai__fail(iosb_def* iosb, uint32_t status) {
  if (iosb) {
    iosb->iosb1 = status;
    iosb->iosb2 = 0;
  }
  return status;
}

// Keeps the earlier failure as the second word when a new status takes its place. If the first
// word was 0 or a success, the second becomes 0.
void gai__replace_failure(iosb_def* iosb, uint32_t status) {
  if (!iosb) return;
  iosb->iosb2 = (iosb->iosb1 != 0 && !gai_success(iosb->iosb1)) ? iosb->iosb1 : 0;
  iosb->iosb1 = status;
}

// The order matters: the iosb is needed to report the later errors, and the id must be proven live
// before its state is examined. Action 0 skips the state check.
uint32_t gai__check_common_params(gap_connect_id* id, uint32_t io_type, iosb_def* iosb, uint8_t action) {
  if (!iosb) return GAI_S_NO_IOSB;
  if (!gai__verify_buffer(id, MEM_CONNECT_ID)) return gai__fail(iosb, GAI_S_BAD_ID);
  // Type 0 would need a completion routine of the caller's, which cannot be registered.
  if (io_type != 1 && io_type != 2) return gai__fail(iosb, GAI_S_BAD_IO_TYPE);
  if (action != 0 && !gai_success(gai__is_action_valid(id, action))) return gai__fail(iosb, GAI_S_INVALID_ACTION);
  return GAI_S_NORMAL;
}

uint32_t gai__verify_object_type(uint32_t* object_type) {
  return (*object_type == 0 || *object_type == 1) ? GAI_S_NORMAL : GAI_S_BAD_OBJECT_TYPE;
}

// Shortens the descriptor in place, dropping trailing blanks, NULs and other unprintable bytes and
// zeroing them: "AB" followed by a space and a NUL goes from length 4 to 2.
size_t new_trim(buf_dsc* dsc) {
  if (!dsc || !dsc->pointer) return 0;
  while (dsc->len > 0) {
    unsigned char c = dsc->pointer[dsc->len - 1];
    if (std::isprint(c) && !std::isspace(c)) break;
    dsc->pointer[dsc->len - 1] = 0;
    dsc->len--;
  }
  return dsc->len;
}

bool gai__tracing(uint32_t category) { return snalog_enabled(0) && (snalog_mask() & category); }

void gai__trace(uint32_t category, const char* format, ...) {
  if (!gai__tracing(category)) return;
  va_list ap;
  va_start(ap, format);
  snalog_vtext(0, 1, nullptr, format, ap);
  va_end(ap);
}

void gai__trace_entry(const char* name) { gai__trace(TR_CALLS, "%s called with parameters", name); }

// Hands the status back unchanged so callers can trace and return in one statement. The iosb words
// are shown only for a failure.
uint32_t gai__trace_exit(const char* name, uint32_t status, const iosb_def* iosb) {
  gai__trace(TR_CALLS, "%s exiting with status", name);
  if (gai__tracing(TR_PARAMS)) {
    uint32_t words[2] = {iosb ? iosb->iosb1 : 0, iosb ? iosb->iosb2 : 0};
    snalog_status(0, status, nullptr, (iosb && !gai_success(status)) ? words : nullptr);
  }
  return status;
}

void gai__trace_gapmsg(int direction, uint8_t type, const buf_dsc* message) {
  if (!gai__tracing(TR_MEMORY) || dsc_empty(message)) return;
  gai__trace(TR_MEMORY, direction == 0 ? "GAI has sent GAP msg (size = %h)" : "GAI has received GAP msg (size = %h)",
             int(message->len));
  // Type 0 means the caller does not know the type, and the first byte of the message supplies it.
  uint8_t t = type ? type : message->pointer[0];
  uint16_t mode = (t == GAP_CONNECT || t == GAP_CONNECT_RESP || t == GAP_CONNECT_V21 || t == GAP_LISTEN_V21) ? 1 : 5;
  if (type == GAP_VERSION_DATA || type == GAP_ABORT) {
    // A payload without its type byte is shown from a copy with one in front.
    uint8_t copy[18] = {0};
    // At most 17 payload bytes fit behind the front byte of the copy, so a 20 byte payload is
    // shown as 18 in all.
    uint16_t n = message->len > 17 ? 17 : message->len;
    std::memcpy(copy + 1, message->pointer, n);
    gap_msg_desc d{uint16_t(n + 1), type, uint16_t(direction), 0};
    snalog_gapmsg(0, copy, &d, 0, mode);
    return;
  }
  gap_msg_desc d{message->len, t, uint16_t(direction), 0};
  snalog_gapmsg(0, message->pointer, &d, 0, mode);
}
