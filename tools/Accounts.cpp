/*
 * Loads the devserver's accounts from a JSON file, checking every field and throwing
 * std::runtime_error that names the path, the account and the contact position, then edits each
 * account's contacts in memory for the list commands. Each contact carries a mask of the forward,
 * allow, block and reverse list bits. A contact whose mask loses its last bit is erased, and each
 * successful add or remove raises the account's listVersion by one. AddToList and RemoveFromList
 * serve client commands and refuse the reverse list, which only AddToReverseList and
 * RemoveFromReverseList change. ListLine and SyncLines turn the stored state back into list lines,
 * and the Add* generators append contacts for fault modes.
 */
#include "Accounts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

#include "DevText.h"

namespace velmora::devserver {

namespace {

// A missing key also throws, since an undefined value is not a string; the error names where and
// the key.
std::string Text(const QJsonObject& object, const char* key, const QString& where) {
  QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString()) {
    throw std::runtime_error(where.toStdString() + ": \"" + key + "\" must be a text");
  }
  return value.toString().toStdString();
}

// A missing key yields fallback. A present one must be a JSON number that is whole and within 0 to
// 1e9: 2.5 throws because its cast, 2, no longer equals it, and the string "3" throws because
// isDouble is false.
unsigned Number(const QJsonObject& object, const char* key, const QString& where, unsigned fallback) {
  QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined()) return fallback;
  double number = value.toDouble(-1);
  if (!value.isDouble() || number < 0 || number > 1e9 || number != static_cast<unsigned>(number)) {
    throw std::runtime_error(where.toStdString() + ": \"" + key + "\" must be a whole number");
  }
  return static_cast<unsigned>(number);
}

// A missing or non-array "groups" gives an empty list, since QJsonValue::toArray returns an empty
// array then; any non-number or negative entry throws.
std::vector<unsigned> GroupIds(const QJsonObject& object, const QString& where) {
  std::vector<unsigned> ids;
  for (const QJsonValue& id : object.value(QLatin1String("groups")).toArray()) {
    if (!id.isDouble() || id.toDouble() < 0) {
      throw std::runtime_error(where.toStdString() + ": group ids must be whole numbers");
    }
    ids.push_back(static_cast<unsigned>(id.toDouble()));
  }
  return ids;
}

// Display names go into one blank-separated field of a list line, in the
// form a client may send them.
void RequireWireName(const std::string& text, const QString& where) {
  // An empty name is refused here although DecodeName itself accepts the empty string; the name is
  // stored still encoded, and only whether it decodes is checked.
  if (text.empty() || !DecodeName(text)) {
    throw std::runtime_error(where.toStdString() + ": \"" + text +
                             "\" must be URL-encoded UTF-8, without blanks, at most " +
                             std::to_string(kMaxNameBytes) + " bytes");
  }
}

// Fields are read in a fixed order, so the first missing or bad one decides the error; listVersion
// defaults to 1 and a group id to 0.
Account ReadAccount(const QJsonObject& object, const QString& where) {
  Account account;
  account.address = Text(object, "address", where);
  account.password = Text(object, "password", where);
  account.displayName = Text(object, "displayName", where);
  RequireWireName(account.displayName, where);
  account.listVersion = Number(object, "listVersion", where, 1);
  for (const QJsonValue& value : object.value(QLatin1String("groups")).toArray()) {
    QJsonObject group = value.toObject();
    Group g{Number(group, "id", where, 0), Text(group, "name", where)};
    RequireWireName(g.name, where);
    account.groups.push_back(std::move(g));
  }
  int index = 0;
  for (const QJsonValue& value : object.value(QLatin1String("contacts")).toArray()) {
    QJsonObject json = value.toObject();
    // Contacts count from 1, so an error reads "<path>, account 2, contact 3".
    QString at = where + QStringLiteral(", contact %1").arg(++index);
    Contact contact{Text(json, "address", at), Text(json, "displayName", at),
                    Number(json, "lists", at, 0), GroupIds(json, at)};
    RequireWireName(contact.displayName, at);
    // A contact must be in at least one of the four lists; "lists" defaults to 0 when absent, so
    // leaving it out fails here.
    if ((contact.mask & 15u) == 0) {
      throw std::runtime_error(at.toStdString() + ": \"lists\" names no list");
    }
    account.contacts.push_back(std::move(contact));
  }
  return account;
}

bool HasGroup(const Account& account, unsigned id) {
  return std::any_of(account.groups.begin(), account.groups.end(),
                     [id](const Group& g) { return g.id == id; });
}

Contact* FindContact(Account& account, std::string_view address) {
  // Both sides are lowered in ASCII only, so the match ignores case; the first match wins, nullptr
  // if none.
  std::string wanted = LowerAscii(address);
  for (Contact& c : account.contacts) {
    if (LowerAscii(c.address) == wanted) return &c;
  }
  return nullptr;
}

// Clears one list bit of contact; a contact left in no list is gone from the
// lists. Returns the raised list version.
unsigned TakeOut(Account& account, Contact& contact, unsigned bit) {
  // Leaving the forward list also drops the group ids, which are kept only for forward-list
  // members.
  contact.mask &= ~bit;
  if (bit == kForward) contact.groups.clear();
  if ((contact.mask & 15u) == 0) {
    // The index comes from the pointer's distance into the vector, so contact must be an element
    // of account.contacts; after the erase it dangles and must not be used again.
    account.contacts.erase(account.contacts.begin() + (&contact - account.contacts.data()));
  }
  return ++account.listVersion;
}

// Joins without blanks, e.g. {0, 3} gives "0,3", so the ids stay one field of a list line.
std::string JoinIds(const std::vector<unsigned>& ids) {
  std::string out;
  for (unsigned id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

}  // namespace

// An unreadable file, a JSON syntax error reported with its byte offset, or an empty or missing
// "accounts" array all throw; a root that is not an object reads as no accounts.
AccountBook AccountBook::Load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
  }
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (document.isNull()) {
    throw std::runtime_error(path.toStdString() + ": " + error.errorString().toStdString() +
                             " at offset " + std::to_string(error.offset));
  }
  AccountBook book;
  int index = 0;
  for (const QJsonValue& value : document.object().value(QLatin1String("accounts")).toArray()) {
    QString where = path + QStringLiteral(", account %1").arg(++index);
    book.accounts_.push_back(ReadAccount(value.toObject(), where));
  }
  if (book.accounts_.empty()) throw std::runtime_error(path.toStdString() + ": no accounts");
  return book;
}

// The returned pointer stays valid only while accounts_ is not resized through Accounts().
Account* AccountBook::Find(std::string_view address) {
  std::string wanted = LowerAscii(address);
  for (Account& a : accounts_) {
    if (LowerAscii(a.address) == wanted) return &a;
  }
  return nullptr;
}

std::map<std::string, std::string> AccountBook::Credentials() const {
  std::map<std::string, std::string> out;
  // Two accounts whose addresses differ only in case share one key, and the later one's password
  // wins.
  for (const Account& a : accounts_) out[LowerAscii(a.address)] = a.password;
  return out;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change; bytes above 0x7F, such as UTF-8 sequences, pass through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsValidAddress(std::string_view address) {
  if (address.size() < 3 || address.size() > 129) return false;
  std::size_t at = address.find('@');
  if (at == 0 || at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  std::string_view domain = address.substr(at + 1);
  std::size_t dot = domain.find('.');
  if (dot == 0 || dot == std::string_view::npos || domain.back() == '.') return false;
  // Only ASCII letters, digits and . - _ + @ may appear anywhere in the address.
  return std::all_of(address.begin(), address.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == '_' || c == '+' || c == '@';
  });
}

std::optional<unsigned> ListBitFromName(std::string_view name) {
  if (name == "FL") return kForward;
  if (name == "AL") return kAllow;
  if (name == "BL") return kBlock;
  if (name == "RL") return kReverse;
  return std::nullopt;
}

ListReply AddToList(Account& account, std::string_view list, std::string_view address,
                    std::string_view friendly, std::optional<std::string_view> group) {
  // The checks run in a fixed order and the first failing one names the error: list, address,
  // friendly name, group, then the contact's current lists.
  std::optional<unsigned> bit = ListBitFromName(list);
  // Only the server itself writes the reverse list.
  if (!bit || *bit == kReverse) return {kErrorInvalidParameter};
  if (!IsValidAddress(address)) return {kErrorInvalidAddress};
  if (!DecodeName(friendly)) return {kErrorInvalidFriendlyName};
  unsigned groupId = 0;
  if (group) {
    std::optional<std::uint64_t> id = ParseDecimal(*group);
    // A group is accepted only with FL and must be one of the account's own groups; a group given
    // with any other list gets 224.
    if (*bit != kForward || !id || !HasGroup(account, static_cast<unsigned>(*id))) {
      return {kErrorInvalidGroup};
    }
    groupId = static_cast<unsigned>(*id);
  }
  Contact* contact = FindContact(account, address);
  if (contact && (contact->mask & *bit)) return {kErrorAlreadyInList};
  // A contact is allowed or blocked, never both at once.
  const unsigned opposite = *bit == kAllow ? kBlock : *bit == kBlock ? kAllow : 0u;
  if (contact && (contact->mask & opposite)) return {kErrorInOppositeList};
  // A new contact starts with mask 0 and its address as display name; push_back may move the
  // vector, so the pointer is taken from back() afterwards.
  if (!contact) {
    account.contacts.push_back(Contact{std::string(address), std::string(address), 0, {}});
    contact = &account.contacts.back();
  }
  contact->mask |= *bit;
  // Only a forward-list add stores the friendly name, when non-empty, and replaces earlier group
  // ids with the one given, or 0 when none was.
  if (*bit == kForward) {
    if (!friendly.empty()) contact->displayName = std::string(friendly);
    contact->groups = {groupId};
  }
  // Each refusal above returns before any change, so the version rises only on success.
  return {kNoError, ++account.listVersion};
}

ListReply RemoveFromList(Account& account, std::string_view list, std::string_view address) {
  std::optional<unsigned> bit = ListBitFromName(list);
  if (!bit || *bit == kReverse) return {kErrorInvalidParameter};
  Contact* contact = FindContact(account, address);
  // An unknown list or RL gives 201, a contact absent or not in that list gives 216; TakeOut may
  // erase the contact.
  if (!contact || !(contact->mask & *bit)) return {kErrorNotInList};
  return {kNoError, TakeOut(account, *contact, *bit)};
}

std::optional<unsigned> AddToReverseList(Account& owner, const Account& adder) {
  Contact* contact = FindContact(owner, adder.address);
  // When owner already has adder in its reverse list nothing changes; otherwise adder is flagged
  // or appended with its own display name and no groups.
  if (contact && (contact->mask & kReverse)) return std::nullopt;
  if (contact) {
    contact->mask |= kReverse;
  } else {
    owner.contacts.push_back(Contact{adder.address, adder.displayName, kReverse, {}});
  }
  return ++owner.listVersion;
}

std::optional<unsigned> RemoveFromReverseList(Account& owner, std::string_view address) {
  Contact* contact = FindContact(owner, address);
  // TakeOut clears RL and erases the contact when that was its last list.
  if (!contact || !(contact->mask & kReverse)) return std::nullopt;
  return TakeOut(owner, *contact, kReverse);
}

std::string ListLine(const Contact& contact, bool otherForm) {
  std::string line = "LST " + contact.address + " " + (otherForm ? contact.address : contact.displayName) + " " +
                     std::to_string(contact.mask);
  const bool grouped = (contact.mask & kForward) && !contact.groups.empty();
  if (grouped) line += " " + JoinIds(contact.groups);
  if (!grouped && otherForm) line += " 0";
  return line;
}

std::vector<std::string> SyncLines(const Account& account, bool otherForm) {
  // Four fixed setting lines come first, then one LSG line per group ending in 0, then contacts in
  // stored order.
  std::vector<std::string> lines = {"GTC A", "BLP AL", "PRP PHH 555%201234", "PRP MOB N"};
  for (const Group& g : account.groups) {
    lines.push_back("LSG " + std::to_string(g.id) + " " + g.name + " 0");
  }
  for (const Contact& c : account.contacts) lines.push_back(ListLine(c, otherForm));
  return lines;
}

void AddBurst(Account& account, std::size_t count) {
  // Every mask here holds at least one of the four list bits, so no generated contact is in no
  // list.
  static constexpr unsigned kMasks[] = {1, 3, 5, 8, 9, 10, 11, 13, 15};
  for (std::size_t i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    // Indices start at 1, so contact 1 gets 3, contact 9 gets 1 and contact 10 gets 3 again.
    unsigned mask = kMasks[i % std::size(kMasks)];
    std::vector<unsigned> groups;
    if (mask & kForward) groups.push_back(0);
    account.contacts.push_back(Contact{"burst" + number + "@example.com", "Burst%20" + number, mask,
                                       std::move(groups)});
  }
}

void AddLongLineContact(Account& account, std::size_t lineBytes) {
  const std::string tail = "@example.com";
  Contact contact{tail, "Long", kForward | kAllow, {}};
  // Measures the line with the address cut to its tail, 23 bytes for "LST @example.com Long 3",
  // plus one for the single 'x' every address gets; each further 'x' adds one byte, so lineBytes
  // 100 gives 77 x's and a 100-byte line, while 24 or less gives the 24-byte minimum.
  std::size_t shortest = ListLine(contact).size() + 1;
  contact.address = std::string(lineBytes > shortest ? lineBytes - shortest + 1 : 1, 'x') + tail;
  account.contacts.push_back(std::move(contact));
}

void AddGarbageContact(Account& account) {
  // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in Windows-1254.
  static const std::string kOdd("nul\0byte\x81\x8D\x8F\x90\x9D", 13);
  // The same bytes serve as the address prefix and the display name, and the contact sits in FL
  // and RL.
  account.contacts.push_back(Contact{kOdd + "@example.com", kOdd, kForward | kReverse, {}});
}

}  // namespace velmora::devserver
