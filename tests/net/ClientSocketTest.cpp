// The client socket against real loopback listeners: order of notifications,
// errors that reach the error handler or the caller, setter guards, closing
// from inside a handler and nested event loops.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClientSocket.h"
#include "EventLoop.h"
#include "SlowReader.h"
#include "ScriptedServer.h"
#include "SocketApi.h"

namespace velmora {
namespace {

using test::Pump;
using test::ScriptedServer;
using test::WaitUntil;

// More than loopback's buffers take from a peer that does not read, less
// than the outgoing queue's bound.
constexpr std::size_t kBelowTheQueueBound = TCustomWinSocket::kOutgoingMax - 64 * 1024;

// A loopback port with nobody listening on it.
quint16 ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  quint16 port = probe.serverPort();
  probe.close();
  return port;
}

std::string SocketErrorText(const std::string& text, int code, const std::string& api) {
  return "Windows socket error: " + text + " (" + std::to_string(code) + "), on API '" + api + "'";
}

class ClientSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetApplicationErrorHandler([this](const std::string& message) { errors.push_back(message); });
    Record(socket);
  }
  void TearDown() override { SetApplicationErrorHandler(nullptr); }

  // Every notification becomes an entry of events; received data collects in
  // received. Consecutive reads count as one entry, since loopback may split.
  // Every handler must run on the GUI thread.
  void Record(TClientSocket& s) {
    auto note = [this](const char* name) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread()) << name;
      events.push_back(name);
    };
    s.OnLookup = [note](TCustomSocket*, TCustomWinSocket*) { note("lookup"); };
    s.OnConnecting = [note](TCustomSocket* sender, TCustomWinSocket*) {
      EXPECT_FALSE(sender->Active());
      note("connecting");
    };
    s.OnConnect = [note](TCustomSocket*, TCustomWinSocket*) { note("connect"); };
    s.OnDisconnect = [note](TCustomSocket*, TCustomWinSocket*) { note("disconnect"); };
    s.OnRead = [this, note](TCustomSocket*, TCustomWinSocket* w) {
      if (events.empty() || events.back() != "read") note("read");
      received += w->ReceiveString();
    };
  }

  void Activate(quint16 port, const std::string& address = "127.0.0.1") {
    socket.SetAddress(address);
    socket.SetPort(port);
    socket.SetActive(true);
  }

  void ConnectTo(ScriptedServer& to) {
    Activate(to.Port());
    ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
    ASSERT_TRUE(to.WaitForConnections(1));
  }

  // Connected to a server that does not read, with 16 MiB sent: the platform
  // takes part of them and the rest waits in the queue.
  void ConnectWithBytesWaiting() {
    ConnectTo(server);
    server.HoldReading(true);
    socket.Socket()->SendString(std::string(kBelowTheQueueBound, 'm'));
    ASSERT_GT(socket.Socket()->QueuedLength(), 0u);
  }

  ScriptedServer server;
  TClientSocket socket;
  std::vector<std::string> events;
  std::vector<std::string> errors;
  std::string received;
};

using Events = std::vector<std::string>;

TEST_F(ClientSocketTest, ConnectCompletesLaterThenGreetingIsRead) {
  server.Greeting("VER 0 MSNP8\r\n");
  Activate(server.Port());
  EXPECT_FALSE(socket.Active());
  EXPECT_EQ(events, (Events{"lookup", "connecting"}));

  ASSERT_TRUE(WaitUntil([&] { return received == "VER 0 MSNP8\r\n"; }));
  EXPECT_EQ(events, (Events{"lookup", "connecting", "connect", "read"}));
  EXPECT_TRUE(socket.Active());
  EXPECT_TRUE(socket.Socket()->IsConnected());

  EXPECT_EQ(socket.Socket()->SendString("CVR 1\r\n"), 7);
  EXPECT_TRUE(server.WaitForReceived("CVR 1\r\n"));
  EXPECT_TRUE(errors.empty());
}

// Host, Address and Port combinations that all lead to the same listener.
struct PeerCase {
  const char* name;
  std::string host;
  std::string address;
  int portOffset;
};
// gtest prints the case into the test name: its name, not its bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class PeerSelection : public ClientSocketTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerSelection, ReachesTheListener) {
  const PeerCase& c = GetParam();
  socket.SetHost(c.host);
  socket.SetAddress(c.address);
  socket.SetPort(c.portOffset + server.Port());
  socket.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  EXPECT_TRUE(server.WaitForConnections(1));
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerSelection,
                         ::testing::Values(PeerCase{"AddressOnly", "", "127.0.0.1", 0},
                                           // 192.0.2.1 is unroutable: reaching the listener
                                           // proves Address was not looked at.
                                           PeerCase{"HostBeforeAddress", "localhost", "192.0.2.1", 0},
                                           PeerCase{"PortAbove65535", "", "127.0.0.1", 65536},
                                           PeerCase{"HostInOtherCaseAndPortAbove65535", "LocalHost", "", 3 * 65536}),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

// A refused connect: a non-blocking socket reports it to the error handler
// later, a blocking one raises it from the setter. Either way the socket is
// left failed, and the next activation replaces the failed attempt.
struct RefusedCase {
  const char* name;
  TClientType type;
  bool raised;  // by SetActive, rather than reported to the error handler
  std::string error;
  std::vector<std::string> events;
  bool keepsHandle;  // the failed handle stays until the next activation
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedConnect : public ClientSocketTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedConnect, IsReportedAndLeavesTheSocketFailed) {
  const RefusedCase& c = GetParam();
  socket.SetClientType(c.type);
  Events raised;
  try {
    Activate(ClosedPort());
  } catch (const ESocketError& e) {
    raised.push_back(e.Message());
  }
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty() || !raised.empty(); }));
  Pump(50);
  EXPECT_EQ(c.raised ? raised : errors, Events{c.error});
  EXPECT_EQ(c.raised ? errors : raised, Events{});
  EXPECT_FALSE(socket.Active());
  EXPECT_FALSE(socket.Socket()->IsConnected());
  EXPECT_EQ(events, c.events);
  EXPECT_EQ(socket.Socket()->ConnHandle() != TCustomWinSocket::kNoHandle, c.keepsHandle);

  socket.SetPort(server.Port());
  socket.SetActive(true);
  EXPECT_TRUE(WaitUntil([&] { return socket.Active(); }));
  EXPECT_TRUE(server.WaitForConnections(1));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedConnect,
    ::testing::Values(RefusedCase{"NonBlocking", ctNonBlocking, false, "Asynchronous socket error 111",
                                  {"lookup", "connecting"}, true},
                      RefusedCase{"Blocking", ctBlocking, true, SocketErrorText("Connection refused", 111, "connect"),
                                  {"lookup", "connecting", "disconnect"}, false}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(ClientSocketTest, ServiceReplacesPort) {
  // A name the services table lacks gives port 0, where nobody listens.
  socket.SetService("no-such-service");
  Activate(server.Port());
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, (Events{"Asynchronous socket error 111"}));
  EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST_F(ClientSocketTest, OnErrorSeesTheConnectErrorAndMayClearIt) {
  std::vector<std::pair<TErrorEvent, int>> seen;
  socket.OnError = [&](TCustomSocket*, TCustomWinSocket*, TErrorEvent e, int& code) {
    seen.emplace_back(e, code);
    code = 0;
  };
  Activate(ClosedPort());
  ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }));
  Pump(50);
  EXPECT_EQ(seen, (std::vector<std::pair<TErrorEvent, int>>{{ekConnect, 111}}));
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(socket.Active());
}

// Addresses that fail at once, before any notification: the socket was
// closed again (OnDisconnect ran) and the error reaches the caller.
struct ImmediateFailure {
  const char* name;
  std::string address;
  std::string message;
};
void PrintTo(const ImmediateFailure& c, std::ostream* os) { *os << c.name; }

class ImmediateConnectFailure : public ClientSocketTest, public ::testing::WithParamInterface<ImmediateFailure> {};

TEST_P(ImmediateConnectFailure, RaisesToTheCaller) {
  try {
    Activate(1863, GetParam().address);
    FAIL() << "no error raised";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Message(), GetParam().message);
  }
  EXPECT_EQ(events, (Events{"lookup", "connecting", "disconnect"}));
  EXPECT_FALSE(socket.Active());
  EXPECT_EQ(socket.Socket()->ConnHandle(), TCustomWinSocket::kNoHandle);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ImmediateConnectFailure,
    ::testing::Values(
        // Does not parse: 255.255.255.255, a broadcast address TCP cannot reach.
        ImmediateFailure{"Unparsable", "not.an.address", SocketErrorText("Network is unreachable", 101, "connect")},
        // Linux would take it as this machine; it is refused instead.
        ImmediateFailure{"AnyAddress", "0.0.0.0", SocketErrorText("Cannot assign requested address", 99, "connect")}),
    [](const ::testing::TestParamInfo<ImmediateFailure>& info) { return info.param.name; });

TEST_F(ClientSocketTest, NoAddressRaisesAfterLookupAndDisconnect) {
  socket.SetPort(server.Port());
  try {
    socket.SetActive(true);
    FAIL() << "no error raised";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Message(), "No address specified");
  }
  EXPECT_EQ(events, (Events{"lookup", "disconnect"}));
  EXPECT_FALSE(socket.Active());
  EXPECT_EQ(socket.Socket()->ConnHandle(), TCustomWinSocket::kNoHandle);
}

TEST_F(ClientSocketTest, ExceptionFromAHandlerDuringActivationClosesAndGoesOn) {
  socket.OnConnecting = [](TCustomSocket*, TCustomWinSocket*) { throw std::runtime_error("stop"); };
  EXPECT_THROW(Activate(server.Port()), std::runtime_error);
  EXPECT_EQ(events, (Events{"lookup", "disconnect"}));
  EXPECT_EQ(socket.Socket()->ConnHandle(), TCustomWinSocket::kNoHandle);
}

TEST_F(ClientSocketTest, OrderlyPeerCloseEndsSilentlyAfterTheData) {
  ConnectTo(server);
  server.Send("BYE\r\n");
  server.Close();
  ASSERT_TRUE(WaitUntil([&] { return !socket.Active(); }));
  EXPECT_EQ(received, "BYE\r\n");
  EXPECT_EQ(events, (Events{"lookup", "connecting", "connect", "read", "disconnect"}));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(socket.Socket()->SendString("OUT\r\n"), 0);
  EXPECT_EQ(socket.Socket()->ConnHandle(), TCustomWinSocket::kNoHandle);
}

TEST_F(ClientSocketTest, ResetIsReportedAndTheNextSendFails) {
  ConnectTo(server);
  server.Reset();
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
  Pump(50);
  EXPECT_EQ(errors, (Events{"Asynchronous socket error 104"}));
  EXPECT_TRUE(socket.Active());

  try {
    socket.Socket()->SendString("OUT\r\n");
    FAIL() << "no error raised";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Message(), SocketErrorText("Broken pipe", 32, "send"));
  }
  EXPECT_FALSE(socket.Active());
  EXPECT_EQ(events.back(), "disconnect");
}

TEST_F(ClientSocketTest, FailedSendGoesThroughOnErrorThenOnDisconnect) {
  ConnectTo(server);
  server.Reset();
  ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
  std::vector<TErrorEvent> seen;
  socket.OnError = [&](TCustomSocket*, TCustomWinSocket*, TErrorEvent e, int& code) {
    seen.push_back(e);
    events.push_back("error");
    code = 0;
  };
  EXPECT_EQ(socket.Socket()->SendString("OUT\r\n"), -1);
  EXPECT_EQ(seen, (std::vector<TErrorEvent>{ekSend}));
  EXPECT_EQ(Events(events.end() - 2, events.end()), (Events{"error", "disconnect"}));
  EXPECT_FALSE(socket.Active());
}

TEST_F(ClientSocketTest, CloseInsideOnReadThenReconnectAtOnce) {
  ScriptedServer second;
  second.Greeting("HELLO\r\n");
  ConnectTo(server);

  std::string afterClose;
  int sentAfterClose = -2;
  bool activeAfterClose = true;
  bool closed = false;
  auto record = socket.OnRead;
  socket.OnRead = [&](TCustomSocket* sender, TCustomWinSocket* w) {
    if (closed) return record(sender, w);
    closed = true;
    events.push_back("read");
    sender->Close();
    activeAfterClose = sender->Active();
    afterClose = w->ReceiveString();
    sentAfterClose = w->SendString("x");
    // Reconfigure and go at once; the old connection's records must not
    // reach the new one.
    sender->SetPort(second.Port());
    sender->SetActive(true);
  };
  server.Send("XFR 1 NS\r\nmore");
  ASSERT_TRUE(WaitUntil([&] { return received == "HELLO\r\n"; }));
  server.Send("late data\r\n");
  server.Close(0);
  Pump(50);

  EXPECT_EQ(events, (Events{"lookup", "connecting", "connect", "read", "disconnect", "lookup", "connecting",
                            "connect", "read"}));
  EXPECT_FALSE(activeAfterClose);
  EXPECT_EQ(afterClose, "");
  EXPECT_EQ(sentAfterClose, 0);
  EXPECT_EQ(received, "HELLO\r\n");
  EXPECT_TRUE(socket.Active());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ClientSocketTest, CloseWhileConnectingDoesNothing) {
  Activate(server.Port());
  socket.Close();
  EXPECT_NE(socket.Socket()->ConnHandle(), TCustomWinSocket::kNoHandle);
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  EXPECT_EQ(events, (Events{"lookup", "connecting", "connect"}));
}

TEST_F(ClientSocketTest, SendsNothingBeforeConnectOrForEmptyText) {
  Activate(server.Port());
  EXPECT_EQ(socket.Socket()->SendString("VER\r\n"), 0);
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  EXPECT_EQ(socket.Socket()->SendString(""), 0);
  EXPECT_EQ(socket.Socket()->SendString("A\r\n"), 3);
  ASSERT_TRUE(server.WaitForReceived("A\r\n"));
  EXPECT_EQ(server.Received(), "A\r\n");
}

TEST_F(ClientSocketTest, DestroyingAConnectedComponentClosesWithoutOnDisconnect) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
  auto owned = std::make_unique<TClientSocket>();
  bool disconnected = false;
  owned->OnDisconnect = [&](TCustomSocket*, TCustomWinSocket*) { disconnected = true; };
  owned->SetAddress("127.0.0.1");
  owned->SetPort(listener.serverPort());
  owned->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return owned->Active() && listener.hasPendingConnections(); }));
  std::unique_ptr<QTcpSocket> peer(listener.nextPendingConnection());

  owned.reset();
  EXPECT_FALSE(disconnected);
  EXPECT_TRUE(WaitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
}

// Setting a property while Active: a different value raises and is not
// stored; the same value (Host in any letter case) passes silently.
struct SetterCase {
  const char* name;
  std::function<void(TClientSocket&)> set;
  bool raises;
};
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

class ActiveSetterGuard : public ClientSocketTest, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(ActiveSetterGuard, GuardsOnlyRealChanges) {
  socket.SetHost("localhost");
  ConnectTo(server);
  const std::string host = socket.Host(), address = socket.Address(), service = socket.Service();
  const int port = socket.Port();
  const TClientType type = socket.ClientType();
  if (GetParam().raises) {
    try {
      GetParam().set(socket);
      FAIL() << "no error raised";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.Message(), "Can't change value while socket is active");
    }
  } else {
    EXPECT_NO_THROW(GetParam().set(socket));
  }
  EXPECT_EQ(socket.Host(), host);
  EXPECT_EQ(socket.Address(), address);
  EXPECT_EQ(socket.Service(), service);
  EXPECT_EQ(socket.Port(), port);
  EXPECT_EQ(socket.ClientType(), type);
  EXPECT_TRUE(socket.Active());
}

INSTANTIATE_TEST_SUITE_P(
    Setters, ActiveSetterGuard,
    ::testing::Values(SetterCase{"HostOtherCase", [](TClientSocket& s) { s.SetHost("LOCALhost"); }, false},
                      SetterCase{"HostChanged", [](TClientSocket& s) { s.SetHost("localhost2"); }, true},
                      SetterCase{"AddressSame", [](TClientSocket& s) { s.SetAddress("127.0.0.1"); }, false},
                      SetterCase{"AddressChanged", [](TClientSocket& s) { s.SetAddress("127.0.0.2"); }, true},
                      SetterCase{"ServiceChanged", [](TClientSocket& s) { s.SetService("http"); }, true},
                      SetterCase{"PortSame", [](TClientSocket& s) { s.SetPort(s.Port()); }, false},
                      SetterCase{"PortChanged", [](TClientSocket& s) { s.SetPort(s.Port() + 1); }, true},
                      SetterCase{"ClientTypeChanged", [](TClientSocket& s) { s.SetClientType(ctBlocking); }, true}),
    [](const ::testing::TestParamInfo<SetterCase>& info) { return info.param.name; });

TEST_F(ClientSocketTest, SettersAreFreeWhileAConnectIsPending) {
  Activate(server.Port());
  EXPECT_NO_THROW(socket.SetPort(1));
  EXPECT_NO_THROW(socket.SetAddress("192.0.2.1"));
  // The change is for the next activation only.
  EXPECT_TRUE(WaitUntil([&] { return socket.Active(); }));
}

TEST_F(ClientSocketTest, ReadRecordsFollowReceivesNotLevels) {
  ConnectTo(server);
  int reads = 0;
  socket.OnRead = [&](TCustomSocket*, TCustomWinSocket* w) {
    ++reads;
    // Take two bytes at a time: what is left brings another record.
    char buf[2];
    int n = w->ReceiveBytes(buf, 2);
    if (n > 0) received.append(buf, static_cast<size_t>(n));
  };
  server.Send("ABCDE");
  ASSERT_TRUE(WaitUntil([&] { return received == "ABCDE"; }));
  EXPECT_EQ(reads, 3);

  // A handler that takes nothing gets no more records until it receives.
  socket.OnRead = [&](TCustomSocket*, TCustomWinSocket*) { ++reads; };
  server.Send("FG");
  ASSERT_TRUE(WaitUntil([&] { return reads == 4; }));
  Pump(50);
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(socket.Socket()->ReceiveString(), "FG");
  server.Send("H");
  EXPECT_TRUE(WaitUntil([&] { return reads == 5; }));
}

// The error box runs a nested event loop inside record processing: other
// sockets go on, and so does the socket whose handler raised, whose handler
// has ended by then and is not re-entered.
TEST_F(ClientSocketTest, NestedLoopInTheErrorHandlerKeepsSocketsGoing) {
  ScriptedServer otherServer;
  TClientSocket other;
  std::string otherReceived;
  other.OnRead = [&](TCustomSocket*, TCustomWinSocket* w) { otherReceived += w->ReceiveString(); };
  other.SetAddress("127.0.0.1");
  other.SetPort(otherServer.Port());
  other.SetActive(true);
  ConnectTo(server);
  ASSERT_TRUE(WaitUntil([&] { return other.Active(); }));

  int depth = 0, maxDepth = 0, reads = 0;
  socket.OnRead = [&](TCustomSocket*, TCustomWinSocket* w) {
    ++depth;
    ++reads;
    maxDepth = std::max(maxDepth, depth);
    received += w->ReceiveString();
    --depth;
    if (reads == 1) throw ESocketError("boom");
  };
  bool otherReadInBox = false, sameReadInBox = false;
  SetApplicationErrorHandler([&](const std::string& message) {
    errors.push_back(message);
    otherServer.Send("B1");
    server.Send("A2");
    otherReadInBox = WaitUntil([&] { return otherReceived == "B1"; });
    sameReadInBox = WaitUntil([&] { return received == "A1A2"; });
  });

  server.Send("A1");
  ASSERT_TRUE(WaitUntil([&] { return received == "A1A2"; }));
  EXPECT_TRUE(otherReadInBox);
  EXPECT_TRUE(sameReadInBox);
  EXPECT_EQ(errors, (Events{"boom"}));
  EXPECT_EQ(maxDepth, 1);
}

TEST_F(ClientSocketTest, WriteRecordFollowsOnceTheQueuedBytesHaveGone) {
  ConnectTo(server);
  int writes = 0;
  std::size_t queuedAtWrite = 1;
  socket.OnWrite = [&](TCustomSocket*, TCustomWinSocket* w) {
    ++writes;
    queuedAtWrite = w->QueuedLength();
  };
  // The server reads only while the event loop runs: fill every buffer.
  const std::string chunk(1 << 16, 'x');
  size_t given = 0;
  for (bool blocked = false; !blocked; given += chunk.size()) blocked = socket.Socket()->SendString(chunk) == -1;
  EXPECT_GT(socket.Socket()->QueuedLength(), 0u);
  EXPECT_EQ(writes, 0);
  ASSERT_TRUE(WaitUntil([&] { return writes == 1; }));
  EXPECT_EQ(queuedAtWrite, 0u);
  ASSERT_TRUE(WaitUntil([&] { return server.Received().size() == given; }));
  EXPECT_EQ(writes, 1);
}

// A peer that does not read: the platform takes only part of a long text.
// The rest goes out once the peer reads, whole and before the next text.
TEST_F(ClientSocketTest, WhatThePlatformDidNotTakeGoesOutInOrderLater) {
  ConnectTo(server);
  server.HoldReading(true);
  const std::string first = "REM 5 FL " + std::string(kBelowTheQueueBound, 'm') + "\r\n";
  EXPECT_LT(socket.Socket()->SendString(first), static_cast<int>(first.size()));
  socket.Socket()->SendString("ADD 6 FL n@x\r\n");
  EXPECT_GT(socket.Socket()->QueuedLength(), 0u);

  server.HoldReading(false);
  const std::string expected = first + "ADD 6 FL n@x\r\n";
  ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= expected.size(); }, 5000))
      << server.Received().size() << " of " << expected.size() << " bytes";
  EXPECT_TRUE(server.Received() == expected) << "the bytes differ from offset "
      << std::mismatch(expected.begin(), expected.end(), server.Received().begin()).first - expected.begin();
  EXPECT_EQ(socket.Socket()->QueuedLength(), 0u);
  EXPECT_TRUE(errors.empty());
}

// The peer resets while bytes wait: sending them fails as any send does.
TEST_F(ClientSocketTest, AConnectionThatFailsWhileBytesWaitReportsTheSendError) {
  ASSERT_NO_FATAL_FAILURE(ConnectWithBytesWaiting());
  server.Reset();
  ASSERT_TRUE(WaitUntil([&] { return !socket.Active(); }));
  const std::string sendErrorEnd = "), on API 'send'";
  const bool sendError = std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
    return e.rfind("Windows socket error: ", 0) == 0 && e.size() > sendErrorEnd.size() &&
           e.compare(e.size() - sendErrorEnd.size(), sendErrorEnd.size(), sendErrorEnd) == 0;
  });
  EXPECT_TRUE(sendError) << ::testing::PrintToString(errors);
  EXPECT_EQ(events.back(), "disconnect");
  EXPECT_EQ(socket.Socket()->QueuedLength(), 0u);
}

// Closing drops what waits: the next connection starts with its own bytes.
TEST_F(ClientSocketTest, BytesWaitingAtACloseNeverReachTheNextConnection) {
  ASSERT_NO_FATAL_FAILURE(ConnectWithBytesWaiting());
  socket.Close();
  EXPECT_EQ(socket.Socket()->QueuedLength(), 0u);

  ScriptedServer second;
  Activate(second.Port());
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  socket.Socket()->SendString("VER 1\r\n");
  ASSERT_TRUE(second.WaitForReceived("VER 1\r\n"));
  EXPECT_EQ(second.Received(), "VER 1\r\n");
}

TEST_F(ClientSocketTest, BlockingClientConnectsBeforeTheSetterReturns) {
  socket.SetClientType(ctBlocking);
  server.Greeting("HI\r\n");
  Activate(server.Port());
  EXPECT_TRUE(socket.Active());
  EXPECT_EQ(events, (Events{"lookup", "connecting", "connect"}));
  ASSERT_TRUE(server.WaitForConnections(1));
  ASSERT_TRUE(WaitUntil([&] { return socket.Socket()->AvailableLength() == 4; }));
  EXPECT_EQ(socket.Socket()->ReceiveString(), "HI\r\n");
  socket.Close();
  EXPECT_EQ(events.back(), "disconnect");
}

TEST_F(ClientSocketTest, ActiveRecordedWhileLoadingStartsWhenLoaded) {
  socket.BeginLoading();
  socket.SetAddress("127.0.0.1");
  socket.SetPort(server.Port());
  socket.SetActive(true);
  EXPECT_TRUE(events.empty());
  socket.EndLoading();
  EXPECT_EQ(events, (Events{"lookup", "connecting"}));
  EXPECT_TRUE(WaitUntil([&] { return socket.Active(); }));
}

// Records with an error code raise whatever handle they name, with the error
// kind of their record kind; OnError sees it first.
struct ErrorRecordCase {
  const char* name;
  TNotifyKind kind;
  TErrorEvent errorEvent;
};
void PrintTo(const ErrorRecordCase& c, std::ostream* os) { *os << c.name; }

class ErrorRecord : public ClientSocketTest, public ::testing::WithParamInterface<ErrorRecordCase> {};

TEST_P(ErrorRecord, RaisesWithTheKindsErrorEvent) {
  std::vector<TErrorEvent> seen;
  socket.OnError = [&](TCustomSocket*, TCustomWinSocket*, TErrorEvent e, int&) { seen.push_back(e); };
  socket.Socket()->ProcessRecord(12345, GetParam().kind, 10054);
  EXPECT_EQ(seen, (std::vector<TErrorEvent>{GetParam().errorEvent}));
  EXPECT_EQ(errors, (Events{"Asynchronous socket error 10054"}));
  EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ErrorRecord,
                         ::testing::Values(ErrorRecordCase{"Read", nkRead, ekReceive},
                                           ErrorRecordCase{"Write", nkWrite, ekSend},
                                           ErrorRecordCase{"Accept", nkAccept, ekAccept},
                                           ErrorRecordCase{"Connect", nkConnect, ekConnect},
                                           ErrorRecordCase{"Close", nkClose, ekDisconnect},
                                           ErrorRecordCase{"OutOfBand", nkOutOfBand, ekGeneral}),
                         [](const ::testing::TestParamInfo<ErrorRecordCase>& info) { return info.param.name; });

TEST_F(ClientSocketTest, RecordsForAnotherHandleAreIgnored) {
  ConnectTo(server);
  const int stale = socket.Socket()->ConnHandle() + 1000;
  for (TNotifyKind kind : {nkRead, nkWrite, nkClose, nkAccept}) socket.Socket()->ProcessRecord(stale, kind, 0);
  EXPECT_EQ(events, (Events{"lookup", "connecting", "connect"}));
  EXPECT_TRUE(socket.Active());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ClientSocketTest, ANameIsLookedUpBeforeTheConnectStarts) {
  server.Greeting("VER 0 MSNP8\r\n");
  socket.SetHost("localhost");
  Activate(server.Port(), "");
  EXPECT_EQ(events, (Events{"lookup"}));
  EXPECT_FALSE(socket.Active());
  EXPECT_TRUE(socket.Socket()->LookupPending());

  ASSERT_TRUE(WaitUntil([&] { return received == "VER 0 MSNP8\r\n"; }));
  EXPECT_EQ(events, (Events{"lookup", "connecting", "connect", "read"}));
  EXPECT_TRUE(socket.Active());
  EXPECT_TRUE(errors.empty());
}

// A resolver of the test's own in place of the system's. It answers from the
// worker thread what the test set for the name (by default that the name is
// unknown), and only once the test lets it or three seconds have passed.
class FakeResolver {
 public:
  static constexpr std::chrono::seconds kHoldLimit{3};

  FakeResolver() {
    sys::SetHostResolver([state = state_](const std::string& host) {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->asked.push_back(host);
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) state->askedOnGuiThread = true;
      state->changed.wait_for(lock, kHoldLimit, [&] { return state->all || state->released.count(host) > 0; });
      ++state->answered;
      auto answer = state->answers.find(host);
      return answer != state->answers.end() ? answer->second : sys::LookupResult{0, EAI_NONAME};
    });
  }
  ~FakeResolver() {
    AnswerAll();
    sys::SetHostResolver(nullptr);
  }

  void Set(const std::string& host, const std::string& address) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->answers[host] = sys::LookupResult{sys::ParseDottedAddress(address), 0};
  }
  void Answer(const std::string& host) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released.insert(host);
    state_->changed.notify_all();
  }
  void AnswerAll() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->all = true;
    state_->changed.notify_all();
  }
  Events Asked() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->asked;
  }
  bool AskedOnGuiThread() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->askedOnGuiThread;
  }
  // Waits until this many answers were given, then lets the event loop
  // take in what the workers posted.
  bool WaitForAnswers(int count) const {
    const bool answered = WaitUntil([&] {
      std::lock_guard<std::mutex> lock(state_->mutex);
      return state_->answered >= count;
    });
    Pump(100);
    return answered;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, sys::LookupResult> answers;
    std::set<std::string> released;
    bool all = false;
    Events asked;
    bool askedOnGuiThread = false;
    int answered = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class HostLookupTest : public ClientSocketTest {
 protected:
  void ActivateHost(TClientSocket& s, const std::string& host) {
    s.SetHost(host);
    s.SetPort(server.Port());
    s.SetActive(true);
  }

  FakeResolver resolver;
};

TEST_F(HostLookupTest, ANameServerThatDoesNotAnswerLeavesTheWindowRunning) {
  resolver.Set("slow.example", "127.0.0.1");
  // The resolver answers only when told: were it asked on this thread, the
  // activation would return with the answer and the connect under way.
  ActivateHost(socket, "slow.example");
  EXPECT_EQ(events, (Events{"lookup"}));
  EXPECT_FALSE(socket.Active());
  EXPECT_EQ(socket.Socket()->SendString("VER\r\n"), 0);
  // Another socket gets on meanwhile.
  TClientSocket other;
  other.SetAddress("127.0.0.1");
  other.SetPort(server.Port());
  other.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return other.Active(); }));
  EXPECT_EQ(events, (Events{"lookup"}));

  resolver.Answer("slow.example");
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  EXPECT_EQ(events, (Events{"lookup", "connecting", "connect"}));
  EXPECT_EQ(resolver.Asked(), Events{"slow.example"});
  EXPECT_FALSE(resolver.AskedOnGuiThread());
  EXPECT_TRUE(errors.empty());
}

// The command channel's switch-over relies on an address connecting at once.
class ConnectWithoutLookup : public HostLookupTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(ConnectWithoutLookup, StartsBeforeTheSetterReturns) {
  socket.SetHost(GetParam().host);
  Activate(server.Port() + GetParam().portOffset, GetParam().address);
  EXPECT_EQ(events, (Events{"lookup", "connecting"}));
  EXPECT_FALSE(socket.Socket()->LookupPending());
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  EXPECT_EQ(resolver.Asked(), Events{});
}

INSTANTIATE_TEST_SUITE_P(Peers, ConnectWithoutLookup,
                         ::testing::Values(PeerCase{"EmptyHostNumericAddress", "", "127.0.0.1", 0},
                                           PeerCase{"NumericHost", "127.0.0.1", "", 0},
                                           PeerCase{"ShortNumericHost", "127.1", "", 0}),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

// A name that does not become an address: OnError first, then the error box,
// or the setter raises for a blocking client. A late answer is dropped, and
// the next activation starts afresh.
struct UnresolvedCase {
  const char* name;
  TClientType type;
  std::chrono::milliseconds limit;
  bool clearInOnError;
  int code;
  std::string error;
};
void PrintTo(const UnresolvedCase& c, std::ostream* os) { *os << c.name; }

class UnresolvedName : public HostLookupTest, public ::testing::WithParamInterface<UnresolvedCase> {};

TEST_P(UnresolvedName, IsReportedNamingTheHost) {
  const UnresolvedCase& c = GetParam();
  socket.SetClientType(c.type);
  socket.Socket()->SetLookupTimeLimit(c.limit);
  std::vector<std::pair<TErrorEvent, int>> seen;
  socket.OnError = [&](TCustomSocket*, TCustomWinSocket*, TErrorEvent e, int& code) {
    EXPECT_TRUE(errors.empty());
    seen.emplace_back(e, code);
    events.push_back("error");
    if (c.clearInOnError) code = 0;
  };
  const bool blocking = c.type == ctBlocking;
  // In time, and that the name is unknown.
  if (c.limit == TCustomWinSocket::kLookupTimeLimit) resolver.AnswerAll();
  Events raised;
  try {
    ActivateHost(socket, "no.such.host");
  } catch (const ESocketError& e) {
    raised.push_back(e.Message());
  }
  if (!blocking) {
    ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }));
  }
  resolver.Set("no.such.host", "127.0.0.1");
  resolver.AnswerAll();
  ASSERT_TRUE(resolver.WaitForAnswers(1));

  const Events expected = c.clearInOnError ? Events{} : Events{c.error};
  EXPECT_EQ(blocking ? raised : errors, expected);
  EXPECT_EQ(blocking ? errors : raised, Events{});
  EXPECT_EQ(seen, (blocking ? std::vector<std::pair<TErrorEvent, int>>{}
                            : std::vector<std::pair<TErrorEvent, int>>{{ekConnect, c.code}}));
  EXPECT_EQ(events, blocking ? (Events{"lookup", "disconnect"}) : (Events{"lookup", "error"}));
  EXPECT_FALSE(socket.Active());
  EXPECT_FALSE(socket.Socket()->LookupPending());
  EXPECT_EQ(server.ConnectionCount(), 0);

  socket.SetActive(true);
  EXPECT_TRUE(WaitUntil([&] { return socket.Active(); }));
  EXPECT_EQ(resolver.Asked(), (Events{"no.such.host", "no.such.host"}));
}

const std::string kNotFound = SocketErrorText("Lookup of no.such.host failed: Name or service not known", EAI_NONAME,
                                              "getaddrinfo");

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UnresolvedName,
    ::testing::Values(
        UnresolvedCase{"NotFound", ctNonBlocking, TCustomWinSocket::kLookupTimeLimit, false, EAI_NONAME, kNotFound},
        UnresolvedCase{"NotFoundClearedInOnError", ctNonBlocking, TCustomWinSocket::kLookupTimeLimit, true,
                       EAI_NONAME, kNotFound},
        UnresolvedCase{"NotFoundBlocking", ctBlocking, TCustomWinSocket::kLookupTimeLimit, false, EAI_NONAME,
                       kNotFound},
        // The name server never answers in time; its answer comes too late.
        UnresolvedCase{"TimedOut", ctNonBlocking, std::chrono::milliseconds(100), false, 110,
                       SocketErrorText("Lookup of no.such.host timed out", 110, "getaddrinfo")}),
    [](const ::testing::TestParamInfo<UnresolvedCase>& info) { return info.param.name; });

// The lookup of old.example is stopped by a close or by a new activation
// while it runs. Its answer, an address where nobody listens, comes while the
// lookup of new.example runs and must not be taken for that one's.
struct StoppedCase {
  const char* name;
  bool closeFirst;
  Events stopped;  // the events up to the new activation
};
void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }

class StoppedLookup : public HostLookupTest, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedLookup, DropsItsAnswer) {
  const StoppedCase& c = GetParam();
  resolver.Set("old.example", "127.0.0.2");
  resolver.Set("new.example", "127.0.0.1");
  ActivateHost(socket, "old.example");
  if (c.closeFirst) {
    socket.Close();
    EXPECT_FALSE(socket.Socket()->LookupPending());
  }
  EXPECT_EQ(events, c.stopped);

  ActivateHost(socket, "new.example");
  resolver.Answer("old.example");
  ASSERT_TRUE(resolver.WaitForAnswers(1));
  Events expected = c.stopped;
  expected.push_back("lookup");
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(socket.Socket()->LookupPending());

  resolver.Answer("new.example");
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  expected.insert(expected.end(), {"connecting", "connect"});
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(server.WaitForConnections(1));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedLookup,
                         ::testing::Values(StoppedCase{"Close", true, {"lookup", "disconnect"}},
                                           StoppedCase{"NewActivation", false, {"lookup"}}),
                         [](const ::testing::TestParamInfo<StoppedCase>& info) { return info.param.name; });

// The component is destroyed while its lookup runs, or by its own OnError
// when the lookup ends; the worker's answer comes after that.
struct DestroyedCase {
  const char* name;
  std::chrono::milliseconds limit;
  bool inOnError;
};
void PrintTo(const DestroyedCase& c, std::ostream* os) { *os << c.name; }

class DestroyedDuringLookup : public HostLookupTest, public ::testing::WithParamInterface<DestroyedCase> {};

TEST_P(DestroyedDuringLookup, LeavesNothingBehind) {
  const DestroyedCase& c = GetParam();
  auto owned = std::make_unique<TClientSocket>();
  Record(*owned);
  owned->Socket()->SetLookupTimeLimit(c.limit);
  if (c.inOnError) owned->OnError = [&](TCustomSocket*, TCustomWinSocket*, TErrorEvent, int&) { owned.reset(); };
  ActivateHost(*owned, "gone.example");
  if (c.inOnError) {
    if (c.limit == TCustomWinSocket::kLookupTimeLimit) resolver.AnswerAll();
    ASSERT_TRUE(WaitUntil([&] { return !owned; }));
  } else {
    owned.reset();
  }
  resolver.Set("gone.example", "127.0.0.1");
  resolver.AnswerAll();
  ASSERT_TRUE(resolver.WaitForAnswers(1));
  EXPECT_EQ(events, (Events{"lookup"}));
  EXPECT_EQ(server.ConnectionCount(), 0);
  EXPECT_EQ(errors.size(), c.inOnError ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DestroyedDuringLookup,
    ::testing::Values(DestroyedCase{"WhileItRuns", TCustomWinSocket::kLookupTimeLimit, false},
                      DestroyedCase{"InOnErrorOfTheFailure", TCustomWinSocket::kLookupTimeLimit, true},
                      DestroyedCase{"InOnErrorAtTheTimeLimit", std::chrono::milliseconds(100), true}),
    [](const ::testing::TestParamInfo<DestroyedCase>& info) { return info.param.name; });

TEST(SocketLookups, ParseAddressesAndServicesWithoutErrors) {
  EXPECT_EQ(sys::ParseDottedAddress("127.0.0.1"), sys::CurrentHostResolver()("localhost").address);
  uint32_t numeric = 0;
  EXPECT_TRUE(sys::ParseNumericHost("127.1", numeric));
  EXPECT_EQ(numeric, sys::ParseDottedAddress("127.0.0.1"));
  EXPECT_FALSE(sys::ParseNumericHost("localhost", numeric));
  EXPECT_EQ(sys::ParseDottedAddress("1.2.3.x"), 0xFFFFFFFFu);
  EXPECT_EQ(sys::ServicePort("http"), sys::PortToNetwork(80));
  EXPECT_EQ(sys::ServicePort("no-such-service"), 0);
}

TEST(SocketErrorText, IsTheSystemsTextTrimmed) {
  EXPECT_EQ(sys::ErrorText(111), "Connection refused");
  EXPECT_EQ(sys::ErrorText(104), "Connection reset by peer");
  EXPECT_EQ(sys::ErrorText(99999), "");
}

// A peer that never reads: the queue stops at its bound, where the
// connection is closed with a message that says why.
TEST_F(ClientSocketTest, AQueuePastItsBoundClosesTheConnection) {
  test::SlowReader neverReads(-1);
  Activate(neverReads.Port());
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  std::string message;
  const std::string chunk(256 * 1024, 'v');
  for (int i = 0; i < 64 && message.empty(); ++i) {
    try {
      socket.Socket()->SendString(chunk);
    } catch (const ESocketError& e) {
      message = e.what();
    }
  }
  EXPECT_EQ(message, "The server does not read: more than 4194304 bytes wait to be sent; connection closed");
  EXPECT_FALSE(socket.Active());
  EXPECT_EQ(events.back(), "disconnect");
  EXPECT_EQ(socket.Socket()->QueuedLength(), 0u);
}

// The last words before the program ends: what waits goes out while the
// caller waits, up to a time limit.
TEST_F(ClientSocketTest, FlushWithinSendsWhatWaitsOrGivesUpInTime) {
  const std::string bytes(kBelowTheQueueBound, 'f');
  {
    test::SlowReader readsLater(200);
    Activate(readsLater.Port());
    ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
    socket.Socket()->SendString(bytes);
    ASSERT_GT(socket.Socket()->QueuedLength(), 0u);
    EXPECT_TRUE(socket.Socket()->FlushWithin(5000));
    socket.Close();
    EXPECT_TRUE(readsLater.ReceivedAll() == bytes);
  }
  test::SlowReader neverReads(-1);
  Activate(neverReads.Port());
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  socket.Socket()->SendString(bytes);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.Socket()->FlushWithin(300));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  // Only a flush that never gives up comes near this.
  EXPECT_LT(waited, std::chrono::seconds(60));
  EXPECT_GT(socket.Socket()->QueuedLength(), 0u);
}

// While a hold is in force no record of any socket runs: not the connect's
// completion, not the data that arrives. When it ends, they come in order.
TEST_F(ClientSocketTest, RecordsWaitWhileHeldAndComeAfterwards) {
  server.Greeting("VER 0 MSNP8\r\n");
  {
    SocketRecordHold held;
    EXPECT_TRUE(SocketRecordHold::Held());
    Activate(server.Port());
    ASSERT_TRUE(server.WaitForConnections(1));
    Pump(200);
    EXPECT_EQ(events, (Events{"lookup", "connecting"}));
    EXPECT_FALSE(socket.Active());
  }
  EXPECT_FALSE(SocketRecordHold::Held());
  ASSERT_TRUE(WaitUntil([&] { return received == "VER 0 MSNP8\r\n"; }));
  EXPECT_EQ(events, (Events{"lookup", "connecting", "connect", "read"}));

  {
    SocketRecordHold outer;
    {
      SocketRecordHold inner;
      server.Send("CHL 0 1\r\n");
      Pump(200);
    }
    // The inner hold's end does not end the outer one.
    Pump(200);
    EXPECT_EQ(received, "VER 0 MSNP8\r\n");
  }
  ASSERT_TRUE(WaitUntil([&] { return received == "VER 0 MSNP8\r\nCHL 0 1\r\n"; }));
  EXPECT_TRUE(errors.empty());
}

// The last words: what waits goes out, the peer hears that nothing more
// comes, and what it still sends is read, so the close is in order.
TEST_F(ClientSocketTest, FinishWithinEndsInOrderWhileThePeerTalks) {
  test::SlowReader talker(0, "PRP MFN Demo\r\n");
  Activate(talker.Port());
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  socket.OnRead = nullptr;  // nothing is read: the peer's lines pile up
  Pump(100);
  socket.Socket()->SendString("OUT 5\r\n");
  EXPECT_TRUE(socket.Socket()->FinishWithin(5000));
  socket.Close();
  EXPECT_EQ(talker.ReceivedAll(), "OUT 5\r\n");
  EXPECT_FALSE(talker.SawReset());
}

}  // namespace
}  // namespace velmora
