// A TCP proxy on 127.0.0.1 that holds every chunk for a fixed time in each
// direction, so that loopback behaves like a link with that round-trip time.
// A new connection's first bytes from the client wait one round trip more,
// for the TCP handshake that loopback does at once. It counts the round
// trips a client waited for: one per connection, one per turn (bytes from
// the client after bytes from the server reached it) that the server
// answered.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::bench {

class DelayingProxy {
 public:
  explicit DelayingProxy(std::chrono::milliseconds oneWay);
  ~DelayingProxy();
  DelayingProxy(const DelayingProxy&) = delete;
  DelayingProxy& operator=(const DelayingProxy&) = delete;

  int Port() const { return port_; }
  // Starts forwarding what arrives to targetPort on 127.0.0.1.
  void Start(int targetPort);
  int RoundTrips() const { return roundTrips_.load(); }

 private:
  struct Connection;
  void Accept();

  std::chrono::milliseconds oneWay_;
  int listen_ = -1;
  int port_ = 0;
  int target_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> roundTrips_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace velmora::bench
