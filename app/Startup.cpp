#include "Startup.h"

#include <QApplication>

#include "ErrorBox.h"
#include "Unit1.h"

namespace velmora {

int RunVelmora(int argc, char** argv, const std::function<void(QWidget&)>& afterShow) {
  QApplication app(argc, argv);
  const QString title = QString::fromLatin1(kApplicationTitle);
  QApplication::setApplicationName(title);
  // Qt appends the display name to captions that do not already end with it:
  // with the title as display name, the error box's caption stays the title.
  QApplication::setApplicationDisplayName(title);
  InstallErrorBox();
  TForm1 form;
  form.show();
  if (afterShow) afterShow(form);
  return QApplication::exec();
}

}  // namespace velmora
