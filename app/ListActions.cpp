#include "ListActions.h"

#include "NameText.h"

namespace velmora {
namespace {
// A move carries at most this many characters of the address, in both
// commands and in the new entry; a removal sends the address whole.
constexpr std::size_t kMovedAddressMax = 999;

// The entry less its first character, the mark, whatever that character is.
std::string AddressOf(const std::string& entry, std::size_t maxLength = std::string::npos) {
  return entry.empty() ? std::string() : entry.substr(1, maxLength);
}
}  // namespace

// Each action sends before it touches a view: a send that raises, or finds no
// connection, leaves the views as they were, so they never show a change the
// server did not get.

void RemoveSelected(IListView& view, const std::string& listName, const CommandSender& send) {
  const int index = view.SelectedIndex();
  if (index < 0) return;
  const std::string address = AddressOf(view.EntryAt(index));
  if (!send("REM", listName + " " + address, true)) return;
  view.DeleteAt(index);
}

void AddContact(const std::string& listName, const std::string& address, const std::string& friendlyName,
                const CommandSender& send, const LogWriter& log) {
  std::string params = listName + " " + address;
  if (!friendlyName.empty()) {
    // A raw blank would start another field, and the servers drop a line
    // that is not UTF-8 or read escapes as UTF-8.
    const std::string encoded = EncodeName(friendlyName);
    if (encoded.size() > kNameWireMax) {
      log("Friendly name too long (" + std::to_string(encoded.size()) + " bytes encoded, at most " +
          std::to_string(kNameWireMax) + "): ADD was not sent");
      return;
    }
    params += " " + encoded;
  }
  send("ADD", params, true);
}

void MoveSelected(IListView& from, const std::string& fromName, IListView& to, const std::string& toName,
                  char mark, const CommandSender& send) {
  const int index = from.SelectedIndex();
  if (index < 0) return;
  const std::string address = AddressOf(from.EntryAt(index), kMovedAddressMax);
  const bool removed = send("REM", fromName + " " + address, true);
  // The address stands in for the friendly name as well.
  const bool added = send("ADD", toName + " " + address + " " + address, true);
  if (!removed || !added) return;
  from.DeleteAt(index);
  to.Append(std::string(1, mark) + address);
}

}  // namespace velmora
