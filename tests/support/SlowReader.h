// A loopback listener on a thread of its own for tests of what a client sends
// while its own thread is blocked: it accepts one connection, reads nothing
// for a while (so the client's bytes pile up in its outgoing queue), then
// reads everything until the client closes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::test {

class SlowReader {
 public:
  // Starts reading readAfterMs after the connection is accepted; never, with
  // a negative value. The receive buffer is kept small, so that few bytes
  // fill it.
  explicit SlowReader(int readAfterMs);
  ~SlowReader();
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  uint16_t Port() const { return port_; }
  // Waits until the client has closed and everything was read; what arrived.
  std::string ReceivedAll(int timeoutMs = 10000);

 private:
  void Run(int readAfterMs);

  int listener_ = -1;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};  // written to end the thread early
  std::mutex mutex_;
  std::string received_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace velmora::test
