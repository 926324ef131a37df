// A Turkish user's ordinary input through the real window against the
// emulator, which reads typed text as UTF-8 and names as percent-encoded
// UTF-8, as real servers do: a password with Turkish letters, friendly names
// with blanks and Turkish letters, the display name's "Chg" row, a second
// sign-in elsewhere that ends this session, and the reasons a ticket fails.
#include <QTest>
#include <algorithm>

#include "../app/TestNames.h"
#include "E2eClient.h"
#include "EventLoop.h"

namespace velmora::e2e {
namespace {

using Entries = std::vector<std::string>;

const char* const kTurkishAddress = "turkce@example.com";
const char* const kTurkishPassword = "Şifre1ğ";
const QString kTurkishName = QStringLiteral("Türkçe Deneme Hesabı");

class TurkishUserTest : public E2eTest {
 public:
  void PasswordSignsIn();
  void Names();
  void Rename();
  void RefusedRename();
  void SignedOutElsewhere();
  void WrongPassword();
  void NexusDown();

 protected:
  void ChangeName(const QString& typed, const std::string& wire, const std::string& answer, const QString& shown);
  bool SignInTurkish(E2eClient& c) { return c.SignInAndSync(kTurkishAddress, kTurkishPassword); }

  static bool LogHas(const E2eClient& c, const std::string& line) {
    const Entries log = c.LogLines();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  static bool LogHasPrefix(const E2eClient& c, const std::string& prefix) {
    const Entries log = c.LogLines();
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  bool WaitForLog(const std::string& line) {
    return test::WaitUntil([&] { return LogHas(*client, line); }, 15000);
  }
  bool NsReceived(const std::string& line) {
    const Entries received = server->Lines("ns", "<-");
    return std::find(received.begin(), received.end(), line) != received.end();
  }

  void Add(int list, const char* address, const QString& name) {
    client->form.ComboBox1->setCurrentIndex(list);
    client->form.Edit4->setText(QString::fromUtf8(address));
    client->form.Edit5->setText(name);
    client->form.Button2->click();
  }

  void TypeOwnName(const QString& name) {
    // Typed over the whole field (keyClicks knows no letters outside ASCII).
    client->form.Edit6->selectAll();
    client->form.Edit6->insert(name);
  }

  // Signed in, and no session has ended but the given number.
  void ExpectSignedIn(int disconnects = 0) {
    EXPECT_FALSE(client->form.Button1->isEnabled());
    EXPECT_FALSE(client->form.Edit6->isReadOnly());
    EXPECT_EQ(client->CountInLog("Disconnected"), disconnects);
    EXPECT_EQ(client->errors, Entries{});
  }
};

void TurkishUserTest::PasswordSignsIn() {
  ASSERT_TRUE(SignInTurkish(*client));
  EXPECT_EQ(E2eClient::Entries(*client->form.FL),
            (Entries{"2demo@example.com", "0test@example.com", "3ozge@example.com", "3yigit@example.com"}));
  EXPECT_EQ(client->form.Edit6->text(), kTurkishName);
  EXPECT_FALSE(client->form.Button5->isEnabled());  // the name is the confirmed one
  ExpectSignedIn();
}

void TurkishUserTest::Names() {
  ASSERT_TRUE(SignInTurkish(*client));
  Add(0, "gulsen@example.com", QStringLiteral("Ali Veli"));
  Add(2, "test@example.com", QStringLiteral("İrem"));
  ASSERT_TRUE(client->Sync());
  EXPECT_TRUE(NsReceived("ADD 10 FL gulsen@example.com Ali%20Veli"));
  EXPECT_TRUE(NsReceived("ADD 11 AL test@example.com %C4%B0rem"));
  EXPECT_TRUE(LogHasPrefix(*client, "IN: ADD 10 FL ")) << "acknowledged";
  EXPECT_TRUE(LogHasPrefix(*client, "IN: ADD 11 AL ")) << "acknowledged";
  ExpectSignedIn();
}

// Types a new display name, presses "Chg", and waits for the log line that
// answers it; the field then shows shown and "Chg" waits for another change.
void TurkishUserTest::ChangeName(const QString& typed, const std::string& wire, const std::string& answer,
                                 const QString& shown) {
  ASSERT_TRUE(SignInTurkish(*client));
  TypeOwnName(typed);
  ASSERT_TRUE(client->form.Button5->isEnabled());
  client->form.Button5->click();
  ASSERT_TRUE(WaitForLog(answer));
  EXPECT_TRUE(NsReceived("REA 10 turkce@example.com " + wire));
  EXPECT_EQ(client->form.Edit6->text(), shown);
  EXPECT_FALSE(client->form.Button5->isEnabled());
  ExpectSignedIn();
}

void TurkishUserTest::Rename() {
  ChangeName(QStringLiteral("Yeni Ad Şen"), "Yeni%20Ad%20%C5%9Een",
             "IN: REA 10 8 turkce@example.com Yeni%20Ad%20%C5%9Een", QStringLiteral("Yeni Ad Şen"));
}

// The emulator refuses a name of blanks, as real servers refuse names they cannot use.
void TurkishUserTest::RefusedRename() {
  ChangeName(QStringLiteral("   "), "%20%20%20", "The server refused the display name (error 209)", kTurkishName);
  EXPECT_TRUE(LogHas(*client, "IN: 209 10"));
}

void TurkishUserTest::SignedOutElsewhere() {
  ASSERT_TRUE(SignInTurkish(*client));
  TForm1& form = client->form;
  {
    E2eClient elsewhere(*server);
    ASSERT_TRUE(SignInTurkish(elsewhere));
    ASSERT_TRUE(test::WaitUntil([&] { return form.Button1->isEnabled(); }, 10000));
  }
  const Entries log = client->LogLines();
  const auto out = std::find(log.begin(), log.end(), "IN: OUT OTH");
  ASSERT_NE(out, log.end());
  EXPECT_EQ(Entries(out, log.end()),
            (Entries{"IN: OUT OTH", "Bu adresle başka bir yerden oturum açıldı; bu oturum kapandı", "Disconnected"}));
  EXPECT_TRUE(form.Edit6->isReadOnly());
  EXPECT_EQ(form.Edit6->text(), kTurkishName);
  EXPECT_FALSE(form.Button5->isEnabled());

  // "Sil" leaves the view as the server has it, and says nothing was sent.
  const Entries fl = E2eClient::Entries(*form.FL);
  client->Select(*form.FL, 0);
  form.Buttonfl->click();
  EXPECT_EQ(E2eClient::Entries(*form.FL), fl);
  EXPECT_EQ(client->LogLines().back(), "Not connected: REM 1 was not sent");

  // A new press signs in afresh: the ids start over at 1, and "Sil" used that one up.
  client->SignIn(kTurkishAddress, kTurkishPassword);
  ASSERT_TRUE(test::WaitUntil([&] { return !form.Edit6->isReadOnly(); }, 15000));
  ASSERT_TRUE(client->Sync());
  const Entries dispatch = server->Lines("dispatch", "<-");
  EXPECT_EQ(dispatch.at(dispatch.size() - 3), "VER 2 MSNP8 CVR0");
  EXPECT_EQ(E2eClient::Entries(*form.FL), fl);
  ExpectSignedIn(1);
}

void TurkishUserTest::WrongPassword() {
  client->SignIn(kTurkishAddress, "Sifre1g");
  ASSERT_TRUE(test::WaitUntil([&] { return client->form.Button1->isEnabled(); }, 15000));
  ASSERT_TRUE(WaitForLog("IN: 911 7"));
  const Entries log = client->LogLines();
  const auto refused =
      std::find(log.begin(), log.end(), "No Passport ticket: the login server refused the address or the password");
  ASSERT_NE(refused, log.end());
  EXPECT_LT(refused, std::find(log.begin(), log.end(), "IN: 911 7"));
  for (const std::string& line : log) EXPECT_EQ(line.find("Sifre1g"), std::string::npos) << line;
}

void TurkishUserTest::NexusDown() {
  client->SignIn(kTurkishAddress, kTurkishPassword);
  ASSERT_TRUE(test::WaitUntil([&] { return client->form.Button1->isEnabled(); }, 15000));
  const std::string expected = "No Passport ticket: the nexus localhost:" + std::to_string(server->HttpsPort()) +
                               " could not be reached or did not answer in time";
  EXPECT_TRUE(LogHas(*client, expected)) << ::testing::PrintToString(client->LogLines());
}

struct TurkishCase {
  const char* name;
  QStringList flags;
  void (TurkishUserTest::*run)();
};

void PrintTo(const TurkishCase& c, std::ostream* os) { *os << c.name; }

const TurkishCase kCases[] = {
    {"Turkish password signs in", {}, &TurkishUserTest::PasswordSignsIn},
    {"friendly names with a blank and Turkish letters go out encoded", {}, &TurkishUserTest::Names},
    {"Chg changes the display name", {}, &TurkishUserTest::Rename},
    {"a refused display name goes back to the confirmed one", {}, &TurkishUserTest::RefusedRename},
    {"a second sign-in elsewhere ends this session", {}, &TurkishUserTest::SignedOutElsewhere},
    {"a refused password is logged", {}, &TurkishUserTest::WrongPassword},
    {"an unreachable nexus is logged", {"--refuse", "https"}, &TurkishUserTest::NexusDown},
};

class TurkishUser : public TurkishUserTest, public ::testing::WithParamInterface<TurkishCase> {};

TEST_P(TurkishUser, WorksAgainstServersThatSpeakUtf8) {
  Start(GetParam().flags);
  (this->*GetParam().run)();
}

INSTANTIATE_TEST_SUITE_P(Turkish, TurkishUser, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TurkishCase>& info) {
                           return test::CaseName(info.param.name);
                         });

}  // namespace
}  // namespace velmora::e2e
