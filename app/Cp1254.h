// How received bytes read as text. Servers write UTF-8; a legacy server
// writes Windows-1254, and some mix raw bytes into otherwise UTF-8 names.
// So every byte that belongs to a valid UTF-8 sequence is read as UTF-8 and
// every other byte, one by one, as Windows-1254, through a table that iconv
// fills once. Everything the window shows of received bytes (status log,
// list rows and their hints, error box, names) is read here; what the user
// types goes out as UTF-8 without passing here.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <string_view>

namespace velmora {

// The character of every Windows-1254 byte; the few byte values that the
// code page leaves undefined are U+FFFD. Built once, from iconv.
const std::array<char16_t, 256>& Cp1254Characters();

// Received bytes as text: valid UTF-8 sequences as UTF-8, each other byte as
// its Windows-1254 character. Overlong forms, surrogates (ED A0..BF) and code
// points past U+10FFFF are not valid UTF-8. "Ki\xC5\x9Fi\xFE" -> "Kişiş".
QString ServerText(std::string_view bytes);

// The first characters of ServerText(bytes), at most limit of them (UTF-16
// units: a character past U+FFFF counts two and is never cut in half),
// decoding only the bytes they need, so a megabyte of text costs what its
// shown part does. *more, when given, tells whether bytes hold more.
QString ServerTextPrefix(std::string_view bytes, qsizetype limit, bool* more = nullptr);

// ServerTextPrefix, followed by "…" when bytes hold more.
QString ServerTextCut(std::string_view bytes, qsizetype limit);

}  // namespace velmora
