#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QGuiApplication>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QValidator>
#include <algorithm>
#include <atomic>
#include <exception>
#include <initializer_list>
#include <thread>
#include <vector>
#include <utility>

#include "ClientSocket.h"
#include "CommandChannel.h"
#include "Cp1254.h"
#include "ErrorBox.h"
#include "HttpsHeaderFetch.h"
#include "Exception.h"
#include "ListActions.h"
#include "LogText.h"
#include "StatusLog.h"
#include "Look.h"
#include "Passport.h"
#include "WipeText.h"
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

template <class Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int left, int top, int width, const QString& text) {
  auto* edit = Place(new QLineEdit(parent), name, left, top, width, 21);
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
  SetHint(view, QString::fromUtf8(hint));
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

// Holds back socket notifications while it exists: an activation is not
// delivered, and its notifier is switched off until the holder goes, which
// switches it on again. Notifiers are level-triggered, so whatever still
// waits on the socket is notified then. (The event loop's own flag for this
// is not honoured by every event dispatcher.)
class SocketRecordsHeld : public QObject {
 public:
  SocketRecordsHeld() { QCoreApplication::instance()->installEventFilter(this); }
  ~SocketRecordsHeld() override {
    QCoreApplication::instance()->removeEventFilter(this);
    for (const QPointer<QSocketNotifier>& notifier : held_) {
      if (notifier) notifier->setEnabled(true);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::SockAct && event->type() != QEvent::SockClose) return false;
    if (auto* notifier = qobject_cast<QSocketNotifier*>(watched); notifier && notifier->isEnabled()) {
      notifier->setEnabled(false);
      held_.emplace_back(notifier);
    }
    return true;
  }

 private:
  std::vector<QPointer<QSocketNotifier>> held_;
};

QString MailDomainText() { return QStringLiteral("@") + QString::fromUtf8(config::kMailDomain); }

// What the user typed goes to the servers as UTF-8, which is what they read.
std::string EditBytes(const QLineEdit* edit) { return edit->text().toStdString(); }

// The palette of a name field: the menu colour while it cannot be edited,
// the ordinary text background while it can.
void ShowEditable(QLineEdit* edit, bool editable) {
  edit->setReadOnly(!editable);
  QPalette palette = QApplication::palette(edit);
  if (!editable) palette.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
  edit->setPalette(palette);
}

}  // namespace

TForm1::TForm1(PassportSettings passportSettings) : extraCaFile_(passportSettings.ExtraCaFile) {
  ApplyApplicationLook();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kApplicationTitle));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  setFixedSize(547, 337);
  CreateControls();

  ClientSocket1 = std::make_unique<TClientSocket>();
  ClientSocket2 = std::make_unique<TClientSocket>();
  passport_ = std::make_unique<Passport>(static_cast<const ICredentialSource&>(*this), std::move(passportSettings));
  channel_ = std::make_unique<CommandChannel>(*this, *ClientSocket1, *ClientSocket2, *passport_);
  for (TClientSocket* socket : {ClientSocket1.get(), ClientSocket2.get()}) {
    socket->OnConnect = [this](TCustomSocket* sender, TCustomWinSocket* s) { ClientSocket1Connect(sender, s); };
    socket->OnRead = [this](TCustomSocket* sender, TCustomWinSocket* s) { ClientSocket1Read(sender, s); };
    socket->OnDisconnect = [this](TCustomSocket* sender, TCustomWinSocket* s) { ClientSocket1Disconnect(sender, s); };
    socket->OnError = [this](TCustomSocket* sender, TCustomWinSocket* s, TErrorEvent event, int& code) {
      ClientSocket1Error(sender, s, event, code);
    };
  }
}

// The channel refers to the sockets and the Passport: it goes first.
TForm1::~TForm1() {
  if (preparer_.joinable()) preparer_.join();
  channel_.reset();
  passport_.reset();
  ClientSocket2.reset();
  ClientSocket1.reset();
}

void TForm1::CreateControls() {
  Label1 = MakeLabel(this, "Label1", 24, 0, QStringLiteral("E-posta adresi:"));
  Label2 = MakeLabel(this, "Label2", 152, 0, QStringLiteral("Parola:"));
  Label3 = MakeLabel(this, "Label3", 24, 48, QStringLiteral("Ekledikleriniz:"));
  Label4 = MakeLabel(this, "Label4", 152, 48, QStringLiteral("Sizi Ekleyenler:"));
  Label5 = MakeLabel(this, "Label5", 280, 48, QString::fromUtf8("İzin Verilenler Listesi:"));
  Label6 = MakeLabel(this, "Label6", 408, 48, QStringLiteral("Engellenenler Listesi:"));

  Edit1 = MakeEdit(this, "Edit1", 24, 16, 121, MailDomainText());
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

  ComboBox1 = Place(new QComboBox(this), "ComboBox1", 48, 204, 65, 21);
  ComboBox1->setItemDelegate(new ChoiceRowDelegate(ComboBox1));
  ComboBox1->addItems({QStringLiteral("FL"), QStringLiteral("RL"), QStringLiteral("AL"), QStringLiteral("BL")});
  // Nothing is chosen until the sign-in button picks "FL".
  ComboBox1->setCurrentIndex(-1);

  Edit4 = MakeEdit(this, "Edit4", 120, 204, 169, MailDomainText());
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

std::string TForm1::AddressText() const {
  return blockingCredentials_ ? blockingCredentials_->address : EditBytes(Edit1);
}

std::string TForm1::PasswordText() const {
  return blockingCredentials_ ? blockingCredentials_->password : EditBytes(Edit2);
}

void TForm1::AppendLog(std::string_view line) { statusLog_->Append(line); }

void TForm1::AppendReceived(std::string_view line) { statusLog_->Append(LogLineText("IN: ", line)); }

void TForm1::BeginLogBatch() { statusLog_->BeginBatch(); }

void TForm1::EndLogBatch() { statusLog_->EndBatch(); }

void TForm1::SetSignInEnabled(bool enabled) { Button1->setEnabled(enabled); }

void TForm1::SelectFirstListChoice() { ComboBox1->setCurrentIndex(0); }

IListView& TForm1::View(ListName name) {
  switch (name) {
    case ListName::FL:
      return *FL;
    case ListName::RL:
      return *RL;
    case ListName::AL:
      return *AL;
    case ListName::BL:
      break;
  }
  return *BL;
}

void TForm1::BeginBusy() {
  if (busyDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TForm1::EndBusy() {
  if (busyDepth_ > 0 && --busyDepth_ == 0) QApplication::restoreOverrideCursor();
}

void TForm1::ShowOwnName(std::string_view name) {
  confirmedName_ = NameToText(name);
  Edit6->setText(confirmedName_);
  Edit6->setCursorPosition(0);
  UpdateChangeButton();
}

void TForm1::RestoreOwnName() {
  Edit6->setText(confirmedName_);
  Edit6->setCursorPosition(0);
  UpdateChangeButton();
}

// Once the session ends the field shows the name the server confirmed last,
// not a change that was typed but never confirmed.
void TForm1::SetSessionOpen(bool open) {
  sessionOpen_ = open;
  ShowEditable(Edit6, open);
  if (!open) Edit6->setText(confirmedName_);
  UpdateChangeButton();
}

void TForm1::UpdateChangeButton() {
  Button5->setEnabled(sessionOpen_ && !Edit6->text().isEmpty() && Edit6->text() != confirmedName_);
}

// The job runs on a thread of its own while this thread turns a loop that
// delivers only what keeps the window painted: expose and paint events, the
// wait cursor, the views' own timers. Socket notifiers and user input stay
// queued until the job is done, the channel holds back its posted calls, and
// a close asked for meanwhile is done afterwards, so that to the channel the
// job is as synchronous as a call on this thread.
void TForm1::RunBlocking(const std::function<void()>& job) {
  if (blockingCredentials_) {
    job();
    return;
  }
  blockingCredentials_.emplace();
  blockingCredentials_->address = EditBytes(Edit1);
  // Copied, not moved: a short text moved leaves its bytes behind in the
  // source, which could then not be zeroed.
  std::string password = EditBytes(Edit2);
  blockingCredentials_->password = password;
  WipeText(password);
  std::exception_ptr failure;
  std::atomic<bool> done = false;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  {
    SocketRecordsHeld held;
    // Again when the application's exit ended the loop early: the job is
    // waited for either way, and waiting this way keeps the window painted.
    while (!done) loop.exec(QEventLoop::ExcludeSocketNotifiers | QEventLoop::ExcludeUserInputEvents);
  }
  worker.join();
  WipeText(blockingCredentials_->password);
  blockingCredentials_.reset();
  if (std::exchange(closeWhenUnblocked_, false)) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

CommandSender TForm1::Sender() {
  return [this](const std::string& command, const std::string& params, bool crlf) {
    return channel_->SendCommand(command, params, crlf);
  };
}

void TForm1::Button1Click() {
  RunGuarded([&] { channel_->SignIn(); });
}

void TForm1::ButtonflClick() {
  RunGuarded([&] { RemoveSelected(*FL, "FL", Sender()); });
}

void TForm1::ButtonalClick() {
  RunGuarded([&] { RemoveSelected(*AL, "AL", Sender()); });
}

void TForm1::ButtonblClick() {
  RunGuarded([&] { RemoveSelected(*BL, "BL", Sender()); });
}

void TForm1::Button2Click() {
  RunGuarded([&] {
    AddContact(ComboBox1->currentText().toStdString(), EditBytes(Edit4), EditBytes(Edit5), Sender(),
               [this](const std::string& line) { AppendLog(line); });
  });
}

void TForm1::Button3Click() {
  RunGuarded([&] { MoveSelected(*AL, "AL", *BL, "BL", '1', Sender()); });
}

void TForm1::Button4Click() {
  RunGuarded([&] { MoveSelected(*BL, "BL", *AL, "AL", '2', Sender()); });
}

void TForm1::Button5Click() {
  RunGuarded([&] { channel_->ChangeOwnName(EditBytes(Edit6)); });
}

void TForm1::FormClose() {
  RunGuarded([&] { channel_->SignOut(); });
}

void TForm1::ClientSocket1Connect(TCustomSocket*, TCustomWinSocket*) { channel_->Connected(); }

void TForm1::ClientSocket1Read(TCustomSocket* Sender, TCustomWinSocket* Socket) {
  channel_->Received(Sender, Socket);
}

void TForm1::ClientSocket1Disconnect(TCustomSocket* Sender, TCustomWinSocket*) { channel_->Disconnected(Sender); }

// The error itself is left as it is, to be shown in the error box.
void TForm1::ClientSocket1Error(TCustomSocket* Sender, TCustomWinSocket*, TErrorEvent, int&) {
  channel_->SocketFailed(Sender);
}

void TForm1::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      const QSize outer = frameGeometry().size();
      move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
           area.top() + std::max(0, (area.height() - outer.height()) / 2));
    }
  }
  QWidget::showEvent(event);
}

void TForm1::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (preparing_) return;
  preparing_ = true;
  // Queued: after this paint pass has reached the screen. The thread only
  // loads and initialises; a sign-in that starts first finds the same,
  // once-only initialisations half done or done and waits for them.
  QMetaObject::invokeMethod(
      this,
      [this] {
        preparer_ = std::thread([file = extraCaFile_] {
          PrepareHttps(file);
          Utf8ToCp1254("");
          Cp1254Characters();
        });
      },
      Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (blockingCredentials_) {
    // Signing out now would send in the middle of the exchange.
    closeWhenUnblocked_ = true;
    event->ignore();
    return;
  }
  FormClose();
  // The window is the program's only one: closing it ends the event loop.
  event->accept();
}

}  // namespace velmora
