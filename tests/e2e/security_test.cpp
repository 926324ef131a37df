// What must not happen, through the real client against the emulator: a
// Passport request to a server whose certificate is not trusted or names
// another host; the password in any log or output; a line break from an
// edit box on the wire; a file written by the client.
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTemporaryFile>
#include <QtTest/QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "ClientSocket.h"
#include "CommandChannel.h"
#include "E2eClient.h"
#include "EventLoop.h"
#include "FileWrites.h"
#include "PassportAccess.h"
#include "../app/TestNames.h"

namespace velmora::e2e {
namespace {

using Entries = std::vector<std::string>;

class SecurityTest : public E2eTest {
 protected:
  // Signs in and waits for the refusal that an empty ticket brings.
  void SignInExpecting911() {
    client->SignIn();
    ASSERT_TRUE(test::WaitUntil([&] { return client->form.Button1->isEnabled(); }, 15000));
    EXPECT_TRUE(server->WaitForOutput("[ns#1] <- USR 7 TWN S \n"));
  }
};

struct TlsCase {
  const char* name;
  ClientOptions options;
  bool loginUrlKnown;  // straight to the login server, credentials and all
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

ClientOptions Untrusted() {
  ClientOptions o;
  o.trustDevCertificate = false;
  return o;
}

// curl takes every name under "localhost" for the loopback address; the
// certificate names only "localhost" and 127.0.0.1.
ClientOptions OtherHost() {
  ClientOptions o;
  o.nexusHost = "passport.localhost";
  return o;
}

const TlsCase kTlsCases[] = {
    {"untrusted certificate at the nexus", Untrusted(), false},
    {"untrusted certificate at the login server", Untrusted(), true},
    {"other host name at the nexus", OtherHost(), false},
    {"other host name at the login server", OtherHost(), true},
};

class RefusedTls : public SecurityTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(RefusedTls, NoRequestIsMadeAndNoTicketComes) {
  const TlsCase& c = GetParam();
  Start({}, c.options);
  if (c.loginUrlKnown) {
    PassportAccess::LoginUrl(client->form.PassportLogin()) =
        "https://" + c.options.nexusHost + ":" + std::to_string(server->HttpsPort()) + "/login.srf";
  }
  SignInExpecting911();
  // The handshake fails before any request: the Passport server logs none.
  EXPECT_EQ(server->Output().find("[https]"), std::string::npos) << server->Output();
  EXPECT_EQ(client->errors, Entries{});
}

INSTANTIATE_TEST_SUITE_P(Security, RefusedTls, ::testing::ValuesIn(kTlsCases),
                         [](const ::testing::TestParamInfo<TlsCase>& info) {
                           return test::CaseName(info.param.name);
                         });

// Sends this process's standard output and error to a file while it lives.
class CapturedOutput {
 public:
  CapturedOutput() {
    file_.open();
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      saved_[fd - 1] = ::dup(fd);
      ::dup2(file_.handle(), fd);
    }
  }
  ~CapturedOutput() { Restore(); }
  std::string Text() {
    Restore();
    file_.seek(0);
    return file_.readAll().toStdString();
  }

 private:
  void Restore() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int& saved : saved_) {
      if (saved < 0) continue;
      ::dup2(saved, static_cast<int>(&saved - saved_) + 1);
      ::close(saved);
      saved = -1;
    }
  }
  QTemporaryFile file_;
  int saved_[2] = {-1, -1};
};

TEST_F(SecurityTest, PasswordsShowNowhere) {
  // Blanks, commas and "=" would survive an escape that the log forgot.
  const std::string right = "t,e=s%t";
  const std::string wrong = "yanlis-Parola=42,x";
  Start();
  std::string captured;
  {
    CapturedOutput output;
    client->SignIn("test@example.com", wrong);
    ASSERT_TRUE(test::WaitUntil([&] { return client->form.Button1->isEnabled(); }, 15000));
    ASSERT_TRUE(test::WaitUntil([&] { return !client->form.ClientSocket2->Active(); }));
    ASSERT_TRUE(client->SignInAndSync("test@example.com", right));
    client->form.Button2->click();
    ASSERT_TRUE(client->Sync());
    captured = output.Text();
  }
  ASSERT_NE(server->Output().find("ticket issued for test@example.com"), std::string::npos);
  const std::string log = client->form.Memo1->toPlainText().toStdString();
  for (const std::string& password : {right, wrong}) {
    EXPECT_EQ(log.find(password), std::string::npos);
    EXPECT_EQ(server->Output().find(password), std::string::npos);
    EXPECT_EQ(server->ErrorOutput().find(password), std::string::npos);
    EXPECT_EQ(captured.find(password), std::string::npos) << captured;
  }
}

void Paste(QLineEdit* edit, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// Typed keys cannot carry a line break (Return inserts nothing); an input
// method's committed text can.
void Commit(QLineEdit* edit, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QCoreApplication::sendEvent(edit, &event);
}

TEST_F(SecurityTest, LineBreaksFromTheEditsNeverReachTheWire) {
  Start();
  TForm1& form = client->form;
  Paste(form.Edit1, QStringLiteral("demo@exam\r\nple.com"));
  Paste(form.Edit2, QStringLiteral("vel\nmora"));
  form.Edit4->clear();
  QTest::keyClicks(form.Edit4, QStringLiteral("yeni@example.com"));
  QTest::keyClick(form.Edit4, Qt::Key_Return);
  Commit(form.Edit4, QStringLiteral("\r\nREM 99 FL ayse.yilmaz@example.com"));
  Paste(form.Edit5, QStringLiteral("Yeni\r\nOUT 98\r"));
  for (const QLineEdit* edit : {form.Edit1, form.Edit2, form.Edit4, form.Edit5}) {
    EXPECT_FALSE(edit->text().contains(u'\r') || edit->text().contains(u'\n')) << edit->objectName().toStdString();
  }
  // With the breaks gone, address and password are right again.
  form.Button1->click();
  ASSERT_TRUE(client->WaitForLists());
  form.Button2->click();
  ASSERT_TRUE(client->Sync());

  const Entries received = server->Lines("ns", "<-");
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[received.size() - 2],
            "ADD 10 FL yeni@example.comREM 99 FL ayse.yilmaz@example.com YeniOUT%2098");
  for (const std::string& line : server->Lines("", "<-")) {
    EXPECT_NE(line.rfind("REM 99", 0), 0u) << line;
    EXPECT_NE(line.rfind("OUT 98", 0), 0u) << line;
  }
}

TEST_F(SecurityTest, TheClientWritesNoFileDuringASession) {
  Start({"--challenge-interval", "100"});
  FileWriteWatch watch;
  TForm1& form = client->form;
  // Shown and painted, as a person would see it.
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(client->SignInAndSync());
  form.repaint();
  client->Select(*form.AL, 0);
  form.Button3->click();
  client->Select(*form.FL, 0);
  form.Buttonfl->click();
  form.Button2->click();
  // A few challenges answered on the way.
  ASSERT_TRUE(server->WaitForOutput("-> QRY "));
  form.close();
  ASSERT_TRUE(server->WaitForOutput("[ns#1] closed"));
  EXPECT_EQ(watch.Paths(), Entries{});

  // The watch itself sees writes through Qt and through stdio.
  QTemporaryFile probe;
  ASSERT_TRUE(probe.open());
  const std::string stdioPath = probe.fileName().toStdString() + ".stdio";
  std::FILE* stdio = std::fopen(stdioPath.c_str(), "w");
  ASSERT_NE(stdio, nullptr);
  std::fclose(stdio);
  std::remove(stdioPath.c_str());
  const Entries seen = watch.Paths();
  EXPECT_NE(std::find(seen.begin(), seen.end(), stdioPath), seen.end());
  EXPECT_EQ(seen.size(), 2u) << (seen.empty() ? "" : seen[0]);
}

// The system's trust is looked up by name in its hashed directory, not read
// whole from the bundle file for each request: a sign-in whose server the
// extra CA vouches for reads no system certificate at all. The extra CA file
// is read, which shows the watch sees the TLS library's reads.
TEST_F(SecurityTest, ASignInReadsNoSystemCertificateItsChainDoesNotNeed) {
  Start();
  FileWriteWatch watch;
  ASSERT_TRUE(client->SignInAndSync());
  const Entries opened = watch.Opened();
  EXPECT_NE(std::find(opened.begin(), opened.end(), std::string(kDevCertificate)), opened.end());
  for (const std::string& path : opened) EXPECT_NE(path.rfind("/etc/ssl/", 0), 0u) << path;
}

}  // namespace
}  // namespace velmora::e2e
