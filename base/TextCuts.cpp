/*
 * Implements the text cuts over string views without copying, except RestFrom, which returns an
 * owned string; every "rest" is capped by substr's count at kRestLimit.
 */
#include "TextCuts.h"

namespace velmora {

std::string_view AfterFirst(std::string_view text, char sep) {
  const std::size_t at = text.find(sep);
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

std::string_view BeforeFirst(std::string_view text, char sep) {
  const std::size_t at = text.find(sep);
  return at == std::string_view::npos ? std::string_view() : text.substr(0, at);
}

std::string RestFrom(std::string_view text, std::size_t from) {
  // substr clamps the count to what is left, so "abc" from 1 gives "bc"; the guard returns empty
  // for positions at or past the end.
  return from >= text.size() ? std::string() : std::string(text.substr(from, kRestLimit));
}

std::optional<std::string_view> RestAfter(std::string_view text, std::string_view marker, std::size_t skip) {
  const std::size_t at = text.find(marker);
  // The subtraction counts the characters after the marker and is checked before substr, so substr
  // never gets a start past the end: "ab:c" with marker ":" and skip 2 leaves 1 < 2, giving
  // nothing.
  if (at == std::string_view::npos || text.size() - at - marker.size() < skip) return std::nullopt;
  return text.substr(at + marker.size() + skip, kRestLimit);
}

std::optional<std::string_view> UpTo(std::string_view text, std::string_view stops) {
  const std::size_t at = text.find_first_of(stops);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(0, at);
}

void AppendHexEscape(std::string& out, unsigned char byte, std::string_view introducer) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += introducer;
  // The high nibble comes first, so 0xC4 writes "C" then "4".
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0f];
}

}  // namespace velmora
