#include "LogText.h"

#include <string>

#include "Cp1254.h"
#include "ShownText.h"

namespace velmora {

QString LogLineText(std::string_view prefix, std::string_view text) {
  bool more = false;
  QString shown = ServerText(prefix) + ServerTextPrefix(text, kLogLineShown, &more);
  if (more) shown += QChar(0x2026) + QString::fromStdString(" (" + std::to_string(text.size()) + " bytes)");
  return MakeVisible(shown, ControlStyle::kPictures);
}

}  // namespace velmora
