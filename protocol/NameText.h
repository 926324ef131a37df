// Names on the wire: friendly and display names travel percent-encoded UTF-8,
// which is what the servers send back in list and sign-in replies. The fields
// that carry them are cut out by Parsing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The longest encoded name the servers take. Longer ones are refused with an
// error, so the client does not send them.
inline constexpr std::size_t kNameWireMax = 387;

// Every byte other than A-Z, a-z, 0-9 and "-._~" becomes "%" and two
// upper-case hex digits: "Ali Veli" -> "Ali%20Veli", "İrem" -> "%C4%B0rem".
std::string EncodeName(std::string_view utf8);

// An address sent as a friendly name (a move's "ADD" repeats the address):
// printable ASCII other than "%" as it is, every other byte as "%XX", so an
// ASCII address goes as it always went, while a blank, a control byte, a
// "%" or a byte outside ASCII can neither split the line nor be misread.
std::string EncodeAddressAsName(std::string_view address);

// The length of the longest start of a name (escapes decoded) whose
// EncodeName is at most kNameWireMax bytes: the whole name when the servers
// take it. The cut may fall inside a multi-byte character; the caller
// decides what to do with its first bytes.
std::size_t NameBytesWithinWireMax(std::string_view utf8);

// "%XX" escapes (either letter case) become their bytes; a "%" not followed
// by two hex digits stays as it is. Raw bytes pass unchanged, so a name that
// mixes escapes and raw UTF-8 decodes whole.
std::string DecodeName(std::string_view wire);

}  // namespace velmora
