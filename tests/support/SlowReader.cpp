/*
 * Accepts one loopback connection on a background thread and, after a delay, reads it to the end,
 * optionally sending chatter meanwhile. The test thread sees received_, done_ and reset_ only
 * under mutex_. The pipe wake_ lets the destructor end Run early.
 */
#include "SlowReader.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace velmora::test {

SlowReader::SlowReader(int readAfterMs, std::string chatter) {
  int port = 0;
  listener_ = ListenOnLoopback(port, 4096);
  port_ = static_cast<uint16_t>(port);
  ::pipe(wake_);
  thread_ = std::thread([this, readAfterMs, chatter = std::move(chatter)] { Run(readAfterMs, chatter); });
}

SlowReader::~SlowReader() {
  ::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

// Waits for fd to become readable, or for the destructor's wake-up; false
// then, or after timeoutMs (-1: no limit).
static bool WaitReadable(int fd, int wake, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  return ::poll(fds, 2, timeoutMs) > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !fds[1].revents;
}

void SlowReader::Run(int readAfterMs, const std::string& chatter) {
  if (!WaitReadable(listener_, wake_[0], -1)) return;
  const int conn = ::accept(listener_, nullptr, nullptr);
  if (conn < 0) return;
  // Holding off: only the destructor ends this early.
  pollfd wake{wake_[0], POLLIN, 0};
  // A result of 0 means the delay passed without a wake-up. A negative readAfterMs makes poll wait
  // with no limit, so nothing is read until the destructor wakes it.
  if (::poll(&wake, 1, readAfterMs) == 0) {
    char buffer[65536];
    for (;;) {
      if (!chatter.empty()) {
        // Talks as long as the client takes it, without waiting for it.
        ::send(conn, chatter.data(), chatter.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        pollfd fds[2] = {{conn, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The 1 ms wait keeps chatter flowing while the client sends nothing; a poll error or the
        // wake-up ends the loop.
        if (::poll(fds, 2, 1) < 0 || fds[1].revents) break;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      } else if (!WaitReadable(conn, wake_[0], -1)) {
        break;
      }
      const ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n < 0 && errno == ECONNRESET) {
        std::lock_guard lock(mutex_);
        reset_ = true;
      }
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(conn);
  std::lock_guard lock(mutex_);
  done_ = true;
}

bool SlowReader::SawReset() {
  std::lock_guard lock(mutex_);
  return reset_;
}

std::string SlowReader::ReceivedAll(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // At the deadline it returns what has arrived so far, even without the client's close.
      if (done_ || std::chrono::steady_clock::now() > deadline) return received_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace velmora::test
