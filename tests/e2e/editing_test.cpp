// List editing through the real buttons against the emulator: removals,
// moves and additions reach the server's lists, and the views follow the
// server's answers: an acknowledgement colours the contact by its lists, an
// addition appears, a refusal undoes the action's change and says why, and
// what another account does shows as it happens.
#include <algorithm>
#include <cctype>

#include "E2eClient.h"
#include "EventLoop.h"

namespace velmora::e2e {
namespace {

using Entries = std::vector<std::string>;

int RowOf(const ListView& view, const std::string& entry) {
  const Entries entries = E2eClient::Entries(view);
  const auto found = std::find(entries.begin(), entries.end(), entry);
  return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

bool Shows(const ListView& view, const std::string& entry) { return RowOf(view, entry) >= 0; }

// Numeric replies are the server's refusals.
Entries NumericLinesInLog(const E2eClient& client) {
  Entries numeric;
  for (const std::string& line : client.LogLines())
    if (line.size() > 7 && line.compare(0, 4, "IN: ") == 0 && std::isdigit(static_cast<unsigned char>(line[4])))
      numeric.push_back(line);
  return numeric;
}

class EditingTest : public E2eTest {
 protected:
  // Selects the entry and clicks the button, as a person would.
  void ClickOn(E2eClient& c, ListView& view, const std::string& entry, QPushButton* button) {
    const int row = RowOf(view, entry);
    ASSERT_GE(row, 0) << entry << " is not in " << view.objectName().toStdString();
    c.Select(view, row);
    button->click();
  }
};

TEST_F(EditingTest, RemoveMoveAndAddShowAsTheServerAnswersAndAtTheNextSignIn) {
  Start();
  ASSERT_TRUE(client->SignInAndSync());
  TForm1& form = client->form;
  ClickOn(*client, *form.FL, "3zeynep@example.com", form.Buttonfl);
  ClickOn(*client, *form.AL, "3can.demir@example.com", form.Button3);
  ClickOn(*client, *form.BL, "3spam.sender@example.com", form.Button4);
  form.Edit4->setText(QStringLiteral("yeni.arkadas@example.com"));
  form.Edit5->setText(QStringLiteral("Yeni"));
  form.Button2->click();
  ASSERT_TRUE(client->Sync());

  // Once answered: the removal and the moves stand, coloured by the lists
  // the server now has (neither contact has added the user: "3", blue), and
  // the addition shows at the end of its view.
  EXPECT_FALSE(Shows(*form.FL, "3zeynep@example.com"));
  EXPECT_FALSE(Shows(*form.AL, "3can.demir@example.com"));
  EXPECT_EQ(E2eClient::Entries(*form.BL).back(), "3can.demir@example.com");
  EXPECT_EQ(E2eClient::Entries(*form.AL).back(), "3spam.sender@example.com");
  EXPECT_EQ(E2eClient::Entries(*form.FL).back(), "3yeni.arkadas@example.com");
  EXPECT_EQ(NumericLinesInLog(*client), Entries{});
  const Entries received = server->Lines("ns", "<-");
  ASSERT_GT(received.size(), 4u);
  EXPECT_EQ(Entries(received.begin() + 4, received.end()),
            (Entries{"SYN 8 0", "PNG 9", "REM 10 FL zeynep@example.com", "REM 11 AL can.demir@example.com",
                     "ADD 12 BL can.demir@example.com can.demir@example.com",
                     "REM 13 BL spam.sender@example.com",
                     "ADD 14 AL spam.sender@example.com spam.sender@example.com",
                     "ADD 15 FL yeni.arkadas@example.com Yeni", "PNG 16"}));

  // Closing the window signs out; a new one downloads the server's lists.
  form.close();
  ASSERT_TRUE(server->WaitForOutput("[ns#1] <- OUT 17\n"));
  client.reset();
  client = std::make_unique<E2eClient>(*server);
  ASSERT_TRUE(client->SignInAndSync());
  TForm1& again = client->form;
  for (const ListView* view : {again.FL, again.RL, again.AL, again.BL})
    for (const std::string& entry : E2eClient::Entries(*view)) EXPECT_EQ(entry.find("zeynep"), std::string::npos);
  EXPECT_EQ(E2eClient::Entries(*again.FL).back(), "3yeni.arkadas@example.com");
  EXPECT_FALSE(Shows(*again.AL, "3can.demir@example.com"));
  EXPECT_TRUE(Shows(*again.BL, "3can.demir@example.com"));
  EXPECT_FALSE(Shows(*again.BL, "3spam.sender@example.com"));
  EXPECT_TRUE(Shows(*again.AL, "3spam.sender@example.com"));
  EXPECT_EQ(client->errors, Entries{});
}

TEST_F(EditingTest, RefusalsUndoTheLocalChangeAndSayWhy) {
  Start();
  ASSERT_TRUE(client->SignInAndSync());
  TForm1& form = client->form;
  ClickOn(*client, *form.AL, "3can.demir@example.com", form.Button3);
  ASSERT_TRUE(client->Sync());
  // A view that has fallen behind the server: the contact shows in AL again,
  // as it would in a second window that signed in before the move (the
  // server now signs such a window out).
  form.AL->Append("3can.demir@example.com");
  const Entries al = E2eClient::Entries(*form.AL);
  const Entries bl = E2eClient::Entries(*form.BL);
  const Entries fl = E2eClient::Entries(*form.FL);
  ClickOn(*client, *form.AL, "3can.demir@example.com", form.Button3);
  form.Edit4->setText(QStringLiteral("ayse.yilmaz@example.com"));
  form.Edit5->setText(QString());
  form.Button2->click();
  ASSERT_TRUE(client->Sync());

  // Not in AL any more (216), already in BL (215), already in FL (215): each
  // half of the move is undone, and the log says what and why.
  EXPECT_EQ(NumericLinesInLog(*client), (Entries{"IN: 216 13", "IN: 215 14", "IN: 215 15"}));
  const Entries log = client->LogLines();
  for (const char* expected :
       {"Sunucu reddetti: can.demir@example.com AL listesinden silinemedi, adres bu listede değil (hata 216)",
        "Sunucu reddetti: can.demir@example.com BL listesine eklenemedi, adres zaten bu listede (hata 215)",
        "Sunucu reddetti: ayse.yilmaz@example.com FL listesine eklenemedi, adres zaten bu listede (hata 215)"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end()) << expected;
  }
  EXPECT_EQ(E2eClient::Entries(*form.AL), al);
  EXPECT_EQ(E2eClient::Entries(*form.BL), bl);
  EXPECT_EQ(E2eClient::Entries(*form.FL), fl);
  EXPECT_EQ(client->errors, Entries{});
}

// A move whose removal the server takes and whose addition it refuses: the
// contact shows where the server has it. undecided stands in AL and BL at
// once in the demo lists; moving its AL entry to BL takes it out of AL, and
// the addition is refused (already there), so BL keeps its one entry.
TEST_F(EditingTest, AHalfRefusedMoveShowsWhereTheServerHasTheContact) {
  Start();
  ASSERT_TRUE(client->SignInAndSync());
  TForm1& form = client->form;
  ClickOn(*client, *form.AL, "2undecided@example.com", form.Button3);
  ASSERT_TRUE(client->Sync());
  EXPECT_EQ(NumericLinesInLog(*client), Entries{"IN: 215 11"});
  EXPECT_FALSE(Shows(*form.AL, "2undecided@example.com"));
  const Entries bl = E2eClient::Entries(*form.BL);
  EXPECT_EQ(std::count(bl.begin(), bl.end(), "1undecided@example.com"), 1) << ::testing::PrintToString(bl);
}

// Another account adds the user and takes the addition back: the user's
// window shows it in "Sizi Ekleyenler" as it happens, with and without the
// list version in the server's line (a server that leaves the version out
// sends nothing for the removal). A notification with a body comes with
// each change and holds up nothing behind it.
struct PushCase {
  const char* name;
  QStringList flags;
  bool removalShows;
};

void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class PushTest : public E2eTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(PushTest, AnotherAccountsAdditionShowsInTheReverseList) {
  const PushCase& c = GetParam();
  Start(c.flags);
  ASSERT_TRUE(client->SignInAndSync("test@example.com", "t,e=s%t"));
  TForm1& form = client->form;
  ASSERT_FALSE(Shows(*form.RL, "0demo@example.com")) << ::testing::PrintToString(E2eClient::Entries(*form.RL));

  E2eClient demo(*server);
  ASSERT_TRUE(demo.SignInAndSync());
  demo.form.ComboBox1->setCurrentIndex(0);  // FL
  demo.form.Edit4->setText(QStringLiteral("test@example.com"));
  demo.form.Edit5->setText(QString());
  demo.form.Button2->click();
  ASSERT_TRUE(demo.Sync());
  ASSERT_TRUE(test::WaitUntil([&] { return Shows(*form.RL, "0demo@example.com"); }))
      << ::testing::PrintToString(E2eClient::Entries(*form.RL));

  // Taken back.
  const int row = RowOf(*demo.form.FL, "3test@example.com");
  ASSERT_GE(row, 0);
  demo.Select(*demo.form.FL, row);
  demo.form.Buttonfl->click();
  ASSERT_TRUE(demo.Sync());
  ASSERT_TRUE(client->Sync());
  EXPECT_EQ(Shows(*form.RL, "0demo@example.com"), !c.removalShows);
  // The notifications' bodies were not taken as lines, and the probe behind
  // them (Sync) was answered.
  int notifications = 0;
  for (const std::string& line : client->LogLines()) {
    notifications += line.rfind("IN: NOT ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(line.find("NOTIFICATION"), std::string::npos) << line;
  }
  EXPECT_GE(notifications, 1);
  EXPECT_EQ(client->errors, Entries{});
}

INSTANTIATE_TEST_SUITE_P(Servers, PushTest,
                         ::testing::Values(PushCase{"with_version", {}, true},
                                           PushCase{"without_version", {"--variant", "push-no-version"}, false}),
                         [](const ::testing::TestParamInfo<PushCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::e2e
