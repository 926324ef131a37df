// The window as a screen reader and a keyboard user meet it, through Qt's
// accessibility interfaces: every control named and described in Turkish
// words, labels and hints as names and descriptions, list rows read as the
// address and its standing, and Enter in the credential fields signing in.
// Also the list rows on a screen of twice the density, for those who enlarge
// the whole desktop.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <climits>

#include "ClientSocket.h"
#include "CommandChannel.h"
#include "Exception.h"
#include "ListView.h"
#include "QtPrinters.h"
#include "ScriptedServer.h"
#include "TestNames.h"
#include "Unit1.h"

namespace velmora {
namespace {

QString Spoken(QWidget* control, QAccessible::Text what) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
  return face ? face->text(what) : QStringLiteral("<no interface>");
}

// The controls a keyboard user reaches: the window's own children, labels
// aside.
QList<QWidget*> Controls(TForm1& form) {
  QList<QWidget*> controls;
  for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!qobject_cast<QLabel*>(child)) controls << child;
  return controls;
}

class AccessibilityTest : public ::testing::Test {
 protected:
  TForm1 form;
};

TEST_F(AccessibilityTest, EveryControlHasANameInWordsAndADescriptionThatTellItApart) {
  QSet<QString> seen;
  for (QWidget* control : Controls(form)) {
    SCOPED_TRACE(control->objectName().toStdString());
    const QString name = Spoken(control, QAccessible::Name);
    const QString description = Spoken(control, QAccessible::Description);
    // "---->" read aloud says nothing; a name needs a word.
    EXPECT_TRUE(std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); })) << name.toStdString();
    EXPECT_FALSE(description.isEmpty());
    EXPECT_NE(name, description);
    const QString both = name + u'\n' + description;
    EXPECT_FALSE(seen.contains(both)) << both.toStdString();
    seen << both;
  }
  EXPECT_TRUE(seen.size() >= 19);
}

struct LabelledCase {
  const char* control;
  const char* label;
  const char* name;         // UTF-8
  const char* description;  // UTF-8; nullptr: not a hint
};

// A screen reader hears whether the display name can be edited: only while
// a session is open; "Chg" is usable only for a new, non-empty name.
TEST_F(AccessibilityTest, TheDisplayNameIsAnnouncedEditableOnlyWhileSignedIn) {
  auto readOnly = [&] { return QAccessible::queryAccessibleInterface(form.Edit6)->state().readOnly; };
  auto usable = [&] { return !QAccessible::queryAccessibleInterface(form.Button5)->state().disabled; };
  EXPECT_TRUE(readOnly());
  EXPECT_FALSE(usable());

  form.ShowOwnName("Demo Kullan\xC4\xB1" "c\xC4\xB1");
  form.SetSessionOpen(true);
  EXPECT_FALSE(readOnly());
  EXPECT_EQ(form.Edit6->text(), QString::fromUtf8("Demo Kullanıcı"));
  EXPECT_FALSE(usable());  // still the confirmed name
  form.Edit6->selectAll();
  QTest::keyClicks(form.Edit6, "Yeni");
  EXPECT_TRUE(usable());
  form.Edit6->selectAll();
  QTest::keyClick(form.Edit6, Qt::Key_Delete);
  EXPECT_FALSE(usable());
  form.Edit6->setText(QStringLiteral("Yeni"));
  form.RestoreOwnName();
  EXPECT_EQ(form.Edit6->text(), QString::fromUtf8("Demo Kullanıcı"));

  form.Edit6->setText(QStringLiteral("Yeni"));
  form.SetSessionOpen(false);
  EXPECT_TRUE(readOnly());
  EXPECT_FALSE(usable());
  EXPECT_EQ(form.Edit6->text(), QString::fromUtf8("Demo Kullanıcı"));  // the confirmed name, not the unsent one
}

TEST_F(AccessibilityTest, LabelsNameTheirControlsAndHintsDescribeThem) {
  const LabelledCase cases[] = {
      {"Edit1", "Label1", "E-posta adresi", nullptr},
      {"Edit2", "Label2", "Parola", nullptr},
      {"FL", "Label3", "Ekledikleriniz", "Kişi listenizde bulunanlar (FL)"},
      {"RL", "Label4", "Sizi Ekleyenler", "Kişi listesinde bulunduklarınız (RL)"},
      {"AL", "Label5", "İzin Verilenler Listesi", "İzin verilenler listesi (AL)"},
      {"BL", "Label6", "Engellenenler Listesi", "Engellenenler listesi (BL)"},
  };
  for (const LabelledCase& c : cases) {
    SCOPED_TRACE(c.control);
    auto* control = form.findChild<QWidget*>(QString::fromLatin1(c.control));
    auto* label = form.findChild<QLabel*>(QString::fromLatin1(c.label));
    ASSERT_TRUE(control && label);
    EXPECT_EQ(Spoken(control, QAccessible::Name), QString::fromUtf8(c.name));
    if (c.description) {
      EXPECT_EQ(Spoken(control, QAccessible::Description), QString::fromUtf8(c.description));
    }
    // Assistive tools see the label as the control's own.
    bool labels = false;
    for (const auto& [other, relation] : QAccessible::queryAccessibleInterface(label)->relations())
      labels = labels || (other->object() == control && relation == QAccessible::Labelled);
    EXPECT_TRUE(labels);
  }
  EXPECT_EQ(Spoken(form.Memo1, QAccessible::Name), QStringLiteral("Durum penceresi"));
}

struct SpokenRowCase {
  const char* description;
  std::string entry;      // bytes as received
  const char* announced;  // UTF-8
};

void PrintTo(const SpokenRowCase& c, std::ostream* os) { *os << c.description; }

const SpokenRowCase kSpokenRows[] = {
    {"has added you", "0ali@example.com", "ali@example.com, sizi eklemiş"},
    {"blocked", "1ali@example.com", "ali@example.com, engellenmiş"},
    {"allowed", "2ali@example.com", "ali@example.com, izin verilmiş"},
    {"has not added you", "3ali@example.com", "ali@example.com, sizi eklememiş"},
    {"only the first digit is the mark", "21abc@example.com", "1abc@example.com, izin verilmiş"},
    {"a mark alone", "3", "sizi eklememiş"},
    {"Turkish letters in UTF-8", "0\xC3\xA7i\xC3\xA7" "ek@example.com", "çiçek@example.com, sizi eklemiş"},
    {"Turkish letters in Windows-1254", "0\xE7i\xE7" "ek@example.com", "çiçek@example.com, sizi eklemiş"},
    {"no mark in front", "x@example.com", "x@example.com"},
};

class SpokenRows : public AccessibilityTest, public ::testing::WithParamInterface<SpokenRowCase> {};

TEST_P(SpokenRows, ARowIsReadAsTheAddressAndItsStandingNeverTheMarkDigit) {
  const SpokenRowCase& c = GetParam();
  for (ListView* view : {form.FL, form.RL, form.AL, form.BL}) {
    SCOPED_TRACE(view->objectName().toStdString());
    view->Append("0first@example.com");
    view->Append(c.entry);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 2);
    QAccessibleInterface* row = face->child(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), QString::fromUtf8(c.announced));
  }
}

INSTANTIATE_TEST_SUITE_P(Marks, SpokenRows, ::testing::ValuesIn(kSpokenRows),
                         [](const auto& info) { return test::CaseName(info.param.description); });

// Rows of pure mark colours: where each colour's pixels lie, in device
// pixels of a picture of the viewport drawn at the given density.
struct ColourSpan {
  int top = INT_MAX;
  int bottom = -1;
};

ColourSpan RowsOf(ListView& view, qreal density, QRgb colour) {
  QImage picture(view.viewport()->size() * density, QImage::Format_RGB32);
  picture.setDevicePixelRatio(density);
  picture.fill(Qt::white);
  view.viewport()->render(&picture);
  ColourSpan span;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if ((picture.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
        span.top = std::min(span.top, y);
        span.bottom = std::max(span.bottom, y);
      }
  return span;
}

TEST_F(AccessibilityTest, AtTwiceTheDensityRowsAndLettersGrowTogether) {
  form.FL->Append("1aaa");
  form.FL->Append("2bbb");
  form.FL->Append("3ccc");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.FL->clearFocus();
  QApplication::processEvents();
  const QRgb marks[] = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const ColourSpan single = RowsOf(*form.FL, 1, marks[row]);
    const ColourSpan twice = RowsOf(*form.FL, 2, marks[row]);
    // Each row's letters stay inside its own 11 logical pixels: 22 device ones.
    EXPECT_GE(twice.top, row * 2 * kListRowHeight);
    EXPECT_LT(twice.bottom, (row + 1) * 2 * kListRowHeight);
    // Drawn at the density, not enlarged afterwards: twice as tall, give or
    // take the hinting of a pixel.
    const int singleHeight = single.bottom - single.top + 1;
    const int twiceHeight = twice.bottom - twice.top + 1;
    EXPECT_GE(twiceHeight, 2 * singleHeight - 2);
    EXPECT_LE(twiceHeight, 2 * singleHeight + 2);
  }
}

// Shown and active, so that focus moves as a user's keys move it.
class KeyboardTest : public AccessibilityTest {
 protected:
  KeyboardTest() {
    SetApplicationErrorHandler([this](const std::string& message) { errors.push_back(message); });
    form.Channel().SetDispatchServer("127.0.0.1", server.Port());
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  ~KeyboardTest() override { SetApplicationErrorHandler(nullptr); }

  test::ScriptedServer server;
  std::vector<std::string> errors;
};

struct EnterCase {
  const char* description;
  QLineEdit* TForm1::*field;
  bool signsIn;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.description; }

const EnterCase kEnterCases[] = {
    {"address field", &TForm1::Edit1, true},
    {"password field", &TForm1::Edit2, true},
    {"address to add", &TForm1::Edit4, false},
    {"friendly name", &TForm1::Edit5, false},
};

class EnterKey : public KeyboardTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterKey, SignInIsTheDefaultButtonOnlyInTheCredentialFields) {
  const EnterCase& c = GetParam();
  QLineEdit* field = form.*c.field;
  field->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(field->hasFocus());
  EXPECT_EQ(form.Button1->isDefault(), c.signsIn);

  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(form.Button1->isEnabled(), !c.signsIn);
  if (c.signsIn) {
    EXPECT_TRUE(server.WaitForReceived("VER 1 MSNP8 CVR0\r\n"));
  }
  EXPECT_EQ(errors, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Fields, EnterKey, ::testing::ValuesIn(kEnterCases),
                         [](const auto& info) { return test::CaseName(info.param.description); });

TEST_F(KeyboardTest, LeavingTheCredentialFieldsTakesTheDefaultAway) {
  form.Edit2->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(form.Button1->isDefault());
  QTest::keyClick(form.Edit2, Qt::Key_Tab);
  ASSERT_TRUE(form.Button1->hasFocus());
  QTest::keyClick(form.Button1, Qt::Key_Tab);
  ASSERT_TRUE(form.FL->hasFocus());
  EXPECT_FALSE(form.Button1->isDefault());
}

}  // namespace
}  // namespace velmora
