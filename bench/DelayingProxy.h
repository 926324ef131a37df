// A TCP proxy on 127.0.0.1 that holds every chunk for a fixed time in each
// direction, so that loopback behaves like a link with that round-trip time.
// A new connection's first bytes from the client wait one round trip more,
// for the TCP handshake that loopback does at once. It keeps the round trips
// a client made, each with when it began and ended: one per connection (its
// handshake), one per turn (bytes from the client after bytes from the
// server reached it) that the server answered, from the turn's first bytes
// to the first bytes of the answer handed to the client.
#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::bench {

// One round trip as the client saw it.
struct RoundTrip {
  std::chrono::steady_clock::time_point start, end;
};

class DelayingProxy {
 public:
  explicit DelayingProxy(std::chrono::milliseconds oneWay);
  ~DelayingProxy();
  DelayingProxy(const DelayingProxy&) = delete;
  DelayingProxy& operator=(const DelayingProxy&) = delete;

  int Port() const { return port_; }
  // Starts forwarding what arrives to targetPort on 127.0.0.1.
  void Start(int targetPort);
  // The round trips that began at from or later and had ended by until.
  std::vector<RoundTrip> RoundTrips(std::chrono::steady_clock::time_point from,
                                    std::chrono::steady_clock::time_point until) const;

 private:
  struct Connection;
  void Accept();
  void Record(RoundTrip trip);

  std::chrono::milliseconds oneWay_;
  int listen_ = -1;
  int port_ = 0;
  int target_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  mutable std::mutex tripsMutex_;
  std::vector<RoundTrip> trips_;
};

// Of the round trips of several proxies over one span of time, the most
// that followed one another, each beginning once the one before had ended:
// the round trips a client waited for in turn, whatever it did meanwhile on
// other connections. For a client that waits for each answer before its next
// request this is every round trip; for one that overlaps connections, the
// length of its longest chain.
int RoundTripsInTurn(std::vector<RoundTrip> trips);

// The round trips of all the proxies, from from to until.
std::vector<RoundTrip> RoundTripsOf(std::initializer_list<const DelayingProxy*> proxies,
                                    std::chrono::steady_clock::time_point from,
                                    std::chrono::steady_clock::time_point until);

}  // namespace velmora::bench
