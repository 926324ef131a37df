// The command channel and the sign-in dialogue against scripted loopback
// servers: the exact bytes the client writes, transaction ids included.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "ClientSocket.h"
#include "ChannelAccess.h"
#include "CommandChannel.h"
#include "EventLoop.h"
#include "FakeWindow.h"
#include "ListEdits.h"
#include "Md5Hex.h"
#include "Passport.h"
#include "ScriptedServer.h"
#include "SlowReader.h"
#include "../app/TestNames.h"

namespace velmora {
namespace {

using test::FakeListView;
using test::FakeWindow;
using test::ScriptedServer;
using test::WaitUntil;

const std::string kNexusReply =
    "HTTP/1.1 200 OK\r\nPassportURLs: DARealm=Passport.example.net,DALogin=login.example.com/login2.srf,DAReg=x\r\n\r\n";
const std::string kLoginReply =
    "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,tname=MSPAuth,"
    "from-PP='t=TICKET&p=PROF',ru=http://x\r\n\r\n";

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() : passport(window), channel(window, socket1, socket2, passport) {
    SetApplicationErrorHandler([this](const std::string& m) { errors.push_back(m); });
    passport.SetHeaderFetch([this](const std::string& url, const std::string& auth) {
      fetches.push_back(url);
      if (auth.empty()) return kNexusReply;
      lastAuth = auth;
      return ticketOk ? kLoginReply : std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: da-status=failed\r\n\r\n");
    });
    channel.SetDispatchServer("127.0.0.1", dispatch.Port());
    // As the window does: both sockets' notifications go to the channel.
    for (TClientSocket* socket : {&socket1, &socket2}) {
      socket->OnConnect = [this](TCustomSocket* sender, TCustomWinSocket*) { channel.Connected(sender); };
      socket->OnRead = [this](TCustomSocket* sender, TCustomWinSocket* s) { channel.Received(sender, s); };
      socket->OnDisconnect = [this](TCustomSocket* sender, TCustomWinSocket*) { channel.Disconnected(sender); };
      socket->OnError = [this](TCustomSocket* sender, TCustomWinSocket*, TErrorEvent, int&) {
        channel.SocketFailed(sender);
      };
    }
  }
  ~ChannelTest() override { SetApplicationErrorHandler(nullptr); }

  // Signs in as far as the greeting on the dispatch connection.
  void ConnectToDispatch() {
    channel.SignIn();
    ASSERT_TRUE(dispatch.WaitForReceived("VER 1"));
  }

  // Dispatch server that answers the greeting and redirects to the notification server.
  void ScriptDispatch(const std::string& xfrId = "$ID") {
    dispatch.OnLine("VER", "VER $ID MSNP8 CVR0\r\n");
    dispatch.OnLine("CVR", "CVR $ID 6.0.0602 6.0.0602 1.0.0000 http://x http://y\r\n");
    dispatch.OnLine("USR", "XFR " + xfrId + " NS 127.0.0.1:" + std::to_string(ns.Port()) + " 0 127.0.0.1:1863\r\n");
  }
  void ScriptNotification() {
    ns.OnLine("VER", "VER $ID MSNP8 CVR0\r\n");
    ns.OnLine("CVR", "CVR $ID 6.0.0602 6.0.0602 1.0.0000 http://x http://y\r\n");
    ns.OnLine("USR 6 TWN I", "USR $ID TWN S lc=1033,id=507,tw=40,ct=1,kpp=1,kv=5,ver=2.1.0173.1\r\n");
    ns.OnLine("USR 7 TWN S t=TICKET&p=PROF", "USR $ID OK demo@example.com Demo%20User 1 0\r\n");
    ns.OnLine("USR 7 TWN S ", "911 $ID\r\n");
  }

  FakeWindow window;
  TClientSocket socket1, socket2;
  Passport passport;
  CommandChannel channel;
  ScriptedServer dispatch, ns;
  std::vector<std::string> errors, fetches;
  std::string lastAuth;
  bool ticketOk = true;
};

TEST_F(ChannelTest, SignInButtonConnectsAndGreets) {
  channel.SignIn();
  EXPECT_FALSE(window.signInEnabled);
  EXPECT_EQ(window.listChoice, "FL");
  ASSERT_TRUE(dispatch.WaitForReceived("\r\n"));
  EXPECT_EQ(dispatch.Received(), "VER 1 MSNP8 CVR0\r\n");
  ASSERT_FALSE(window.log.empty());
  EXPECT_EQ(window.log[0], "Connected");
}

TEST_F(ChannelTest, ReceivedLinesAreEchoedWhateverTheChunks) {
  ASSERT_NO_FATAL_FAILURE(ConnectToDispatch());
  dispatch.Send("GTC A\r\nBLP AL\r\nPRP MFN Demo");
  ASSERT_TRUE(WaitUntil([&] { return window.log.size() >= 3; }));
  dispatch.Send("%20User\r\n\r\n");
  ASSERT_TRUE(WaitUntil([&] { return window.log.size() >= 5; }));
  std::vector<std::string> expected = {"Connected", "IN: GTC A", "IN: BLP AL", "IN: PRP MFN Demo%20User", "IN: "};
  EXPECT_EQ(window.log, expected);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ChannelTest, XfrMovesTheDialogueBothWaysWhateverTheIdLength) {
  for (int digits : {1, 2, 3}) {
    SCOPED_TRACE(digits);
    ScriptedServer first, second;
    socket1.Close();
    socket2.Close();
    channel.SetDispatchServer("127.0.0.1", first.Port());
    CommandChannelAccess::TrId(channel) = digits == 1 ? 1 : digits == 2 ? 10 : 100;
    channel.SignIn();
    ASSERT_TRUE(first.WaitForReceived("\r\n"));
    first.Send("XFR " + std::to_string(CommandChannelAccess::TrId(channel)) + " NS 127.0.0.1:" + std::to_string(second.Port()) +
               " 0 127.0.0.1:1863\r\n");
    ASSERT_TRUE(second.WaitForReceived("\r\n"));
    EXPECT_FALSE(CommandChannelAccess::UseFirstSocket(channel));
    EXPECT_EQ(second.Lines().at(0), "VER " + std::to_string(CommandChannelAccess::TrId(channel) - 1) + " MSNP8 CVR0");
    EXPECT_TRUE(WaitUntil([&] { return !socket1.Active(); }));

    // And back from the second socket to the first one.
    ScriptedServer third;
    second.Send("XFR 7 NS 127.0.0.1:" + std::to_string(third.Port()) + " 0\r\n");
    ASSERT_TRUE(third.WaitForReceived("\r\n"));
    EXPECT_TRUE(CommandChannelAccess::UseFirstSocket(channel));
    EXPECT_EQ(socket1.Address(), "127.0.0.1");
    EXPECT_EQ(socket1.Port(), third.Port());
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
}

TEST_F(ChannelTest, NonNumericXfrPortIsAnErrorAndNothingSwitches) {
  channel.SignIn();
  ASSERT_TRUE(dispatch.WaitForReceived("\r\n"));
  dispatch.Send("XFR 3 NS 127.0.0.1:12a 0 127.0.0.1:1863\r\nGTC A\r\n");
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors[0], "'12a' is not a valid integer value");
  EXPECT_TRUE(CommandChannelAccess::UseFirstSocket(channel));
  EXPECT_TRUE(socket1.Active());
  EXPECT_FALSE(socket2.Active());
  // The line behind the failing one is handled once the error has been shown.
  ASSERT_TRUE(WaitUntil([&] { return window.log.back() == "IN: GTC A"; }));
  EXPECT_EQ(window.log[window.log.size() - 2], "IN: XFR 3 NS 127.0.0.1:12a 0 127.0.0.1:1863");
  EXPECT_EQ(CommandChannelAccess::RecvBuffer(channel).Unhandled(), "");
}

// A bad line, a challenge and a good line in one packet: the error is shown,
// and the lines behind it are handled once each, in order, without waiting
// for more bytes, whether or not the error box runs its loop meanwhile and
// whether or not more lines arrive while it is open.
struct ResumeCase {
  const char* name;
  bool boxLoop;      // the error handler runs a nested loop until the challenge is answered
  bool moreInBox;    // the server sends another line while the box is open
  bool secondBad;    // a second failing line stands before the challenge
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class LinesBehindAFailingLine : public ChannelTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(LinesBehindAFailingLine, AreHandledOnceInOrderWithoutMoreBytes) {
  const ResumeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ConnectToDispatch());
  const std::string answer = "QRY 2 SBHH3181N!63BIN6 32\r\n" + std::string("c4654cb6b5f284b213c34d5cbce75100");
  bool answeredInBox = false;
  SetApplicationErrorHandler([&](const std::string& m) {
    errors.push_back(m);
    if (c.moreInBox) dispatch.Send("PRP N\r\n");
    if (c.boxLoop) answeredInBox = dispatch.WaitForReceived(answer);
  });
  const std::string second = c.secondBad ? "LST b@example.com B 34b\r\n" : "";
  dispatch.Send("LST a@example.com A 12a\r\n" + second + "CHL 0 123\r\nGTC A\r\n");
  std::vector<std::string> expected = {"Connected", "IN: LST a@example.com A 12a"};
  if (c.secondBad) expected.push_back("IN: LST b@example.com B 34b");
  expected.insert(expected.end(), {"IN: CHL 0 123", "IN: GTC A"});
  if (c.moreInBox) expected.push_back("IN: PRP N");
  std::vector<std::string> expectedErrors = {"'12a' is not a valid integer value"};
  if (c.secondBad) expectedErrors.push_back("'34b' is not a valid integer value");
  ASSERT_TRUE(WaitUntil([&] { return window.log.size() >= expected.size(); }));
  test::Pump(50);
  EXPECT_EQ(window.log, expected);
  EXPECT_EQ(dispatch.Received(), "VER 1 MSNP8 CVR0\r\n" + answer);
  EXPECT_EQ(errors, expectedErrors);
  EXPECT_EQ(answeredInBox, c.boxLoop);
}

const ResumeCase kResumeCases[] = {
    {"handler returns at once", false, false, false},
    {"box loop runs", true, false, false},
    {"more lines arrive while the box is open", true, true, false},
    {"more lines arrive and the handler returns at once", false, true, false},
    {"two failing lines and the handler returns at once", false, false, true},
    {"two failing lines while the box loop runs", true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Errors, LinesBehindAFailingLine, ::testing::ValuesIn(kResumeCases),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) {
                           return test::CaseName(info.param.name);
                         });

// Long lines are handled whole; the status log shows the first 64 KiB of
// one, then an ellipsis and its length.
// The window decides how much of a line it shows; the channel echoes and
// handles it whole.
TEST_F(ChannelTest, ALongLineIsEchoedAndHandledWhole) {
  channel.SignIn();
  const std::string line = "LST " + std::string(200 * 1024, 'a') + "@example.com A 1";
  channel.HandleReceived(line + "\r\n");
  ASSERT_FALSE(window.log.empty());
  EXPECT_TRUE(window.log.back() == "IN: " + line) << window.log.back().size() << " bytes logged";
  EXPECT_EQ(window.view(ListName::FL).entries, std::vector<std::string>{"3" + line.substr(4, 200 * 1024 + 12)});
  EXPECT_TRUE(errors.empty());
}

// A line may run up to 1 MiB before its end arrives; beyond that the
// connection it came from is closed and the text dropped.
TEST_F(ChannelTest, AnUnendedLineBeyond1MiBClosesItsConnection) {
  ASSERT_NO_FATAL_FAILURE(ConnectToDispatch());
  ASSERT_TRUE(WaitUntil([&] { return socket1.Active(); }));
  dispatch.Send("GTC " + std::string((1 << 20) - 4, 'x'));
  ASSERT_TRUE(WaitUntil([&] { return CommandChannelAccess::RecvBuffer(channel).Unhandled().size() == 1 << 20; }));
  dispatch.Send("y\r\n");  // the end arrives with the byte that crosses 1 MiB
  ASSERT_TRUE(WaitUntil([&] { return CommandChannelAccess::RecvBuffer(channel).Empty(); }));
  EXPECT_TRUE(window.log.back() == "IN: GTC " + std::string((1 << 20) - 4, 'x') + "y");
  EXPECT_TRUE(errors.empty());

  dispatch.Send("GTC " + std::string(1 << 20, 'x'));
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, std::vector<std::string>{"Received line longer than 1048576 bytes; connection closed"});
  EXPECT_FALSE(socket1.Active());
  EXPECT_EQ(CommandChannelAccess::RecvBuffer(channel).Unhandled(), "");
}

TEST_F(ChannelTest, ChallengesAreAnsweredWhileAnErrorIsShown) {
  ASSERT_NO_FATAL_FAILURE(ConnectToDispatch());
  bool answeredInBox = false;
  // The error box's nested loop: a challenge that arrives meanwhile on the
  // same connection is answered before the user dismisses the box.
  SetApplicationErrorHandler([&](const std::string& m) {
    errors.push_back(m);
    dispatch.Send("CHL 0 123\r\n");
    answeredInBox = dispatch.WaitForReceived("QRY 2 ");
  });
  dispatch.Send("LST a@example.com A 12a\r\n");
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, std::vector<std::string>{"'12a' is not a valid integer value"});
  EXPECT_TRUE(answeredInBox);
}

TEST_F(ChannelTest, TransactionIdWrapsAndOutOnlyWhenConnected) {
  channel.SignOut();  // nothing connected: nothing sent, no id used
  EXPECT_EQ(CommandChannelAccess::TrId(channel), 1);
  ASSERT_NO_FATAL_FAILURE(ConnectToDispatch());
  CommandChannelAccess::TrId(channel) = 65535;
  channel.SendCommand("PNG", "", true);
  EXPECT_EQ(CommandChannelAccess::TrId(channel), 0);
  channel.SignOut();
  ASSERT_TRUE(dispatch.WaitForReceived("OUT 0\r\n"));
  EXPECT_EQ(dispatch.Received(), "VER 1 MSNP8 CVR0\r\nPNG 65535\r\nOUT 0\r\n");
}

TEST_F(ChannelTest, FullSignInByteForByte) {
  ScriptDispatch();
  ScriptNotification();
  ns.OnLine("SYN 8 0", "SYN 8 12 2 1\r\nGTC A\r\nLST a@example.com A 11 0\r\nLST r@example.com R 8\r\n");
  channel.SignIn();
  ASSERT_TRUE(ns.WaitForReceived("SYN 8 0\r\n"));
  EXPECT_EQ(dispatch.Received(),
            "VER 1 MSNP8 CVR0\r\n"
            "CVR 2 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS demo@example.com\r\n"
            "USR 3 TWN I demo@example.com\r\n");
  EXPECT_EQ(ns.Received(),
            "VER 4 MSNP8 CVR0\r\n"
            "CVR 5 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS demo@example.com\r\n"
            "USR 6 TWN I demo@example.com\r\n"
            "USR 7 TWN S t=TICKET&p=PROF\r\n"
            "SYN 8 0\r\n");
  const std::string prefix = "Authorization: Passport1.4 OrgVerb=GET,OrgURL=";
  const std::string tail = ",sign-in=demo%40example.com,pwd=secret,lc=1033,id=507,tw=40,ct=1,kpp=1,kv=5,ver=2.1.0173.1";
  EXPECT_EQ(lastAuth.substr(0, prefix.size()), prefix);
  ASSERT_GE(lastAuth.size(), tail.size());
  EXPECT_EQ(lastAuth.substr(lastAuth.size() - tail.size()), tail);
  EXPECT_EQ(window.busyCount, 1);
  EXPECT_EQ(window.busyDepth, 0);
  ASSERT_TRUE(WaitUntil([&] { return window.view(ListName::RL).entries.size() == 2; }));
  EXPECT_EQ(window.view(ListName::FL).entries, std::vector<std::string>{"2a@example.com"});
  EXPECT_EQ(window.view(ListName::AL).entries, std::vector<std::string>{"2a@example.com"});
  EXPECT_EQ(window.view(ListName::RL).entries, (std::vector<std::string>{"2a@example.com", "0r@example.com"}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ChannelTest, RefusedSignInSendsOutResetsIdAndEnablesTheButton) {
  ScriptDispatch();
  ScriptNotification();
  ticketOk = false;  // the login server refuses: the ticket is empty
  channel.SignIn();
  ASSERT_TRUE(ns.WaitForReceived("OUT 8\r\n"));
  EXPECT_NE(ns.Received().find("USR 7 TWN S \r\nOUT 8\r\n"), std::string::npos) << ns.Received();
  EXPECT_EQ(CommandChannelAccess::TrId(channel), 1);
  EXPECT_TRUE(window.signInEnabled);
}

TEST_F(ChannelTest, ChallengesAreAnsweredOncePerChl) {
  ASSERT_NO_FATAL_FAILURE(ConnectToDispatch());
  dispatch.Send("CHL 0 15570131571988941333\r\nCHL 0 123 with  blanks\r\n");
  ASSERT_TRUE(dispatch.WaitForReceived("QRY 3"));
  ASSERT_TRUE(WaitUntil([&] { return dispatch.Received().size() >= 18 + 2 * 57; }));
  // MD5 of "15570131571988941333KH3RZ?WQDJ8NL%TB" and of "123 with  blanksKH3RZ?WQDJ8NL%TB".
  EXPECT_EQ(dispatch.Received(),
            "VER 1 MSNP8 CVR0\r\n"
            "QRY 2 SBHH3181N!63BIN6 32\r\n523e4e88862db9de3ccaa9c430cb66eb"
            "QRY 3 SBHH3181N!63BIN6 32\r\n8b319eaac4b2278d3cdbd67d10856640");
}

TEST_F(ChannelTest, OtherRepliesChangeNothingButTheLog) {
  ASSERT_NO_FATAL_FAILURE(ConnectToDispatch());
  dispatch.Send("500 2\r\n715 3\r\nUSX 4 OK\r\n");
  ASSERT_TRUE(WaitUntil([&] { return window.log.size() >= 4; }));
  test::Pump(50);
  EXPECT_EQ(dispatch.Received(), "VER 1 MSNP8 CVR0\r\n");
  EXPECT_EQ(CommandChannelAccess::TrId(channel), 2);
  EXPECT_FALSE(window.signInEnabled);
}

// The name field is editable from the server's acceptance until the session
// ends, also when it ends with a late "911".
TEST_F(ChannelTest, TheSessionOpensAtAcceptanceAndClosesAt911) {
  channel.SignIn();
  channel.HandleServerLine("USR 7 OK demo@example.com Demo%20Kullan%C4%B1c%C4%B1 1 0");
  EXPECT_TRUE(window.sessionOpen);
  EXPECT_EQ(window.ownName, "Demo Kullan\xC4\xB1" "c\xC4\xB1");
  channel.HandleServerLine("911 8");
  EXPECT_FALSE(window.sessionOpen);
  EXPECT_TRUE(window.signInEnabled);
}

TEST_F(ChannelTest, UsrWithOkInAnyFieldIsAcceptance) {
  ASSERT_NO_FATAL_FAILURE(ConnectToDispatch());
  dispatch.Send("USR 2 TWN S OK then\r\n");
  ASSERT_TRUE(dispatch.WaitForReceived("SYN 2 0\r\n"));
  EXPECT_TRUE(fetches.empty());
}

// Closing the window while commands wait: they go out whole, then "OUT",
// while the window waits for the server to take them.
TEST_F(ChannelTest, SignOutSendsWhatWaitsAndThenOut) {
  test::SlowReader readsLater(300);
  channel.SetDispatchServer("127.0.0.1", readsLater.Port());
  channel.SignIn();
  ASSERT_TRUE(WaitUntil([&] { return socket1.Socket()->IsConnected(); }));
  // More than loopback's buffers take, less than the queue's bound.
  const std::string address(TCustomWinSocket::kOutgoingMax - 64 * 1024, 'm');
  channel.SendCommand("REM", "FL " + address, true);
  ASSERT_GT(socket1.Socket()->QueuedLength(), 0u);
  channel.SignOut();
  socket1.Close();
  EXPECT_TRUE(readsLater.ReceivedAll() == "VER 1 MSNP8 CVR0\r\nREM 2 FL " + address + "\r\nOUT 3\r\n");
}

// Wire scripts: what the servers send and what the test waits for, then the
// bytes each server connection received and the state of the log, the views,
// the buffer and the sockets. "$N" stands for the notification server's port.
struct Step {
  enum Kind { kClick, kSend, kAwaitBytes, kAwaitLog, kAwaitError, kClose, kHoldReading, kCommand } kind;
  char server = 'D';     // 'D' dispatch, 'N' notification
  std::string text;      // bytes to send, or what to wait for
  int conn = -1;         // the server's connection; -1 is the newest
};

Step Click() { return {Step::kClick, 'D', {}}; }
Step Send(char server, std::string bytes) { return {Step::kSend, server, std::move(bytes)}; }
Step Await(char server, std::string bytes, int conn = -1) { return {Step::kAwaitBytes, server, std::move(bytes), conn}; }
Step AwaitLog(std::string line) { return {Step::kAwaitLog, 'D', std::move(line)}; }
Step AwaitError(std::string message) { return {Step::kAwaitError, 'D', std::move(message)}; }
// The server closes its newest connection.
Step CloseBy(char server) { return {Step::kClose, server, {}}; }
// The server stops reading from its newest connection.
Step HoldReading(char server) { return {Step::kHoldReading, server, {}}; }
// The client sends "REM <id> FL " and this address.
Step Remove(std::string address) { return {Step::kCommand, 'D', std::move(address)}; }

const std::string kIgnoredTicket = "Ignored a ticket request that no sign-in on this connection waits for";

struct WireScript {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::string> dispatch, ns;  // bytes received, per connection
  std::vector<std::string> logTail;       // the last lines of the status log
  std::vector<std::string> errors;
  std::string buffer;                     // RecvBuffer at the end
  // Which socket is current, and which are connected, at the end.
  struct Sockets {
    bool useFirst, active1, active2;
  } sockets;
  std::array<std::vector<std::string>, 4> views{};  // FL, RL, AL, BL
};

std::vector<Step> Join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kVer1 = "VER 1 MSNP8 CVR0\r\n";
// MD5 of "1KH3RZ?WQDJ8NL%TB": the answer to "CHL 0 1".
const std::string kQryFor1 = " SBHH3181N!63BIN6 32\r\n56508ccdc5de8e9ee3f5c5d4e5e1b8a5";

const WireScript kWireScripts[] = {
    {"PartialLineOfTheOldConnectionJoinsTheNewOnesText",
     {Click(), Await('D', "VER 1"), Send('D', "XFR 2 NS 127.0.0.1:$N 0\r\nPRP Demo"), Await('N', "VER 2"),
      Send('N', "%20User\r\n"), AwaitLog("IN: PRP Demo%20User")},
     {kVer1},
     {"VER 2 MSNP8 CVR0\r\n"},
     {"IN: XFR 2 NS 127.0.0.1:$N 0", "Connected", "IN: PRP Demo%20User"},
     {},
     "",
     {.useFirst = false, .active1 = false, .active2 = true}},

    {"LinesBehindAnXfrAreHandledTheirCommandsGoNowhereTheirIdsAreUsed",
     {Click(), Await('D', "VER 1"), Send('D', "XFR 2 NS 127.0.0.1:$N 0\r\nVER 2 MSNP8 CVR0\r\nCHL 0 1\r\nGTC A\r\n"),
      Await('N', "VER 4")},
     {kVer1},
     {"VER 4 MSNP8 CVR0\r\n"},
     {"IN: XFR 2 NS 127.0.0.1:$N 0", "IN: VER 2 MSNP8 CVR0", "Not connected: CVR 2 was not sent", "IN: CHL 0 1",
      "Not connected: QRY 3 was not sent", "IN: GTC A", "Connected"},
     {},
     "",
     {.useFirst = false, .active1 = false, .active2 = true}},

    // No ":": an empty address and "1863" as the port. The new socket fails
    // to start: the session has ended, and both connections with it.
    {"XfrWithoutColonEndsTheSession",
     {Click(), Await('D', "VER 1"), Send('D', "XFR 2 NS 1863\r\n"), AwaitError("No address specified"),
      AwaitLog("Disconnected")},
     {kVer1},
     {},
     {"IN: XFR 2 NS 1863", "Disconnected"},
     {"No address specified"},
     "",
     {.useFirst = false, .active1 = false, .active2 = false}},

    // A ticket request behind an XFR, in the same packet: the dispatch
    // connection's sign-in asked for one, the new connection's has not yet.
    // One ticket is fetched, for the notification server's request.
    {"TicketRequestBehindAnXfrIsNotFetched",
     {Click(), Await('D', "VER 1"), Send('D', "CVR 1 x\r\n"), Await('D', "USR 2 TWN I"),
      Send('D', "XFR 3 NS 127.0.0.1:$N 0\r\nUSR 3 TWN S lc=1033,id=507\r\n"), Await('N', "VER 3"),
      Send('N', "CVR 4 x\r\n"), Await('N', "USR 4 TWN I"), Send('N', "USR 4 TWN S lc=1033,id=507\r\n"),
      Await('N', "USR 5 TWN S t=TICKET&p=PROF\r\n")},
     {kVer1 + "USR 2 TWN I demo@example.com\r\n"},
     {"VER 3 MSNP8 CVR0\r\nUSR 4 TWN I demo@example.com\r\nUSR 5 TWN S t=TICKET&p=PROF\r\n"},
     {"IN: XFR 3 NS 127.0.0.1:$N 0", "IN: USR 3 TWN S lc=1033,id=507", kIgnoredTicket, "Connected",
      "IN: CVR 4 x", "IN: USR 4 TWN S lc=1033,id=507"},
     {},
     "",
     {.useFirst = false, .active1 = false, .active2 = true}},

    // Bodies are read by their length, whatever they hold and however they
    // are split; the challenge behind a body without a line end is answered.
    {"BodiesAreNotLinesAndTheChallengeBehindThemIsAnswered",
     {Click(), Await('D', "VER 1"), Send('D', "MSG Hotmail Hotmail 30\r\nMIME-Version: 1.0\r\nCHL 0"),
      Send('D', " 2\r\n\r\nNOT 4\r\n<N/"), Send('D', ">CHL 0 1\r\n"), Await('D', "QRY 2")},
     {kVer1 + "QRY 2" + kQryFor1},
     {},
     {"IN: MSG Hotmail Hotmail 30", "IN: NOT 4", "IN: CHL 0 1"},
     {},
     "",
     {.useFirst = true, .active1 = true, .active2 = false}},

    {"StrayVerIsAnsweredWithCvrAgain",
     {Click(), Await('D', "VER 1"), Send('D', kVer1), Await('D', "CVR 2"), Send('D', kVer1), Await('D', "CVR 3")},
     {kVer1 + "CVR 2 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS demo@example.com\r\n"
              "CVR 3 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS demo@example.com\r\n"},
     {},
     {"IN: VER 1 MSNP8 CVR0", "IN: VER 1 MSNP8 CVR0"},
     {},
     "",
     {.useFirst = true, .active1 = true, .active2 = false}},

    {"LinesBehindTheChallengeAreHandledAfterTheTicketWentOut",
     {Click(), Await('D', "VER 1"), Send('D', "CVR 1 x\r\nUSR 6 TWN S lc=1033,id=507\r\nCHL 0 1\r\n"),
      Await('D', "QRY 4")},
     {kVer1 + "USR 2 TWN I demo@example.com\r\nUSR 3 TWN S t=TICKET&p=PROF\r\nQRY 4" + kQryFor1},
     {},
     {"IN: CVR 1 x", "IN: USR 6 TWN S lc=1033,id=507", "IN: CHL 0 1"},
     {},
     "",
     {.useFirst = true, .active1 = true, .active2 = false}},

    // A ticket is fetched only for the "USR TWN I" this connection sent, and
    // once: one asked for before it, or again after it, is logged and left.
    {"TicketRequestsThatNoSignInWaitsForAreIgnored",
     {Click(), Await('D', "VER 1"),
      Send('D',
           "USR 5 TWN S lc=1\r\nCVR 1 x\r\nUSR 6 TWN S lc=1033,id=507\r\nUSR 7 TWN S lc=2\r\n"
           "USR 8 OK demo@example.com D 1 0\r\nUSR 9 TWN S lc=3\r\nCHL 0 1\r\n"),
      Await('D', "QRY 5")},
     {kVer1 + "USR 2 TWN I demo@example.com\r\nUSR 3 TWN S t=TICKET&p=PROF\r\nSYN 4 0\r\nQRY 5" + kQryFor1},
     {},
     {"IN: USR 5 TWN S lc=1", kIgnoredTicket, "IN: CVR 1 x", "IN: USR 6 TWN S lc=1033,id=507", "IN: USR 7 TWN S lc=2",
      kIgnoredTicket, "IN: USR 8 OK demo@example.com D 1 0", "IN: USR 9 TWN S lc=3", kIgnoredTicket, "IN: CHL 0 1"},
     {},
     "",
     {.useFirst = true, .active1 = true, .active2 = false}},

    // A port the socket would cut to 16 bits (88863 would be 23327) makes no
    // connection; the dispatch connection stays the current one.
    {"XfrPortOutsideTheRangeIsRefused",
     {Click(), Await('D', "VER 1"), Send('D', "XFR 2 NS 127.0.0.1:88863 0\r\n"),
      AwaitError("XFR names port 88863, outside 1 to 65535; no connection made"),
      Send('D', "XFR 3 NS 127.0.0.1:0 0\r\n"), AwaitError("XFR names port 0, outside 1 to 65535; no connection made")},
     {kVer1},
     {},
     {"IN: XFR 2 NS 127.0.0.1:88863 0", "IN: XFR 3 NS 127.0.0.1:0 0"},
     {"XFR names port 88863, outside 1 to 65535; no connection made",
      "XFR names port 0, outside 1 to 65535; no connection made"},
     "",
     {.useFirst = true, .active1 = true, .active2 = false}},

    // Without a display name the mask is the third field all the same.
    {"LstWithoutDisplayNameTakesTheLastFieldAsMask",
     {Click(), Await('D', "VER 1"), Send('D', "LST a 3\r\n"), AwaitLog("IN: LST a 3")},
     {kVer1},
     {},
     {"IN: LST a 3"},
     {},
     "",
     {.useFirst = true, .active1 = true, .active2 = false},
     {{{"3a"}, {}, {"3a"}, {}}}},

    {"BadMaskAddsNothing",
     {Click(), Await('D', "VER 1"), Send('D', "LST b@example.com B 12a\r\n"),
      AwaitError("'12a' is not a valid integer value")},
     {kVer1},
     {},
     {"IN: LST b@example.com B 12a"},
     {"'12a' is not a valid integer value"},
     "",
     {.useFirst = true, .active1 = true, .active2 = false}},
};

void PrintTo(const WireScript& script, std::ostream* os) { *os << script.name; }

// Runs steps and reads what the servers received.
class ScriptFixture : public ChannelTest {
 protected:
  std::string Expand(std::string text) const {
    for (size_t p; (p = text.find("$N")) != std::string::npos;) text.replace(p, 2, std::to_string(ns.Port()));
    return text;
  }
  static std::vector<std::string> Connections(const ScriptedServer& server) {
    std::vector<std::string> received;
    for (int i = 0; i < server.ConnectionCount(); ++i) received.push_back(server.Received(i));
    return received;
  }
  std::vector<std::string> ExpandAll(std::vector<std::string> texts) const {
    for (std::string& text : texts) text = Expand(text);
    return texts;
  }
  void Run(const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + ": " + step.text.substr(0, 80));
      ScriptedServer& server = step.server == 'N' ? ns : dispatch;
      const std::string text = Expand(step.text);
      switch (step.kind) {
        case Step::kClick: channel.SignIn(); break;
        case Step::kSend: server.Send(text); break;
        case Step::kAwaitBytes:
          ASSERT_TRUE(server.WaitForReceived(text, step.conn)) << server.Received(step.conn);
          break;
        case Step::kAwaitLog:
          ASSERT_TRUE(
              WaitUntil([&] { return std::find(window.log.begin(), window.log.end(), text) != window.log.end(); }));
          break;
        case Step::kAwaitError:
          ASSERT_TRUE(WaitUntil([&] { return std::find(errors.begin(), errors.end(), text) != errors.end(); }));
          break;
        case Step::kClose: server.Close(); break;
        case Step::kHoldReading: server.HoldReading(true); break;
        case Step::kCommand:
          // As a click does: the error goes to the error handler.
          RunGuarded([&] { channel.SendCommand("REM", "FL " + text, true); });
          break;
      }
    }
  }
};

class ChannelScriptTest : public ScriptFixture, public ::testing::WithParamInterface<WireScript> {};

TEST_P(ChannelScriptTest, BytesOutAndStateAfterTheScript) {
  const WireScript& script = GetParam();
  ASSERT_NO_FATAL_FAILURE(Run(script.steps));
  // Time for anything sent by mistake to arrive.
  test::Pump(50);
  EXPECT_EQ(Connections(dispatch), script.dispatch);
  EXPECT_EQ(Connections(ns), ExpandAll(script.ns));
  const std::vector<std::string> tail = ExpandAll(script.logTail);
  ASSERT_GE(window.log.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(window.log.end() - static_cast<long>(tail.size()), window.log.end()), tail);
  EXPECT_EQ(errors, script.errors);
  EXPECT_EQ(CommandChannelAccess::RecvBuffer(channel).Unhandled(), script.buffer);
  EXPECT_EQ(CommandChannelAccess::UseFirstSocket(channel), script.sockets.useFirst);
  EXPECT_EQ(socket1.Active(), script.sockets.active1);
  EXPECT_EQ(socket2.Active(), script.sockets.active2);
  for (ListName name : {ListName::FL, ListName::RL, ListName::AL, ListName::BL})
    EXPECT_EQ(window.view(name).entries, script.views[static_cast<size_t>(name)]) << name;
}

INSTANTIATE_TEST_SUITE_P(Wire, ChannelScriptTest, ::testing::ValuesIn(kWireScripts),
                         [](const ::testing::TestParamInfo<WireScript>& info) { return info.param.name; });

// The ways a session ends. After each, nothing of it is left: no session, no
// received text, no connection, and the next sign-in starts at the
// configured dispatch server, whose first line is read as a line of its own.
// What the servers should have received before the end arrived whole.
struct SessionEnd {
  std::string name;
  std::vector<Step> steps;  // from the press until the session has ended
  std::vector<std::string> logTail;
  std::vector<std::string> errors = {};
  // Bytes each connection received; not looked at where empty.
  std::vector<std::string> dispatch = {}, ns = {};
  std::chrono::milliseconds stallLimit = CommandChannel::kStallLimit;
};

void PrintTo(const SessionEnd& end, std::ostream* os) { *os << end.name; }

const std::vector<Step> kToNotificationServer = {Click(), Await('D', "VER 1"), Send('D', "XFR 2 NS 127.0.0.1:$N 0\r\n"),
                                                 Await('N', "VER 2")};

const SessionEnd kSessionEnds[] = {
    {"ServerClosesInTheMiddleOfALine",
     {Click(), Await('D', "VER 1"), Send('D', "LST b@exa"), CloseBy('D'), AwaitLog("Disconnected")},
     {"Disconnected"}},
    // Completed by the next sign-in's first line, it would send the client
    // and a fresh ticket to another host.
    {"ServerClosesBehindAnUnendedXfr",
     {Click(), Await('D', "VER 1"), Send('D', "XFR 9 NS 127.0.0.1:$N "), CloseBy('D'), AwaitLog("Disconnected")},
     {"Disconnected"}},
    // The second switch-over points the first socket at the notification
    // server; the next sign-in must not go there.
    {"ServerClosesAfterASecondXfr",
     Join(kToNotificationServer, {Send('N', "XFR 3 NS 127.0.0.1:$N 0\r\n"), Await('N', "VER 3"), CloseBy('N'),
                                  AwaitLog("Disconnected")}),
     {"Connected", "Disconnected"}},
    {"911WhileTheServerKeepsTheConnection",
     Join(kToNotificationServer, {Send('N', "911 2\r\n"), AwaitLog("Disconnected")}),
     {"IN: 911 2", "Disconnected"},
     {},
     {kVer1},
     {"VER 2 MSNP8 CVR0\r\nOUT 3\r\n"}},
    {"OutWhileTheServerKeepsTheConnection",
     Join(kToNotificationServer, {Send('N', "OUT OTH\r\nCHL 0 1\r\n"), AwaitLog("Disconnected")}),
     {"IN: OUT OTH", "Bu adresle başka bir yerden oturum açıldı; bu oturum kapandı", "Disconnected"},
     {},
     {kVer1},
     {"VER 2 MSNP8 CVR0\r\n"}},
    {"ServerGoesDown",
     Join(kToNotificationServer, {Send('N', "OUT SSD\r\n"), AwaitLog("Disconnected")}),
     {"IN: OUT SSD", "Sunucu kapanıyor; oturum kapandı", "Disconnected"}},
    {"ServerReadsNothingAndTheQueueFills",
     {Click(), Await('D', "VER 1"), HoldReading('D'), Remove(std::string(16 << 20, 'm')), AwaitLog("Disconnected")},
     {"Disconnected"},
     {"The server does not read: more than 4194304 bytes wait to be sent; connection closed"}},
    {"BodyLengthIsNoNumber",
     {Click(), Await('D', "VER 1"), Send('D', "MSG Hotmail Hotmail 12x\r\nCHL 0 1\r\n"), AwaitLog("Disconnected")},
     {"IN: MSG Hotmail Hotmail 12x", "The body length '12x' is not a number from 0 to 1048576; connection closed",
      "Disconnected"},
     {},
     {kVer1}},
    {"BodyLengthPastTheCap",
     {Click(), Await('D', "VER 1"), Send('D', "NOT 1048577\r\n"), AwaitLog("Disconnected")},
     {"IN: NOT 1048577", "The body length '1048577' is not a number from 0 to 1048576; connection closed",
      "Disconnected"}},
    {"ServerStopsAnsweringDuringTheSignIn",
     {Click(), Await('D', "VER 1"), Send('D', "VER 1 MSNP8 CVR0\r\n"), Await('D', "CVR 2"),
      AwaitLog("Disconnected")},
     {"IN: VER 1 MSNP8 CVR0", "Sign-in stopped: the server sent nothing for 1 s", "Disconnected"},
     {},
     {},
     {},
     std::chrono::milliseconds(1000)},
    {"NotificationServerStopsAnsweringAfterTheGreeting",
     Join(kToNotificationServer, {AwaitLog("Disconnected")}),
     {"Connected", "Sign-in stopped: the server sent nothing for 1 s", "Disconnected"},
     {},
     {},
     {},
     std::chrono::milliseconds(1000)},
};

class SessionEndTest : public ScriptFixture, public ::testing::WithParamInterface<SessionEnd> {};

TEST_P(SessionEndTest, LeavesNothingForTheNextSignIn) {
  const SessionEnd& end = GetParam();
  channel.SetStallLimit(end.stallLimit);
  ASSERT_NO_FATAL_FAILURE(Run(end.steps));
  EXPECT_FALSE(channel.InSession());
  ASSERT_TRUE(WaitUntil([&] { return !socket1.Active() && !socket2.Active(); }));
  for (int i = 0; i < ns.ConnectionCount(); ++i) EXPECT_TRUE(ns.WaitForClosed(i)) << "notification connection " << i;
  const std::vector<std::string> tail = ExpandAll(end.logTail);
  ASSERT_GE(window.log.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(window.log.end() - static_cast<long>(tail.size()), window.log.end()), tail);
  EXPECT_EQ(errors, end.errors);
  EXPECT_TRUE(window.signInEnabled);
  EXPECT_FALSE(window.sessionOpen);
  if (!end.dispatch.empty()) {
    EXPECT_EQ(Connections(dispatch), end.dispatch);
  }
  if (!end.ns.empty()) {
    EXPECT_EQ(Connections(ns), ExpandAll(end.ns));
  }

  // The next sign-in.
  const int dispatchConnections = dispatch.ConnectionCount();
  const int nsConnections = ns.ConnectionCount();
  channel.SetStallLimit(CommandChannel::kStallLimit);
  channel.SignIn();
  ASSERT_TRUE(dispatch.WaitForConnections(dispatchConnections + 1));
  ASSERT_TRUE(dispatch.WaitForReceived("\r\n"));
  EXPECT_EQ(dispatch.Received(), kVer1);
  EXPECT_EQ(CommandChannelAccess::RecvBuffer(channel).Unhandled(), "");
  dispatch.Send("VER 1 MSNP8 CVR0\r\n");
  ASSERT_TRUE(dispatch.WaitForReceived("CVR 2 "));
  EXPECT_EQ(window.log.back(), "IN: VER 1 MSNP8 CVR0");
  EXPECT_EQ(ns.ConnectionCount(), nsConnections);
  EXPECT_EQ(window.ownName, "");
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndTest, ::testing::ValuesIn(kSessionEnds),
                         [](const ::testing::TestParamInfo<SessionEnd>& info) { return info.param.name; });

// Closing the window while the server goes on sending: "OUT" goes out whole
// after what waited, the server hears that nothing more comes, and the
// connection ends in order rather than with a reset.
TEST_F(ChannelTest, SignOutWhileTheServerTalksEndsTheConnectionInOrder) {
  test::SlowReader talker(0, "PRP MFN Demo\r\n");
  channel.SetDispatchServer("127.0.0.1", talker.Port());
  channel.SignIn();
  ASSERT_TRUE(WaitUntil([&] { return socket1.Socket()->IsConnected(); }));
  // Unread lines pile up on the client's side meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  channel.SignOut();
  socket1.Close();
  EXPECT_EQ(talker.ReceivedAll(), "VER 1 MSNP8 CVR0\r\nOUT 2\r\n");
  EXPECT_FALSE(talker.SawReset());
}

// A display name belongs to its session: a sign-in accepted without one
// shows none, not the name of the session before.
TEST_F(ChannelTest, AnAcceptanceWithoutANameShowsNoneOfTheSessionBefore) {
  channel.SignIn();
  channel.HandleServerLine("USR 7 OK demo@example.com Eski%20Ad 1 0");
  EXPECT_EQ(window.ownName, "Eski Ad");
  channel.HandleServerLine("911 8");
  channel.SignIn();
  channel.HandleServerLine("USR 7 OK demo@example.com");
  EXPECT_EQ(window.ownName, "");
  EXPECT_TRUE(window.sessionOpen);
}

// The views follow the server's answers. Each row downloads lists, takes
// actions as the buttons do (the command, then the local change) and feeds
// the server's answers; then the four views must show what the server holds.
struct AnswerCase {
  std::string name;
  std::vector<std::string> download;  // LST lines after "SYN"
  // "-FL 1": remove the entry at row 1 of FL; "+FL x@x": add x@x to FL (no
  // local change); "AL>BL 0": move row 0 of AL to BL; "<line": a line from
  // the server, where "$1", "$2" stand for the first and second ids sent.
  std::vector<std::string> steps;
  std::array<std::vector<std::string>, 4> views;  // FL, RL, AL, BL
  std::vector<std::string> logged = {};           // lines that must stand in the log
  std::vector<std::string> flNames = {};          // the friendly names of FL's entries, where looked at
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ListAnswerTest : public ChannelTest, public ::testing::WithParamInterface<AnswerCase> {
 protected:
  FakeListView& View(const std::string& name) { return window.view(*ListNamed(name)); }

  void Act(const std::string& step) {
    if (step[0] == '<') {
      std::string line = step.substr(1);
      for (int n = 0; n < static_cast<int>(ids.size()); ++n) {
        const std::string key = "$" + std::to_string(n + 1);
        for (size_t p; (p = line.find(key)) != std::string::npos;) line.replace(p, 2, std::to_string(ids[n]));
      }
      channel.HandleServerLine(line);
    } else if (step[0] == '-') {
      FakeListView& view = View(step.substr(1, 2));
      const int row = std::stoi(step.substr(4));
      const std::string entry = view.entries[row];
      Send({"REM", step.substr(1, 2), entry.substr(1), {},
            {LocalChange::kRemoved, *ListNamed(step.substr(1, 2)), row, entry, view.FriendlyNameAt(row)}});
      view.DeleteAt(row);
    } else if (step[0] == '+') {
      Send({"ADD", step.substr(1, 2), step.substr(4), {}, {}});
    } else {
      FakeListView& from = View(step.substr(0, 2));
      FakeListView& to = View(step.substr(3, 2));
      const int row = std::stoi(step.substr(6));
      const std::string entry = from.entries[row];
      const std::string address = entry.substr(1);
      const std::string moved = (step.substr(3, 2) == "BL" ? "1" : "2") + address;
      Send({"REM", step.substr(0, 2), address, {},
            {LocalChange::kRemoved, *ListNamed(step.substr(0, 2)), row, entry, from.FriendlyNameAt(row)}});
      Send({"ADD", step.substr(3, 2), address, address, {LocalChange::kAppended, *ListNamed(step.substr(3, 2)), -1, moved, {}}});
      from.DeleteAt(row);
      to.Append(moved);
    }
  }
  void Send(const ListEdit& edit) {
    ids.push_back(CommandChannelAccess::TrId(channel));
    ASSERT_TRUE(channel.SendListEdit(edit));
  }

  std::vector<int> ids;
};

TEST_P(ListAnswerTest, ViewsShowWhatTheServerHolds) {
  const AnswerCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ConnectToDispatch());
  ASSERT_TRUE(WaitUntil([&] { return socket1.Socket()->IsConnected(); }));
  channel.HandleServerLine("SYN 8 12 2 1");
  for (const std::string& line : c.download) channel.HandleServerLine(line);
  for (const std::string& step : c.steps) ASSERT_NO_FATAL_FAILURE(Act(step)) << step;
  for (ListName name : {ListName::FL, ListName::RL, ListName::AL, ListName::BL})
    EXPECT_EQ(window.view(name).entries, c.views[static_cast<size_t>(name)]) << name;
  for (const std::string& line : c.logged)
    EXPECT_NE(std::find(window.log.begin(), window.log.end(), line), window.log.end()) << line;
  if (!c.flNames.empty()) {
    EXPECT_EQ(window.view(ListName::FL).names, c.flNames);
  }
  EXPECT_TRUE(errors.empty());
}

const AnswerCase kAnswerCases[] = {
    {"RefusedRemovalComesBackInItsPlace",
     {"LST a@x A 1", "LST b@x B%20Bey 1", "LST c@x C 1"},
     {"-FL 1", "<216 $1"},
     {{{"3a@x", "3b@x", "3c@x"}, {}, {}, {}}},
     {"Sunucu reddetti: b@x FL listesinden silinemedi, adres bu listede değil (hata 216)"},
     {"A", "B Bey", "C"}},
    {"AcknowledgedRemovalStays",
     {"LST a@x A 1", "LST b@x B 1"},
     {"-FL 0", "<REM $1 FL 13 a@x"},
     {{{"3b@x"}, {}, {}, {}}}},
    {"AcknowledgedAdditionAppearsColouredByItsLists",
     {"LST r@x R 8"},
     {"+FL r@x", "+FL n@x", "<ADD $1 FL 13 r@x R", "<ADD $2 FL 14 n@x N%C3%BC"},
     {{{"0r@x", "3n@x"}, {"0r@x"}, {}, {}}},
     {},
     {"R", "N\xC3\xBC"}},
    {"RefusedAdditionChangesNoView",
     {"LST a@x A 1"},
     {"+FL a@x", "<215 $1"},
     {{{"3a@x"}, {}, {}, {}}},
     {"Sunucu reddetti: a@x FL listesine eklenemedi, adres zaten bu listede (hata 215)"}},
    {"MoveAnsweredInFullColoursEveryView",
     {"LST m@x M 11"},
     {"AL>BL 0", "<REM $1 AL 13 m@x", "<ADD $2 BL 14 m@x m@x"},
     {{{"1m@x"}, {"1m@x"}, {}, {"1m@x"}}}},
    {"HalfRefusedMoveShowsTheContactInNeitherList",
     {"LST m@x M 11"},
     {"AL>BL 0", "<REM $1 AL 13 m@x", "<219 $2"},
     {{{"0m@x"}, {"0m@x"}, {}, {}}},
     {"Sunucu reddetti: m@x BL listesine eklenemedi, adres karşı listede (izin verilenler ile engellenenler "
      "birlikte olamaz) (hata 219)"}},
    {"AnswersInAnyOrder",
     {"LST m@x M 11"},
     {"AL>BL 0", "<ADD $2 BL 14 m@x m@x", "<REM $1 AL 13 m@x"},
     {{{"1m@x"}, {"1m@x"}, {}, {"1m@x"}}}},
    {"UnknownCodeNamesTheCommand",
     {"LST a@x A 1"},
     {"-FL 0", "<299 $1"},
     {{{"3a@x"}, {}, {}, {}}},
     {"Sunucu reddetti: a@x FL listesinden silinemedi (hata 299)"}},
    {"PushWithAndWithoutVersion",
     {"LST a@x A 1"},
     {"<ADD 0 RL 7 p@x P%20Q", "<ADD 0 RL q@x Q", "<ADD 0 RL 9 a@x A", "<REM 0 RL 10 p@x"},
     {{{"0a@x"}, {"0q@x", "0a@x"}, {}, {}}}},
    {"PushToAnotherListRecoloursTheRest",
     {"LST q@x Q 8"},
     {"<ADD 0 AL 3 q@x"},
     {{{}, {"2q@x"}, {"2q@x"}, {}}}},
    {"AnswerToAnIdNeverSentChangesNothing",
     {"LST a@x A 1"},
     {"<REM 77 FL 3 a@x", "<216 78"},
     {{{"3a@x"}, {}, {}, {}}}},
};

INSTANTIATE_TEST_SUITE_P(Answers, ListAnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(ListChangeLine, FieldsWithAndWithoutVersion) {
  const std::pair<const char*, std::optional<ListChange>> cases[] = {
      {"REM 9 FL 13 a@x", ListChange{false, 9, ListName::FL, 13, "a@x", ""}},
      {"ADD 12 FL 123 yeni@x Yeni%20Ki%C5%9Fi 0", ListChange{true, 12, ListName::FL, 123, "yeni@x", "Yeni%20Ki%C5%9Fi"}},
      {"ADD 0 RL 2 m@x Member%2003", ListChange{true, 0, ListName::RL, 2, "m@x", "Member%2003"}},
      {"ADD 0 RL m@x Member%2003", ListChange{true, 0, ListName::RL, std::nullopt, "m@x", "Member%2003"}},
      {"REM 0 RL m@x", ListChange{false, 0, ListName::RL, std::nullopt, "m@x", ""}},
      {"ADD 0 RL 5 m@x", ListChange{true, 0, ListName::RL, 5, "m@x", ""}},
      {"ADD 3 XL 5 m@x", std::nullopt},
      {"ADD 3 FL", std::nullopt},
      {"ADD 70000 FL 5 m@x", std::nullopt},
      {"ADDS 3 FL 5 m@x", std::nullopt},
  };
  for (const auto& [line, change] : cases) EXPECT_EQ(ParseListChange(line), change) << line;
}

}  // namespace
}  // namespace velmora
