// The start-up floor for a window with text: the main window's widget set,
// places and texts built from bare Qt widgets, with the same fonts (the
// window font as the application's, the bold button, the views' small font)
// and what else shows at the first paint (the sunken panel frames of the
// views and the log, the scroll bars they do without, the read-only name
// field's background), ended at its first paint. What the program costs
// beyond this is its own.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QWidget>

#include "FirstPaint.h"
#include "velmora_config.h"

namespace {

QFont Font(int pixels) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  return font;
}

template <class Control>
Control* At(Control* control, int left, int top, int width, int height) {
  control->setGeometry(left, top, width, height);
  return control;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(Font(11));
  QWidget window;
  window.setWindowTitle(QStringLiteral("Velmora"));
  window.setFixedSize(547, 337);

  const auto label = [&](int left, int top, const QString& text) {
    auto* l = new QLabel(text, &window);
    l->adjustSize();
    At(l, left, top, l->width(), 13);
  };
  label(24, 0, QStringLiteral("E-posta adresi:"));
  label(152, 0, QStringLiteral("Parola:"));
  label(24, 48, QStringLiteral("Ekledikleriniz:"));
  label(152, 48, QStringLiteral("Sizi Ekleyenler:"));
  label(280, 48, QString::fromUtf8("İzin Verilenler Listesi:"));
  label(408, 48, QStringLiteral("Engellenenler Listesi:"));

  const QString domain = QStringLiteral("@") + QString::fromUtf8(velmora::config::kMailDomain);
  At(new QLineEdit(domain, &window), 24, 16, 121, 21);
  At(new QLineEdit(&window), 152, 16, 121, 21)->setEchoMode(QLineEdit::Password);
  auto* signIn = At(new QPushButton(QString::fromUtf8("Oturum Aç"), &window), 280, 16, 75, 22);
  QFont bold = signIn->font();
  bold.setBold(true);
  signIn->setFont(bold);

  QFont small = Font(9);
  small.setStyleStrategy(QFont::NoAntialias);
  for (int i = 0; i < 4; ++i) {
    auto* view = At(new QListView(&window), 24 + 128 * i, 64, 121, 97);
    view->setFont(small);
    view->setUniformItemSizes(true);
    view->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setModel(new QStringListModel(view));
  }

  At(new QPushButton(QStringLiteral("Sil"), &window), 48, 168, 75, 25);
  At(new QPushButton(QStringLiteral("Sil"), &window), 304, 168, 75, 25);
  At(new QPushButton(QStringLiteral("Sil"), &window), 432, 168, 75, 25);
  auto* choice = At(new QComboBox(&window), 48, 204, 65, 21);
  choice->addItems({QStringLiteral("FL"), QStringLiteral("RL"), QStringLiteral("AL"), QStringLiteral("BL")});
  choice->setCurrentIndex(-1);
  At(new QLineEdit(domain, &window), 120, 204, 169, 21);
  At(new QLineEdit(QStringLiteral("friendlyname"), &window), 296, 204, 153, 21);
  At(new QPushButton(QStringLiteral("Ekle"), &window), 456, 204, 49, 22);
  auto* log = At(new QPlainTextEdit(&window), 16, 240, 513, 89);
  log->setReadOnly(true);
  log->setLineWrapMode(QPlainTextEdit::NoWrap);
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  At(new QPushButton(QStringLiteral("---->"), &window), 392, 168, 33, 13);
  At(new QPushButton(QStringLiteral("<----"), &window), 392, 181, 33, 14);
  auto* name = At(new QLineEdit(&window), 376, 16, 126, 21);
  name->setReadOnly(true);
  QPalette readOnly = name->palette();
  readOnly.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
  name->setPalette(readOnly);
  At(new QPushButton(QStringLiteral("Chg"), &window), 504, 16, 27, 22)->setEnabled(false);

  window.show();
  new velmora::bench::QuitAfterFirstPaint(window);
  return QApplication::exec();
}
