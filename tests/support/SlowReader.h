// A loopback listener on a thread of its own for tests of what a client sends
// while its own thread is blocked: it accepts one connection, reads nothing
// for a while (so the client's bytes pile up in its outgoing queue), then
// reads everything until the client closes. Given a chatter text, it also
// sends that again and again while it reads, as a server that keeps talking
// does, until the client has said it sends no more (its FIN or a
// reset); then it closes.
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
  explicit SlowReader(int readAfterMs, std::string chatter = {});
  ~SlowReader();
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  uint16_t Port() const { return port_; }
  // Waits until the client has closed and everything was read; what arrived.
  std::string ReceivedAll(int timeoutMs = 10000);
  // Whether the client's close came as a reset rather than in order.
  bool SawReset();

 private:
  void Run(int readAfterMs, const std::string& chatter);

  int listener_ = -1;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};  // written to end the thread early
  std::mutex mutex_;
  std::string received_;
  bool done_ = false;
  bool reset_ = false;
  std::thread thread_;
};

}  // namespace velmora::test
