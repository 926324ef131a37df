// Preloaded (LD_PRELOAD) into the real velmora program by program_test: once
// the window is up, it types the address and password named by
// VELMORA_TEST_ADDRESS and VELMORA_TEST_PASSWORD and presses "Oturum Aç", as
// a person would. Nothing else in the program changes, its command line
// included.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

void SignInWhenShown() {
  auto* poll = new QTimer(QCoreApplication::instance());
  QObject::connect(poll, &QTimer::timeout, [poll] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* address = window->findChild<QLineEdit*>(QStringLiteral("Edit1"));
      auto* password = window->findChild<QLineEdit*>(QStringLiteral("Edit2"));
      auto* signIn = window->findChild<QPushButton*>(QStringLiteral("Button1"));
      if (!window->isVisible() || !address || !password || !signIn) continue;
      poll->stop();
      address->setText(qEnvironmentVariable("VELMORA_TEST_ADDRESS"));
      password->setText(qEnvironmentVariable("VELMORA_TEST_PASSWORD"));
      signIn->click();
      return;
    }
  });
  poll->start(20);
}

}  // namespace

// Runs as the program constructs its application object.
Q_COREAPP_STARTUP_FUNCTION(SignInWhenShown)
