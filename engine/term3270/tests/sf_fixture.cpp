/*
 * Plays the outside world for the structured-field layer: plain port functions that answer from
 * one SfWorld and record in it what the layer asked for. They reach the world through a file-level
 * pointer, which the SfWorld constructor sets before it fills and installs the port table. The
 * destructor undoes both, so only one world may live at a time. A test sets fields, runs a chain
 * and then reads what was recorded.
 */
#include "engine/term3270/tests/sf_fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

SfWorld* world;
std::vector<void*> modules;  // handle - 32 indexes it

// Hands out pointers into the world's own vectors, not copies, so adding a channel or resizing its
// ids or data makes an SFCHAN taken earlier stale. Eight id bytes are reported as 2 entries.
int channel_at(T3DEV*, int index, SFCHAN* out) {
  if (index < 0 || (size_t)index >= world->channels.size()) return 0;
  FakeChannel& c = world->channels[(size_t)index];
  *out = SFCHAN{&c,
                c.kind,
                (uint16_t)(c.ids.size() / 4),
                c.ids.empty() ? nullptr : c.ids.data(),
                c.data.empty() ? nullptr : c.data.data(),
                (uint16_t)c.data.size(),
                c.id_position,
                c.lt,
                &c.flags};
  return 1;
}

struct Block {
  uint32_t size;
  uint8_t bytes[1];
};
Block* head_of(void* p) { return (Block*)((uint8_t*)p - offsetof(Block, bytes)); }

void* alloc_block(uint32_t size) {
  if (world->fail_alloc) return nullptr;
  Block* b = (Block*)std::malloc(sizeof(Block) + size);
  b->size = size;
  world->live_blocks++;
  return b->bytes;
}
// On failure the old block is left untouched, still counted and still the caller's.
void* realloc_block(void* p, uint32_t size) {
  if (world->fail_alloc) return nullptr;
  Block* b = (Block*)std::realloc(head_of(p), sizeof(Block) + size);
  b->size = size;
  return b->bytes;
}
void free_block(void* p) {
  world->live_blocks--;
  std::free(head_of(p));
}
// Takes the block over: the first count bytes are copied into the record, then the block is freed,
// so the caller must not touch p again.
void deliver(uint16_t lt, void* p, uint16_t count) {
  Block* b = head_of(p);
  if (count > b->size) std::abort();  // a count beyond the block
  world->delivered.push_back({lt, std::vector<uint8_t>(b->bytes, b->bytes + count)});
  free_block(p);
}
unsigned winexec(const char* line, unsigned show) {
  world->started.push_back(line);
  world->shows.push_back(show);
  return world->exec_result;
}
uint32_t tick() { return world->now; }
void yield() {
  world->yields++;
  world->now += 10;
  if (world->on_yield) world->on_yield();
}
void box(const char* text, const char* caption) { world->boxes.push_back(std::string(caption) + ": " + text); }
unsigned load_library(const char* name) {
  world->loads.push_back(name);
  std::string path = std::string(ZUR_BINARY_DIR) + "/exits/" + name + ".so";
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return 2;
  modules.push_back(h);
  // The first library gets 32, since a Win16 loader reports errors as values below 32, such as the
  // 2 above.
  return (unsigned)(modules.size() - 1 + 32);
}
void* get_proc(unsigned m, const char* name) { return exit_symbol(m, name); }
void free_library(unsigned m) {
  if (m < 32 || m - 32 >= modules.size() || !modules[m - 32]) std::abort();  // freed twice
  dlclose(modules[m - 32]);
  // The slot stays, emptied, so the handles of later libraries keep their index.
  modules[m - 32] = nullptr;
}
int auto_activate() { return world->auto_activate; }
int bracket_fn(T3DEV*) { return world->bracket_end; }
int last_rh(T3DEV*, uint8_t rh[3]) {
  std::memcpy(rh, world->rh, 3);
  return 1;
}
int may_send(T3DEV*) { return world->may_send; }
void trace(const char* text) { world->traces.push_back(text); }
int waiting_writes(T3DEV*) { return world->waiting; }
void start_waiting_write(T3DEV*) {
  world->waiting--;
  world->waiting_started++;
}
// Only its address is used, as a non-null handle that all open blocks share.
int device_block_tag;
void* device_block_open(T3DEV*, uint16_t) {
  world->device_blocks++;
  return &device_block_tag;
}
void device_block_close(T3DEV*, void*) { world->device_blocks--; }
void device_submit(T3DEV*, void*, HOSTREC* r) { world->submitted.push_back(r); }
// Returns all pending requests with 0xFFFF, whichever block is passed.
void device_discard(T3DEV* dev, void*) {
  for (HOSTREC* r : world->submitted) device_exit_return(dev, r, 0xFFFF);
  world->submitted.clear();
}

}  // namespace

void* exit_symbol(unsigned m, const char* name) {
  if (m < 32 || m - 32 >= modules.size() || !modules[m - 32]) return nullptr;
  return dlsym(modules[m - 32], name);
}

SfWorld::SfWorld() {
  world = this;
  port.channel_at = channel_at;
  port.alloc_block = alloc_block;
  port.realloc_block = realloc_block;
  port.free_block = free_block;
  port.deliver = deliver;
  port.winexec = winexec;
  port.tick = tick;
  port.yield = yield;
  port.warning_box = box;
  port.load_library = load_library;
  port.get_proc = get_proc;
  port.free_library = free_library;
  port.hold_requests = [](T3DEV*, int on) { world->gsfwaitrsp = (uint16_t)on; };
  // The :: is needed: inside the constructor the bare name means the int member.
  port.auto_activate = ::auto_activate;
  port.bracket_end_received = bracket_fn;
  port.last_rh = last_rh;
  port.may_send = ::may_send;
  port.not_receiving = ::may_send;
  port.trace = trace;
  port.device_block_open = device_block_open;
  port.waiting_writes = waiting_writes;
  port.start_waiting_write = start_waiting_write;
  port.device_block_close = device_block_close;
  port.device_submit = device_submit;
  port.device_discard = device_discard;
  sf_port_install(&port);
  // These lists are global and outlive a world; a zero first byte empties what an earlier test
  // left.
  for (auto& l : qr_reply_list) l[0] = 0;
}

SfWorld::~SfWorld() {
  // Uninstalled first, while the port functions still have a world to reach.
  sf_port_install(nullptr);
  world = nullptr;
}

FakeChannel SfWorld::transfer_channel(uint16_t lt) {
  FakeChannel c;
  c.kind = 1;
  c.data = {0x00, 0x12, 0x81, 0x97, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x01, 0x01, 0x00, 0x0B, 0x04, 0x01, 0x97, 0x00};
  c.id_position = 16;
  c.lt = lt;
  return c;
}
