#include "LogText.h"

#include <array>

#include "Cp1254.h"

namespace velmora {
namespace {

// The shared Windows-1254 characters with the control characters replaced by
// their visible pictures.
std::array<char16_t, 256> MakeLogCharacters() {
  std::array<char16_t, 256> table = Cp1254Characters();
  for (char16_t& code : table) {
    if (code < 0x20 && code != u'\t')
      code = char16_t(0x2400 + code);
    else if (code == 0x7F)
      code = char16_t(0x2421);
  }
  return table;
}

}  // namespace

QString VisibleLogLine(std::string_view bytes) {
  static const std::array<char16_t, 256> characters = MakeLogCharacters();
  return DecodeBytes(characters, bytes);
}

std::string LogLineText(std::string_view prefix, std::string_view text) {
  std::string shown(prefix);
  shown.append(text.substr(0, kLogLineShown));
  if (text.size() > kLogLineShown) shown += "\x85 (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

}  // namespace velmora
