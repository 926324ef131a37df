// Sign-in and list download through the real client against the emulator:
// the whole dialogue in order, a refused password, the demo account's lists
// in their views with their marks, a second list download, and two list
// lines for one address.
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include "ClientSocket.h"
#include "ChannelAccess.h"
#include "CommandChannel.h"
#include "E2eClient.h"
#include "EventLoop.h"
#include "../app/TestNames.h"

namespace velmora::e2e {
namespace {

using Entries = std::vector<std::string>;
const std::string kCvr = "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS ";

class SignInTest : public E2eTest {};

TEST_F(SignInTest, GoesFromVerToSynInOrderAndLogsEveryLine) {
  Start();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->SignInAndSync());
  const auto took = std::chrono::steady_clock::now() - started;
  std::printf("[ timing   ] sign-in to lists in: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  EXPECT_EQ(server->Lines("dispatch", "<-"),
            (Entries{"VER 1 MSNP8 CVR0", "CVR 2 " + kCvr + kDemoAddress, "USR 3 TWN I demo@example.com"}));
  Entries ns = server->Lines("ns", "<-");
  ASSERT_EQ(ns.size(), 6u);
  EXPECT_EQ(ns[0], "VER 4 MSNP8 CVR0");
  EXPECT_EQ(ns[1], "CVR 5 " + kCvr + kDemoAddress);
  EXPECT_EQ(ns[2], "USR 6 TWN I demo@example.com");
  EXPECT_EQ(ns[3].substr(0, 12), "USR 7 TWN S ");
  EXPECT_GT(ns[3].size(), 12u) << "the ticket is missing";
  EXPECT_EQ(ns[4], "SYN 8 0");
  EXPECT_EQ(ns[5], "PNG 9");  // the test's own probe

  ExpectLogHoldsAllSent();
  EXPECT_EQ(client->CountInLog("Connected"), 2);
  EXPECT_FALSE(client->form.Button1->isEnabled());
  EXPECT_EQ(client->errors, Entries{});
}

TEST_F(SignInTest, WrongPasswordEndsIn911AndTheNextPressSignsIn) {
  Start();
  client->SignIn(kDemoAddress, "not-the-password");
  ASSERT_TRUE(test::WaitUntil([&] { return client->form.Button1->isEnabled(); }, 15000));
  EXPECT_EQ(client->CountInLog("IN: 911 7"), 1);
  ASSERT_TRUE(server->WaitForOutput("[ns#1] <- OUT 8\n"));
  EXPECT_EQ(CommandChannelAccess::TrId(client->form.Channel()), 1);
  EXPECT_EQ(client->errors, Entries{});

  // The server hangs up after "OUT"; once the client has seen that, a new
  // press starts over at the dispatch server with id 1.
  ASSERT_TRUE(test::WaitUntil([&] { return !client->form.ClientSocket2->Active(); }));
  ASSERT_TRUE(client->SignInAndSync());
  EXPECT_EQ(server->Lines("dispatch", "<-")[3], "VER 1 MSNP8 CVR0");
  ExpectViews(client->form, kDemoLists);
  ExpectLogHoldsAllSent();
  EXPECT_EQ(client->errors, Entries{});
}

TEST_F(SignInTest, DemoListsStandInTheirViewsWithTheirMarks) {
  Start();
  ASSERT_TRUE(client->SignInAndSync());
  ExpectViews(client->form, kDemoLists);
  EXPECT_EQ(client->errors, Entries{});
}

TEST_F(SignInTest, ASecondListAnswerEmptiesTheViewsAndFillsThemAgain) {
  Start();
  ASSERT_TRUE(client->SignInAndSync());
  // The emulator answers every "SYN" 0 with the whole lists again.
  client->form.Channel().SendCommand("SYN", "0", true);
  ASSERT_TRUE(client->Sync());
  ExpectViews(client->form, kDemoLists);
  EXPECT_EQ(client->errors, Entries{});
}

TEST_F(SignInTest, TwoListLinesForOneAddressGiveTwoEntries) {
  QTemporaryDir dir;
  const QString accounts = dir.filePath(QStringLiteral("accounts.json"));
  QFile file(accounts);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"accounts": [{"address": "twice@example.com", "password": "pw", "displayName": "Twice",
    "contacts": [{"address": "same@example.com", "displayName": "One", "lists": 9},
                 {"address": "same@example.com", "displayName": "Two", "lists": 13}]}]})");
  file.close();
  Start({"--accounts", accounts});
  ASSERT_TRUE(client->SignInAndSync("twice@example.com", "pw"));
  ExpectViews(client->form, Lists{{"0same@example.com", "1same@example.com"},
                                  {"0same@example.com", "1same@example.com"},
                                  {},
                                  {"1same@example.com"}});
}

struct RouteCase {
  const char* name;
  QStringList flags;
  const char* alsoInOutput;  // emulator output that shows the route was taken
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

const RouteCase kRouteCases[] = {
    {"login server redirects", {"--login-redirect"}, "GET /login2.srf: ticket issued"},
    {"nexus names the scheme", {"--dalogin-scheme"}, "ticket issued"},
    // Challenges every 50 ms: they interleave with the list download, and a
    // wrong answer would make the server hang up.
    {"challenges during the download", {"--challenge-interval", "50"}, "[ns#1] -> QRY 1"},
};

class SignInRoutes : public SignInTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(SignInRoutes, EndInTheListsWithNothingLost) {
  const RouteCase& c = GetParam();
  Start(c.flags);
  ASSERT_TRUE(client->SignInAndSync());
  ASSERT_TRUE(server->WaitForOutput(c.alsoInOutput));
  ASSERT_TRUE(client->Sync());
  ExpectViews(client->form, kDemoLists);
  ExpectLogHoldsAllSent();
  EXPECT_EQ(server->Output().find("wrong challenge answer"), std::string::npos);
  EXPECT_EQ(client->errors, Entries{});
}

INSTANTIATE_TEST_SUITE_P(Routes, SignInRoutes, ::testing::ValuesIn(kRouteCases),
                         [](const ::testing::TestParamInfo<RouteCase>& info) {
                           return test::CaseName(info.param.name);
                         });

}  // namespace
}  // namespace velmora::e2e
