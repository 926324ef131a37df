#include "ErrorBox.h"

#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "Exception.h"
#include "LogText.h"

namespace velmora {

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

void ShowErrorBox(const std::string& message) {
  // A message may quote a whole server line: laying out a megabyte in a
  // label freezes the window for seconds, so the box shows what the status
  // log would, at most kLogLineShown characters and the full length.
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                  LogLineText("", ErrorBoxText(message)), QMessageBox::Ok);
  // A message may quote server text: never let "<b>" turn into markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

ApplicationErrorHandler OneBoxAtATime(std::function<void(const std::string&)> show, StatusLogLine log) {
  auto open = std::make_shared<bool>(false);
  return [open, show = std::move(show), log = std::move(log)](const std::string& message) {
    if (*open) {
      // The log shows a long message cut, as it shows a long line.
      const std::string text = ErrorBoxText(message);
      if (log)
        log(text);
      else
        std::fprintf(stderr, "%s\n", LogLineText("", text).toStdString().c_str());
      return;
    }
    *open = true;
    try {
      show(message);
    } catch (...) {
      *open = false;
      throw;
    }
    *open = false;
  };
}

void InstallErrorBox(StatusLogLine log) { SetApplicationErrorHandler(OneBoxAtATime(ShowErrorBox, std::move(log))); }

}  // namespace velmora
