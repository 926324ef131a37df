// The accounts the devserver knows: credentials, display names, groups and
// the four contact lists of each, loaded from a JSON file and changed in
// memory by the list commands. Also the list replies' texts.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::devserver {

enum ListBit : unsigned { kForward = 1, kAllow = 2, kBlock = 4, kReverse = 8 };

// Numeric errors of the list commands.
enum ListError : int {
  kNoError = 0,
  kErrorSyntax = 200,
  kErrorInvalidParameter = 201,
  kErrorInvalidAddress = 208,
  kErrorInvalidFriendlyName = 209,
  kErrorAlreadyInList = 215,
  kErrorNotInList = 216,
  kErrorInOppositeList = 219,
  kErrorInvalidGroup = 224,
};

// Names are kept percent-encoded, exactly as they came, and sent back so.
struct Contact {
  std::string address;
  std::string displayName;  // URL-encoded, no blanks
  unsigned mask = 0;
  std::vector<unsigned> groups;  // only while in the forward list
};

struct Group {
  unsigned id = 0;
  std::string name;  // URL-encoded
};

struct Account {
  std::string address;
  std::string password;
  std::string displayName;  // URL-encoded
  unsigned listVersion = 1;
  std::vector<Group> groups;
  std::vector<Contact> contacts;  // in the order the lists are sent
};

struct ListReply {
  int error = kNoError;
  unsigned version = 0;
};

class AccountBook {
 public:
  // Throws std::runtime_error with the file name and the reason.
  static AccountBook Load(const QString& path);

  Account* Find(std::string_view address);
  std::vector<Account>& Accounts() { return accounts_; }
  // Address (lower case) to password, for the login server's own copy.
  std::map<std::string, std::string> Credentials() const;

 private:
  std::vector<Account> accounts_;
};

std::string LowerAscii(std::string_view text);
bool IsValidAddress(std::string_view address);
// "FL", "AL", "BL", "RL" to their bits.
std::optional<unsigned> ListBitFromName(std::string_view name);

ListReply AddToList(Account& account, std::string_view list, std::string_view address,
                    std::string_view friendly, std::optional<std::string_view> group);
ListReply RemoveFromList(Account& account, std::string_view list, std::string_view address);

// The server's own edits of owner's reverse list, made when adder adds owner
// to its forward list or removes owner from it. The raised list version, or
// nothing when the reverse list already was that way.
std::optional<unsigned> AddToReverseList(Account& owner, const Account& adder);
std::optional<unsigned> RemoveFromReverseList(Account& owner, std::string_view address);

// otherForm: the address as display name and a group field on every line
// ("0" outside the forward list), as servers of other releases write them.
std::string ListLine(const Contact& contact, bool otherForm = false);
// What follows the "SYN" answer: settings, groups, then one line per contact.
std::vector<std::string> SyncLines(const Account& account, bool otherForm = false);

// Generated contacts for the fault modes: count plain ones; one whose list
// line is lineBytes long; one with NUL and bytes that Windows-1254 lacks.
void AddBurst(Account& account, std::size_t count);
void AddLongLineContact(Account& account, std::size_t lineBytes);
void AddGarbageContact(Account& account);

}  // namespace velmora::devserver
