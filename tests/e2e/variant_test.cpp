// The real window against each server variant of the emulator: it signs in,
// the four views show the demo account's entries in their colours, a move
// from the allow to the block list is acknowledged, and closing signs out.
#include <QApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <set>

#include "ClientSocket.h"
#include "E2eClient.h"
#include "EventLoop.h"
#include "../app/TestNames.h"

namespace velmora::e2e {
namespace {

using Entries = std::vector<std::string>;

// The demo account of tools/accounts.json, as the views must show it.
const Entries kFL = {"2ayse.yilmaz@example.com", "0mehmet@example.com", "3zeynep@example.com",
                     "3can.demir@example.com", "3spam.sender@example.com", "1ex.friend@example.com",
                     "2undecided@example.com", "21984orwell@example.com", "042answers@example.com",
                     "2a.very.long.address.for.the.list.view.width@subdomain.example.com", "2elif@example.com",
                     "0burak@example.com", "3selin@example.com", "3emre@example.com", "2deniz@example.com",
                     "1irem@example.com", "2kaan@example.com", "3merve@example.com", "2sevgi@example.com"};
const Entries kRL = {"2ayse.yilmaz@example.com", "0mehmet@example.com", "0stranger@example.com",
                     "2colleague@example.com", "1ex.friend@example.com", "2undecided@example.com",
                     "21984orwell@example.com", "042answers@example.com",
                     "2a.very.long.address.for.the.list.view.width@subdomain.example.com", "2elif@example.com",
                     "0burak@example.com", "2deniz@example.com", "0oguz@example.com", "1irem@example.com",
                     "2kaan@example.com", "2tolga@example.com", "2sevgi@example.com"};
const Entries kAL = {"2ayse.yilmaz@example.com", "3can.demir@example.com", "2colleague@example.com",
                     "2undecided@example.com", "21984orwell@example.com",
                     "2a.very.long.address.for.the.list.view.width@subdomain.example.com", "2elif@example.com",
                     "3emre@example.com", "2deniz@example.com", "2kaan@example.com", "2tolga@example.com",
                     "2sevgi@example.com"};
const Entries kBL = {"3spam.sender@example.com", "1ex.friend@example.com", "1undecided@example.com",
                     "1irem@example.com", "1kaan@example.com", "3merve@example.com"};

// The mark a row's drawn colour stands for: black 0, red 1, green 2, blue 3.
char MarkOfColour(QRgb colour) {
  switch (colour & 0xFFFFFF) {
    case 0x000000: return '0';
    case 0xFF0000: return '1';
    case 0x008000: return '2';
    case 0x0000FF: return '3';
    default: return '?';
  }
}

// Each row as drawn on screen: the mark of the one colour its text has
// ('?' for several colours or none).
std::string DrawnMarks(ListView& view) {
  const QRgb base = view.palette().color(QPalette::Active, QPalette::Base).rgb() & 0xFFFFFF;
  std::string marks;
  for (int row = 0; row < view.Count(); ++row) {
    const QModelIndex index = view.model()->index(row, 0);
    view.scrollTo(index);
    QApplication::processEvents();
    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect = view.visualRect(index).intersected(image.rect());
    std::set<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) != base) colours.insert(image.pixel(x, y) & 0xFFFFFF);
    marks += colours.size() == 1 ? MarkOfColour(*colours.begin()) : '?';
  }
  return marks;
}

std::string FirstCharacters(const Entries& entries) {
  std::string marks;
  for (const std::string& entry : entries) marks += entry.front();
  return marks;
}

bool LogHasMatch(const E2eClient& client, const char* pattern) {
  const QRegularExpression expression(QString::fromLatin1(pattern));
  for (const std::string& line : client.LogLines())
    if (expression.match(QString::fromStdString(line)).hasMatch()) return true;
  return false;
}

struct VariantCase {
  const char* name;
  QStringList flags;
  const char* shows;      // in the emulator's output once the lists are in
  const char* neverShows;  // never in the emulator's output
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

const VariantCase kVariantCases[] = {
    {"direct", {"--variant", "direct"}, "[dispatch#1] <- SYN ", "-> XFR"},
    {"dalogin only", {"--variant", "dalogin-only"}, "GET /login.srf: ticket issued", "ticket refused"},
    {"lf only", {"--variant", "lf-only"}, "[ns#1] <- SYN ", "ticket refused"},
    {"versions", {"--variant", "versions"}, "[ns#1] -> CVR 5 6.2.0205 ", "-> LST ayse.yilmaz@example.com Ay"},
    // Challenges would come every 50 ms but for the variant.
    {"no challenge", {"--challenge-interval", "50", "--variant", "no-challenge"}, "[ns#1] <- SYN ", "-> CHL"},
    {"one time ticket", {"--variant", "one-time-ticket"}, "ticket issued", "ticket refused"},
    {"out echo", {"--variant", "out-echo"}, "[ns#1] <- SYN ", "ticket refused"},
    {"all at once",
     {"--variant", "direct", "--variant", "dalogin-only", "--variant", "lf-only", "--variant", "versions", "--variant",
      "one-time-ticket", "--variant", "out-echo"},
     "[dispatch#1] <- SYN ",
     "-> XFR"},
};

class ServerVariants : public E2eTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(ServerVariants, SignInShowTheListsInTheirColoursAndMoveOne) {
  const VariantCase& c = GetParam();
  Start(c.flags);
  TForm1& form = client->form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(client->SignInAndSync());
  ASSERT_TRUE(server->WaitForOutput(c.shows));

  EXPECT_EQ(E2eClient::Entries(*form.FL), kFL);
  EXPECT_EQ(E2eClient::Entries(*form.RL), kRL);
  EXPECT_EQ(E2eClient::Entries(*form.AL), kAL);
  EXPECT_EQ(E2eClient::Entries(*form.BL), kBL);
  EXPECT_EQ(DrawnMarks(*form.FL), FirstCharacters(kFL));
  EXPECT_EQ(DrawnMarks(*form.RL), FirstCharacters(kRL));
  EXPECT_EQ(DrawnMarks(*form.AL), FirstCharacters(kAL));
  EXPECT_EQ(DrawnMarks(*form.BL), FirstCharacters(kBL));

  // "---->": from the allow list to the block list; the server answers both
  // halves with the new list version, and the entry then takes the mark its
  // lists give: can.demir has not added the user, so "3" (blue).
  client->Select(*form.AL, 1);
  form.Button3->click();
  ASSERT_TRUE(client->Sync());
  EXPECT_EQ(E2eClient::Entries(*form.BL).back(), "3can.demir@example.com");
  EXPECT_TRUE(LogHasMatch(*client, "^IN: REM \\d+ AL \\d+ can\\.demir@example\\.com$"));
  EXPECT_TRUE(LogHasMatch(*client, "^IN: ADD \\d+ BL \\d+ can\\.demir@example\\.com can\\.demir@example\\.com$"));
  ExpectLogHoldsAllSent();

  // Closing signs out; the server ends the connection. What it still sends
  // (its own "OUT" when it echoes) is read and dropped: the window is going.
  form.close();
  ASSERT_TRUE(server->WaitForOutput("<- OUT "));
  ASSERT_TRUE(test::WaitUntil([&] { return !form.ClientSocket1->Active() && !form.ClientSocket2->Active(); }));
  EXPECT_EQ(client->CountInLog("IN: OUT"), 0);
  EXPECT_EQ(server->Output().find(c.neverShows), std::string::npos) << c.neverShows;
  EXPECT_EQ(client->errors, Entries{});
}

INSTANTIATE_TEST_SUITE_P(Variants, ServerVariants, ::testing::ValuesIn(kVariantCases),
                         [](const ::testing::TestParamInfo<VariantCase>& info) {
                           return test::CaseName(info.param.name);
                         });

}  // namespace
}  // namespace velmora::e2e
