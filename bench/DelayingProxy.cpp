#include "DelayingProxy.h"

#include "Loopback.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <string>

namespace velmora::bench {

using Clock = std::chrono::steady_clock;

// One proxied connection: each direction a reader that stamps chunks with
// the time they may go on, and a writer that sends them then.
struct DelayingProxy::Connection {
  struct Direction {
    int from = -1, to = -1;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<Clock::time_point, std::string>> chunks;
    bool ended = false;
    std::thread reader, writer;
  };

  Connection(int client, int server, DelayingProxy& proxy) : proxy_(proxy) {
    up.from = client;
    up.to = server;
    down.from = server;
    down.to = client;
    for (Direction* d : {&up, &down}) {
      d->reader = std::thread([this, d] { Read(*d); });
      d->writer = std::thread([this, d] { Write(*d); });
    }
  }
  ~Connection() {
    for (const int fd : {up.from, up.to}) ::shutdown(fd, SHUT_RDWR);
    for (Direction* d : {&up, &down}) {
      {
        std::lock_guard lock(d->mutex);
        d->ended = true;
      }
      d->ready.notify_all();
      d->reader.join();
      d->writer.join();
    }
    ::close(up.from);
    ::close(up.to);
  }

  void Read(Direction& d) {
    char buffer[65536];
    bool first = true;
    for (;;) {
      const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
      std::lock_guard lock(d.mutex);
      if (n <= 0) {
        d.ended = true;
        d.ready.notify_all();
        return;
      }
      const Clock::time_point now = Clock::now();
      Clock::time_point due = now + proxy_.oneWay_;
      {
        // A turn of the client's is a round trip once the server answers
        // it; a last word such as a TLS close alert is none. It ends when
        // the answer's first bytes go on to the client.
        std::lock_guard turnLock(turnMutex_);
        if (&d == &up) {
          if (first) due += 2 * proxy_.oneWay_;  // the handshake loopback skipped
          if (serverSpoke_ && !turnOpen_) {
            turnOpen_ = true;
            // The first bytes leave the client once the handshake is done.
            turnStart_ = first ? now + 2 * proxy_.oneWay_ : now;
          }
          serverSpoke_ = false;
        } else if (turnOpen_) {
          proxy_.Record({turnStart_, due});
          turnOpen_ = false;
        }
      }
      first = false;
      d.chunks.emplace_back(due, std::string(buffer, static_cast<std::size_t>(n)));
      d.ready.notify_all();
    }
  }

  void Write(Direction& d) {
    std::unique_lock lock(d.mutex);
    for (;;) {
      d.ready.wait(lock, [&] { return d.ended || !d.chunks.empty(); });
      if (d.chunks.empty()) {
        ::shutdown(d.to, SHUT_WR);
        return;
      }
      const auto due = d.chunks.front().first;
      if (d.ready.wait_until(lock, due, [] { return false; })) continue;
      std::string chunk = std::move(d.chunks.front().second);
      d.chunks.pop_front();
      lock.unlock();
      // Marked before the bytes go: the client's answer to them may reach
      // the other direction's reader before send returns here.
      if (&d == &down) {
        std::lock_guard turnLock(turnMutex_);
        serverSpoke_ = true;
      }
      std::size_t sent = 0;
      while (sent < chunk.size()) {
        const ssize_t n = ::send(d.to, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      lock.lock();
    }
  }

  DelayingProxy& proxy_;
  Direction up, down;  // client to server, server to client
  std::mutex turnMutex_;
  bool serverSpoke_ = true;  // the client's first bytes are a turn of their own
  bool turnOpen_ = false;    // the client spoke and waits for the server
  Clock::time_point turnStart_;
};

DelayingProxy::DelayingProxy(std::chrono::milliseconds oneWay) : oneWay_(oneWay) {
  listen_ = test::ListenOnLoopback(port_, 0, 16);
}

DelayingProxy::~DelayingProxy() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_);
  std::lock_guard lock(mutex_);
  connections_.clear();
}

void DelayingProxy::Start(int targetPort) {
  target_ = targetPort;
  acceptor_ = std::thread([this] { Accept(); });
}

void DelayingProxy::Accept() {
  while (!stopping_) {
    pollfd waiting{listen_, POLLIN, 0};
    if (::poll(&waiting, 1, 20) != 1) continue;
    const int client = ::accept(listen_, nullptr, nullptr);
    if (client < 0) continue;
    // The connection's handshake, which the first bytes wait for.
    const Clock::time_point accepted = Clock::now();
    Record({accepted, accepted + 2 * oneWay_});
    const int server = test::ConnectLoopback(target_);
    if (server < 0) {
      ::close(client);
      continue;
    }
    for (const int fd : {client, server}) {
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    std::lock_guard lock(mutex_);
    connections_.push_back(std::make_unique<Connection>(client, server, *this));
  }
}

void DelayingProxy::Record(RoundTrip trip) {
  std::lock_guard lock(tripsMutex_);
  trips_.push_back(trip);
}

std::vector<RoundTrip> DelayingProxy::RoundTrips(Clock::time_point from, Clock::time_point until) const {
  std::lock_guard lock(tripsMutex_);
  std::vector<RoundTrip> trips;
  for (const RoundTrip& trip : trips_)
    if (trip.start >= from && trip.end <= until) trips.push_back(trip);
  return trips;
}

std::vector<RoundTrip> RoundTripsOf(std::initializer_list<const DelayingProxy*> proxies, Clock::time_point from,
                                    Clock::time_point until) {
  std::vector<RoundTrip> trips;
  for (const DelayingProxy* proxy : proxies) {
    const std::vector<RoundTrip> own = proxy->RoundTrips(from, until);
    trips.insert(trips.end(), own.begin(), own.end());
  }
  return trips;
}

// The greatest set of round trips none of which overlaps another: taken in
// the order they end, each that begins no earlier than the last one taken
// ended.
int RoundTripsInTurn(std::vector<RoundTrip> trips) {
  std::sort(trips.begin(), trips.end(), [](const RoundTrip& a, const RoundTrip& b) { return a.end < b.end; });
  int inTurn = 0;
  Clock::time_point free = Clock::time_point::min();
  for (const RoundTrip& trip : trips) {
    if (trip.start < free) continue;
    ++inTurn;
    free = trip.end;
  }
  return inTurn;
}

}  // namespace velmora::bench
