// A simulated DEC SNA gateway for the library's tests: a DECnet object on the simulated network
// that takes one link, answers its version offer and then runs the test's script, which reads
// and writes GAP messages as raw bytes. It shares no code with the library.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace decgw {

using Bytes = std::vector<uint8_t>;

class Link {
 public:
  explicit Link(int socket) : s_(socket) {}
  // The next GAP message; empty when the link has ended.
  Bytes recv();
  // The next message of the given type, skipping FLUSH BUFFERs and counting them.
  Bytes recv_skipping_flush();
  bool send(const Bytes& message);
  // Ends the link with disconnect data (may be empty).
  void close(const Bytes& disconnect_data);
  int flushes() const { return flushes_; }
  // The disconnect data that came with the end of the link.
  Bytes disconnect_data();
  bool closed() const { return s_ < 0; }
  // Records a message for the test (the peer's log).
  void log_push(const Bytes& m) { if (log_) log_->push_back(m); }
  void set_log(std::vector<Bytes>* log) { log_ = log; }

 private:
  int s_;
  int flushes_ = 0;
  std::vector<Bytes>* log_ = nullptr;
};

class Peer {
 public:
  // Declares the object now; start() takes one link on a thread of its own.
  Peer(uint8_t object, Bytes accept_data, std::function<void(Link&)> script);
  ~Peer();
  void start();
  void join();
  Bytes connect_data() const { return connect_data_; }
  // What the script recorded for the test to look at.
  std::vector<Bytes> log;

 private:
  int listen_ = -1;
  Bytes accept_;
  Bytes connect_data_;
  std::function<void(Link&)> script_;
  std::thread thread_;
};

// Messages of the gateway, from the wire formats.
Bytes connect_resp(uint32_t flags, uint32_t process_id, const std::string& dest_module, const std::string& dest_unit,
                   const std::string& logmode, const std::string& progname);
Bytes data_message(uint8_t type, uint8_t second, uint16_t seq, const Bytes& rh, const Bytes& ru);
Bytes abort_message(uint8_t reason, uint32_t sense);

}  // namespace decgw
