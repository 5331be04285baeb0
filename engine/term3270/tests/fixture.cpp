/*
 * Backs a test display session with a port whose callbacks record instead of transmitting. Each
 * callback gets the device, finds its session through the port's ctx pointer, and either appends
 * to that session's vectors or answers from its plain fields, which a test sets beforehand. Host
 * data goes in through the chain and RU feeders, and replies build up until the test reads or
 * clears them. The free functions turn text and recorded streams into the bytes to feed.
 */
#include "engine/term3270/tests/fixture.h"

#include <cstdlib>
#include <fstream>
#include <cstring>

namespace {
void rec_aq(T3DEV* dev, int type, int a, int b, int c, int d, uint32_t e) {
  static_cast<Session*>(t3(dev)->port->ctx)->events.push_back({type, a, b, c, d, e});
}
T3MU* rec_mu(T3DEV* dev) {
  Session* s = static_cast<Session*>(t3(dev)->port->ctx);
  if (s->free_mus.empty()) std::abort();  // a reply that never ends
  T3MU* mu = s->free_mus.back();
  s->free_mus.pop_back();
  return mu;
}
// Stores one SentRu per call with one segment per MU. The bytes are copied because the MUs return
// to the free list here and the next rec_mu may hand them out again.
void rec_send(T3DEV* dev, T3MU* first, int flags) {
  Session* s = static_cast<Session*>(t3(dev)->port->ctx);
  SentRu ru;
  ru.flags = flags;
  for (T3MU* m = first; m;) {
    ru.segments.emplace_back(m->data, m->data + m->len);
    T3MU* next = m->chain;
    s->free_mus.push_back(m);
    m = next;
  }
  s->sent.push_back(ru);
}
int rec_limit(T3DEV* dev) { return static_cast<Session*>(t3(dev)->port->ctx)->session_limit; }
void rec_respond(T3DEV* dev, uint32_t sense) {
  static_cast<Session*>(t3(dev)->port->ctx)->responses.push_back(sense);
}
Session* of(T3DEV* dev) { return static_cast<Session*>(t3(dev)->port->ctx); }
int rec_owner(T3DEV* dev) { return of(dev)->owner; }
// Without an owner the answer is -1, whatever send_state holds.
int rec_state(T3DEV* dev) { return of(dev)->owner == T3_OWNER_NONE ? -1 : of(dev)->send_state; }
void rec_action(T3DEV* dev, int action) {
  of(dev)->lu_actions.push_back(action);
  if (action == KA_TAKE_TURN_BACK) of(dev)->send_state = 0;
}
void rec_idle(T3DEV* dev) { of(dev)->send_state = 0; }
int rec_shut(T3DEV* dev) { return of(dev)->shut_down; }
int rec_receiving(T3DEV* dev) { return of(dev)->receiving; }
void rec_trace(T3DEV* dev, const char* text) { of(dev)->traces.push_back(text); }
}  // namespace

Session::Session(int model) {
  // Size the pool before taking addresses: a later resize could move the elements and leave
  // free_mus dangling.
  pool.resize(64);
  for (auto& m : pool) free_mus.push_back(&m);
  port = T3PORT{};
  port.ctx = this;
  port.aq_post = rec_aq;
  port.mu_get = rec_mu;
  port.send_ru = rec_send;
  port.session_ru_limit = rec_limit;
  port.respond = rec_respond;
  port.owner_send_state = rec_state;
  port.screen_owner = rec_owner;
  port.lu_action = rec_action;
  port.owner_send_idle = rec_idle;
  port.owner_shut_down = rec_shut;
  port.owner_receiving = rec_receiving;
  port.trace = rec_trace;
  t3_dev_init(&dev, &psbuf, &term, &port, &options, 0);
  set_session_model(&dev, (unsigned)model);
  // Drops whatever setup posted, so a test counts only its own events.
  events.clear();
}

uint32_t Session::ru(const std::vector<uint8_t>& bytes, bool first, bool last) {
  return lu2_receive_ru(&dev, bytes.data(), (int)bytes.size(), first, last);
}

// Cuts are absolute offsets. For 10 bytes and cuts {4, 20} the parts are 0-4, 4-10 and an empty
// one, since 20 is clamped to 10; only that empty part carries the last flag.
std::vector<uint32_t> Session::chain(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts) {
  std::vector<uint32_t> out;
  size_t start = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (size_t i = 0; i < ends.size(); ++i) {
    size_t end = ends[i] > bytes.size() ? bytes.size() : ends[i];
    // A cut before the previous one yields an empty part instead of a reversed range.
    if (end < start) end = start;
    std::vector<uint8_t> part(bytes.begin() + start, bytes.begin() + end);
    out.push_back(ru(part, i == 0, i + 1 == ends.size()));
    start = end;
  }
  return out;
}

std::vector<uint8_t> Session::reply() const {
  std::vector<uint8_t> all;
  for (auto& r : sent) {
    auto b = r.bytes();
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

int Session::count(int aq_type) const {
  int n = 0;
  for (auto& e : events) n += e.type == aq_type;
  return n;
}

std::string Session::text(int position, int n) const {
  std::string s;
  for (int i = 0; i < n; ++i) s += (char)xlt_bc_to_ascii[dev.ps[position + i]];
  return s;
}

// In "7D C1" the 7 waits in nibble until D completes 0x7D. Other characters are skipped, even
// between two digits, and an unpaired final digit is dropped.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char ch : text) {
    int v = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
          : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back((uint8_t)(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

std::vector<uint8_t> ebc(const std::string& text) {
  std::vector<uint8_t> out;
  for (unsigned char ch : text) {
    // Table 2's inverse of the buffer code gives the EBCDIC the host would send.
    out.push_back(xlt_bc_to_ebcdic[xlt_ascii_to_bc[ch]]);
  }
  return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string corpus_dir = std::string(ZUR_SHARED) + "/corpus/3270/";

// Lines with neither prefix are ignored, and the model keeps its prior value if no line sets it.
// Records are appended to those already in out.
bool load_recording(const std::string& name, Recording* out) {
  std::ifstream in(corpus_dir + name + ".rec");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# model", 0) == 0) out->model = std::stoi(line.substr(7));
    else if (line.rfind("3270 ", 0) == 0) out->records.push_back(hex(line.substr(5)));
  }
  return true;
}
