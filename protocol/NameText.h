// Names on the wire: friendly and display names travel percent-encoded UTF-8,
// which is what the servers send back in list and sign-in replies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The longest encoded name the servers take. Longer ones are refused with an
// error, so the client does not send them.
inline constexpr std::size_t kNameWireMax = 387;

// Every byte other than A-Z, a-z, 0-9 and "-._~" becomes "%" and two
// upper-case hex digits: "Ali Veli" -> "Ali%20Veli", "İrem" -> "%C4%B0rem".
std::string EncodeName(std::string_view utf8);

// The length of the longest start of a name (escapes decoded) whose
// EncodeName is at most kNameWireMax bytes: the whole name when the servers
// take it. The cut may fall inside a multi-byte character; the caller
// decides what to do with its first bytes.
std::size_t NameBytesWithinWireMax(std::string_view utf8);

// "%XX" escapes (either letter case) become their bytes; a "%" not followed
// by two hex digits stays as it is. Raw bytes pass unchanged, so a name that
// mixes escapes and raw UTF-8 decodes whole.
std::string DecodeName(std::string_view wire);

// USR: the display name of an accepted sign-in, "USR <id> OK <address>
// <name> ...", still encoded; nothing when the line names none.
std::optional<std::string> UsrDisplayName(std::string_view line);

// REA: the confirmed display name of "REA <id> <version> <address> <name>",
// still encoded; nothing when the line names none.
std::optional<std::string> ReaDisplayName(std::string_view line);

// The transaction id of a reply, its second field, when it is a decimal
// number of at most 16 bits; nothing otherwise ("911 5" -> 5).
std::optional<unsigned> ReplyId(std::string_view line);

// Whether the line is a numeric error reply: three digits, then a blank.
bool IsErrorReply(std::string_view line);

}  // namespace velmora
