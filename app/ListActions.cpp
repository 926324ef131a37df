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

void RemoveSelected(IListView& view, const std::string& listName, const EditSender& send) {
  const int index = view.SelectedIndex();
  if (index < 0) return;
  const std::string entry = view.EntryAt(index);
  ListEdit edit{"REM", listName, AddressOf(entry), {}, {}};
  if (const std::optional<ListName> list = ListNamed(listName))
    edit.change = {LocalChange::kRemoved, *list, index, entry, view.FriendlyNameAt(index)};
  if (!send(edit)) return;
  view.DeleteAt(index);
}

void AddContact(const std::string& listName, const std::string& address, const std::string& friendlyName,
                const EditSender& send, const LogWriter& log) {
  ListEdit edit{"ADD", listName, address, {}, {}};
  if (!friendlyName.empty()) {
    // A raw blank would start another field, and the servers drop a line
    // that is not UTF-8 or read escapes as UTF-8.
    edit.name = EncodeName(friendlyName);
    if (edit.name.size() > kNameWireMax) {
      log("Friendly name too long (" + std::to_string(edit.name.size()) + " bytes encoded, at most " +
          std::to_string(kNameWireMax) + "): ADD was not sent");
      return;
    }
  }
  send(edit);
}

void MoveSelected(IListView& from, const std::string& fromName, IListView& to, const std::string& toName,
                  char mark, const EditSender& send) {
  const int index = from.SelectedIndex();
  if (index < 0) return;
  const std::string entry = from.EntryAt(index);
  const std::string address = AddressOf(entry, kMovedAddressMax);
  const std::string friendlyName = from.FriendlyNameAt(index);
  ListEdit removal{"REM", fromName, address, {}, {}};
  if (const std::optional<ListName> list = ListNamed(fromName))
    removal.change = {LocalChange::kRemoved, *list, index, entry, friendlyName};
  const std::string moved = std::string(1, mark) + address;
  // The address stands in for the friendly name as well.
  ListEdit addition{"ADD", toName, address, EncodeAddressAsName(address), {}};
  if (const std::optional<ListName> list = ListNamed(toName))
    addition.change = {LocalChange::kAppended, *list, -1, moved, {}};
  const bool removed = send(removal);
  const bool added = send(addition);
  if (!removed || !added) return;
  from.DeleteAt(index);
  to.Append(moved, friendlyName);
}

}  // namespace velmora
