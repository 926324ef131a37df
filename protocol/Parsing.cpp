/*
 * Cuts fields out of server lines. It provides a blank-separated splitter, a strict digit reader,
 * an integer converter that throws, and readers for the XFR, USR, REA, reply, error, body, CHL and
 * LST lines. MarksForMask turns a contact's list mask into the mark each of its list views shows.
 * The printers give readable test failures.
 */
#include "Parsing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <vector>

#include "TextCuts.h"

namespace velmora {
namespace {

// These values are the same bits that ListBit in ListEdits returns.
constexpr int kFL = 1, kAL = 2, kBL = 4, kRL = 8;

std::optional<std::string> FieldAt(std::string_view line, std::size_t index) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() <= index) return std::nullopt;
  return std::string(fields[index]);
}

}  // namespace

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    // A run of blanks counts as one separator, and leading or trailing blanks give no empty field.
    // Only ' ' separates, so "  a  b " gives {"a","b"} and a tab stays inside its field.
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    // find returns npos when no blank follows; min clamps that to the end of the line.
    const std::size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

std::optional<long> DigitsValue(std::string_view text, std::size_t maxDigits) {
  // A sign, a blank or more than maxDigits digits gives nothing rather than a value.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

int StrToInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  // The sign is stripped by hand because from_chars rejects '+'. The magnitude goes into a long
  // long, so "-2147483648" stays in range.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  bool whole = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
  if (whole && negative) value = -value;
  // Throws EConvertError for empty text, trailing text or a value outside 32 bits, such as "12a",
  // "+" or "2147483648".
  if (!whole || value < INT32_MIN || value > INT32_MAX)
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return static_cast<int>(value);
}

XfrTarget ParseXfr(std::string_view line) {
  std::string_view rest = line;
  for (int field = 0; field < 3; ++field) {
    std::size_t blank = rest.find(' ');
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  rest = rest.substr(0, kRestLimit);
  XfrTarget target;
  target.address = std::string(BeforeFirst(rest, ':'));
  std::string_view port = AfterFirst(rest, ':').substr(0, kRestLimit);
  std::size_t blank = port.find(' ');
  // The port text stops at the first blank, so "1863 0" gives "1863".
  if (blank != std::string_view::npos) port = port.substr(0, blank);
  target.portText = std::string(port);
  return target;
}

// A line counts as accepted when " OK " appears anywhere in it.
bool IsUsrAccepted(std::string_view line) { return line.find(" OK ") != std::string_view::npos; }

std::optional<std::string> UsrDisplayName(std::string_view line) {
  const std::size_t ok = line.find(" OK ");
  if (ok == std::string_view::npos) return std::nullopt;
  // The display name is the second field after " OK ": "USR 3 OK a@b Ali" gives "Ali".
  return FieldAt(line.substr(ok + 4), 1);
}

// The name is the fifth field: "REA 4 12 a@b Ali" gives "Ali".
std::optional<std::string> ReaDisplayName(std::string_view line) { return FieldAt(line, 4); }

std::optional<unsigned> ReplyId(std::string_view line) {
  const std::optional<std::string> id = FieldAt(line, 1);
  const std::optional<long> value = id ? DigitsValue(*id, 5) : std::nullopt;
  // An id field that is missing, not made of digits, or above 65535 gives nothing.
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<unsigned>(*value);
}

bool IsErrorReply(std::string_view line) {
  // The line must start with three digits and a blank: "215 7" counts, "2150 7" does not.
  if (line.size() < 4 || line[3] != ' ') return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return true;
}

std::string UsrChallenge(std::string_view line) {
  std::size_t p = line.find("TWN S");
  // The challenge starts 6 bytes past the start of "TWN S", which skips its trailing blank, or at
  // offset 5 when that text is absent.
  return RestFrom(line, p == std::string_view::npos ? 5 : p + 6);
}

std::optional<std::string> BodyLengthText(std::string_view line) {
  const bool message = line.compare(0, 4, "MSG ") == 0;
  if (!message && line.compare(0, 4, "NOT ") != 0) return std::nullopt;
  const std::vector<std::string_view> fields = Fields(line);
  // A MSG or NOT line with fewer than two fields gives empty text, not nothing, so it is still a
  // line that carries a body. MSG's length is its last field, NOT's the second.
  if (fields.size() < 2) return std::string();
  return std::string(message ? fields.back() : fields[1]);
}

std::string ChlChallenge(std::string_view line) { return std::string(AfterFirst(AfterFirst(line, ' '), ' ')); }

LstEntry ParseLst(std::string_view line) {
  std::string_view rest = AfterFirst(line, ' ');
  LstEntry entry;
  entry.address = std::string(BeforeFirst(rest, ' '));
  rest = AfterFirst(AfterFirst(rest, ' '), ' ');
  std::size_t blank = rest.find(' ');
  // StrToInt throws on a mask field that is not numeric, so a malformed LST line raises. "LST a@b
  // Ali 3" gives the mask 3.
  entry.mask = StrToInt(blank == std::string_view::npos ? rest : rest.substr(0, blank));
  // "LST <address> <name> <mask>": without a name the mask follows the address.
  if (const std::vector<std::string_view> fields = Fields(line); fields.size() >= 4) entry.name = fields[2];
  return entry;
}

std::vector<MarkedList> MarksForMask(int mask) {
  const bool fl = mask & kFL, al = mask & kAL, bl = mask & kBL, rl = mask & kRL;
  // In every view "3" means the contact has not added the user; otherwise
  // the allow list is tested before the block list.
  const char standing = al ? '2' : bl ? '1' : '0';
  std::vector<MarkedList> marks;
  // Mask 9 (FL and RL) gives FL '0' and RL '0'. Mask 1 gives FL '3'. Mask 14 gives RL '2', AL '2'
  // and BL '1'.
  if (fl) marks.push_back({ListName::FL, rl ? standing : '3'});
  if (rl) marks.push_back({ListName::RL, standing});
  if (al) marks.push_back({ListName::AL, rl ? '2' : '3'});
  if (bl) marks.push_back({ListName::BL, rl ? '1' : '3'});
  return marks;
}


// Printers for test failures: fields named, texts quoted, so that an empty
// or blank-led address shows.
std::ostream& operator<<(std::ostream& out, const XfrTarget& target) {
  return out << "{address \"" << target.address << "\", port \"" << target.portText << "\"}";
}

std::ostream& operator<<(std::ostream& out, const LstEntry& entry) {
  out << "{address \"" << entry.address << "\", mask " << entry.mask;
  if (!entry.name.empty()) out << ", name \"" << entry.name << "\"";
  return out << "}";
}

std::ostream& operator<<(std::ostream& out, const MarkedList& marked) {
  return out << marked.list << " '" << marked.mark << "'";
}

}  // namespace velmora
