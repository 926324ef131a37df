// The cuts every text of the service is parsed with: search for a marker,
// take what stands before or after it, with "the rest of a text" taken as at
// most kRestLimit characters; and the hex escape of one byte. Bytes in,
// bytes out; no I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::size_t kRestLimit = 22222;

// The text after the first sep; the whole text when there is none (deleting
// "up to and including" a missing text deletes nothing).
std::string_view AfterFirst(std::string_view text, char sep);
// The text before the first sep; empty when there is none.
std::string_view BeforeFirst(std::string_view text, char sep);
// At most kRestLimit characters from position from on; empty past the end.
std::string RestFrom(std::string_view text, std::size_t from);

// The text after the first marker, less skip more characters, at most
// kRestLimit of it; nothing when the marker (or what skip passes over) is
// absent.
std::optional<std::string_view> RestAfter(std::string_view text, std::string_view marker, std::size_t skip = 0);
// The text before the first of the stop characters; nothing when there is
// none, so a value that is never closed counts as absent rather than running on.
std::optional<std::string_view> UpTo(std::string_view text, std::string_view stops);

// Appends introducer and the byte as two upper-case hex digits: "%C4", "\x0A".
void AppendHexEscape(std::string& out, unsigned char byte, std::string_view introducer = "%");

// The text with every byte for which escape(byte) is true written as
// AppendHexEscape writes it. The result's buffer is sized for every byte
// escaped at the start, so it never grows: a password passes here, and a
// buffer that grew would leave a copy of it behind in freed memory.
template <class Predicate>
std::string EscapeBytes(std::string_view text, Predicate escape, std::string_view introducer = "%") {
  std::string escaped;
  escaped.reserve(text.size() * (introducer.size() + 2));
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (escape(byte))
      AppendHexEscape(escaped, byte, introducer);
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace velmora
