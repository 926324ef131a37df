#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <utility>

#include "ClientSocket.h"
#include "CommandChannel.h"
#include "Cp1254.h"
#include "ErrorBox.h"
#include "Exception.h"
#include "ListActions.h"
#include "StatusLog.h"
#include "Look.h"
#include "ShownText.h"
#include "Passport.h"
#include "WindowControls.h"

namespace velmora {
namespace {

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
  work_.WaitForPreload();
  channel_.reset();
  passport_.reset();
  ClientSocket2.reset();
  ClientSocket1.reset();
}
std::string TForm1::AddressText() const { return EditBytes(Edit1); }

std::string TForm1::PasswordText() const { return EditBytes(Edit2); }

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

void TForm1::RunBlocking(const std::function<void(const std::atomic<bool>& abandon)>& job) {
  work_.Run(job);
  // A close asked for meanwhile is done now that the channel is back.
  if (closeAskedAt_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

EditSender TForm1::Sender() {
  return [this](const ListEdit& edit) { return channel_->SendListEdit(edit); };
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
  // After an abandoned Passport exchange the sign-out gets what is left of
  // the time a close may take.
  int waitMs = CommandChannel::kSignOutWaitMs;
  if (closeAskedAt_) {
    const auto spent = std::chrono::steady_clock::now() - *closeAskedAt_;
    waitMs = std::max<int>(0, waitMs - static_cast<int>(
                                           std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()));
  }
  RunGuarded([&] { channel_->SignOut(waitMs); });
}

void TForm1::ClientSocket1Connect(TCustomSocket* Sender, TCustomWinSocket*) { channel_->Connected(Sender); }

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
  QMetaObject::invokeMethod(this, [this] { work_.StartPreload(extraCaFile_); }, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (work_.Running()) {
    // Signing out now would send in the middle of the exchange: it is
    // abandoned, and the close is done once the channel is back.
    if (!closeAskedAt_) closeAskedAt_ = std::chrono::steady_clock::now();
    work_.Abandon();
    event->ignore();
    return;
  }
  FormClose();
  // The window is the program's only one: closing it ends the event loop.
  event->accept();
}

}  // namespace velmora
