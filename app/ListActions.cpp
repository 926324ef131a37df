#include "ListActions.h"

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

// Each action sends before it touches a view: a send that raises leaves the
// views as they were.

void RemoveSelected(IListView& view, const std::string& listName, const CommandSender& send) {
  const int index = view.SelectedIndex();
  if (index < 0) return;
  const std::string address = AddressOf(view.EntryAt(index));
  send("REM", listName + " " + address, true);
  view.DeleteAt(index);
}

void AddContact(const std::string& listName, const std::string& address, const std::string& friendlyName,
                const CommandSender& send) {
  std::string params = listName + " " + address;
  if (!friendlyName.empty()) params += " " + friendlyName;
  send("ADD", params, true);
}

void MoveSelected(IListView& from, const std::string& fromName, IListView& to, const std::string& toName,
                  char mark, const CommandSender& send) {
  const int index = from.SelectedIndex();
  if (index < 0) return;
  const std::string address = AddressOf(from.EntryAt(index), kMovedAddressMax);
  send("REM", fromName + " " + address, true);
  // The address stands in for the friendly name as well.
  send("ADD", toName + " " + address + " " + address, true);
  from.DeleteAt(index);
  to.Append(std::string(1, mark) + address);
}

void RenameSelf(const std::string& ownAddress, const std::string& friendlyName, const CommandSender& send) {
  send("REA", ownAddress + " " + friendlyName, true);
}

}  // namespace velmora
