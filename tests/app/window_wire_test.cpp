// The window's buttons end to end: a click, the command channel and the
// client socket, and the exact bytes a loopback server receives, transaction
// ids included. Also the sign-out sent when the window closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>

#include "ClientSocket.h"
#include "Sanitizer.h"
#include "ChannelAccess.h"
#include "CommandChannel.h"
#include "ErrorBox.h"
#include "EventLoop.h"
#include "Exception.h"
#include "QtPrinters.h"
#include "ScriptedServer.h"
#include "TestNames.h"
#include "Unit1.h"
#include "velmora_config.h"

namespace velmora {
namespace {

using Entries = std::vector<std::string>;
const std::string kGreeting = "VER 1 MSNP8 CVR0\r\n";
const std::string kLong = "uzun" + std::string(1196, 'a');  // 1,200 characters
const std::string kLong999 = kLong.substr(0, 999);
const std::string kDomain = std::string("@") + config::kMailDomain;

class WindowWireTest : public ::testing::Test {
 protected:
  WindowWireTest() {
    SetApplicationErrorHandler([this](const std::string& message) { errors.push_back(message); });
  }
  ~WindowWireTest() override { SetApplicationErrorHandler(nullptr); }

  void PointAtServer() {
    form.Channel().SetDispatchServer("127.0.0.1", server.Port());
  }

  void SignIn() {
    PointAtServer();
    form.Button1->click();
    ASSERT_TRUE(server.WaitForReceived(kGreeting));
  }

  // A command with a known text after the ones under test: once it arrives,
  // everything before it has, and its id tells how many ids were used.
  std::string ReceivedUpToMarker() {
    form.Channel().SendCommand("PNG", "", true);
    const std::string marker = "PNG " + std::to_string(CommandChannelAccess::TrId(form.Channel()) - 1) + "\r\n";
    EXPECT_TRUE(server.WaitForReceived(marker));
    std::string received = server.Received();
    return received.substr(0, received.size() - marker.size());
  }

  static void Fill(ListView* view, const Entries& entries, int selected) {
    for (const std::string& e : entries) view->Append(e);
    if (selected >= 0)
      view->selectionModel()->select(view->model()->index(selected, 0), QItemSelectionModel::ClearAndSelect);
  }

  test::ScriptedServer server;
  TForm1 form;
  std::vector<std::string> errors;
};

struct WireCase {
  const char* name;
  Entries fl, al, bl;
  int selected;  // row selected in the one view that has entries, -1: none
  int choice;    // ComboBox1 index, -1: none
  const char* edit4;
  const char* edit5;
  QPushButton* TForm1::*button;
  std::string sent;  // after the greeting
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

const WireCase kWireCases[] = {
    {"Sil FL", {"0a@x", "2b@x"}, {}, {}, 1, 0, "", "", &TForm1::Buttonfl, "REM 2 FL b@x\r\n"},
    {"Sil AL without selection", {}, {"2a@x"}, {}, -1, 0, "", "", &TForm1::Buttonal, ""},
    {"Sil BL sends a long address whole", {}, {}, {"1" + kLong}, 0, 0, "", "", &TForm1::Buttonbl,
     "REM 2 BL " + kLong + "\r\n"},
    {"arrow right moves 999 characters", {}, {"2" + kLong}, {}, 0, 0, "", "", &TForm1::Button3,
     "REM 2 AL " + kLong999 + "\r\nADD 3 BL " + kLong999 + " " + kLong999 + "\r\n"},
    {"arrow left", {}, {}, {"3c@x"}, 0, 0, "", "", &TForm1::Button4, "REM 2 BL c@x\r\nADD 3 AL c@x c@x\r\n"},
    {"Ekle with a friendly name", {}, {}, {}, -1, 1, "n@x", "Ad Soyad", &TForm1::Button2,
     "ADD 2 RL n@x Ad%20Soyad\r\n"},
    {"Ekle with a Turkish friendly name", {}, {}, {}, -1, 0, "n@x", "İrem", &TForm1::Button2,
     "ADD 2 FL n@x %C4%B0rem\r\n"},
    {"Ekle without a friendly name", {}, {}, {}, -1, 3, "n@x", "", &TForm1::Button2, "ADD 2 BL n@x\r\n"},
    {"Ekle with no list chosen", {}, {}, {}, -1, -1, nullptr, nullptr, &TForm1::Button2,
     "ADD 2  " + kDomain + " friendlyname\r\n"},
    {"Chg is disabled", {}, {}, {}, -1, 0, "", "", &TForm1::Button5, ""},
};

class WireTable : public WindowWireTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(WireTable, AClickSendsExactlyTheseBytes) {
  const WireCase& c = GetParam();
  SignIn();
  Fill(form.FL, c.fl, c.fl.empty() ? -1 : c.selected);
  Fill(form.AL, c.al, c.al.empty() ? -1 : c.selected);
  Fill(form.BL, c.bl, c.bl.empty() ? -1 : c.selected);
  form.ComboBox1->setCurrentIndex(c.choice);
  if (c.edit4) form.Edit4->setText(QString::fromUtf8(c.edit4));
  if (c.edit5) form.Edit5->setText(QString::fromUtf8(c.edit5));
  (form.*c.button)->click();
  EXPECT_EQ(ReceivedUpToMarker(), kGreeting + c.sent);
  EXPECT_EQ(errors, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Buttons, WireTable, ::testing::ValuesIn(kWireCases),
                         [](const ::testing::TestParamInfo<WireCase>& info) { return test::CaseName(info.param.name); });

// After an entry leaves a view, nothing in that view is selected: a second
// press of the same button sends nothing, though rows stand below the gone one.
struct SecondPressCase {
  const char* name;
  ListView* TForm1::*view;
  QPushButton* TForm1::*button;
  std::string sent;  // after the greeting, for the first press only
};

void PrintTo(const SecondPressCase& c, std::ostream* os) { *os << c.name; }

const SecondPressCase kSecondPressCases[] = {
    {"Sil FL", &TForm1::FL, &TForm1::Buttonfl, "REM 2 FL b@x\r\n"},
    {"Sil AL", &TForm1::AL, &TForm1::Buttonal, "REM 2 AL b@x\r\n"},
    {"Sil BL", &TForm1::BL, &TForm1::Buttonbl, "REM 2 BL b@x\r\n"},
    {"arrow right", &TForm1::AL, &TForm1::Button3, "REM 2 AL b@x\r\nADD 3 BL b@x b@x\r\n"},
    {"arrow left", &TForm1::BL, &TForm1::Button4, "REM 2 BL b@x\r\nADD 3 AL b@x b@x\r\n"},
};

class SecondPress : public WindowWireTest, public ::testing::WithParamInterface<SecondPressCase> {};

TEST_P(SecondPress, SendsNothingOnceTheChosenEntryHasGone) {
  const SecondPressCase& c = GetParam();
  SignIn();
  ListView* view = form.*c.view;
  Fill(view, {"2a@x", "2b@x", "2c@x", "2d@x"}, -1);
  // As a click does: the row becomes the current one and the selected one.
  view->setCurrentIndex(view->model()->index(1, 0));
  ASSERT_EQ(view->SelectedIndex(), 1);
  (form.*c.button)->click();
  EXPECT_EQ(view->SelectedIndex(), -1);
  (form.*c.button)->click();
  EXPECT_EQ(ReceivedUpToMarker(), kGreeting + c.sent);
  EXPECT_EQ(view->Count(), 3);
  EXPECT_EQ(errors, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Buttons, SecondPress, ::testing::ValuesIn(kSecondPressCases),
                         [](const ::testing::TestParamInfo<SecondPressCase>& info) {
                           return test::CaseName(info.param.name);
                         });

// A burst of bad lines with the real error box: one packet of them, and more
// while the box is open. One box opens; every other error reaches the status
// log, in order, with the text the box would have shown.
TEST_F(WindowWireTest, ABurstOfBadLinesOpensOneErrorBoxAndLogsTheOtherErrors) {
  InstallErrorBox([this](std::string_view line) { form.AppendLog(line); });
  SignIn();
  constexpr int kBad = 200;
  auto badLines = [](int from, int to) {
    std::string lines;
    for (int i = from; i < to; ++i) lines += "LST a@x A x" + std::to_string(i) + "\r\n";
    return lines;
  };
  auto loggedErrors = [&] {
    QStringList errorLines;
    for (const QString& line : form.Memo1->toPlainText().split(u'\n'))
      if (line.endsWith(QStringLiteral(" is not a valid integer value."))) errorLines.append(line);
    return errorLines;
  };
  std::vector<QMessageBox*> seen;
  int most = 0;
  QElapsedTimer clock;
  clock.start();
  bool sentRest = false;
  QTimer watch;
  watch.setInterval(1);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      ++open;
      if (std::find(seen.begin(), seen.end(), box) == seen.end()) seen.push_back(box);
    }
    most = std::max(most, open);
    if (open == 1 && !sentRest) {
      sentRest = true;
      for (int i = kBad / 2; i < kBad; i += 10) server.Send(badLines(i, i + 10));
    }
    // Dismiss once all the other errors are logged, when boxes pile up, or
    // when the wait is over, so that a failure cannot leave a box open.
    if (open > 1 || (open == 1 && (loggedErrors().size() >= kBad - 1 || clock.elapsed() > 3000)))
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(QMessageBox::Ok)->click();
  });
  watch.start();
  server.Send(badLines(0, kBad / 2));
  ASSERT_TRUE(test::WaitUntil([&] { return loggedErrors().size() >= kBad - 1 && !QApplication::activeModalWidget(); },
                              5000))
      << loggedErrors().size();
  test::Pump(50);
  EXPECT_EQ(most, 1);
  EXPECT_EQ(seen.size(), 1u);
  QStringList expected;
  for (int i = 1; i < kBad; ++i) expected.append(QStringLiteral("'x%1' is not a valid integer value.").arg(i));
  EXPECT_EQ(loggedErrors(), expected);
}

TEST_F(WindowWireTest, EkleBeforeSignInUsesAnIdSoTheGreetingCarriesTwo) {
  form.Button2->click();
  EXPECT_EQ(CommandChannelAccess::TrId(form.Channel()), 2);
  PointAtServer();
  form.Button1->click();
  EXPECT_TRUE(server.WaitForReceived("VER 2 MSNP8 CVR0\r\n"));
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("FL"));
}

// The window's connect and read handlers serve both sockets: after the
// switch-over the second socket greets its server and what that server
// sends reaches the status log.
TEST_F(WindowWireTest, BothSocketsReachTheChannelThroughTheWindowsHandlers) {
  test::ScriptedServer ns;
  SignIn();
  server.Send("XFR 2 NS 127.0.0.1:" + std::to_string(ns.Port()) + " 0 127.0.0.1:1863\r\n");
  ASSERT_TRUE(ns.WaitForReceived("VER 2 MSNP8 CVR0\r\n"));
  ns.Send("GTC A\r\n");
  ASSERT_TRUE(test::WaitUntil([&] { return form.Memo1->toPlainText().endsWith(QStringLiteral("IN: GTC A")); }))
      << form.Memo1->toPlainText().toStdString();
  EXPECT_EQ(errors, Entries{});
}

TEST_F(WindowWireTest, ClosingWhileConnectedSignsOut) {
  SignIn();
  ASSERT_TRUE(test::WaitUntil([&] { return form.ClientSocket1->Active(); }));
  form.show();
  form.close();
  EXPECT_TRUE(server.WaitForReceived(kGreeting + "OUT 2\r\n"));
}

TEST_F(WindowWireTest, ClosingWithNoConnectionSendsNothing) {
  form.show();
  form.close();
  EXPECT_EQ(CommandChannelAccess::TrId(form.Channel()), 1);
  EXPECT_EQ(server.ConnectionCount(), 0);
}

// Typed text goes out as UTF-8; received bytes read as UTF-8 where they are
// valid UTF-8 and as Windows-1254 where they are not, as a legacy server writes.
TEST_F(WindowWireTest, TurkishTextGoesOutAsUtf8AndComesBackReadInEitherEncoding) {
  server.OnLine("VER", "VER $ID MSNP8 CVR0\r\n");
  form.Edit1->setText(QStringLiteral("ğüşıöçĞÜŞİÖÇ@example.com"));
  SignIn();
  const std::string typed = QStringLiteral("ğüşıöçĞÜŞİÖÇ@example.com").toStdString();
  ASSERT_TRUE(server.WaitForReceived("\r\n", -1) && server.WaitForReceived(typed));
  EXPECT_EQ(server.Lines().at(1), "CVR 2 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS " + typed);
  const std::string legacy = "\xF0\xFC\xFE\xFD\xF6\xE7\xD0\xDC\xDE\xDD\xD6\xC7@example.com";
  server.Send("PRP MFN " + legacy + "\r\nPRP MFN " + typed + "\r\n");
  ASSERT_TRUE(test::WaitUntil([&] { return form.Memo1->toPlainText().count(QStringLiteral("PRP")) == 2; }));
  EXPECT_TRUE(form.Memo1->toPlainText().endsWith(
      QStringLiteral("IN: PRP MFN ğüşıöçĞÜŞİÖÇ@example.com\nIN: PRP MFN ğüşıöçĞÜŞİÖÇ@example.com")))
      << form.Memo1->toPlainText().toStdString();
}

// "Chg" sends what the field holds: the escape a control character shows as
// goes as its own characters, never as the control character.
TEST_F(WindowWireTest, ChgSendsTheFieldAsItStandsEscapesIncluded) {
  SignIn();
  form.ShowOwnName("Ali\nVeli");
  form.SetSessionOpen(true);
  form.Edit6->end(false);
  QTest::keyClicks(form.Edit6, "x");
  ASSERT_TRUE(form.Button5->isEnabled());
  form.Button5->click();
  EXPECT_EQ(ReceivedUpToMarker(), kGreeting + "REA 2 " + kDomain + " Ali%5Cx0AVelix\r\n");
  EXPECT_EQ(errors, std::vector<std::string>{});
}

TEST_F(WindowWireTest, WaitCursorShowsWhileThePassportExchangeRuns) {
  std::vector<Qt::CursorShape> during;
  form.PassportLogin().SetHeaderFetch([&](const std::string&, const std::string&) {
    const QCursor* cursor = QApplication::overrideCursor();
    during.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
    return std::string();  // a failed request: the ticket is empty
  });
  SignIn();
  form.Channel().HandleServerLine("CVR 1 x");  // the sign-in now waits for a ticket
  form.Channel().HandleServerLine("USR 6 TWN S lc=1033,id=507");
  EXPECT_EQ(during, std::vector<Qt::CursorShape>{Qt::WaitCursor});  // the nexus fails: one request
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Eight entries of a million bytes each, then a challenge: the challenge is
// answered, a row shows, and a screen reader reads, only what fits, and the
// window still paints. How long the answer and a repaint take is measured
// in bench/ (LongEntries), not here: a busy machine would fail a timed test.
TEST_F(WindowWireTest, LongEntriesAreShownCutAndTheChallengeBehindThemIsAnswered) {
  SignIn();
  form.show();
  std::string burst;
  for (int i = 0; i < 8; ++i)
    burst += "LST " + std::string(1'000'000, static_cast<char>('a' + i)) + "@example.com X 15\r\n";
  server.Send(burst + "CHL 0 1\r\n");
  ASSERT_TRUE(server.WaitForReceived("QRY 2 ", -1, 60000));
  ASSERT_TRUE(test::WaitUntil([&] { return form.BL->Count() == 8; }));
  int paints = 0;
  test::EventCounter counter(*form.BL->viewport(), QEvent::Paint, paints);
  form.BL->viewport()->update();
  EXPECT_TRUE(test::WaitUntil([&] { return paints > 0; }, 60000));

  // The entry itself stays whole for the editing actions.
  EXPECT_EQ(form.BL->EntryAt(0).size(), 1 + 1'000'000 + 12u);
  for (ListView* view : {form.FL, form.RL, form.AL, form.BL}) {
    const QModelIndex row = view->model()->index(0, 0);
    EXPECT_LE(view->model()->data(row, Qt::DisplayRole).toString().size(), 300);
    EXPECT_LE(view->model()->data(row, Qt::AccessibleTextRole).toString().size(), 350);
  }
}

// Counts the paints of a window that come while a flag is up.
class PaintsWhile : public QObject {
 public:
  PaintsWhile(QWidget& window, const std::atomic<bool>& flag) : flag_(flag) { window.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && flag_) ++count;
    return false;
  }
  int count = 0;

 private:
  const std::atomic<bool>& flag_;
};

// While a ticket is fetched the window repaints, and nothing else runs: a
// challenge that arrives on the socket meanwhile, or that waits behind an
// earlier error for the channel's posted call, is answered only after the
// ticket has gone out.
TEST_F(WindowWireTest, OnlyRepaintsRunWhileATicketIsFetched) {
  const std::string challenge = "CHL 0 15570131571988941333\r\n";
  struct Case {
    const char* name;
    bool onTheSocket;  // otherwise behind an error, for the posted call
  };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (const Case c : {Case{"a read record", true}, Case{"a posted call", false}}) {
    SCOPED_TRACE(c.name);
    test::ScriptedServer peer;
    form.Channel().SetDispatchServer("127.0.0.1", peer.Port());
    form.Button1->setEnabled(true);
    form.Button1->click();
    ASSERT_TRUE(peer.WaitForReceived("VER "));
    const int fd = static_cast<int>(peer.Descriptor());
    std::atomic<bool> fetching = false;
    PaintsWhile paints(form, fetching);
    form.PassportLogin().SetHeaderFetch([&](const std::string&, const std::string&) {
      fetching = true;
      if (c.onTheSocket) ::send(fd, challenge.data(), challenge.size(), MSG_NOSIGNAL);
      // Time enough for the challenge to be read and answered, were anything
      // but painting let through.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      fetching = false;
      return std::string();  // the nexus fails: one request, an empty ticket
    });
    if (!c.onTheSocket) {
      EXPECT_ANY_THROW(form.Channel().HandleReceived("LST a@b c x\r\n" + challenge));
    }
    // Stands for the window being uncovered while the ticket is fetched.
    QTimer::singleShot(100, &form, [&] { form.update(); });
    form.Channel().HandleServerLine("CVR 1 x");  // the sign-in now waits for a ticket
    form.Channel().HandleServerLine("USR 6 TWN S lc=1033,id=507");
    ASSERT_TRUE(peer.WaitForReceived("QRY "));
    const std::string received = peer.Received();
    EXPECT_LT(received.find(" TWN S \r\n"), received.find("QRY ")) << received;
    EXPECT_GT(paints.count, 0);
    form.ClientSocket1->Close();
    test::Pump(20);
  }
}

}  // namespace
}  // namespace velmora
