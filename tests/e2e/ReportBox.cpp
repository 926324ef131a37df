// Preloaded (LD_PRELOAD) into the real velmora program by program_test: when
// a message box shows, it writes the box's caption, icon and text to the
// file that VELMORA_TEST_BOX_REPORT names and presses OK, as a person would.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

void ReportBoxWhenShown() {
  auto* poll = new QTimer(QCoreApplication::instance());
  QObject::connect(poll, &QTimer::timeout, [poll] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(window);
      if (box == nullptr || !box->isVisible()) continue;
      poll->stop();
      const QString icon = box->icon() == QMessageBox::Critical ? QStringLiteral("critical") : QStringLiteral("other");
      QFile report(qEnvironmentVariable("VELMORA_TEST_BOX_REPORT"));
      if (report.open(QIODevice::WriteOnly)) report.write((box->windowTitle() + u'\n' + icon + u'\n' + box->text()).toUtf8());
      box->button(QMessageBox::Ok)->click();
      return;
    }
  });
  poll->start(20);
}

}  // namespace

// Runs as the program constructs its application object.
Q_COREAPP_STARTUP_FUNCTION(ReportBoxWhenShown)
