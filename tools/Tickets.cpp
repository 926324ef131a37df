/*
 * Tickets live in one map under one mutex, keyed by their text; only Issue sweeps out expired
 * entries, so an unredeemed ticket stays stored until the next issue.
 */
#include "Tickets.h"

#include "Accounts.h"
#include "DevText.h"

namespace velmora::devserver {

std::string TicketStore::Issue(std::string_view address) {
  std::string ticket = "t=" + RandomToken(48) + "&p=" + RandomToken(32);
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  std::erase_if(tickets_, [now](const auto& item) { return item.second.expiry <= now; });
  // The address is stored lower-cased and Redeem lowers its argument too, so the match ignores
  // ASCII case.
  tickets_[ticket] = Entry{LowerAscii(address), now + lifetime_};
  return ticket;
}

bool TicketStore::Redeem(std::string_view ticket, std::string_view address) {
  std::lock_guard lock(mutex_);
  auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return false;
  Entry entry = it->second;
  tickets_.erase(it);
  return entry.address == LowerAscii(address) && std::chrono::steady_clock::now() < entry.expiry;
}

}  // namespace velmora::devserver
