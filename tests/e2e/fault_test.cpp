// The emulator's fault modes through the real client: refused and dropped
// connections, a reset, a server that falls silent, bytes one at a time,
// a 1 MiB line, NUL and bytes without a Windows-1254 character, 50,000
// contacts, and a Passport server that never answers. After each the window
// still takes clicks, the error box shows what it must, and every line the
// emulator sent is in the status log.
#include <algorithm>

#include "ClientSocket.h"
#include "ChannelAccess.h"
#include "CommandChannel.h"
#include "E2eClient.h"
#include "ErrorBox.h"
#include "EventLoop.h"
#include "LogText.h"
#include "../app/TestNames.h"

namespace velmora::e2e {
namespace {

using Entries = std::vector<std::string>;

class FaultTest : public E2eTest {
 protected:
  // Waits until the log shows every line the emulator sent and the errors
  // are the expected ones, then lets the loop run on a little so that a
  // late, unexpected error or line would show too.
  void Settle(const Entries& errors) {
    test::WaitUntil([&] { return client->errors == errors && ReceivedInLog() == client->ExpectedLogFromServer(); },
                    10000);
    test::Pump(100);
    EXPECT_EQ(client->errors, errors);
    EXPECT_EQ(ReceivedInLog(), client->ExpectedLogFromServer());
  }

  // "Ekle" after the fault: it still runs, uses up an id, and reaches the
  // server when a connection is still open.
  void ClickEkle() {
    const uint16_t id = CommandChannelAccess::TrId(client->form.Channel());
    client->form.Button2->click();
    EXPECT_EQ(CommandChannelAccess::TrId(client->form.Channel()), static_cast<uint16_t>(id + 1));
  }
};

struct BrokenCase {
  const char* name;
  QStringList flags;
  const char* faultSeen;  // emulator output once the fault struck; empty: none
  Entries errors;         // error box messages once the fault struck
  Entries errorsAfterEkle;
  // The connection is gone: "Disconnected" in the log, the sign-in button
  // usable again, and "Ekle" sends nothing. Otherwise it reaches the server.
  bool sessionEnds;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

const BrokenCase kBrokenCases[] = {
    {"refused by the dispatch server", {"--refuse", "dispatch"}, "", {"Asynchronous socket error 111"},
     {"Asynchronous socket error 111"}, true},
    {"refused by the notification server", {"--refuse", "ns"}, "[dispatch#1] -> XFR",
     {"Asynchronous socket error 111"}, {"Asynchronous socket error 111"}, true},
    {"closed by the dispatch server at CVR", {"--close-at", "dispatch:CVR"}, "[dispatch#1] closed", {}, {}, true},
    {"closed by the notification server at USR", {"--close-at", "ns:USR"}, "[ns#1] closed", {}, {}, true},
    // The reset closes the socket, so the next command is not sent at all
    // rather than failing with a broken pipe.
    {"reset by the notification server at SYN", {"--reset-at", "ns:SYN"}, "fault: reset",
     {"Asynchronous socket error 104"}, {"Asynchronous socket error 104"}, true},
    {"notification server silent from USR on", {"--silent-at", "ns:USR"}, "fault: silent", {}, {}, false},
};

class BrokenConnection : public FaultTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenConnection, LogKeepsAllThatCameAndTheWindowGoesOn) {
  const BrokenCase& c = GetParam();
  Start(c.flags);
  client->SignIn();
  if (*c.faultSeen) {
    ASSERT_TRUE(server->WaitForOutput(c.faultSeen));
  }
  Settle(c.errors);
  for (const std::string& message : client->errors) EXPECT_EQ(ErrorBoxText(message), message + ".");
  EXPECT_EQ(client->form.Button1->isEnabled(), c.sessionEnds);
  EXPECT_EQ(client->CountInLog("Disconnected"), c.sessionEnds ? 1 : 0);

  ClickEkle();
  Settle(c.errorsAfterEkle);
  const Entries received = server->Lines("", "<-");
  const bool reached = !received.empty() && received.back().rfind("ADD ", 0) == 0;
  EXPECT_EQ(reached, !c.sessionEnds);
  const Entries log = client->LogLines();
  EXPECT_EQ(log.back().rfind("Not connected: ADD ", 0) == 0, c.sessionEnds) << log.back();
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenConnection, ::testing::ValuesIn(kBrokenCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           return test::CaseName(info.param.name);
                         });

struct DeliveryCase {
  const char* name;
  QStringList flags;
  const char* address;
  const char* password;
  std::size_t listLines;   // LST lines the account's download holds
  std::size_t longestLog;  // the longest status log line is at least this long (at most 2,048 characters of a line show)
};

void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t kMiB = 1 << 20;

const DeliveryCase kDeliveryCases[] = {
    // The short account keeps a byte-per-millisecond download brief.
    {"one byte at a time", {"--trickle"}, "test@example.com", "t,e=s%t", 3, 0},
    {"a 1 MiB list line", {"--long-line", QString::number(kMiB)}, kDemoAddress, kDemoPassword, 24, 4 + kLogLineShown},
    {"NUL and bytes without a character", {"--garbage"}, kDemoAddress, kDemoPassword, 24, 0},
    {"50,000 contacts", {"--burst", "50000"}, kDemoAddress, kDemoPassword, 50023, 0},
};

class OddDelivery : public FaultTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(OddDelivery, ListsAndLogHoldEveryByteSent) {
  const DeliveryCase& c = GetParam();
  Start(c.flags);
  ASSERT_TRUE(client->SignInAndSync(c.address, c.password));
  const Entries sent = server->Lines("ns", "->");
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("LST ", 0) == 0; }),
            static_cast<std::ptrdiff_t>(c.listLines));
  ExpectViews(client->form, ListsFromServerLines(sent));
  Settle({});
  std::size_t longest = 0;
  for (const std::string& line : client->LogLines()) longest = std::max(longest, line.size());
  EXPECT_GE(longest, c.longestLog);
  ClickEkle();
  EXPECT_TRUE(server->WaitForOutput("[ns#1] <- ADD "));
}

INSTANTIATE_TEST_SUITE_P(Faults, OddDelivery, ::testing::ValuesIn(kDeliveryCases),
                         [](const ::testing::TestParamInfo<DeliveryCase>& info) {
                           return test::CaseName(info.param.name);
                         });

class PassportSilent : public FaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PassportSilent, TimeOutGivesAnEmptyTicketAnd911AndTheNextPressTriesAgain) {
  ClientOptions quick;
  quick.connectTimeoutMs = 300;
  quick.totalTimeoutMs = 300;
  Start({"--silent-at", GetParam()}, quick);
  for (const char* ns : {"[ns#1]", "[ns#2]"}) {
    client->SignIn();
    ASSERT_TRUE(test::WaitUntil([&] { return client->form.Button1->isEnabled(); }, 10000)) << ns;
    EXPECT_TRUE(server->WaitForOutput(std::string(ns) + " <- USR 7 TWN S \n"));
    EXPECT_TRUE(server->WaitForOutput(std::string(ns) + " <- OUT 8\n"));
    ASSERT_TRUE(test::WaitUntil([&] { return !client->form.ClientSocket2->Active(); }));
  }
  EXPECT_NE(server->Output().find("fault: never answering"), std::string::npos);
  EXPECT_EQ(server->Output().find("ticket issued"), std::string::npos);
  Settle({});
}

INSTANTIATE_TEST_SUITE_P(Faults, PassportSilent, ::testing::Values("nexus", "login"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace velmora::e2e
