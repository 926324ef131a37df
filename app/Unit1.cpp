#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <exception>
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
#include "StatusLog.h"
#include "Look.h"
#include "ShownText.h"
#include "Passport.h"
#include "WipeText.h"
#include "WindowControls.h"

namespace velmora {
namespace {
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
// What the user typed goes to the servers as UTF-8, which is what they read.
std::string EditBytes(const QLineEdit* edit) { return edit->text().toStdString(); }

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
std::string TForm1::AddressText() const {
  return blockingCredentials_ ? blockingCredentials_->address : EditBytes(Edit1);
}

std::string TForm1::PasswordText() const {
  return blockingCredentials_ ? blockingCredentials_->password : EditBytes(Edit2);
}

void TForm1::AppendLog(std::string_view line) { statusLog_->Append(line); }

void TForm1::AppendReceived(std::string_view line) { statusLog_->Append("IN: ", line); }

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

// The field holds the name as shown, escapes for its control characters
// included, so that a name with a decoded "%0A" equals what the field holds
// and "Chg" waits for an edit.
void TForm1::ShowOwnName(std::string_view name) {
  confirmedName_ = ShownName(name);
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
  ShowEditable(Edit6, open);
  if (!open) Edit6->setText(confirmedName_);
  UpdateChangeButton();
}

// Only the user's own edit makes a new name (setText clears isModified); a
// name the program wrote into the field is never offered for sending.
void TForm1::UpdateChangeButton() {
  Button5->setEnabled(Edit6->isModified() && !Edit6->isReadOnly() && !Edit6->text().isEmpty() &&
                      Edit6->text() != confirmedName_);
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
