// The main window: credential fields, sign-in button, the four contact list
// views with their editing controls, the status log, and the two client
// sockets with the command channel that runs on them. Fixed size, centred
// once when first shown; closing it signs out and ends the program.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <atomic>
#include <chrono>
#include <string>

#include "BlockingWork.h"
#include "ClientWindow.h"
#include "WinSocket.h"
#include "ListActions.h"
#include "ListView.h"
#include "Passport.h"

namespace velmora {

class TClientSocket;
class TCustomSocket;
class TCustomWinSocket;
class CommandChannel;
class StatusLog;

class TForm1 : public QWidget, public IClientWindow {
 public:
  // The Passport settings are the build's constants; tests point them at a
  // local server.
  explicit TForm1(PassportSettings passportSettings = DefaultPassportSettings());
  ~TForm1() override;

  // IClientWindow
  std::string AddressText() const override;
  std::string PasswordText() const override;
  void AppendLog(std::string_view line) override;
  void AppendReceived(std::string_view line) override;
  void BeginLogBatch() override;
  void EndLogBatch() override;
  void SetSignInEnabled(bool enabled) override;
  void SelectFirstListChoice() override;
  IListView& View(ListName name) override;
  void BeginBusy() override;
  void EndBusy() override;
  void ShowOwnName(std::string_view name) override;
  void RestoreOwnName() override;
  void SetSessionOpen(bool open) override;
  void RunBlocking(const std::function<void(const std::atomic<bool>& abandon)>& job) override;

  // Click handlers; each runs guarded, so an error ends in the error box.
  void Button1Click();
  void ButtonflClick();
  void ButtonalClick();
  void ButtonblClick();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void FormClose();
  // Connect, read, disconnect and error handlers of both sockets; errors go
  // on to the socket, which shows them.
  void ClientSocket1Connect(TCustomSocket* Sender, TCustomWinSocket* Socket);
  void ClientSocket1Read(TCustomSocket* Sender, TCustomWinSocket* Socket);
  void ClientSocket1Disconnect(TCustomSocket* Sender, TCustomWinSocket* Socket);
  void ClientSocket1Error(TCustomSocket* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode);

  CommandChannel& Channel() { return *channel_; }
  Passport& PassportLogin() { return *passport_; }

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QPushButton* Button1;
  ListView* FL;
  ListView* RL;
  ListView* AL;
  ListView* BL;
  QPushButton* Buttonfl;
  QPushButton* Buttonal;
  QPushButton* Buttonbl;
  QComboBox* ComboBox1;
  QLineEdit* Edit4;
  QLineEdit* Edit5;
  QPushButton* Button2;
  QPlainTextEdit* Memo1;
  QPushButton* Button3;
  QPushButton* Button4;
  QLineEdit* Edit6;
  QPushButton* Button5;
  std::unique_ptr<TClientSocket> ClientSocket1;
  std::unique_ptr<TClientSocket> ClientSocket2;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The fuzzer empties the status log between inputs through this.
  friend struct WindowAccess;

  void CreateControls();
  // "Chg" is usable while signed in and the name field holds a new, non-empty
  // name that the user typed.
  void UpdateChangeButton();
  EditSender Sender();

  std::unique_ptr<Passport> passport_;
  std::unique_ptr<CommandChannel> channel_;
  std::unique_ptr<StatusLog> statusLog_;
  int busyDepth_ = 0;
  bool centred_ = false;
  QString confirmedName_;  // the display name the server confirmed last, as shown
  // The Passport exchange's thread, and after the first paint the thread
  // that makes the first sign-in's libcurl, trust and text table ready.
  BlockingWork work_;
  std::string extraCaFile_;
  bool preparing_ = false;
  // A close asked for while the exchange ran: when, so that the sign-out
  // after it waits only for what is left of its time.
  std::optional<std::chrono::steady_clock::time_point> closeAskedAt_;
};

}  // namespace velmora
