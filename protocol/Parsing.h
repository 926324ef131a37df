// Pure text handling of received lines: bytes in, values out. No sockets, no
// widgets. Texts are Windows-1254 byte strings; searches find the first
// occurrence, and "the rest of a text" is taken as at most 22222 characters.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"
#include "ListName.h"

namespace velmora {

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// The blank-separated fields of a line; runs of blanks make no empty fields.
std::vector<std::string_view> Fields(std::string_view line);

// Digits only, at most maxDigits of them (no sign, no blank): the number, or
// nothing. For the fields of replies, where anything else is no such field.
std::optional<long> DigitsValue(std::string_view text, std::size_t maxDigits);

// The whole text must be a decimal integer (an optional sign, then digits,
// within 32 bits); otherwise raises "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);


// XFR: the target of the switch-over, from the third field after "XFR" (the
// command, the transaction id and the server kind are skipped).
struct XfrTarget {
  std::string address;   // text before the first ":"
  std::string portText;  // text after the first ":", cut at the first blank

  bool operator==(const XfrTarget&) const = default;
};
std::ostream& operator<<(std::ostream& out, const XfrTarget& target);
XfrTarget ParseXfr(std::string_view line);

// USR: " OK " anywhere means the server accepted the ticket. This is the one
// rule for acceptance; "USR 7 OK" with nothing after it is not acceptance.
bool IsUsrAccepted(std::string_view line);
// USR: the display name of an accepted sign-in, still encoded: the second
// field behind that " OK " (the first is the address); nothing when the line
// is no acceptance or names none.
std::optional<std::string> UsrDisplayName(std::string_view line);
// REA: the confirmed display name of "REA <id> <version> <address> <name>",
// still encoded; nothing when the line names none.
std::optional<std::string> ReaDisplayName(std::string_view line);
// The transaction id of a reply, its second field, when it is a decimal
// number of at most 16 bits; nothing otherwise ("911 5" -> 5).
std::optional<unsigned> ReplyId(std::string_view line);
// Whether the line is a numeric error reply: three digits, then a blank.
bool IsErrorReply(std::string_view line);
// USR: the Passport challenge, from 6 characters after the start of "TWN S"
// (a missing "TWN S" counts as position 0).
std::string UsrChallenge(std::string_view line);

// MSG and NOT carry a body: the text of its length in bytes, the last field
// of "MSG <from> <name> <length>" and the one field of "NOT <length>";
// nothing for any other line.
std::optional<std::string> BodyLengthText(std::string_view line);

// CHL: the line without its first two fields ("CHL" and the id); the rest whole.
std::string ChlChallenge(std::string_view line);

// LST: address, list mask (FL = 1, AL = 2, BL = 4, RL = 8) and the friendly
// name, still encoded (empty when the line has none).
struct LstEntry {
  std::string address;
  int mask = 0;
  std::string name;

  bool operator==(const LstEntry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const LstEntry& entry);
LstEntry ParseLst(std::string_view line);

// The entries a mask gives, in the order FL, RL, AL, BL: list and status mark.
struct MarkedList {
  ListName list;
  char mark;

  bool operator==(const MarkedList&) const = default;
};
std::ostream& operator<<(std::ostream& out, const MarkedList& marked);
std::vector<MarkedList> MarksForMask(int mask);

}  // namespace velmora
