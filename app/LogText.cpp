/*
 * Builds the status-log text for one received line. When the prefix and the first kLogLineShown
 * bytes are printable ASCII or tab, each byte becomes one UTF-16 unit directly. Otherwise they are
 * decoded through ServerText and MakeVisible with pictures. In both paths, a cut text gets an
 * ellipsis and its full byte count.
 */
#include "LogText.h"

#include <algorithm>
#include <string>

#include "Cp1254.h"
#include "ShownText.h"

namespace velmora {
namespace {

bool IsPrintableAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; });
}

}  // namespace

QString LogLineText(std::string_view prefix, std::string_view text) {
  const std::string_view head = text.substr(0, static_cast<std::size_t>(kLogLineShown));
  QString shown;
  bool more = false;
  if (IsPrintableAscii(prefix) && IsPrintableAscii(head)) {
    // Nearly every line: one character per byte, nothing to make visible.
    shown.resize(static_cast<qsizetype>(prefix.size() + head.size()));
    // Widens each ASCII byte into shown's buffer. Resizing first makes the two copies fill it
    // exactly.
    char16_t* out = std::copy(prefix.begin(), prefix.end(), reinterpret_cast<char16_t*>(shown.data()));
    std::copy(head.begin(), head.end(), out);
    // Only this path sets more here. In the other path, ServerTextPrefix reports the cut itself.
    more = text.size() > head.size();
  } else {
    shown = MakeVisible(ServerText(prefix) + ServerTextPrefix(text, kLogLineShown, &more), ControlStyle::kPictures);
  }
  if (more) shown += QChar(0x2026) + QString::fromStdString(" (" + std::to_string(text.size()) + " bytes)");
  return shown;
}

}  // namespace velmora
