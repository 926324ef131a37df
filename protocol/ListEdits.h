// Edits of the server's lists and the server's answers to them, as values:
// what the client sent and changed at once, the acknowledgements and the
// server's own changes it reads back, and the words for a refusal. No
// sockets, no widgets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ListName.h"

namespace velmora {

// The list bits of a contact: FL = 1, AL = 2, BL = 4, RL = 8.
int ListBit(ListName list);
// "FL", "RL", "AL" or "BL"; nothing for any other text.
std::optional<ListName> ListNamed(std::string_view name);

// What an editing action changed in a view at once, so that a refusal of its
// command can undo it.
struct LocalChange {
  enum Kind { kNone, kRemoved, kAppended };
  Kind kind = kNone;
  ListName view = ListName::FL;
  int index = -1;     // where the removed entry stood
  std::string entry;  // the entry removed or appended, mark and address
  std::string friendlyName;  // the removed entry's, escapes decoded
};

// One "REM" or "ADD" the user's action sends.
struct ListEdit {
  std::string command;  // "REM" or "ADD"
  std::string list;     // as chosen: "FL" ... or whatever the chooser held
  std::string address;
  std::string name;     // the friendly name, encoded; empty for none
  LocalChange change;

  // "<list> <address>[ <name>]", the command's parameters.
  std::string Params() const;
};

// A change of a list that the server reports: the acknowledgement of an edit
// ("REM id list version address", "ADD id list version address name") or a
// change of its own with id 0, where some servers leave the version out.
struct ListChange {
  bool added = false;
  unsigned id = 0;
  ListName list = ListName::FL;
  std::optional<long> version;
  std::string address;
  std::string name;  // encoded; empty for none

  bool operator==(const ListChange&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ListChange& change);
// Nothing for a line that is no such change (another command, a list name
// that is none of the four, fields missing).
std::optional<ListChange> ParseListChange(std::string_view line);

// The status log's line for a refused edit, in Turkish like the window: what
// was refused and why, by the error code.
std::string RefusalText(const ListEdit& edit, int code);

// A contact's lists, as the last download and the changes since say. (Its
// friendly name stays with the views' rows, which show it.)
struct Contact {
  int mask = 0;
};
using ContactBook = std::map<std::string, Contact, std::less<>>;

}  // namespace velmora
