#include "LogText.h"

#include <array>

#include "Cp1254.h"

namespace velmora {
namespace {

// Windows-1254 is one byte per character, so every byte is decoded once,
// through the shared conversion, into a table; a list download logs tens of
// thousands of lines, and a converter opened per line cost more than the
// rest of the line's way to the screen.
std::array<char16_t, 256> MakeLogCharacters() {
  std::array<char16_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const QString decoded = QString::fromStdString(Cp1254ToUtf8(std::string_view(&c, 1)));
    char16_t code = decoded.size() == 1 ? decoded[0].unicode() : char16_t(0xFFFD);
    if (code < 0x20 && code != u'\t')
      code = char16_t(0x2400 + code);
    else if (code == 0x7F)
      code = char16_t(0x2421);
    table[byte] = code;
  }
  return table;
}

}  // namespace

QString VisibleLogLine(std::string_view bytes) {
  static const std::array<char16_t, 256> characters = MakeLogCharacters();
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (const char byte : bytes) *out++ = characters[static_cast<unsigned char>(byte)];
  return text;
}

}  // namespace velmora
