/*
 * Percent-encodes and decodes wire names through EscapeBytes, which takes a predicate that picks
 * the bytes to escape. It also measures how much of a name fits within kNameWireMax once encoded.
 */
#include "NameText.h"

#include "TextCuts.h"


namespace velmora {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeName(std::string_view utf8) {
  // Bytes of 0x80 and above are never unreserved, so each byte of a non-ASCII character costs
  // three wire bytes.
  return EscapeBytes(utf8, [](unsigned char c) { return !IsUnreserved(c); });
}

std::string EncodeAddressAsName(std::string_view address) {
  return EscapeBytes(address, [](unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '%'; });
}

std::size_t NameBytesWithinWireMax(std::string_view utf8) {
  std::size_t encoded = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Each byte adds 1 or 3, and the index of the first byte that pushes the total past the limit
    // is returned. For 130 non-ASCII bytes, the total after index 128 is 387, which still fits;
    // index 129 brings it to 390, so 129 is returned.
    encoded += IsUnreserved(static_cast<unsigned char>(utf8[i])) ? 1 : 3;
    if (encoded > kNameWireMax) return i;
  }
  return utf8.size();
}

std::string DecodeName(std::string_view wire) {
  std::string decoded;
  decoded.reserve(wire.size());
  for (std::size_t i = 0; i < wire.size(); ++i) {
    // Both hex digits must exist within the text, so a "%4" at the end stays raw. "Ali%20Veli"
    // decodes to "Ali Veli".
    if (wire[i] == '%' && i + 2 < wire.size() && HexValue(wire[i + 1]) >= 0 && HexValue(wire[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(wire[i + 1]) * 16 + HexValue(wire[i + 2]));
      i += 2;
      continue;
    }
    decoded += wire[i];
  }
  return decoded;
}

}  // namespace velmora
