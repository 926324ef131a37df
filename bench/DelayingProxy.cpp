#include "DelayingProxy.h"

#include "Loopback.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
      Clock::time_point due = Clock::now() + proxy_.oneWay_;
      {
        // A turn of the client's is a round trip once the server answers
        // it; a last word such as a TLS close alert is none.
        std::lock_guard turnLock(turnMutex_);
        if (&d == &up) {
          if (first) due += 2 * proxy_.oneWay_;  // the handshake loopback skipped
          if (serverSpoke_) turnOpen_ = true;
          serverSpoke_ = false;
        } else if (turnOpen_) {
          ++proxy_.roundTrips_;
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
      std::size_t sent = 0;
      while (sent < chunk.size()) {
        const ssize_t n = ::send(d.to, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      if (&d == &down) {
        std::lock_guard turnLock(turnMutex_);
        serverSpoke_ = true;
      }
      lock.lock();
    }
  }

  DelayingProxy& proxy_;
  Direction up, down;  // client to server, server to client
  std::mutex turnMutex_;
  bool serverSpoke_ = true;  // the client's first bytes are a turn of their own
  bool turnOpen_ = false;    // the client spoke and waits for the server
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
    ++roundTrips_;  // the connection's handshake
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

}  // namespace velmora::bench
