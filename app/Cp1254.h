// Conversion between the UI's Unicode text and the Windows-1254 bytes used on
// the wire: what the user typed is encoded with glibc iconv; everything shown
// (status log, list views, error box) is decoded through one table.
#pragma once

#include <QString>
#include <array>
#include <string>
#include <string_view>

namespace velmora {

// UTF-8 text to Windows-1254 bytes. A character with no Windows-1254 byte, or
// an invalid UTF-8 sequence, becomes "?": never dropped, never an error.
std::string Utf8ToCp1254(std::string_view utf8);

// The character of every Windows-1254 byte; the few byte values that the
// code page leaves undefined are U+FFFD. Built once, from iconv.
const std::array<char16_t, 256>& Cp1254Characters();

// Bytes as text through a table of 256 characters: one character per byte.
QString DecodeBytes(const std::array<char16_t, 256>& characters, std::string_view bytes);

// Windows-1254 bytes as text to show.
QString Cp1254ToText(std::string_view cp1254);

// A name as the servers send it, escapes already decoded: UTF-8, or
// Windows-1254 where the bytes are not valid UTF-8.
QString NameToText(std::string_view bytes);

}  // namespace velmora
