// The main window's controls: their kinds, places, sizes, texts and tab
// order, what a screen reader says for each, and the clicks wired to the
// window's handlers.
#include "Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QValidator>
#include <initializer_list>

#include "Look.h"
#include "StatusLog.h"
#include "WindowControls.h"
#include "velmora_config.h"

namespace velmora {
namespace {

// A single-line edit never holds a line break, typed or pasted: it would end
// the command line the text is sent in and start another one.
class NoLineBreaks : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override {
    int removedBeforePos = 0;
    for (int i = input.size() - 1; i >= 0; --i) {
      if (input[i] == u'\r' || input[i] == u'\n') {
        input.remove(i, 1);
        if (i < pos) ++removedBeforePos;
      }
    }
    pos -= removedBeforePos;
    return Acceptable;
  }
};

// The list chooser's drop-down rows are 13 pixels high.
class ChoiceRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), 13};
  }
};

// The list chooser. Its drop-down is built only when it first opens, with
// its 13-pixel rows: setting the row delegate at once would build the whole
// drop-down (its list, scroll bars and frame) before the window's first
// paint, for a list most users never open.
class ListChooser : public QComboBox {
 public:
  using QComboBox::QComboBox;
  void showPopup() override {
    if (!rowsSet_) {
      rowsSet_ = true;
      setItemDelegate(new ChoiceRowDelegate(this));
    }
    QComboBox::showPopup();
  }

 private:
  bool rowsSet_ = false;
};

QString MailDomainText() { return QStringLiteral("@") + QString::fromUtf8(config::kMailDomain); }

// An address field that starts with "@domain", for the user to type the name
// in front of. While it holds only that text, gaining the focus puts the
// cursor at its start, where Qt would select all (Tab) or leave it where it
// was; so does the first click into it, where Qt would put the cursor at the
// click, after the domain if the click lands to its right. Later clicks
// place the cursor as usual.
class AddressEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    if (HoldsOnlyTheDomain()) CursorToStart();
  }
  // A click that gives the focus comes after the focus: the focus-in has
  // put the cursor at the start, and the press would move it again.
  void mousePressEvent(QMouseEvent* event) override {
    QLineEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || clicked_) return;
    clicked_ = true;
    if (HoldsOnlyTheDomain()) CursorToStart();
  }

 private:
  bool HoldsOnlyTheDomain() const { return text() == MailDomainText(); }
  void CursorToStart() {
    deselect();
    setCursorPosition(0);
  }

  bool clicked_ = false;
};

template <class Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

template <class Edit = QLineEdit>
QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, const QString& text) {
  auto* edit = Place(new Edit(parent), name, left, top, width, 21);
  edit->setValidator(new NoLineBreaks(edit));
  edit->setText(text);
  edit->setCursorPosition(0);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& text) {
  auto* button = Place(new QPushButton(text, parent), name, left, top, width, height);
  button->setAutoDefault(false);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->adjustSize();
  return Place(label, name, left, top, label->width(), 13);
}

ListView* MakeList(QWidget* parent, const char* name, int left, const char* hint) {
  auto* view = new ListView(QString::fromLatin1(name), parent);
  view->setGeometry(left, 64, 121, 97);
  // The rows are too narrow for most addresses: the hint over a row shows it whole.
  SetHint(view, QString::fromUtf8(hint), [view](const QPoint& pos) { return view->HintAt(pos); });
  return view;
}

// What a screen reader says for a control: its name, then its description.
void Speak(QWidget* control, const QString& name, const QString& description) {
  control->setAccessibleName(name);
  control->setAccessibleDescription(description);
}

// A labelled control is named by its label, less the colon; the label also
// names it to assistive tools.
void SpeakAfterLabel(QWidget* control, QLabel* label, const QString& description) {
  QString name = label->text();
  if (name.endsWith(u':')) name.chop(1);
  label->setBuddy(control);
  Speak(control, name, description);
}

// Enter in a credential field signs in, as in a dialog whose default button
// is "Oturum Aç"; the button looks the default only while such a field has
// the focus, since Enter does nothing elsewhere.
class SignInOnEnter : public QObject {
 public:
  SignInOnEnter(QPushButton* button, std::initializer_list<QLineEdit*> fields) : QObject(button), button_(button) {
    for (QLineEdit* field : fields) {
      field->installEventFilter(this);
      connect(field, &QLineEdit::returnPressed, button, &QPushButton::click);
    }
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) button_->setDefault(true);
    if (event->type() == QEvent::FocusOut) button_->setDefault(false);
    return false;
  }

 private:
  QPushButton* button_;
};
}  // namespace

// The palette of a name field: the menu colour while it cannot be edited,
// the ordinary text background while it can.
void ShowEditable(QLineEdit* edit, bool editable) {
  edit->setReadOnly(!editable);
  QPalette palette = QApplication::palette(edit);
  if (!editable) palette.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
  edit->setPalette(palette);
}

void TForm1::CreateControls() {
  Label1 = MakeLabel(this, "Label1", 24, 0, QStringLiteral("E-posta adresi:"));
  Label2 = MakeLabel(this, "Label2", 152, 0, QStringLiteral("Parola:"));
  Label3 = MakeLabel(this, "Label3", 24, 48, QStringLiteral("Ekledikleriniz:"));
  Label4 = MakeLabel(this, "Label4", 152, 48, QStringLiteral("Sizi Ekleyenler:"));
  Label5 = MakeLabel(this, "Label5", 280, 48, QString::fromUtf8("İzin Verilenler Listesi:"));
  Label6 = MakeLabel(this, "Label6", 408, 48, QStringLiteral("Engellenenler Listesi:"));

  Edit1 = MakeEdit<AddressEdit>(this, "Edit1", 24, 16, 121, MailDomainText());
  Edit2 = MakeEdit(this, "Edit2", 152, 16, 121, QString());
  Edit2->setEchoMode(QLineEdit::Password);
  Button1 = MakeButton(this, "Button1", 280, 16, 75, 22, QString::fromUtf8("Oturum Aç"));
  QFont bold = Button1->font();
  bold.setBold(true);
  Button1->setFont(bold);

  FL = MakeList(this, "FL", 24, "Kişi listenizde bulunanlar (FL)");
  RL = MakeList(this, "RL", 152, "Kişi listesinde bulunduklarınız (RL)");
  AL = MakeList(this, "AL", 280, "İzin verilenler listesi (AL)");
  BL = MakeList(this, "BL", 408, "Engellenenler listesi (BL)");

  Buttonfl = MakeButton(this, "Buttonfl", 48, 168, 75, 25, QStringLiteral("Sil"));
  Buttonal = MakeButton(this, "Buttonal", 304, 168, 75, 25, QStringLiteral("Sil"));
  Buttonbl = MakeButton(this, "Buttonbl", 432, 168, 75, 25, QStringLiteral("Sil"));

  ComboBox1 = Place(new ListChooser(this), "ComboBox1", 48, 204, 65, 21);
  ComboBox1->addItems({QStringLiteral("FL"), QStringLiteral("RL"), QStringLiteral("AL"), QStringLiteral("BL")});
  // Nothing is chosen until the sign-in button picks "FL".
  ComboBox1->setCurrentIndex(-1);

  Edit4 = MakeEdit<AddressEdit>(this, "Edit4", 120, 204, 169, MailDomainText());
  Edit5 = MakeEdit(this, "Edit5", 296, 204, 153, QStringLiteral("friendlyname"));
  Button2 = MakeButton(this, "Button2", 456, 204, 49, 22, QStringLiteral("Ekle"));

  Memo1 = Place(new QPlainTextEdit(this), "Memo1", 16, 240, 513, 89);
  Memo1->setReadOnly(true);
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setFocusPolicy(Qt::StrongFocus);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  Memo1->setUndoRedoEnabled(false);
  statusLog_ = std::make_unique<StatusLog>(Memo1);
  SetHint(Memo1, QStringLiteral("Durum penceresi"));

  Button3 = MakeButton(this, "Button3", 392, 168, 33, 13, QStringLiteral("---->"));
  Button4 = MakeButton(this, "Button4", 392, 181, 33, 14, QStringLiteral("<----"));

  Edit6 = MakeEdit(this, "Edit6", 376, 16, 126, QString());
  ShowEditable(Edit6, false);
  Button5 = MakeButton(this, "Button5", 504, 16, 27, 22, QStringLiteral("Chg"));
  Button5->setEnabled(false);
  connect(Edit6, &QLineEdit::textChanged, this, [this] { UpdateChangeButton(); });

  SpeakAfterLabel(Edit1, Label1, QString::fromUtf8("Oturum açılacak hesabın e-posta adresi"));
  SpeakAfterLabel(Edit2, Label2, QString::fromUtf8("Hesabın parolası; yazılanlar yıldız olarak görünür"));
  Speak(Button1, Button1->text(), QString::fromUtf8("Sunucuya bağlanır ve bu hesapla oturum açar"));
  new SignInOnEnter(Button1, {Edit1, Edit2});
  SpeakAfterLabel(FL, Label3, FL->toolTip());
  SpeakAfterLabel(RL, Label4, RL->toolTip());
  SpeakAfterLabel(AL, Label5, AL->toolTip());
  SpeakAfterLabel(BL, Label6, BL->toolTip());
  Speak(Buttonfl, Buttonfl->text(), QString::fromUtf8("Seçili kişiyi Ekledikleriniz listesinden siler"));
  Speak(Buttonal, Buttonal->text(), QString::fromUtf8("Seçili kişiyi İzin Verilenler Listesi'nden siler"));
  Speak(Buttonbl, Buttonbl->text(), QString::fromUtf8("Seçili kişiyi Engellenenler Listesi'nden siler"));
  Speak(ComboBox1, QStringLiteral("Liste"), QString::fromUtf8("Kişinin ekleneceği liste: FL, RL, AL veya BL"));
  Speak(Edit4, QStringLiteral("Eklenecek adres"), QString::fromUtf8("Listeye eklenecek kişinin e-posta adresi"));
  Speak(Edit5, QString::fromUtf8("Görünen ad"), QString::fromUtf8("Eklenecek kişinin görünen adı"));
  Speak(Button2, Button2->text(), QString::fromUtf8("Adresi seçilen listeye ekler"));
  Speak(Memo1, Memo1->toolTip(), QString::fromUtf8("Sunucudan gelen satırlar ve bağlantı durumu"));
  // The arrows alone say nothing when read aloud.
  Speak(Button3, QString::fromUtf8("Engellenenlere taşı"),
        QString::fromUtf8("Seçili kişiyi İzin Verilenler Listesi'nden Engellenenler Listesi'ne taşır"));
  Speak(Button4, QString::fromUtf8("İzin verilenlere taşı"),
        QString::fromUtf8("Seçili kişiyi Engellenenler Listesi'nden İzin Verilenler Listesi'ne taşır"));
  Speak(Edit6, QString::fromUtf8("Görünen adınız"),
        QString::fromUtf8("Kendi görünen adınız; oturum açıkken değiştirilebilir"));
  Speak(Button5, QString::fromUtf8("Değiştir"),
        QString::fromUtf8("Görünen adınızı yazdığınız adla değiştirir"));

  QWidget* tabOrder[] = {Edit1, Edit2, Button1, FL, RL, AL, BL, Buttonfl, Buttonal, Buttonbl,
                         ComboBox1, Edit4, Edit5, Button2, Memo1, Button3, Button4, Edit6, Button5};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Buttonfl, &QPushButton::clicked, this, [this] { ButtonflClick(); });
  connect(Buttonal, &QPushButton::clicked, this, [this] { ButtonalClick(); });
  connect(Buttonbl, &QPushButton::clicked, this, [this] { ButtonblClick(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
}
}  // namespace velmora
