#include "LogText.h"

#include "Cp1254.h"

namespace velmora {

QString VisibleLogLine(std::string_view bytes) {
  QString text = QString::fromStdString(Cp1254ToUtf8(bytes));
  for (QChar& c : text) {
    const char16_t code = c.unicode();
    if (code < 0x20 && code != u'\t')
      c = QChar(char16_t(0x2400 + code));
    else if (code == 0x7F)
      c = QChar(char16_t(0x2421));
  }
  return text;
}

}  // namespace velmora
