#include "ErrorBox.h"

#include <QMessageBox>

#include "Cp1254.h"
#include "Exception.h"

namespace velmora {

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

void ShowErrorBox(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                  Cp1254ToText(ErrorBoxText(message)), QMessageBox::Ok);
  // A message may quote server text: never let "<b>" turn into markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

void InstallErrorBox() { SetApplicationErrorHandler(ShowErrorBox); }

}  // namespace velmora
