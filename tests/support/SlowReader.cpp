#include "SlowReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace velmora::test {

SlowReader::SlowReader(int readAfterMs) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 1);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  ::pipe(wake_);
  thread_ = std::thread([this, readAfterMs] { Run(readAfterMs); });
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

void SlowReader::Run(int readAfterMs) {
  if (!WaitReadable(listener_, wake_[0], -1)) return;
  const int conn = ::accept(listener_, nullptr, nullptr);
  if (conn < 0) return;
  // Holding off: only the destructor ends this early.
  pollfd wake{wake_[0], POLLIN, 0};
  if (::poll(&wake, 1, readAfterMs) == 0) {
    char buffer[65536];
    while (WaitReadable(conn, wake_[0], -1)) {
      const ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(conn);
  std::lock_guard lock(mutex_);
  done_ = true;
}

std::string SlowReader::ReceivedAll(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (done_ || std::chrono::steady_clock::now() > deadline) return received_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace velmora::test
