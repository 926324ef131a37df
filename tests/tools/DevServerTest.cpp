// The devserver's servers in this process on free ports, driven by raw TCP
// and HTTPS clients: the sign-in road, ticket checks, the challenge check,
// list commands and names, a second sign-in, undecodable lines, the login
// server's decoding and the fault modes; then the program itself for its
// first line, flags and signals.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Accounts.h"
#include "DevText.h"
#include "EventLoop.h"
#include "MessengerServer.h"
#include "PassportServer.h"
#include "Tickets.h"
#include "../app/TestNames.h"

namespace velmora::devserver {
namespace {

using velmora::test::WaitUntil;

const char* const kCvrTail = " 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS ";

// A line-protocol client on the test's event loop.
class LineClient {
 public:
  explicit LineClient(quint16 port) {
    socket_.connectToHost(QHostAddress::LocalHost, port);
    WaitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; });
  }
  void Send(const std::string& bytes) {
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_.flush();
  }
  // The next line without its CR LF, or "<none>" when none came.
  std::string Next() {
    std::size_t end = std::string::npos;
    Receive([&] {
      end = buffer_.find("\r\n");
      return end != std::string::npos;
    });
    if (end == std::string::npos) return "<none>";
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
  }
  // The next count bytes as they came, fewer when the connection ended first.
  std::string Bytes(std::size_t count) {
    Receive([&] { return buffer_.size() >= count; });
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, bytes.size());
    return bytes;
  }
  // The next line that is not a challenge.
  std::string NextReply() {
    std::string line = Next();
    while (line.rfind("CHL ", 0) == 0) line = Next();
    return line;
  }
  bool WaitClosed() {
    return WaitUntil([this] {
      socket_.readAll();
      return socket_.state() == QAbstractSocket::UnconnectedState;
    });
  }

 private:
  // Reads until enough has come or the connection is gone.
  void Receive(const std::function<bool()>& enough) {
    WaitUntil([&] {
      QByteArray data = socket_.readAll();
      buffer_.append(data.constData(), static_cast<std::size_t>(data.size()));
      return enough() || socket_.state() == QAbstractSocket::UnconnectedState;
    });
  }

  QTcpSocket socket_;
  std::string buffer_;
};

// A line whose last field counts the bytes that follow it ("MSG", "NOT"),
// and those bytes.
struct WithBody {
  std::string line;
  std::string body;
};

WithBody NextWithBody(LineClient& client) {
  WithBody message{client.Next(), ""};
  const std::optional<std::uint64_t> length = ParseDecimal(message.line.substr(message.line.rfind(' ') + 1));
  // Bounded, so that a wrong header fails the test instead of hanging it.
  if (length && *length < 65536) message.body = client.Bytes(static_cast<std::size_t>(*length));
  return message;
}

// The next count "LST" lines, fewer when the lines stop coming.
std::vector<std::string> ListLines(LineClient& client, std::size_t count) {
  std::vector<std::string> lists;
  for (std::string line = client.Next(); line != "<none>"; line = client.Next()) {
    if (line.rfind("LST ", 0) == 0) lists.push_back(line);
    if (lists.size() == count) break;
  }
  return lists;
}

std::string Authorization(const std::string& signIn, const std::string& pwd,
                          const std::string& challenge) {
  return "Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Eexample%2Ecom,sign-in=" +
         signIn + ",pwd=" + pwd + "," + challenge;
}

const std::string kChallenge =
    "lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fmessenger%2Eexample%2Ecom,ct=1,kpp=1,kv=5,"
    "ver=2.1.0173.1,tpf=0123456789abcdef0123456789abcdef";

class DevServerTest : public ::testing::Test {
 protected:
  DevServerTest() {
    options_.dispatchPort = options_.nsPort = options_.httpsPort = 0;
    options_.accountsFile = VELMORA_DEVSERVER_ACCOUNTS;
    options_.certFile = VELMORA_DEVSERVER_CERT;
    options_.keyFile = VELMORA_DEVSERVER_KEY;
    options_.challengeIntervalMs = 0;
  }
  ~DevServerTest() override {
    if (passport_) passport_->Stop();
  }

  void Start() {
    book_ = std::make_unique<AccountBook>(AccountBook::Load(options_.accountsFile));
    tickets_ = std::make_unique<TicketStore>(std::chrono::seconds(60));
    dispatch_ = std::make_unique<MessengerServer>(MessengerServer::Role::kDispatch, *book_,
                                                  *tickets_, options_);
    ns_ = std::make_unique<MessengerServer>(MessengerServer::Role::kNotification, *book_,
                                            *tickets_, options_);
    ASSERT_TRUE(dispatch_->Listen(0));
    ASSERT_TRUE(ns_->Listen(0));
    dispatch_->SetNotificationPort(ns_->Port());
    dispatch_->SetDispatchPort(dispatch_->Port());
    passport_ = std::make_unique<PassportServer>(options_, book_->Credentials(), *tickets_);
    passport_->Bind(0);
    passport_->Start();
  }

  // host: the name the certificate is checked against.
  httplib::Result Get(const std::string& path, const std::string& authorization = "",
                      const std::string& host = "localhost") {
    httplib::SSLClient client(host, passport_->Port());
    client.set_ca_cert_path(VELMORA_DEVSERVER_CERT);
    client.enable_server_certificate_verification(true);
    httplib::Headers headers;
    if (!authorization.empty()) headers.emplace("Authorization", authorization);
    return client.Get(path.c_str(), headers);
  }

  std::string Ticket(const std::string& signIn, const std::string& pwd,
                     const std::string& challenge = kChallenge) {
    return TicketIn(Get(kLoginPath, Authorization(signIn, pwd, challenge)));
  }

  static std::string TicketIn(const httplib::Result& result) {
    if (!result || result->status != 200) return "";
    std::string info = result->get_header_value("Authentication-Info");
    std::size_t start = info.find("from-PP='");
    if (start == std::string::npos) return "";
    start += 9;
    return info.substr(start, info.find('\'', start) - start);
  }

  // VER, CVR and USR TWN I on the notification server; returns the challenge.
  std::string Greet(LineClient& c, const std::string& address) {
    c.Send("VER 4 MSNP8 CVR0\r\n");
    EXPECT_EQ(c.Next(), "VER 4 MSNP8 CVR0");
    c.Send("CVR 5" + std::string(kCvrTail) + address + "\r\n");
    EXPECT_EQ(c.Next().rfind("CVR 5 ", 0), 0u);
    c.Send("USR 6 TWN I " + address + "\r\n");
    std::string reply = c.Next();
    EXPECT_EQ(reply.rfind("USR 6 TWN S lc=", 0), 0u) << reply;
    return reply.substr(std::min(reply.size(), std::string("USR 6 TWN S ").size()));
  }

  // The notification server's answer to a whole sign-in; pwd is written
  // into the login request as it is. The profile message that follows an
  // acceptance is read into profile_.
  std::string SignInReply(LineClient& c, const std::string& address, const std::string& pwd) {
    std::string challenge = Greet(c, address);
    std::string signIn = address;
    signIn.replace(signIn.find('@'), 1, "%40");
    c.Send("USR 7 TWN S " + Ticket(signIn, pwd, challenge) + "\r\n");
    std::string reply = c.Next();
    if (reply.rfind("USR 7 OK ", 0) == 0 && !options_.noProfile) profile_ = NextWithBody(c);
    return reply;
  }

  // The server that signs clients in: the dispatch server itself under
  // --variant direct.
  quint16 SignInPort() const { return options_.Plays("direct") ? dispatch_->Port() : ns_->Port(); }

  void SignIn(LineClient& c) {
    ASSERT_EQ(SignInReply(c, "demo@example.com", "velmora"),
              "USR 7 OK demo@example.com Demo%20Kullan%C4%B1c%C4%B1 1 0");
  }

  Options options_;
  std::unique_ptr<AccountBook> book_;
  std::unique_ptr<TicketStore> tickets_;
  std::unique_ptr<MessengerServer> dispatch_;
  std::unique_ptr<MessengerServer> ns_;
  std::unique_ptr<PassportServer> passport_;
  WithBody profile_;
};

TEST_F(DevServerTest, SignInRoadFromDispatchToTheLists) {
  Start();
  LineClient d(dispatch_->Port());
  d.Send("VER 1 MSNP8 CVR0\r\n");
  EXPECT_EQ(d.Next(), "VER 1 MSNP8 CVR0");
  d.Send("CVR 2" + std::string(kCvrTail) + "demo@example.com\r\n");
  EXPECT_EQ(d.Next(), "CVR 2 5.0.0540 5.0.0540 1.0.0000 http://messenger.example.com/download "
                      "http://messenger.example.com");
  d.Send("USR 3 TWN I demo@example.com\r\n");
  EXPECT_EQ(d.Next(), "XFR 3 NS 127.0.0.1:" + std::to_string(ns_->Port()) + " 0 127.0.0.1:" +
                          std::to_string(dispatch_->Port()));

  httplib::Result nexus = Get(kNexusPath);
  ASSERT_TRUE(nexus);
  std::string urls = nexus->get_header_value("PassportURLs");
  EXPECT_NE(urls.find("DALogin=localhost:" + std::to_string(passport_->Port()) + "/login.srf,"),
            std::string::npos) << urls;

  LineClient ns(ns_->Port());
  std::string challenge = Greet(ns, "demo@example.com");
  for (const char* field : {"lc=", ",id=", ",tw=", ",fs=", ",ru=", ",ct=", ",kpp=", ",kv=",
                            ",ver=", ",tpf="}) {
    EXPECT_NE(challenge.find(field), std::string::npos) << field;
  }
  std::string ticket = Ticket("demo%40example.com", "velmora", challenge);
  ASSERT_FALSE(ticket.empty());
  ns.Send("USR 7 TWN S " + ticket + "\r\n");
  EXPECT_EQ(ns.Next(), "USR 7 OK demo@example.com Demo%20Kullan%C4%B1c%C4%B1 1 0");
  EXPECT_EQ(NextWithBody(ns).line.rfind("MSG Hotmail Hotmail ", 0), 0u);

  ns.Send("SYN 8 0\r\n");
  EXPECT_EQ(ns.Next(), "SYN 8 120 23 3");
  const std::vector<std::string> lists = ListLines(ns, 23);
  ASSERT_EQ(lists.size(), 23u);
  EXPECT_EQ(lists.front(), "LST ayse.yilmaz@example.com Ay%C5%9Fe%20Y%C4%B1lmaz 11 1");
  ns.Send("SYN 9 120\r\n");
  EXPECT_EQ(ns.Next(), "SYN 9 120");
  ns.Send("OUT 10\r\n");
  EXPECT_TRUE(ns.WaitClosed());
}

TEST_F(DevServerTest, OnlyAFreshTicketIssuedForThisAccountSignsIn) {
  Start();
  std::string reused = Ticket("demo%40example.com", "velmora");
  {
    LineClient first(ns_->Port());
    Greet(first, "demo@example.com");
    first.Send("USR 7 TWN S " + reused + "\r\n");
    ASSERT_EQ(first.Next().rfind("USR 7 OK ", 0), 0u);
  }
  const std::string tickets[] = {
      "",
      "t=made-up&p=made-up",
      reused,
      Ticket("test%40example.com", "t%2Ce%3Ds%25t"),
  };
  for (const std::string& ticket : tickets) {
    LineClient c(ns_->Port());
    Greet(c, "demo@example.com");
    c.Send("USR 7 TWN S " + ticket + "\r\n");
    EXPECT_EQ(c.Next(), "911 7") << ticket;
    c.Send("OUT 8\r\n");
    EXPECT_TRUE(c.WaitClosed());
  }
}

TEST_F(DevServerTest, ChallengeAnswerIsCheckedLikeAStrictServer) {
  options_.challengeIntervalMs = 20;
  Start();
  struct Case {
    std::string_view product;
    bool rightDigest;
    bool accepted;
  } cases[] = {
      {kProductId, true, true},
      {kProductId, false, false},
      {"PROD0090YUAUV{2B", true, false},
  };
  for (const Case& k : cases) {
    LineClient c(ns_->Port());
    SignIn(c);
    std::string chl = c.Next();
    ASSERT_EQ(chl.rfind("CHL 0 ", 0), 0u) << chl;
    std::string digest = Md5Hex(chl.substr(6) + std::string(kProductKey));
    if (!k.rightDigest) digest = Md5Hex(chl.substr(6));
    // The digest follows the header without its own CR LF, here in two writes.
    c.Send("QRY 8 " + std::string(k.product) + " 32\r\n" + digest.substr(0, 10));
    velmora::test::Pump(5);
    c.Send(digest.substr(10));
    if (k.accepted) {
      EXPECT_EQ(c.NextReply(), "QRY 8");
      c.Send("SYN 9 120\r\n");
      EXPECT_EQ(c.NextReply(), "SYN 9 120");
    } else {
      EXPECT_EQ(c.NextReply(), "540 8") << k.product;
      EXPECT_TRUE(c.WaitClosed());
    }
  }
}

TEST_F(DevServerTest, ListCommandsAnswerWithVersionOrNumericError) {
  Start();
  LineClient c(ns_->Port());
  c.Send("SYN 1 0\r\n");
  EXPECT_EQ(c.Next(), "715 1");
  SignIn(c);
  // can.demir is in FL and AL, spam.sender in FL and BL, stranger only in RL.
  const std::pair<std::string, std::string> exchanges[] = {
      {"REM 9 FL zeynep@example.com", "REM 9 FL 121 zeynep@example.com"},
      {"REM 10 FL zeynep@example.com", "216 10"},
      {"REM 11 AL spam.sender@example.com", "216 11"},
      {"REM 12 RL stranger@example.com", "201 12"},
      {"REM 13 fl can.demir@example.com", "201 13"},
      {"ADD 14 AL ayse.yilmaz@example.com ayse.yilmaz@example.com", "215 14"},
      {"ADD 15 FL new@example.com New%20One", "ADD 15 FL 122 new@example.com New%20One 0"},
      {"ADD 16 FL NEW@example.com Again", "215 16"},
      {"ADD 17 BL bad", "208 17"},
      {"ADD 18 AL two@@example.com", "208 18"},
      {"ADD 19  new@example.com", "201 19"},
      {"ADD 20 RL fan@example.com Fan", "201 20"},
      {"ADD 21 AL spam.sender@example.com spam.sender@example.com", "219 21"},
      {"ADD 22 BL can.demir@example.com can.demir@example.com", "219 22"},
      // A move: out of one list, then into the other.
      {"REM 23 AL can.demir@example.com", "REM 23 AL 123 can.demir@example.com"},
      {"ADD 24 BL can.demir@example.com can.demir@example.com", "ADD 24 BL 124 can.demir@example.com can.demir@example.com"},
      {"ADD 25 AL stranger@example.com Stranger", "ADD 25 AL 125 stranger@example.com Stranger"},
      {"REM 26 FL ", "216 26"},
      {"ADD 27 BL x@example.com friendly name", "224 27"},
      {"SYN 28 0", "SYN 28 125 23 3"},
  };
  for (const auto& [command, reply] : exchanges) {
    c.Send(command + "\r\n");
    EXPECT_EQ(c.Next(), reply) << command;
  }
  const std::vector<std::string> lists = ListLines(c, 23);
  for (const char* line : {"LST can.demir@example.com Can%20Demir 5 2", "LST stranger@example.com Stranger 10",
                           "LST new@example.com New%20One 1 0"}) {
    EXPECT_NE(std::find(lists.begin(), lists.end(), line), lists.end()) << line;
  }
  // The lists and their version outlive the session.
  LineClient next(ns_->Port());
  SignIn(next);
  next.Send("SYN 8 125\r\n");
  EXPECT_EQ(next.Next(), "SYN 8 125");
}

TEST_F(DevServerTest, NamesTravelPercentEncodedAndComeBackAsSent) {
  Start();
  LineClient early(ns_->Port());
  early.Send("REA 1 demo@example.com Early\r\n");
  EXPECT_EQ(early.Next(), "715 1");
  LineClient c(ns_->Port());
  SignIn(c);
  std::string longest;  // kMaxNameBytes when encoded
  for (int i = 0; i < 64; ++i) longest += "%C4%B0";
  longest += "abc";
  const std::pair<std::string, std::string> exchanges[] = {
      {"ADD 8 FL m02@example.com Ali%20Veli", "ADD 8 FL 121 m02@example.com Ali%20Veli 0"},
      {"ADD 9 AL m02@example.com %C4%B0rem", "ADD 9 AL 122 m02@example.com %C4%B0rem"},
      {"ADD 10 FL m03@example.com " + longest, "ADD 10 FL 123 m03@example.com " + longest + " 0"},
      // A raw blank makes the name's second word a group id.
      {"ADD 11 FL m04@example.com Ali Veli", "224 11"},
      {"ADD 12 FL m04@example.com " + longest + "d", "209 12"},
      {"ADD 13 FL m04@example.com %DEifre", "209 13"},
      {"ADD 14 FL m04@example.com 100%", "209 14"},
      {"ADD 15 FL m04@example.com \xC4\xB0rem", "209 15"},
      {"REA 16 demo@example.com Yeni%20%C4%B0sim", "REA 16 124 demo@example.com Yeni%20%C4%B0sim"},
      {"REA 17 demo@example.com %20%20", "209 17"},
      {"REA 18 demo@example.com ", "209 18"},
      {"REA 19 demo@example.com " + longest + "d", "209 19"},
      {"REA 20 test@example.com Other", "201 20"},
      {"REA 21 demo@example.com Two words", "200 21"},
  };
  for (const auto& [command, reply] : exchanges) {
    c.Send(command + "\r\n");
    EXPECT_EQ(c.Next(), reply) << command;
  }
  c.Send("SYN 22 0\r\n");
  EXPECT_EQ(c.Next(), "SYN 22 124 25 3");
  const std::vector<std::string> lists = ListLines(c, 25);
  ASSERT_EQ(lists.size(), 25u);
  EXPECT_EQ(lists[23], "LST m02@example.com Ali%20Veli 3 0");
  EXPECT_EQ(lists[24], "LST m03@example.com " + longest + " 1 0");
  LineClient next(ns_->Port());
  EXPECT_EQ(SignInReply(next, "demo@example.com", "velmora"),
            "USR 7 OK demo@example.com Yeni%20%C4%B0sim 1 0");
}

TEST_F(DevServerTest, SecondSignInOfAnAddressEndsTheFirstSession) {
  Start();
  struct Case {
    std::string address;
    std::string pwd;
    bool endsFirst;
  } cases[] = {
      {"demo@example.com", "velmora", true},
      {"DEMO@Example.com", "velmora", true},
      {"test@example.com", "t%2Ce%3Ds%25t", false},
  };
  for (const Case& k : cases) {
    LineClient first(ns_->Port());
    SignIn(first);
    LineClient second(ns_->Port());
    EXPECT_EQ(SignInReply(second, k.address, k.pwd).rfind("USR 7 OK ", 0), 0u) << k.address;
    if (k.endsFirst) {
      EXPECT_EQ(first.Next(), "OUT OTH") << k.address;
      EXPECT_TRUE(first.WaitClosed());
    } else {
      first.Send("PNG\r\n");
      EXPECT_EQ(first.Next(), "QNG 50") << k.address;
    }
    second.Send("PNG\r\n");
    EXPECT_EQ(second.Next(), "QNG 50") << k.address;
  }
}

struct ProfileCase {
  const char* name;
  std::vector<std::string> variants;
  bool trickle;
  bool noProfile;
};

void PrintTo(const ProfileCase& k, std::ostream* os) { *os << k.name; }

const ProfileCase kProfileCases[] = {
    {"notification server", {}, false, false},
    {"dispatch server signing in itself", {"direct"}, false, false},
    {"one byte at a time", {}, true, false},
    {"no profile", {}, false, true},
};

class ProfileMessage : public DevServerTest, public ::testing::WithParamInterface<ProfileCase> {};

// Between the acceptance and the answer to "SYN": the profile message, whose
// body holds line ends of its own and ends with an empty line.
TEST_P(ProfileMessage, FollowsTheAcceptanceWithItsBodyWhole) {
  const ProfileCase& k = GetParam();
  options_.variants = k.variants;
  options_.trickle = k.trickle;
  options_.noProfile = k.noProfile;
  Start();
  LineClient c(SignInPort());
  ASSERT_EQ(SignInReply(c, "demo@example.com", "velmora"), "USR 7 OK demo@example.com Demo%20Kullan%C4%B1c%C4%B1 1 0");
  if (k.noProfile) {
    EXPECT_EQ(profile_.line, "");
  } else {
    const std::string& body = profile_.body;
    EXPECT_EQ(profile_.line, "MSG Hotmail Hotmail " + std::to_string(body.size()));
    EXPECT_EQ(body.rfind("MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsprofile; charset=UTF-8\r\nLoginTime: ", 0),
              0u) << EscapeForLog(body);
    EXPECT_NE(body.find("\r\npreferredEmail: demo@example.com\r\n"), std::string::npos) << EscapeForLog(body);
    EXPECT_EQ(body.find("\r\n\r\n"), body.size() - 4) << EscapeForLog(body);
  }
  c.Send("SYN 8 120\r\n");
  EXPECT_EQ(c.Next(), "SYN 8 120");
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileMessage, ::testing::ValuesIn(kProfileCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return test::CaseName(info.param.name); });

// demo@example.com adds test@example.com to its forward list and removes it
// again; test@example.com is signed in all along, or only after the addition.
struct PushCase {
  const char* name;
  std::vector<std::string> variants;
  bool signedInBeforeAdd;
  std::string addPush;  // what test@example.com's session gets; "" for nothing
  std::string removePush;
};

void PrintTo(const PushCase& k, std::ostream* os) { *os << k.name; }

const PushCase kPushCases[] = {
    {"with version", {}, true, "ADD 0 RL 6 demo@example.com Demo%20Kullan%C4%B1c%C4%B1", "REM 0 RL 7 demo@example.com"},
    {"without version", {"push-no-version"}, true, "ADD 0 RL demo@example.com Demo%20Kullan%C4%B1c%C4%B1", ""},
    {"signed in after the addition", {}, false, "", "REM 0 RL 7 demo@example.com"},
};

class ReverseListPush : public DevServerTest, public ::testing::WithParamInterface<PushCase> {
 protected:
  // The push, then the notification about it: a body of exactly the length
  // its header gives, ending with its closing tag and no line end.
  static void ExpectPush(LineClient& c, const std::string& push, const std::string& says) {
    if (push.empty()) return;  // the reply that comes next shows that nothing came
    EXPECT_EQ(c.Next(), push);
    const WithBody note = NextWithBody(c);
    EXPECT_EQ(note.line, "NOT " + std::to_string(note.body.size()));
    EXPECT_EQ(note.body.rfind("<NOTIFICATION ", 0), 0u) << note.body;
    EXPECT_TRUE(note.body.ends_with("</NOTIFICATION>")) << EscapeForLog(note.body);
    EXPECT_NE(note.body.find("demo@example.com (Demo Kullan\xC4\xB1" "c\xC4\xB1) " + says), std::string::npos)
        << note.body;
  }
};

TEST_P(ReverseListPush, FollowsTheOtherAccountsForwardList) {
  const PushCase& k = GetParam();
  options_.variants = k.variants;
  Start();
  LineClient a(ns_->Port());
  SignIn(a);
  LineClient b(ns_->Port());
  auto signInB = [&] {
    ASSERT_EQ(SignInReply(b, "test@example.com", "t%2Ce%3Ds%25t").rfind("USR 7 OK ", 0), 0u);
  };
  if (k.signedInBeforeAdd) signInB();
  // Half a line of b's is on its way while the push goes out to b.
  b.Send("PN");
  a.Send("ADD 8 FL test@example.com Test\r\n");
  EXPECT_EQ(a.Next(), "ADD 8 FL 121 test@example.com Test 0");
  ExpectPush(b, k.addPush, "added you");
  b.Send("G\r\n");
  EXPECT_EQ(b.Next(), "QNG 50");
  if (!k.signedInBeforeAdd) signInB();
  b.Send("SYN 10 5\r\n");
  EXPECT_EQ(b.Next(), "SYN 10 6 4 1");
  const std::vector<std::string> added = ListLines(b, 4);
  EXPECT_NE(std::find(added.begin(), added.end(), "LST demo@example.com Demo%20Kullan%C4%B1c%C4%B1 8"), added.end());

  a.Send("REM 9 FL test@example.com\r\n");
  EXPECT_EQ(a.Next(), "REM 9 FL 122 test@example.com");
  ExpectPush(b, k.removePush, "removed you");
  b.Send("SYN 11 6\r\n");
  EXPECT_EQ(b.Next(), "SYN 11 7 3 1");
  for (const std::string& line : ListLines(b, 3)) EXPECT_EQ(line.find("demo@"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, ReverseListPush, ::testing::ValuesIn(kPushCases),
                         [](const ::testing::TestParamInfo<PushCase>& info) { return test::CaseName(info.param.name); });

// The nexus names --login-host in DALogin=, which may be another name for
// the same server than the one the client reached the nexus by: two TLS
// origins, each checked against the certificate.
struct LoginHostCase {
  const char* name;
  std::string nexusHost;
  std::string loginHost;
  std::vector<std::string> variants;
  bool redirect;
};

void PrintTo(const LoginHostCase& k, std::ostream* os) { *os << k.name; }

const LoginHostCase kLoginHostCases[] = {
    {"nexus by address login by name", "127.0.0.1", "localhost", {}, false},
    {"nexus by name login by address", "localhost", "127.0.0.1", {}, false},
    {"redirect to the login host", "localhost", "127.0.0.1", {}, true},
    {"dispatch server signing in itself", "localhost", "127.0.0.1", {"direct"}, false},
};

class LoginHost : public DevServerTest, public ::testing::WithParamInterface<LoginHostCase> {};

TEST_P(LoginHost, IsWhereTheNexusSendsTheLoginRequest) {
  const LoginHostCase& k = GetParam();
  options_.loginHost = k.loginHost;
  options_.loginRedirect = k.redirect;
  options_.variants = k.variants;
  Start();
  const std::string origin = k.loginHost + ":" + std::to_string(passport_->Port());
  const httplib::Result nexus = Get(kNexusPath, "", k.nexusHost);
  ASSERT_TRUE(nexus) << httplib::to_string(nexus.error());
  EXPECT_NE(nexus->get_header_value("PassportURLs").find("DALogin=" + origin + kLoginPath + ","), std::string::npos)
      << nexus->get_header_value("PassportURLs");

  LineClient c(SignInPort());
  const std::string authorization = Authorization("demo%40example.com", "velmora", Greet(c, "demo@example.com"));
  httplib::Result login = Get(kLoginPath, authorization, k.loginHost);
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  if (k.redirect) {
    EXPECT_EQ(login->get_header_value("Location"), "https://" + origin + kSecondLoginPath);
    login = Get(kSecondLoginPath, authorization, k.loginHost);
    ASSERT_TRUE(login) << httplib::to_string(login.error());
  }
  c.Send("USR 7 TWN S " + TicketIn(login) + "\r\n");
  EXPECT_EQ(c.Next(), "USR 7 OK demo@example.com Demo%20Kullan%C4%B1c%C4%B1 1 0");
}

INSTANTIATE_TEST_SUITE_P(Table, LoginHost, ::testing::ValuesIn(kLoginHostCases),
                         [](const ::testing::TestParamInfo<LoginHostCase>& info) { return test::CaseName(info.param.name); });

TEST_F(DevServerTest, VersionsVariantWritesListsAndErrorsLikeAnotherRelease) {
  options_.variants = {"versions", "out-echo"};
  Start();
  LineClient c(ns_->Port());
  c.Send("CVR 1" + std::string(kCvrTail) + "demo@example.com\r\n");
  EXPECT_EQ(c.Next(), "CVR 1 6.2.0205 6.2.0205 6.0.0602 http://download.example.net/msgr/6.2/setup.exe "
                      "http://www.example.net/messenger");
  SignIn(c);
  c.Send("SYN 8 0\r\n");
  EXPECT_EQ(c.Next(), "SYN 8 120 23 3");
  const std::vector<std::string> lists = ListLines(c, 23);
  ASSERT_EQ(lists.size(), 23u);
  EXPECT_EQ(lists[0], "LST ayse.yilmaz@example.com ayse.yilmaz@example.com 11 1");
  // A group field outside the forward list too.
  EXPECT_NE(std::find(lists.begin(), lists.end(), "LST stranger@example.com stranger@example.com 8 0"), lists.end());
  c.Send("ADD 9 BL bad\r\n");
  EXPECT_EQ(c.Next(), "205 9");
  c.Send("REM 10 AL ayse.yilmaz@example.com\r\n");
  EXPECT_EQ(c.Next(), "REM 10 AL 121 ayse.yilmaz@example.com");
  c.Send("OUT 11\r\n");
  EXPECT_EQ(c.Next(), "OUT");
  EXPECT_TRUE(c.WaitClosed());
}

TEST_F(DevServerTest, LoginServerSplitsTheHeaderBeforeDecodingEachValue) {
  Start();
  struct Case {
    std::string signIn;
    std::string pwd;
    std::string challenge;
    int status;
  } cases[] = {
      {"test%40example.com", "t%2Ce%3Ds%25t", kChallenge, 200},
      {"TEST%40Example.com", "t%2Ce%3Ds%25t", kChallenge, 200},
      {"test%40example.com", "t,e=s%t", kChallenge, 401},
      {"test%40example.com", "t%2Ce%3Ds%25", kChallenge, 401},
      {"demo%40example.com", "wrong", kChallenge, 401},
      {"nobody%40example.com", "velmora", kChallenge, 401},
      {"demo%40example.com", "velmora", "lc=1033,id=507", 401},
      {"turkce%40example.com", "%C5%9Eifre1%C4%9F", kChallenge, 200},
      {"turkce%40example.com", "%c5%9eifre1%c4%9f", kChallenge, 200},
      // The same password in Windows-1254, escaped and raw; then raw UTF-8.
      {"turkce%40example.com", "%DEifre1%F0", kChallenge, 401},
      {"turkce%40example.com", "\xDEifre1\xF0", kChallenge, 401},
      {"turkce%40example.com", "\xC5\x9Eifre1\xC4\x9F", kChallenge, 401},
  };
  for (const Case& k : cases) {
    httplib::Result result = Get(kLoginPath, Authorization(k.signIn, k.pwd, k.challenge));
    ASSERT_TRUE(result) << k.pwd;
    EXPECT_EQ(result->status, k.status) << k.signIn << " " << k.pwd;
    std::string info = result->get_header_value(k.status == 200 ? "Authentication-Info"
                                                                 : "WWW-Authenticate");
    EXPECT_NE(info.find(k.status == 200 ? "da-status=success" : "da-status=failed"),
              std::string::npos) << info;
  }
  EXPECT_EQ(Get(kLoginPath)->status, 401);
}

TEST_F(DevServerTest, RedirectAndSchemeFlagsChangeWhatThePassportSidesSay) {
  options_.loginRedirect = true;
  options_.daLoginScheme = true;
  Start();
  std::string origin = "localhost:" + std::to_string(passport_->Port());
  EXPECT_NE(Get(kNexusPath)->get_header_value("PassportURLs").find("DALogin=https://" + origin +
                                                                    "/login.srf,"),
            std::string::npos);
  std::string authorization = Authorization("demo%40example.com", "velmora", kChallenge);
  httplib::Result first = Get(kLoginPath, authorization);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 302);
  EXPECT_EQ(first->get_header_value("Location"), "https://" + origin + kSecondLoginPath);
  httplib::Result second = Get(kSecondLoginPath, authorization);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
}

// A proxy in front of the HTTPS port: the login addresses name its port.
TEST_F(DevServerTest, AdvertisedHttpsPortIsTheOneNamedToClients) {
  options_.loginRedirect = true;
  options_.advertisedHttpsPort = 4242;
  Start();
  EXPECT_NE(Get(kNexusPath)->get_header_value("PassportURLs").find("DALogin=localhost:4242/login.srf,"),
            std::string::npos);
  httplib::Result first = Get(kLoginPath, Authorization("demo%40example.com", "velmora", kChallenge));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_header_value("Location"), "https://localhost:4242" + std::string(kSecondLoginPath));
}

TEST_F(DevServerTest, TrickledRepliesArriveWhole) {
  options_.trickle = true;
  Start();
  LineClient d(dispatch_->Port());
  d.Send("VER 1 MSNP8 CVR0\r\nUSR 2 TWN I demo@example.com\r\n");
  EXPECT_EQ(d.Next(), "VER 1 MSNP8 CVR0");
  EXPECT_EQ(d.Next().rfind("XFR 2 NS 127.0.0.1:", 0), 0u);
}

// How a connection ends, seen from a plain socket: "fin", "reset", or what
// arrived before the end.
std::string EndingAfter(quint16 port, const std::string& send) {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return errno == ECONNREFUSED ? "refused" : "connect failed";
  }
  ::fcntl(sock, F_SETFL, O_NONBLOCK);
  ::send(sock, send.data(), send.size(), MSG_NOSIGNAL);
  std::string received;
  std::string ending = "open";
  WaitUntil([&] {
    char buffer[512];
    ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) ending = "fin";
    if (n < 0 && errno == ECONNRESET) ending = "reset";
    return ending != "open";
  });
  ::close(sock);
  return received + ending;
}

// Loopback connections that never say a word; closed when this ends, and
// by the server once their handshake time is up. They connect all at once:
// one after the other, each would wait for the small listen backlog.
class IdleConnections {
 public:
  IdleConnections(quint16 port, int count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> pending;
    for (int i = 0; i < count; ++i) {
      const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (sock < 0) return;
      sockets_.push_back(sock);
      if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ++connected_;
      } else if (errno == EINPROGRESS) {
        pending.push_back({sock, POLLOUT, 0});
      }
    }
    while (!pending.empty() && ::poll(pending.data(), pending.size(), 30000) > 0) {
      std::erase_if(pending, [this](const pollfd& p) {
        if (p.revents == 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0) ++connected_;
        return true;
      });
    }
  }
  ~IdleConnections() {
    for (int sock : sockets_) ::close(sock);
  }
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;
  int Connected() const { return connected_; }

 private:
  std::vector<int> sockets_;
  int connected_ = 0;
};

TEST_F(DevServerTest, IdleConnectionsDoNotHoldTheHttpsPortFromOthers) {
  Start();
  IdleConnections idle(static_cast<quint16>(passport_->Port()), 200);
  ASSERT_EQ(idle.Connected(), 200);
  // Each idle connection may hold the port for a while, not for everyone:
  // a client that speaks gets its answer well before they give up.
  httplib::SSLClient client("localhost", passport_->Port());
  client.set_ca_cert_path(VELMORA_DEVSERVER_CERT);
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(3);
  client.set_read_timeout(3);
  const httplib::Result result = client.Get(kNexusPath);
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
}

TEST_F(DevServerTest, HandshakeTrickledByteByByteIsCutOff) {
  Start();
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<quint16>(passport_->Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A handshake record of 512 bytes announced, then its bytes one by one,
  // 200 ms apart: each read is quick, the handshake never ends. Stops after
  // 15 s of bytes if the server keeps listening.
  const std::string header("\x16\x03\x01\x02\x00", 5);
  ::send(sock, header.data(), header.size(), MSG_NOSIGNAL);
  bool closed = false;
  for (int sent = 0; sent < 75 && !closed; ++sent) {
    pollfd readable{sock, POLLIN, 0};
    if (::poll(&readable, 1, 200) > 0) {
      char byte;
      closed = ::recv(sock, &byte, 1, 0) <= 0;
    }
    if (!closed) closed = ::send(sock, "\0", 1, MSG_NOSIGNAL) < 0;
  }
  ::close(sock);
  EXPECT_TRUE(closed);
}

// A TLS client on a plain loopback socket that finishes its handshake, then
// sends its request a few bytes at a time, each piece a TLS record of its own.
// The handshake gives up after 3 s, so that a server that holds it fails the
// test instead of hanging it; after it, the socket does not block.
class TlsTrickler {
 public:
  TlsTrickler(SSL_CTX* context, int port) {
    std::signal(SIGPIPE, SIG_IGN);  // writes to a connection the server cut off
    sock_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{3, 0};
    ::setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(sock_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ssl_ = SSL_new(context);
    handshaken_ = ::connect(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  SSL_set_fd(ssl_, sock_) == 1 && SSL_connect(ssl_) == 1;
    ::fcntl(sock_, F_SETFL, O_NONBLOCK);
  }
  ~TlsTrickler() {
    SSL_free(ssl_);
    ::close(sock_);
  }
  TlsTrickler(const TlsTrickler&) = delete;
  TlsTrickler& operator=(const TlsTrickler&) = delete;

  bool Handshaken() const { return handshaken_; }
  // False once the server has closed the connection.
  bool Send(std::string_view bytes) {
    const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    return n > 0 || Busy(n);
  }
  // One whole HTTP answer: its head and as many body bytes as its
  // Content-Length gives; what came when the server closed or wait ran out.
  std::string AnswerWithin(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    std::string received;
    for (;;) {
      const std::size_t head = received.find("\r\n\r\n");
      if (head != std::string::npos) {
        std::size_t length = 0;
        const std::size_t field = received.find("Content-Length: ");
        if (field != std::string::npos && field < head) length = std::stoul(received.substr(field + 16));
        if (received.size() >= head + 4 + length) return received;
      }
      char byte;
      const int n = SSL_read(ssl_, &byte, 1);
      if (n > 0) {
        received += byte;
        continue;
      }
      if (!Busy(n)) return received;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd readable{sock_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return received;
    }
  }
  // Whether the server closes the connection within wait, sending no data.
  // The server's messages after the handshake (session tickets) are read
  // and passed over.
  bool ClosesWithin(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      char byte;
      const int n = SSL_read(ssl_, &byte, 1);
      if (n > 0) return false;
      if (!Busy(n)) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd readable{sock_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
    }
  }

 private:
  bool Busy(int rc) const {
    const int error = SSL_get_error(ssl_, rc);
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
  }

  int sock_ = -1;
  SSL* ssl_ = nullptr;
  bool handshaken_ = false;
};

using ClientTls = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
ClientTls MakeClientTls() { return {SSL_CTX_new(TLS_client_method()), &SSL_CTX_free}; }

const std::string kNexusHeadStart = std::string("GET ") + kNexusPath + " HTTP/1.1\r\nHost: localhost\r\nX-Slow: ";

TEST_F(DevServerTest, RequestHeadTrickledAfterTheHandshakeIsCutOffAtItsDeadline) {
  options_.httpsHeadLimitMs = 1000;
  Start();
  ClientTls tls = MakeClientTls();
  TlsTrickler slow(tls.get(), passport_->Port());
  ASSERT_TRUE(slow.Handshaken());
  // A byte every 100 ms: each read is quick, the head never ends. Stops after
  // 5 s if the server keeps the connection.
  const std::string head = kNexusHeadStart + std::string(100, 'a');
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (std::size_t i = 0; i < 50 && !closed; ++i) {
    closed = !slow.Send(head.substr(i % head.size(), 1)) || slow.ClosesWithin(std::chrono::milliseconds(100));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(closed);
  // The deadline closed it, not an earlier limit on slow clients.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
}

// A client may send its login request on the connection of its nexus
// request, as real Passport servers allow.
TEST_F(DevServerTest, AnHttpsConnectionServesOneRequestAfterAnother) {
  Start();
  ClientTls tls = MakeClientTls();
  TlsTrickler client(tls.get(), passport_->Port());
  ASSERT_TRUE(client.Handshaken());
  const std::string request = std::string("GET ") + kNexusPath + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client.Send(request)) << "request " << i;
    const std::string answer = client.AnswerWithin(std::chrono::seconds(30));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << "request " << i << ": " << answer;
  }
}

TEST_F(DevServerTest, CrowdTricklingRequestHeadsDoesNotKeepARealRequestWaiting) {
  // Twice as many trickling connections as are served at once; the head
  // limit is a minute, so that a request kept waiting behind the crowd
  // would wait that long.
  options_.httpsConnectionLimit = 32;
  options_.httpsHeadLimitMs = 60000;
  Start();
  ClientTls tls = MakeClientTls();
  std::vector<std::unique_ptr<TlsTrickler>> crowd;
  for (int i = 0; i < 64; ++i) {
    crowd.push_back(std::make_unique<TlsTrickler>(tls.get(), passport_->Port()));
    // Past the limit, a newcomer's handshake waits until someone makes room.
    ASSERT_TRUE(crowd.back()->Handshaken()) << "connection " << i;
    crowd.back()->Send(kNexusHeadStart);
  }
  std::future<std::pair<httplib::Result, std::chrono::steady_clock::duration>> request =
      std::async(std::launch::async, [this] {
        const auto start = std::chrono::steady_clock::now();
        httplib::Result result = Get(kNexusPath);
        return std::make_pair(std::move(result), std::chrono::steady_clock::now() - start);
      });
  // The crowd goes on trickling while the real request runs.
  while (request.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    for (auto& slow : crowd) slow->Send("a");
  }
  auto [result, took] = request.get();
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
  // Only a request kept waiting for the crowd's head limit comes near this.
  EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(DevServerTest, LineThatIsNotUtf8ClosesTheConnection) {
  Start();
  const struct {
    quint16 port;
    std::string send;
    std::string ending;
  } cases[] = {
      {dispatch_->Port(), "VER 1 MSNP8\r\nVER 2 MSNP8 \xFF\r\nOUT\r\n", "VER 1 MSNP8\r\nfin"},
      {ns_->Port(), "VER 1 MSNP8 \xC0\xAF\r\nOUT\r\n", "fin"},
      {ns_->Port(), "USR 1 TWN I d\xE9mo@example.com\r\nOUT\r\n", "fin"},
      {ns_->Port(), "VER 1 MSNP8 \xC3\xA9\r\nOUT\r\n", "VER 1 MSNP8\r\nfin"},
  };
  for (const auto& k : cases) EXPECT_EQ(EndingAfter(k.port, k.send), k.ending) << EscapeForLog(k.send);
}

TEST_F(DevServerTest, CloseAndResetFaultsEndTheConnectionAtTheirCommand) {
  options_.closeAt = {{"ns", "USR"}, {"dispatch", ""}};
  options_.resetAt = {{"ns", "SYN"}};
  Start();
  EXPECT_EQ(EndingAfter(dispatch_->Port(), "VER 1 MSNP8 CVR0\r\n"), "fin");
  EXPECT_EQ(EndingAfter(ns_->Port(), "VER 1 MSNP8 CVR0\r\nUSR 2 TWN I demo@example.com\r\n"),
            "VER 1 MSNP8 CVR0\r\nfin");
  EXPECT_EQ(EndingAfter(ns_->Port(), "SYN 1 0\r\n"), "reset");
}

class DevServerProgram : public ::testing::Test {
 protected:
  void TearDown() override {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  QProcess process_;
};

TEST_F(DevServerProgram, FirstLineNamesThePortsAndSigtermEndsIt) {
  process_.start(VELMORA_DEVSERVER_PROGRAM,
                 {"--dispatch-port", "0", "--ns-port", "0", "--https-port", "0", "--refuse",
                  "ns", "--burst", "3", "--garbage", "--long-line", "5000", "--login-host", "127.0.0.1"});
  ASSERT_TRUE(process_.waitForReadyRead(10000));
  QString first = QString::fromUtf8(process_.readLine()).trimmed();
  QRegularExpression shape("^velmora-devserver listening dispatch=(\\d+) ns=(\\d+) https=(\\d+)$");
  QRegularExpressionMatch match = shape.match(first);
  ASSERT_TRUE(match.hasMatch()) << first.toStdString();
  EXPECT_EQ(EndingAfter(static_cast<quint16>(match.captured(2).toUInt()), ""), "refused");
  LineClient dispatch(static_cast<quint16>(match.captured(1).toUInt()));
  dispatch.Send("VER 1 MSNP8\r\n");
  EXPECT_EQ(dispatch.Next(), "VER 1 MSNP8");
  const std::string https = match.captured(3).toStdString();
  httplib::SSLClient nexus("localhost", std::stoi(https));
  nexus.set_ca_cert_path(VELMORA_DEVSERVER_CERT);
  nexus.enable_server_certificate_verification(true);
  const httplib::Result urls = nexus.Get(kNexusPath);
  ASSERT_TRUE(urls) << httplib::to_string(urls.error());
  EXPECT_NE(urls->get_header_value("PassportURLs").find("DALogin=127.0.0.1:" + https + "/login.srf,"),
            std::string::npos);
  process_.terminate();
  ASSERT_TRUE(process_.waitForFinished(10000));
  EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_.exitCode(), 0);
}

TEST_F(DevServerProgram, BadFlagsAreRefusedWithAMessage) {
  const QStringList cases[] = {
      {"--ns-port", "70000"}, {"--burst", "12a"},      {"--refuse", "mail"},
      {"--close-at", "nexus:USR"}, {"--no-such-flag"}, {"--accounts", "/nonexistent.json"},
      {"--variant", "no-such-variant"}, {"--login-host", ""}, {"--login-host", "login.example.com,x"},
  };
  for (const QStringList& args : cases) {
    process_.start(VELMORA_DEVSERVER_PROGRAM, args);
    ASSERT_TRUE(process_.waitForFinished(10000));
    EXPECT_EQ(process_.exitCode(), 2) << args.join(' ').toStdString();
    EXPECT_TRUE(process_.readAllStandardError().startsWith("velmora-devserver: "));
  }
  process_.start(VELMORA_DEVSERVER_PROGRAM, {"--help"});
  ASSERT_TRUE(process_.waitForFinished(10000));
  EXPECT_EQ(process_.exitCode(), 0);
  QByteArray help = process_.readAllStandardOutput();
  for (const char* flag : {"--dispatch-port", "--accounts", "--challenge-interval", "--refuse",
                           "--trickle", "--silent-at", "--burst", "--long-line", "--garbage", "--variant",
                           "one-time-ticket", "push-no-version", "--login-host", "--no-profile"}) {
    EXPECT_TRUE(help.contains(flag)) << flag;
  }
}

}  // namespace
}  // namespace velmora::devserver
