// The error box: the "." added by the last byte's code, and the box itself
// (caption, icon, one OK button, text shown as plain text).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "ErrorBox.h"
#include "Exception.h"
#include "QtPrinters.h"

namespace velmora {
namespace {

TEST(ErrorBoxText, PeriodOnlyAfterACharacterCodedAboveThePeriod) {
  const struct {
    std::string message, shown;
  } cases[] = {
      {"", ""},
      {"Asynchronous socket error 10061", "Asynchronous socket error 10061."},
      {"'12a' is not a valid integer value", "'12a' is not a valid integer value."},
      {"closed.", "closed."},
      {"(x)", "(x)"},
      {"it's'", "it's'"},
      {"a,", "a,"},
      {"stop!", "stop!"},
      {"a-", "a-"},
      {"trailing ", "trailing "},
      {"label:", "label:."},
      {"why?", "why?."},
      {"path/", "path/."},
      {"\xFE", "\xFE."},   // a Turkish letter, byte >= 0x80
      {"\x80", "\x80."},
      {"a\"", "a\""},      // 0x22, below the period
      {"#", "#"},
      {"0", "0."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(ErrorBox, ModalCriticalBoxCaptionedWithTheTitleAndOneOkButton) {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
  bool modal = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    format = box->textFormat();
    modal = box->isModal();
    box->button(QMessageBox::Ok)->click();
  });
  ShowErrorBox("<b>Sunucu</b> yan\xFDt vermedi");
  EXPECT_EQ(caption, QStringLiteral("Velmora"));
  EXPECT_EQ(text, QString::fromUtf8("<b>Sunucu</b> yanıt vermedi."));

  // A server line quoted whole in the message is shown as the log shows it.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  ShowErrorBox("'" + std::string(1 << 20, '7') + "' is not a valid integer value");
  EXPECT_TRUE(text == QString::fromUtf8("'") + QString(2047, u'7') + QString::fromUtf8("… (1048608 bytes)"))
      << text.size() << " characters: " << text.right(30).toStdString();
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_TRUE(modal);
}

// Errors raised while a box is open (from its nested loop) go to the log as
// the text the box would have shown; once it is closed, the next error opens
// a box again.
TEST(OneBoxAtATime, ErrorsWhileABoxIsOpenGoToTheLog) {
  std::vector<std::string> shown, logged;
  ApplicationErrorHandler handler;
  handler = OneBoxAtATime(
      [&](const std::string& message) {
        shown.push_back(message);
        if (shown.size() == 1) {
          handler("'12a' is not a valid integer value");
          handler("closed.");
        }
      },
      [&](std::string_view line) { logged.emplace_back(line); });
  handler("first");
  handler("second");
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(logged, (std::vector<std::string>{"'12a' is not a valid integer value.", "closed."}));
}

}  // namespace
}  // namespace velmora
