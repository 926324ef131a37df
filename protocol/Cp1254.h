// Conversion between the UI's Unicode text and the Windows-1254 bytes used on
// the wire and inside the protocol code. Done with glibc iconv at the edges:
// edit boxes in, status log out.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// UTF-8 text to Windows-1254 bytes. A character with no Windows-1254 byte, or
// an invalid UTF-8 sequence, becomes "?": never dropped, never an error.
std::string Utf8ToCp1254(std::string_view utf8);

// Windows-1254 bytes to UTF-8 text. The few byte values that Windows-1254
// leaves undefined become U+FFFD.
std::string Cp1254ToUtf8(std::string_view cp1254);

}  // namespace velmora
