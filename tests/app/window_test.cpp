// The main window as the user meets it: every control's place, text, state
// and tab order; fonts, hints (over a row, its whole address), the password
// mask; the status log; the credential fields as UTF-8 bytes; line breaks
// kept out of edits; when "Chg" is usable; where the cursor lands in the
// address fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include "ListView.h"
#include "NameText.h"
#include "QtPrinters.h"
#include "TestNames.h"
#include "Look.h"
#include "Unit1.h"
#include "velmora_config.h"

namespace velmora {
namespace {

// One expected control: its geometry is compared exactly, and its position in kControls is also
// the tab order checked below.
struct ControlRow {
  const char* name;
  QRect geometry;
  const char* text;  // UTF-8; nullptr: not checked (list views, combo box)
  bool enabled;
  bool readOnly;
};

// Stands for "@" in both tables: Edit1 and Edit4 start out holding "@" followed by the configured
// mail domain.
const QString kDomainText = QStringLiteral("@") + QString::fromUtf8(config::kMailDomain);

// In tab order.
const ControlRow kControls[] = {
    {"Edit1", {24, 16, 121, 21}, "@", true, false},
    {"Edit2", {152, 16, 121, 21}, "", true, false},
    {"Button1", {280, 16, 75, 22}, "Oturum Aç", true, false},
    {"FL", {24, 64, 121, 97}, nullptr, true, false},
    {"RL", {152, 64, 121, 97}, nullptr, true, false},
    {"AL", {280, 64, 121, 97}, nullptr, true, false},
    {"BL", {408, 64, 121, 97}, nullptr, true, false},
    {"Buttonfl", {48, 168, 75, 25}, "Sil", true, false},
    {"Buttonal", {304, 168, 75, 25}, "Sil", true, false},
    {"Buttonbl", {432, 168, 75, 25}, "Sil", true, false},
    {"ComboBox1", {48, 204, 65, 21}, nullptr, true, false},
    {"Edit4", {120, 204, 169, 21}, "@", true, false},
    {"Edit5", {296, 204, 153, 21}, "friendlyname", true, false},
    {"Button2", {456, 204, 49, 22}, "Ekle", true, false},
    {"Memo1", {16, 240, 513, 89}, "", true, true},
    {"Button3", {392, 168, 33, 13}, "---->", true, false},
    {"Button4", {392, 181, 33, 14}, "<----", true, false},
    {"Edit6", {376, 16, 126, 21}, "", true, true},
    {"Button5", {504, 16, 27, 22}, "Chg", false, false},
};

// A label is checked by position, text and a fixed height of 13, and must never take Tab focus.
struct LabelRow {
  const char* name;
  QPoint position;
  const char* text;
};

const LabelRow kLabels[] = {
    {"Label1", {24, 0}, "E-posta adresi:"},          {"Label2", {152, 0}, "Parola:"},
    {"Label3", {24, 48}, "Ekledikleriniz:"},         {"Label4", {152, 48}, "Sizi Ekleyenler:"},
    {"Label5", {280, 48}, "İzin Verilenler Listesi:"}, {"Label6", {408, 48}, "Engellenenler Listesi:"},
};

// Reads the text of the three kinds of control that carry one; any other kind yields an empty
// string, so rows for list views and the combo box give nullptr and skip the text check.
QString TextOf(QWidget* w) {
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) return memo->toPlainText();
  return {};
}

// Only line edits and plain text edits can be read-only; every other control reports false, so its
// row must say false.
bool IsReadOnly(QWidget* w) {
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->isReadOnly();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) return memo->isReadOnly();
  return false;
}

// Each test builds its own window, so text typed, log lines and focus never carry over from one
// test to the next.
class WindowTest : public ::testing::Test {
 protected:
  TForm1 form;
};

TEST_F(WindowTest, EveryControlHasItsPlaceTextAndState) {
  // A fixed 547 by 337 window; with equal minimum and maximum sizes it cannot be resized, which is
  // why the maximize button is also expected to be absent.
  EXPECT_EQ(form.size(), QSize(547, 337));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    auto* w = form.findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), row.geometry);
    if (row.text) {
      QString expected = QString::fromUtf8(row.text);
      if (expected == QStringLiteral("@")) expected = kDomainText;
      EXPECT_EQ(TextOf(w), expected);
    }
    EXPECT_EQ(w->isEnabled(), row.enabled);
    EXPECT_EQ(IsReadOnly(w), row.readOnly);
    // Only the focus policy is checked, so the disabled Button5 and the read-only Memo1 and Edit6
    // must still accept Tab focus.
    EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
  }
  for (const LabelRow& row : kLabels) {
    SCOPED_TRACE(row.name);
    auto* label = form.findChild<QLabel*>(QString::fromLatin1(row.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos(), row.position);
    EXPECT_EQ(label->height(), 13);
    EXPECT_EQ(label->text(), QString::fromUtf8(row.text));
    EXPECT_FALSE(label->focusPolicy() & Qt::TabFocus);
  }
  EXPECT_TRUE(form.Button1->font().bold());
  EXPECT_EQ(form.Edit2->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Walks the focus chain once around from Edit1, keeping only names in the table and only their
// first appearance, so labels, viewports and unnamed widgets in between do not matter.
TEST_F(WindowTest, TabOrderFollowsTheTable) {
  QStringList expected;
  for (const ControlRow& row : kControls) expected << QString::fromLatin1(row.name);
  QStringList seen;
  QWidget* w = form.Edit1;
  do {
    if (expected.contains(w->objectName()) && !seen.contains(w->objectName())) seen << w->objectName();
    w = w->nextInFocusChain();
  } while (w != form.Edit1);
  EXPECT_EQ(seen, expected);
}

TEST_F(WindowTest, ListChooserStartsWithNothingChosenAndSignInPicksFL) {
  EXPECT_EQ(form.ComboBox1->count(), 4);
  QStringList items;
  for (int i = 0; i < form.ComboBox1->count(); ++i) items << form.ComboBox1->itemText(i);
  EXPECT_EQ(items, (QStringList{"FL", "RL", "AL", "BL"}));
  // No list is chosen at start, so the text is empty until sign-in or the user picks one.
  EXPECT_EQ(form.ComboBox1->currentIndex(), -1);
  EXPECT_EQ(form.ComboBox1->currentText(), QString());
  EXPECT_FALSE(form.ComboBox1->isEditable());
  form.SelectFirstListChoice();
  EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("FL"));
}

// The drop-down is built when it first opens, with rows 13 pixels high.
TEST_F(WindowTest, TheListChoosersRowsAre13PixelsHighWhenItOpens) {
  form.show();
  // The drop-down's view and delegate are only built when it first opens, so the popup must be
  // shown before row 0's size hint is measured.
  form.ComboBox1->showPopup();
  const QAbstractItemView* rows = form.ComboBox1->view();
  EXPECT_EQ(rows->itemDelegate()->sizeHint(QStyleOptionViewItem(), rows->model()->index(0, 0)).height(), 13);
  form.ComboBox1->hidePopup();
}

TEST_F(WindowTest, FontsStandInForTheWindowsOnes) {
  // QFontInfo reports the font actually matched, not the one requested, so this fails when DejaVu
  // Sans is not installed.
  const QFontInfo window(form.Edit1->font());
  EXPECT_EQ(window.family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(window.pixelSize(), 11);
  for (ListView* view : {form.FL, form.RL, form.AL, form.BL}) {
    const QFontInfo list(view->font());
    EXPECT_EQ(list.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(list.pixelSize(), 9);
  }
}

// The window font is the application's, so no control is ever laid out in
// the toolkit's default font at start-up; the windows of their own keep the
// toolkit's font, and the drop-down's list the combo box's, as they always
// did.
TEST_F(WindowTest, TheWindowFontIsTheApplicationsAndWindowsOfTheirOwnKeepTheToolkitsFont) {
  EXPECT_EQ(QApplication::font(), WindowFont());
  QLineEdit unparented;
  EXPECT_EQ(unparented.font(), WindowFont());
  const QFont toolkit = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // If the toolkit font already equalled the window font, the checks below could not tell the two
  // apart, so the test stops here.
  ASSERT_NE(toolkit, WindowFont());
  QMessageBox box;
  QMenu menu;
  box.show();
  menu.show();
  form.ComboBox1->showPopup();
  // Lets the new windows be polished before their fonts are read.
  QApplication::processEvents();
  EXPECT_EQ(box.font().toString(), toolkit.toString());
  EXPECT_EQ(menu.font().toString(), toolkit.toString());
  EXPECT_EQ(QApplication::font("QTipLabel"), toolkit);
  // The drop-down list's own window takes the combo box's font rather than the toolkit's.
  EXPECT_EQ(form.ComboBox1->view()->window()->font().toString(), WindowFont().toString());
  form.ComboBox1->hidePopup();
}

TEST_F(WindowTest, PasswordShowsAStarPerCharacter) {
  form.Edit2->setText(QStringLiteral("gizli"));
  // "gizli" has five characters, so five stars; PasswordText still returns the real characters.
  EXPECT_EQ(form.Edit2->displayText(), QStringLiteral("*****"));
  EXPECT_EQ(form.PasswordText(), "gizli");
}

TEST_F(WindowTest, OnlyTheLogAndTheViewsCarryHints) {
  const std::map<QString, QString> hints = {
      {"Memo1", "Durum penceresi"},
      {"FL", QString::fromUtf8("Kişi listenizde bulunanlar (FL)")},
      {"RL", QString::fromUtf8("Kişi listesinde bulunduklarınız (RL)")},
      {"AL", QString::fromUtf8("İzin verilenler listesi (AL)")},
      {"BL", QString::fromUtf8("Engellenenler listesi (BL)")},
  };
  // Every named child is checked: those missing from the map must have an empty hint, so a hint
  // added anywhere else fails here.
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty()) continue;
    auto hint = hints.find(w->objectName());
    EXPECT_EQ(w->toolTip(), hint == hints.end() ? QString() : hint->second) << w->objectName().toStdString();
  }
  const QStyle* style = QApplication::style();
  EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), kHintWakeUpMs);
}

TEST_F(WindowTest, AHintShowsOverAViewsRows) {
  form.show();
  // The hint is placed with global coordinates, so the window must be mapped on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QWidget* viewport = form.RL->viewport();
  // RL is empty, so the point lies below every row and only the view's own hint is expected.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(viewport, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QString::fromUtf8("Kişi listesinde bulunduklarınız (RL)"));
  QToolTip::hideText();
}

// The hint the pointer brings at a place of a view's viewport, as a person
// reads it (row hints are rich text that keeps every character).
QString HintOver(ListView* view, QPoint place) {
  QWidget* viewport = view->viewport();
  QHelpEvent help(QEvent::ToolTip, place, viewport->mapToGlobal(place));
  QApplication::sendEvent(viewport, &help);
  // Returns a marker instead of an empty string, so a missing hint cannot pass as an expected
  // empty one.
  if (!QToolTip::isVisible()) return QStringLiteral("(no hint shown)");
  QTextDocument document;
  document.setHtml(QToolTip::text());
  const QString text = document.toPlainText();
  QToolTip::hideText();
  return text;
}

// The rows are too narrow for most addresses: over a row the hint shows the
// address whole and the friendly name, then the view's hint; over the space
// below the rows, the hint alone. Names stay with their entries when an
// entry before them goes.
TEST_F(WindowTest, AHintOverARowShowsItsWholeAddressAndFriendlyName) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QString hint = QString::fromUtf8("İzin verilenler listesi (AL)");
  const std::string address = "uzun.bir.adres.ki\xC5\x9Fi@example.com";
  form.AL->Append("0gider@example.com", "Gider");
  form.AL->Append("2" + address, DecodeName("Ay%C5%9Fe%20Y%C4%B1lmaz"));
  form.AL->Append("3adsiz@example.com");
  // Deleting row 0 moves the long address up to row 0; its friendly name must move with it rather
  // than stay with the row number.
  form.AL->DeleteAt(0);
  QApplication::processEvents();
  // y = 2 lies inside row 0 and row + 2 inside row 1; 5 * row lies below the two rows that remain.
  const int row = kListRowHeight;
  EXPECT_EQ(HintOver(form.AL, {5, 2}), QString::fromUtf8("uzun.bir.adres.kişi@example.com\nAyşe Yılmaz\n") + hint);
  EXPECT_EQ(HintOver(form.AL, {5, row + 2}), QStringLiteral("adsiz@example.com\n") + hint);
  EXPECT_EQ(HintOver(form.AL, {5, 5 * row}), hint) << "below the last row";
  // Clear must drop the stored names too, or the first new entry would show the old row 0's name.
  form.AL->Clear();
  form.AL->Append("1yeni@example.com");
  QApplication::processEvents();
  EXPECT_EQ(HintOver(form.AL, {5, 2}), QStringLiteral("yeni@example.com\n") + hint) << "no name after Clear";
}

// A name with a decoded "%0A" or "%00" shows with an escape, so the field
// holds exactly the confirmed name and "Chg" waits for the user's own edit;
// what the program writes into the field never makes it usable.
TEST_F(WindowTest, ChgIsUsableOnlyAfterTheUserEditsTheName) {
  // Each name decodes to one containing a line feed, a NUL, or a carriage return and line feed.
  for (const char* wire : {"Ali%0AVeli", "Ali%00Veli", "Ali%0D%0AOUT"}) {
    SCOPED_TRACE(wire);
    form.SetSessionOpen(true);
    form.ShowOwnName(DecodeName(wire));
    EXPECT_FALSE(form.Edit6->text().contains(u'\n'));
    EXPECT_FALSE(form.Button5->isEnabled()) << form.Edit6->text().toStdString();
    // Closing and reopening the session must not enable Chg by itself.
    form.SetSessionOpen(false);
    form.SetSessionOpen(true);
    EXPECT_FALSE(form.Button5->isEnabled()) << "after the session opens again";
    // setText is a programmatic change, and such changes never enable Chg, whatever they write.
    form.Edit6->setText(QStringLiteral("Veli"));
    EXPECT_FALSE(form.Button5->isEnabled()) << "a text the program wrote";
    // Puts the confirmed name back so that the typed "x" below is the only difference from it.
    form.RestoreOwnName();
    form.Edit6->end(false);
    QTest::keyClicks(form.Edit6, "x");
    EXPECT_TRUE(form.Button5->isEnabled()) << "typed by the user";
    QTest::keyClick(form.Edit6, Qt::Key_Backspace);
    // Chg compares the field with the confirmed name: deleting the typed "x" makes them equal
    // again and disables it.
    EXPECT_FALSE(form.Button5->isEnabled()) << "typed back to the confirmed name";
    form.SetSessionOpen(false);
  }
}

TEST_F(WindowTest, CredentialsAreReadAsUtf8AtEachCall) {
  form.Edit1->setText(QString::fromUtf8("ğüşİ@x"));
  EXPECT_EQ(form.AddressText(), "\xC4\x9F\xC3\xBC\xC5\x9F\xC4\xB0@x");
  form.Edit2->setText(QString::fromUtf8("Şifre1ğ"));
  EXPECT_EQ(form.PasswordText(), "\xC5\x9Eifre1\xC4\x9F");
  // The field is read again at each call, so the new text is returned rather than an earlier
  // value.
  form.Edit1->setText(QStringLiteral("b@x"));
  EXPECT_EQ(form.AddressText(), "b@x");
}

TEST_F(WindowTest, PastedLineBreaksNeverReachASingleLineEdit) {
  for (QLineEdit* edit : {form.Edit1, form.Edit2, form.Edit4, form.Edit5}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    edit->setText(QStringLiteral("ab"));
    edit->setCursorPosition(1);
    // The clipboard holds "x", CR LF, "OUT 9", CR, "y" and LF; with the breaks removed, "xOUT 9y"
    // is seven characters pasted at position 1 between "a" and "b".
    QApplication::clipboard()->setText(QStringLiteral("x\r\nOUT 9\ry\n"));
    edit->paste();
    EXPECT_EQ(edit->text(), QStringLiteral("axOUT 9yb"));
    // The cursor ends after the pasted text: 1 + 7 = 8.
    EXPECT_EQ(edit->cursorPosition(), 8);
    // A programmatic setText has its line breaks removed as well as a paste does.
    edit->setText(QStringLiteral("c\nd"));
    EXPECT_EQ(edit->text(), QStringLiteral("cd"));
  }
}

// One string per text block, that is per log line; an empty line appended last shows as "".
QStringList LogLines(const TForm1& form) {
  QStringList lines;
  for (QTextBlock b = form.Memo1->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  return lines;
}

TEST_F(WindowTest, LogAppendsEveryLineAtTheEndWithTheNewestInView) {
  EXPECT_EQ(form.Memo1->toPlainText(), QString());
  form.AppendLog("Connected");
  form.BeginLogBatch();
  form.AppendLog("IN: VER 1 MSNP8");
  // The explicit length of 13 keeps the embedded NUL; control characters come out as visible
  // symbols, the tab stays, and the final byte, not valid UTF-8, is read as a single character, as
  // the expected line shows.
  form.AppendLog(std::string_view("IN: a\0b\rc\x7f\td\xFE", 13));
  // Inside a batch nothing new is shown; only "Connected", appended before the batch began, is in
  // the memo.
  EXPECT_EQ(LogLines(form).size(), 1) << "a batch shows at its end";
  form.EndLogBatch();
  form.AppendLog("");
  EXPECT_EQ(LogLines(form), (QStringList{"Connected", "IN: VER 1 MSNP8",
                                         QString::fromUtf8("IN: a\u2400b\u240dc\u2421\td\u015f"), ""}));
  form.show();
  // The window must be shown for the scroll bar to get a range; 200 long lines added to the 4
  // already there make 204.
  for (int i = 0; i < 200; ++i) form.AppendLog("IN: line " + std::to_string(i) + std::string(300, 'x'));
  QScrollBar* bar = form.Memo1->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  // The bar sits at its maximum, so the newest line is in view.
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(LogLines(form).size(), 204);
}

TEST_F(WindowTest, ABatchEndedInsideAnotherStillShowsItsLines) {
  form.BeginLogBatch();
  form.AppendLog("outer");
  form.BeginLogBatch();
  form.AppendLog("inner");
  // Ending the inner batch already shows its lines and those of the outer batch, before the outer
  // batch ends.
  form.EndLogBatch();
  EXPECT_EQ(LogLines(form), (QStringList{"outer", "inner"}));
  form.AppendLog("after");
  form.EndLogBatch();
  EXPECT_EQ(LogLines(form), (QStringList{"outer", "inner", "after"}));
}

TEST_F(WindowTest, ViewsAreReachedByTheirListNames) {
  // View returns the window's own list view objects, not copies, so the addresses must be equal.
  EXPECT_EQ(&form.View(ListName::FL), static_cast<IListView*>(form.FL));
  EXPECT_EQ(&form.View(ListName::RL), static_cast<IListView*>(form.RL));
  EXPECT_EQ(&form.View(ListName::AL), static_cast<IListView*>(form.AL));
  EXPECT_EQ(&form.View(ListName::BL), static_cast<IListView*>(form.BL));
}

// Begin and end calls nest: the wait cursor stays until the last matching EndBusy.
TEST_F(WindowTest, BusyCursorNestsAndRestores) {
  form.BeginBusy();
  form.BeginBusy();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  form.EndBusy();
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  form.EndBusy();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // An extra EndBusy at zero restores nothing further and leaves no cursor, so later BeginBusy
  // calls still pair up.
  form.EndBusy();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, ShownCentredOnThePrimaryScreen) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect frame = form.frameGeometry();
  // A tolerance of 1 absorbs the rounding when the free space is odd.
  EXPECT_NEAR(frame.left() - screen.left(), (screen.width() - frame.width()) / 2, 1);
  EXPECT_NEAR(frame.top() - screen.top(), (screen.height() - frame.height()) / 2, 1);
}

// What the user does to an address field before typing "demo" into it.
enum class Step { kClickRightOfText, kFocusPassword, kBacktabIn, kTypeA };

// One way of reaching an address field before "demo" is typed into it, and the field text expected
// afterwards.
struct CursorCase {
  const char* name;
  const char* field;
  std::vector<Step> steps;
  const char* afterTyping;  // "{domain}" stands for "@" and the mail domain
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

const CursorCase kCursorCases[] = {
    {"a click into the field that has the focus", "Edit1", {Step::kClickRightOfText}, "demo{domain}"},
    {"a click from another field", "Edit1", {Step::kFocusPassword, Step::kClickRightOfText}, "demo{domain}"},
    // Qt would select the whole text, and "demo" would replace it.
    {"Tab into the field", "Edit1", {Step::kFocusPassword, Step::kBacktabIn}, "demo{domain}"},
    {"the second click lands where it is made", "Edit1", {Step::kClickRightOfText, Step::kClickRightOfText},
     "{domain}demo"},
    {"once the field holds more, a click lands where it is made", "Edit1", {Step::kTypeA, Step::kClickRightOfText},
     "a{domain}demo"},
    {"the address to add, clicked", "Edit4", {Step::kClickRightOfText}, "demo{domain}"},
};

// Each case gets a fresh window, so the field holds only "@" and the domain when its steps begin.
class AddressCursor : public ::testing::TestWithParam<CursorCase> {
 protected:
  TForm1 form;
};

TEST_P(AddressCursor, StartsInFrontOfTheDomain) {
  const CursorCase& c = GetParam();
  auto* field = form.findChild<QLineEdit*>(QString::fromLatin1(c.field));
  ASSERT_NE(field, nullptr);
  form.show();
  // Clicks and key presses need the active window to move focus as a user's would.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  for (const Step step : c.steps) {
    switch (step) {
      case Step::kClickRightOfText:
        // Inside the field, well to the right of the text's end.
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 6, field->height() / 2));
        ASSERT_TRUE(field->hasFocus());
        break;
      case Step::kFocusPassword:
        form.Edit2->setFocus(Qt::OtherFocusReason);
        break;
      case Step::kBacktabIn:
        // Backtab from Edit2 reaches Edit1 only because Edit1 comes just before it in the tab
        // order, so this step is valid only for Edit1.
        ASSERT_EQ(field, form.Edit1);
        QTest::keyClick(form.Edit2, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(field->hasFocus());
        break;
      case Step::kTypeA:
        // Typing "a" first puts it before the domain, so the field then holds more than the domain
        // and a later click is no longer redirected.
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(field, QStringLiteral("a"));
        break;
    }
  }
  QTest::keyClicks(field, QStringLiteral("demo"));
  // For example, "a{domain}demo" is expected as "a" followed by kDomainText and then "demo".
  EXPECT_EQ(field->text(), QString::fromLatin1(c.afterTyping).replace(QStringLiteral("{domain}"), kDomainText));
}

// Each case's name becomes its test name through test::CaseName.
INSTANTIATE_TEST_SUITE_P(Table, AddressCursor, ::testing::ValuesIn(kCursorCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

}  // namespace
}  // namespace velmora
