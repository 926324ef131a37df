#include "Startup.h"

#include <QApplication>

#include <sys/resource.h>

#include "ErrorBox.h"
#include "Unit1.h"

namespace velmora {

int RunVelmora(int argc, char** argv, const std::function<void(QWidget&)>& afterShow) {
  // A core file would hold the password and the Authorization header built
  // from it: none is written, and the limit cannot be raised again.
  const rlimit noCoreFile{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCoreFile);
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
