/*
 * Plays the far end of a DECnet link for tests. Constructing a Peer binds and listens; start()
 * accepts one link on a new thread, saves its connect data, sets the reply data, confirms the
 * connection and passes a Link to the script, closing it afterwards. Link maps socket calls to
 * whole messages held in byte vectors, and the functions at the end build messages for scripts to
 * send. The thread fills the connect data and the log without a lock, so they are settled only
 * after join().
 */
#include "decgw_peer.h"

#include <cstring>

#include "dnetdll/dnetdll.h"

namespace decgw {

Bytes Link::recv() {
  if (s_ < 0) return {};
  Bytes b(4096);
  int16_t e = 0;
  int n = SREAD_DLL(s_, b.data(), int(b.size()), &e);
  // End of link and a read error both become the empty vector.
  if (n <= 0) return {};
  b.resize(size_t(n));
  return b;
}

Bytes Link::recv_skipping_flush() {
  for (;;) {
    Bytes m = recv();
    // An ended link gives size 0, which fails the size test before m[0] is read, so the loop ends.
    if (m.size() == 2 && m[0] == 6) {
      flushes_++;
      continue;
    }
    return m;
  }
}

Bytes Link::disconnect_data() {
  optdata_dn o{};
  int len = sizeof o;
  int16_t e = 0;
  // After close() the socket is -1 and this returns nothing.
  if (s_ < 0 || GETSOCKOPT_DLL(s_, DNET_SOL_DECNET, DNET_SO_DISDATA, &o, &len, &e) < 0 || len <= 0) return {};
  return Bytes(o.opt_data, o.opt_data + (o.opt_optl > 16 ? 16 : o.opt_optl));
}

bool Link::send(const Bytes& m) {
  int16_t e = 0;
  return s_ >= 0 && SWRITE_DLL(s_, m.data(), int(m.size()), &e) == int(m.size());
}

void Link::close(const Bytes& d) {
  if (s_ < 0) return;
  int16_t e = 0;
  if (!d.empty()) {
    optdata_dn o{};
    o.opt_optl = uint16_t(d.size() > 16 ? 16 : d.size());
    std::memcpy(o.opt_data, d.data(), o.opt_optl);
    // The data must be set before the socket closes, as the close sends it.
    SETSOCKOPT_DLL(s_, DNET_SOL_DECNET, DNET_SO_DISDATA, &o, sizeof o, &e);
  }
  SCLOSE_DLL(s_, &e);
  // Makes the close that follows the script harmless when the script has already closed the link.
  s_ = -1;
}

Peer::Peer(uint8_t object, Bytes accept_data, std::function<void(Link&)> script)
    : accept_(std::move(accept_data)), script_(std::move(script)) {
  int16_t e = 0;
  listen_ = SOCKET_DLL(DNET_AF_DECNET, DNET_SOCK_SEQPACKET, 0, &e);
  sockaddr_dn a{};
  a.sdn_family = DNET_AF_DECNET;
  a.sdn_objnum = object;
  uint8_t one = 1;
  BIND_DLL(listen_, &a, sizeof a, &e);
  // Mode 1 defers acceptance: the link stays unconfirmed until DNET_SO_CONACCEPT is set in
  // start().
  SETSOCKOPT_DLL(listen_, DNET_SOL_DECNET, DNET_SO_ACCEPTMODE, &one, 1, &e);
  LISTEN_DLL(listen_, 5, &e);
}

Peer::~Peer() {
  // The thread uses listen_ and members of this object, so it must end first.
  join();
  int16_t e = 0;
  if (listen_ >= 0) SCLOSE_DLL(listen_, &e);
}

void Peer::start() {
  thread_ = std::thread([this] {
    int16_t e = 0;
    int s = ACCEPT_DLL(listen_, nullptr, nullptr, &e);
    if (s < 0) return;
    optdata_dn o{};
    int len = sizeof o;
    GETSOCKOPT_DLL(s, DNET_SOL_DECNET, DNET_SO_CONDATA, &o, &len, &e);
    connect_data_.assign(o.opt_data, o.opt_data + (o.opt_optl > 16 ? 16 : o.opt_optl));
    optdata_dn a{};
    a.opt_optl = uint16_t(accept_.size());
    std::memcpy(a.opt_data, accept_.data(), accept_.size());
    // Must come before DNET_SO_CONACCEPT, which sends this data with the confirmation.
    SETSOCKOPT_DLL(s, DNET_SOL_DECNET, DNET_SO_CONDATA, &a, sizeof a, &e);
    SETSOCKOPT_DLL(s, DNET_SOL_DECNET, DNET_SO_CONACCEPT, nullptr, 0, &e);
    Link link(s);
    link.set_log(&log);
    script_(link);
    link.close({});
  });
}

void Peer::join() {
  if (thread_.joinable()) thread_.join();
}

namespace {
void ascic(Bytes& m, const std::string& s) {
  m.push_back(uint8_t(s.size()));
  m.insert(m.end(), s.begin(), s.end());
}
void le32(Bytes& m, uint32_t v) {
  // Low byte first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; i++) m.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

Bytes connect_resp(uint32_t flags, uint32_t process_id, const std::string& dest_module, const std::string& dest_unit,
                   const std::string& logmode, const std::string& progname) {
  Bytes m = {13, 0};
  le32(m, flags);
  le32(m, process_id);
  ascic(m, dest_module);
  ascic(m, dest_unit);
  ascic(m, logmode);
  ascic(m, "");  // auth term
  ascic(m, "");  // auth user
  ascic(m, "");  // auth password
  ascic(m, progname);
  return m;
}

Bytes data_message(uint8_t type, uint8_t second, uint16_t seq, const Bytes& rh, const Bytes& ru) {
  Bytes m = {type, second, uint8_t(seq), uint8_t(seq >> 8)};
  m.insert(m.end(), rh.begin(), rh.end());
  m.insert(m.end(), ru.begin(), ru.end());
  return m;
}

Bytes abort_message(uint8_t reason, uint32_t sense) {
  // The sense goes high byte first, unlike le32: 0x12345678 gives 12 34 56 78.
  return {17, reason, uint8_t(sense >> 24), uint8_t(sense >> 16), uint8_t(sense >> 8), uint8_t(sense), 0, 0, 0};
}

}  // namespace decgw
