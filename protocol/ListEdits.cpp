/*
 * Turns list edits and the server's list-change lines into values and text. ListBit and ListNamed
 * map list names to mask bits and from their wire names. ParseListChange reads an ADD or REM line
 * into a ListChange, and RefusalText builds the status log line for a refused edit from the edit
 * and the server's error code, through Reason.
 */
#include "ListEdits.h"

#include <ostream>
#include <vector>

#include "Parsing.h"

namespace velmora {
namespace {

// Why the server refuses an edit, by its error code; empty for a code of no
// known meaning.
std::string Reason(int code) {
  // Codes 205 and 207 share one reason. A code that is not listed and lies outside the two ranges
  // below yields an empty string, so RefusalText then prints the code alone.
  switch (code) {
    case 201: return "geçersiz parametre";
    case 205:
    case 207: return "bilinmeyen adres";
    case 208: return "geçersiz adres";
    case 209: return "geçersiz ad";
    case 210: return "liste dolu";
    case 215: return "adres zaten bu listede";
    case 216: return "adres bu listede değil";
    case 219: return "adres karşı listede (izin verilenler ile engellenenler birlikte olamaz)";
    case 224: return "geçersiz grup";
    default: break;
  }
  // Both ranges are inclusive: every code from 500 to 603 and from 910 to 921 gets the same
  // reason.
  if ((code >= 500 && code <= 603) || (code >= 910 && code <= 921)) return "sunucu meşgul ya da hizmet dışı";
  return {};
}

}  // namespace

int ListBit(ListName list) {
  switch (list) {
    case ListName::FL: return 1;
    case ListName::AL: return 2;
    case ListName::BL: return 4;
    // RL breaks out to the return below, so it gets 8, and so does any value outside the
    // enumerators. Every path yields a bit.
    case ListName::RL: break;
  }
  return 8;
}

// The match is exact and case-sensitive, so "fl" or "FL " gives nothing.
std::optional<ListName> ListNamed(std::string_view name) {
  if (name == "FL") return ListName::FL;
  if (name == "RL") return ListName::RL;
  if (name == "AL") return ListName::AL;
  if (name == "BL") return ListName::BL;
  return std::nullopt;
}

// An empty name adds no trailing blank. {FL, a@b, ""} gives "FL a@b"; with the name "Ali" it gives
// "FL a@b Ali".
std::string ListEdit::Params() const { return list + " " + address + (name.empty() ? "" : " " + name); }

std::optional<ListChange> ParseListChange(std::string_view line) {
  // compare clips the count to the line's length, so a bare "ADD" without its blank fails too.
  if (line.compare(0, 4, "ADD ") != 0 && line.compare(0, 4, "REM ") != 0) return std::nullopt;
  const std::vector<std::string_view> fields = Fields(line);
  // The fewest fields a change can have are four: command, id, list and address.
  if (fields.size() < 4) return std::nullopt;
  ListChange change;
  change.added = fields[0] == "ADD";
  // The id takes at most 5 digits and must be no more than 65535, the range of the 16-bit
  // transaction id.
  const std::optional<long> id = DigitsValue(fields[1], 5);
  const std::optional<ListName> list = ListNamed(fields[2]);
  if (!id || *id > 65535 || !list) return std::nullopt;
  change.id = static_cast<unsigned>(*id);
  change.list = *list;
  std::size_t at = 3;
  // A version is a number, and an address follows it; an address is never
  // a number alone.
  if (fields.size() > 4) {
    // A version is read only when there are five or more fields. For "ADD 12 FL 34 a@b Ali" the
    // version is 34, the address a@b and the name Ali. For "ADD 0 FL a@b Ali", "a@b" is not
    // digits, so there is no version and the address is a@b. With exactly four fields, "REM 0 FL
    // 123" gets the address "123".
    change.version = DigitsValue(fields[3], 10);
    if (change.version) ++at;
  }
  change.address = std::string(fields[at]);
  // Only an ADD takes a name; any fields after a REM's address are ignored.
  if (change.added && at + 1 < fields.size()) change.name = std::string(fields[at + 1]);
  return change;
}

std::ostream& operator<<(std::ostream& out, const ListChange& change) {
  // An absent version prints as "none", so a missing version and a version of 0 read differently.
  out << "{" << (change.added ? "ADD" : "REM") << " id " << change.id << " " << change.list << " version ";
  if (change.version)
    out << *change.version;
  else
    out << "none";
  return out << " address \"" << change.address << "\" name \"" << change.name << "\"}";
}

std::string RefusalText(const ListEdit& edit, int code) {
  // Any command other than "REM" is worded as an addition.
  const bool removal = edit.command == "REM";
  std::string text = "Sunucu reddetti: " + edit.address + " " + edit.list + " listesi" +
                     (removal ? "nden silinemedi" : "ne eklenemedi");
  const std::string reason = Reason(code);
  if (!reason.empty()) text += ", " + reason;
  return text + " (hata " + std::to_string(code) + ")";
}

}  // namespace velmora
