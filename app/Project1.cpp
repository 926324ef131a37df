// The program: one window; the event loop runs until it closes.
#include <QApplication>

#include "ErrorBox.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString title = QString::fromLatin1(velmora::kApplicationTitle);
  QApplication::setApplicationName(title);
  // Qt appends the display name to captions that do not already end with it:
  // with the title as display name, the error box's caption stays the title.
  QApplication::setApplicationDisplayName(title);
  velmora::InstallErrorBox();
  velmora::TForm1 form;
  form.show();
  return QApplication::exec();
}
