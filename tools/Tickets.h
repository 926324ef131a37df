// Passport tickets: issued by the login server on its own threads, redeemed by
// the notification server on the main thread. Each is good once, for one
// account, and only for a short time.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora::devserver {

class TicketStore {
 public:
  explicit TicketStore(std::chrono::seconds lifetime) : lifetime_(lifetime) {}

  // "t=...&p=..." with no quote and no blank.
  std::string Issue(std::string_view address);
  // True when the ticket was issued for this address, is unused and fresh.
  // A ticket is gone after its first presentation, whatever the answer.
  bool Redeem(std::string_view ticket, std::string_view address);

 private:
  struct Entry {
    std::string address;
    std::chrono::steady_clock::time_point expiry;
  };
  std::chrono::seconds lifetime_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> tickets_;
};

}  // namespace velmora::devserver
