// The Passport exchange against local HTTPS servers: the requests made, the
// header bytes that arrive, redirects, long replies, certificate checks and
// time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AuthorizationCases.h"
#include "EventLoop.h"
#include "Credentials.h"
#include "HttpsHeaderFetch.h"
#include "Passport.h"
#include "PassportAccess.h"
#include "TestHttpsServer.h"

namespace velmora {
namespace {

using test::RunningServer;
using test::SeenRequest;

using test::kSite;
const std::string kTicket = "t=ticket&p=profile";

class TypedCredentials : public ICredentialSource {
 public:
  std::string AddressText() const override { return address; }
  std::string PasswordText() const override { return password; }
  std::string address = "alice@example.com";
  std::string password = "secret";
};

std::size_t Connections(const std::vector<SeenRequest>& requests) {
  std::set<int> ports;
  for (const auto& request : requests) ports.insert(request.clientPort);
  return ports.size();
}

std::vector<std::string> Paths(const std::vector<SeenRequest>& requests) {
  std::vector<std::string> paths;
  for (const auto& request : requests) paths.push_back(request.path);
  return paths;
}

// A nexus and a login server on one HTTPS server: the nexus names
// loginPath_ as the login address; "/login2.srf" accepts the password
// "secret"; "/hop/N" redirects N more times before reaching it; "/loop"
// redirects to itself; "/to-plain" redirects to plainTarget_.
class PassportOverHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The servers are local: a proxy from the environment must not step in.
    ::setenv("no_proxy", "*", 1);
    // The servers write bodies the client never reads.
    std::signal(SIGPIPE, SIG_IGN);
  }

  PassportOverHttps() {
    server_.Get("/rdr/pprdr.asp", [this](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      response.set_header("Set-Cookie", "MSPRequ=lt=1; path=/");
      std::string urls = "DARealm=Passport.example.net,";
      const std::string origin = loginOrigin_.empty() ? "localhost:" + std::to_string(Port()) : loginOrigin_;
      if (nexusNamesLogin_) urls += "DALogin=" + origin + loginPath_ + ",";
      response.set_header("PassportURLs", urls + "DAReg=https://localhost/reg,Properties=x");
    });
    server_.Get("/login2.srf", [this](const httplib::Request& request, httplib::Response& response) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      if (request.get_header_value("Authorization").find(",pwd=secret,") == std::string::npos) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Passport1.4 da-status=failed,srealm=Passport.example.net");
        return;
      }
      // Header names sort before "Authentication-Info", so the ticket comes last.
      for (int i = 0; padHeaders_ && i < 10; ++i) {
        response.set_header("A-Padding-" + std::to_string(i), std::string(1000, 'p'));
      }
      response.set_header("Authentication-Info", "Passport1.4 da-status=success,tname=MSPAuth,from-PP='" +
                                                     kTicket + "',ru=http://messenger.example.com");
      response.set_content(std::string(200000, 'b'), "text/html");
    });
    server_.Get(R"(/hop/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      const int left = std::stoi(request.matches[1]);
      response.set_redirect(Url(left > 0 ? "/hop/" + std::to_string(left - 1) : "/login2.srf"));
    });
    server_.Get("/loop", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(Url("/loop"));
    });
    server_.Get("/to-plain", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(plainTarget_);
    });
    running_ = std::make_unique<RunningServer>(server_, "127.0.0.1");
  }

  int Port() const { return running_->Port(); }
  std::string Url(const std::string& path) const { return "https://localhost:" + std::to_string(Port()) + path; }
  std::vector<SeenRequest> Requests() const { return running_->Requests(); }

  PassportSettings Settings() const {
    return PassportSettings{Url("/rdr/pprdr.asp"), kSite, PASSPORT_TEST_CERT, 5000, 10000};
  }

  httplib::SSLServer server_{PASSPORT_TEST_CERT, PASSPORT_TEST_KEY};
  std::unique_ptr<RunningServer> running_;
  std::string loginPath_ = "/login2.srf";
  std::string loginOrigin_;  // host:port of the login server; empty: this server
  std::atomic<bool> nexusNamesLogin_ = true;
  bool padHeaders_ = false;
  std::atomic<int> delayMs_ = 0;  // before the nexus and the login server answer
  std::string plainTarget_;
  TypedCredentials credentials_;
};

TEST_F(PassportOverHttps, FirstTicketAsksNexusThenLoginServerLaterOnlyLoginServer) {
  Passport passport(credentials_, Settings());
  EXPECT_EQ(passport.GetPassportTicket("lc=1033,id=507"), kTicket);
  EXPECT_EQ(PassportAccess::LoginUrl(passport), Url("/login2.srf"));
  EXPECT_EQ(passport.GetPassportTicket("lc=1033,id=508"), kTicket);

  const auto requests = Requests();
  ASSERT_EQ(Paths(requests), (std::vector<std::string>{"/rdr/pprdr.asp", "/login2.srf", "/login2.srf"}));
  EXPECT_FALSE(requests[0].hasAuthorization);
  EXPECT_TRUE(requests[1].authorization.ends_with(",lc=1033,id=507"));
  EXPECT_TRUE(requests[2].authorization.ends_with(",lc=1033,id=508"));
  for (const auto& request : requests) {
    EXPECT_EQ(request.userAgent, "MSMSGS");
    // The nexus set a cookie; no cookie engine means it never comes back.
    EXPECT_FALSE(request.hasCookie);
  }
}

TEST_F(PassportOverHttps, RawHeaderBlockIsTheResponseHeadersOnly) {
  Passport passport(credentials_, Settings());
  const std::string block = passport.FetchRawHeaders(Url("/login2.srf"), "ct=1");
  EXPECT_TRUE(block.starts_with("HTTP/1.1 200 OK\r\n")) << block;
  EXPECT_TRUE(block.ends_with("\r\n\r\n")) << block;
  EXPECT_NE(block.find("\r\nAuthentication-Info: Passport1.4 da-status=success,"), std::string::npos);
  EXPECT_EQ(block.find("bbbb"), std::string::npos);
}

TEST_F(PassportOverHttps, RedirectChainCarriesTheSameAuthorization) {
  loginPath_ = "/hop/2";
  Passport passport(credentials_, Settings());
  EXPECT_EQ(passport.GetPassportTicket("ct=1"), kTicket);
  EXPECT_EQ(PassportAccess::LoginUrl(passport), Url("/hop/2"));

  const auto requests = Requests();
  ASSERT_EQ(Paths(requests),
            (std::vector<std::string>{"/rdr/pprdr.asp", "/hop/2", "/hop/1", "/hop/0", "/login2.srf"}));
  for (std::size_t i = 2; i < requests.size(); ++i) EXPECT_EQ(requests[i].authorization, requests[1].authorization);
}

// Nexus, login server and the redirects between them go over one
// connection when they share scheme, host and port; a login server elsewhere
// gets a connection of its own.
TEST_F(PassportOverHttps, OneConnectionPerOrigin) {
  httplib::SSLServer elsewhere(PASSPORT_TEST_CERT, PASSPORT_TEST_KEY);
  elsewhere.Get("/login2.srf", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Authentication-Info", "Passport1.4 da-status=success,from-PP='" + kTicket + "',ru=x");
  });
  RunningServer other(elsewhere, "127.0.0.1");
  struct Case {
    const char* name;
    std::string loginOrigin, loginPath;
    std::size_t here, there;  // connections each server saw
  };
  const std::vector<Case> cases = {
      {"login on the nexus's origin", "", "/login2.srf", 1, 0},
      {"redirects on the same origin", "", "/hop/2", 1, 0},
      {"login on another port", "localhost:" + std::to_string(other.Port()), "/login2.srf", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t seenHere = Requests().size(), seenThere = other.Requests().size();
    loginOrigin_ = c.loginOrigin;
    loginPath_ = c.loginPath;
    Passport passport(credentials_, Settings());
    EXPECT_EQ(passport.GetPassportTicket("ct=1"), kTicket);
    const auto here = Requests(), there = other.Requests();
    EXPECT_EQ(Connections({here.begin() + static_cast<long>(seenHere), here.end()}), c.here);
    EXPECT_EQ(Connections({there.begin() + static_cast<long>(seenThere), there.end()}), c.there);
  }
}

// The trust is built once for each extra CA file, however many requests and
// connections use it.
TEST_F(PassportOverHttps, TrustIsBuiltOncePerCaFile) {
  const std::string copy = ::testing::TempDir() + "velmora-trust-once.pem";
  ASSERT_EQ(std::system(("cp " + std::string(PASSPORT_TEST_CERT) + " " + copy).c_str()), 0);
  PassportSettings settings = Settings();
  settings.ExtraCaFile = copy;
  const std::size_t before = TrustStoresBuilt();
  for (int signIn = 0; signIn < 3; ++signIn) {
    Passport passport(credentials_, settings);
    // The login reply's long body ends each login connection: new connections, same trust.
    EXPECT_EQ(passport.GetPassportTicket("ct=1"), kTicket);
  }
  EXPECT_GE(Connections(Requests()), 3u);
  EXPECT_EQ(TrustStoresBuilt(), before + 1);
}

TEST_F(PassportOverHttps, WrongPasswordGivesEmptyTicket) {
  credentials_.password = "wrong";
  Passport passport(credentials_, Settings());
  EXPECT_EQ(passport.GetPassportTicket("ct=1"), "");
  EXPECT_EQ(Paths(Requests()), (std::vector<std::string>{"/rdr/pprdr.asp", "/login2.srf"}));
}

TEST_F(PassportOverHttps, NexusWithoutLoginAddressIsAskedAgainNextTime) {
  nexusNamesLogin_ = false;
  Passport passport(credentials_, Settings());
  EXPECT_EQ(passport.GetPassportTicket("ct=1"), "");
  EXPECT_EQ(PassportAccess::LoginUrl(passport), "");

  nexusNamesLogin_ = true;
  EXPECT_EQ(passport.GetPassportTicket("ct=1"), kTicket);
  EXPECT_EQ(Paths(Requests()), (std::vector<std::string>{"/rdr/pprdr.asp", "/rdr/pprdr.asp", "/login2.srf"}));
}

TEST_F(PassportOverHttps, TicketBehindTenThousandHeaderBytesIsFound) {
  padHeaders_ = true;
  Passport passport(credentials_, Settings());
  EXPECT_GT(passport.FetchRawHeaders(Url("/login2.srf"), "ct=1").find(kTicket), 10000u);
  EXPECT_EQ(passport.GetPassportTicket("ct=1"), kTicket);
}

TEST_F(PassportOverHttps, RedirectLoopStopsAfterTenRedirections) {
  loginPath_ = "/loop";
  Passport passport(credentials_, Settings());
  EXPECT_EQ(passport.GetPassportTicket("ct=1"), "");
  const auto paths = Paths(Requests());
  std::vector<std::string> expected{"/rdr/pprdr.asp"};
  expected.insert(expected.end(), 11, "/loop");
  EXPECT_EQ(paths, expected);
}

TEST_F(PassportOverHttps, NexusAndLoginServerShareOneDeadline) {
  // Each answer comes well within the limit, the two together do not: the
  // login request only gets what the nexus left.
  delayMs_ = 1050;
  Passport passport(credentials_, PassportSettings{Url("/rdr/pprdr.asp"), kSite, PASSPORT_TEST_CERT, 5000, 1500});
  EXPECT_EQ(passport.GetPassportTicket("ct=1"), "");
  EXPECT_EQ(PassportAccess::LoginUrl(passport), Url("/login2.srf"));
}

TEST_F(PassportOverHttps, PlainHttpRedirectIsNotFollowed) {
  httplib::Server plain;
  plain.Get("/login2.srf", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Authentication-Info", "da-status=success,from-PP='" + kTicket + "'");
  });
  RunningServer plainRunning(plain, "127.0.0.1");
  plainTarget_ = "http://127.0.0.1:" + std::to_string(plainRunning.Port()) + "/login2.srf";
  loginPath_ = "/to-plain";

  Passport passport(credentials_, Settings());
  EXPECT_EQ(passport.GetPassportTicket("ct=1"), "");
  EXPECT_TRUE(plainRunning.Requests().empty());
  EXPECT_TRUE(passport.FetchRawHeaders(plainTarget_, "ct=1").empty());
  EXPECT_TRUE(plainRunning.Requests().empty());
}

// Control bytes in the password travel escaped, inside the header; an address
// or a challenge that would split the request is never sent.
TEST_F(PassportOverHttps, CredentialsThatWouldSplitTheRequestAreNeverSent) {
  Passport passport(credentials_, Settings());
  ASSERT_EQ(passport.GetPassportTicket("ct=1"), kTicket);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"alice@example.com", "secret\r\nX-Injected: 1"},
      {"alice@example.com\n", "secret"},
      {"alice@example.com", std::string("sec\0ret", 7)},
  };
  for (const auto& [address, password] : cases) {
    credentials_.address = address;
    credentials_.password = password;
    passport.GetPassportTicket("ct=1");
  }
  credentials_ = TypedCredentials{};
  EXPECT_EQ(passport.GetPassportTicket("ct=1\rX-Injected: 1"), "");
  const std::vector<SeenRequest> requests = Requests();
  ASSERT_EQ(requests.size(), 4u);
  // The server reads the escapes back: each password arrived whole, inside its header.
  EXPECT_NE(requests[2].authorization.find(",pwd=secret\r\nX-Injected: 1,ct=1"), std::string::npos);
  // (The test server's reading of the header stops at the decoded NUL.)
  EXPECT_NE(requests[3].authorization.find(",pwd=sec"), std::string::npos);
}

struct CertificateCase {
  const char* name;
  bool otherAddress;  // the server on 127.0.0.2, a name the certificate lacks
  bool byIp;
  bool caGiven;
  bool accepted;
};

TEST_F(PassportOverHttps, ServerCertificateAndNameAreVerified) {
  httplib::SSLServer other(PASSPORT_TEST_CERT, PASSPORT_TEST_KEY);
  RunningServer otherRunning(other, "127.0.0.2");
  const std::vector<CertificateCase> cases = {
      {"by name, CA given", false, false, true, true},
      {"by address, CA given", false, true, true, true},
      {"CA not given", false, false, false, false},
      {"name not in the certificate", true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = c.otherAddress ? "127.0.0.2:" + std::to_string(otherRunning.Port())
                             : c.byIp       ? "127.0.0.1:" + std::to_string(Port())
                                            : "localhost:" + std::to_string(Port());
    HttpsHeaderRequest request{"https://" + host + "/rdr/pprdr.asp", "", c.caGiven ? PASSPORT_TEST_CERT : "",
                               5000, 10000};
    std::string failure;
    const std::string block = FetchHeaderBlock(request, &failure);
    if (c.accepted) {
      EXPECT_TRUE(block.starts_with("HTTP/1.1 200 OK\r\n")) << failure;
    } else {
      EXPECT_EQ(block, "");
      EXPECT_NE(failure.find("certificate"), std::string::npos) << failure;
    }
  }
  EXPECT_TRUE(otherRunning.Requests().empty());
}

// The emulator's certificate is trusted by every build. Its key ships with
// the emulator, so it must vouch for its own names only: a certificate that
// key signed for another host gets no request through.
TEST(EmulatorCertificate, VouchesForItselfAndForNoOtherHost) {
  ::setenv("no_proxy", "*", 1);
  struct Case {
    const char* name;
    const char* cert;
    const char* key;
    const char* host;
    bool accepted;
  };
  const Case cases[] = {
      {"the emulator's own certificate", DEVSERVER_CERT, DEVSERVER_KEY, "localhost", true},
      {"a certificate its key signed for 127.0.0.2", FORGED_TEST_CERT, FORGED_TEST_KEY, "127.0.0.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::SSLServer server(c.cert, c.key);
    ASSERT_TRUE(server.is_valid());
    server.Get("/login.srf", [](const httplib::Request&, httplib::Response&) {});
    RunningServer running(server, c.host == std::string("localhost") ? "127.0.0.1" : c.host);
    const HttpsHeaderRequest request{
        "https://" + std::string(c.host) + ":" + std::to_string(running.Port()) + "/login.srf",
        "Authorization: Passport1.4 OrgVerb=GET,sign-in=alice%40example.com,pwd=secret,ct=1", DEVSERVER_CERT,
        5000, 10000};
    std::string failure;
    const std::string block = FetchHeaderBlock(request, &failure);
    if (c.accepted) {
      EXPECT_TRUE(block.starts_with("HTTP/1.1 200 OK\r\n")) << failure;
      EXPECT_EQ(running.Requests().size(), 1u);
    } else {
      EXPECT_EQ(block, "");
      EXPECT_NE(failure.find("certificate"), std::string::npos) << failure;
      EXPECT_TRUE(running.Requests().empty());
    }
  }
}

TEST(PassportOnTheWire, RequestHeadCarriesTheAuthorizationByteForByteOverHttp11) {
  ::setenv("no_proxy", "*", 1);
  test::ScriptedTlsServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::string url = "https://localhost:" + std::to_string(server.Port()) + "/login2.srf";
  TypedCredentials credentials;
  Passport passport(credentials, PassportSettings{"", kSite, PASSPORT_TEST_CERT, 5000, 10000});
  for (const test::AuthorizationCase& c : test::kAuthorizationCases) {
    SCOPED_TRACE(c.name);
    // The fields are read afresh for every request.
    credentials.address = c.address;
    credentials.password = c.password;
    EXPECT_EQ(passport.FetchRawHeaders(url, c.challenge), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    // The server offers HTTP/2 first; the header searches need HTTP/1.1.
    EXPECT_EQ(server.Protocols().back(), "http/1.1");
    const std::string head = server.RequestHeads().back();
    EXPECT_TRUE(head.starts_with("GET /login2.srf HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("\r\nAuthorization: Passport1.4 OrgVerb=GET,OrgURL=" + kSite + c.expected + "\r\n"),
              std::string::npos)
        << head;
    EXPECT_NE(head.find("\r\nUser-Agent: MSMSGS\r\n"), std::string::npos) << head;
  }
  passport.FetchRawHeaders(url, "");
  EXPECT_EQ(server.RequestHeads().back().find("Authorization"), std::string::npos);
}

TEST(PassportOnTheWire, HeaderBlockIsTheFinalResponseInCrLfLines) {
  ::setenv("no_proxy", "*", 1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP/1.1 200 OK\r\nA: 1\r\nContent-Length: 4\r\n\r\nbody", "HTTP/1.1 200 OK\r\nA: 1\r\nContent-Length: 4\r\n\r\n"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 302 Found\r\nLocation: https://x/\r\n\r\n",
       "HTTP/1.1 302 Found\r\nLocation: https://x/\r\n\r\n"},
      {"HTTP/1.1 200 OK\nA: 1\n\nbody", "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n"},
      // Cut off before the empty line: no complete reply, so nothing.
      {"HTTP/1.1 200 OK\r\nA: 1\r\n", ""},
      {"no status line\r\n\r\n", ""},
  };
  for (const auto& [reply, expected] : cases) {
    SCOPED_TRACE(reply);
    test::ScriptedTlsServer server(reply);
    const HttpsHeaderRequest request{"https://localhost:" + std::to_string(server.Port()) + "/", "",
                                     PASSPORT_TEST_CERT, 5000, 10000};
    EXPECT_EQ(FetchHeaderBlock(request), expected);
  }
}

// A server that closes each connection after its reply: the next request
// to it resumes the TLS session instead of a full handshake.
TEST(PassportOnTheWire, ClosedConnectionResumesItsTlsSession) {
  ::setenv("no_proxy", "*", 1);
  test::ScriptedTlsServer server("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  const HttpsHeaderRequest request{"https://localhost:" + std::to_string(server.Port()) + "/", "",
                                   PASSPORT_TEST_CERT, 5000, 10000};
  for (int i = 0; i < 2; ++i) EXPECT_NE(FetchHeaderBlock(request), "");
  EXPECT_EQ(server.Resumed(), (std::vector<bool>{false, true}));
}

// Ends the test program with a message when it is still alive after its
// bound: a fetch whose limit got lost would otherwise sit out the other,
// long limit (and pass) or CTest's own.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds bound, std::string what) : what_(std::move(what)) {
    thread_ = std::thread([this, bound] {
      std::unique_lock lock(mutex_);
      if (done_.wait_for(lock, bound, [this] { return finished_; })) return;
      std::fprintf(stderr, "Watchdog: %s still running after %lld s\n", what_.c_str(),
                   static_cast<long long>(bound.count()));
      std::_Exit(1);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

TEST(PassportTimeout, SilentServerIsAbandoned) {
  test::SilentListener silent;
  const std::string nexus = "https://127.0.0.1:" + std::to_string(silent.Port()) + "/rdr/pprdr.asp";
  // One limit short, the other a minute: the short one must end the fetch.
  const std::vector<std::pair<long, long>> timeouts = {{200, 60000}, {60000, 200}};
  for (const auto& [connectMs, totalMs] : timeouts) {
    // A hundred times the short limit, far below the minute.
    Watchdog watchdog(std::chrono::seconds(20), "fetch with limits " + std::to_string(connectMs) + " ms / " +
                                                     std::to_string(totalMs) + " ms");
    TypedCredentials credentials;
    Passport passport(credentials, PassportSettings{nexus, kSite, PASSPORT_TEST_CERT, connectMs, totalMs});
    EXPECT_EQ(passport.GetPassportTicket("ct=1"), "");
    EXPECT_EQ(PassportAccess::LoginUrl(passport), "");
  }
}

// What the press of the sign-in button prepares, before the challenge: the
// nexus is asked when the login server is not known, a login server on
// another origin gets a connection (a HEAD of "/", nothing of the user's),
// and the ticket then needs the login request alone, on that connection.
struct PreparedCase {
  const char* name;
  bool twoOrigins;
  bool loginKnown;  // a second sign-in of the run
  std::vector<std::string> preparedPaths;
};

void PrintTo(const PreparedCase& c, std::ostream* os) { *os << c.name; }

class PreparedAtThePress : public PassportOverHttps, public ::testing::WithParamInterface<PreparedCase> {};

TEST_P(PreparedAtThePress, LeavesOnlyTheLoginRequestForTheChallenge) {
  const PreparedCase& c = GetParam();
  // The nexus is reached as localhost; a second origin is the same server as 127.0.0.1.
  if (c.twoOrigins) loginOrigin_ = "127.0.0.1:" + std::to_string(Port());
  Passport passport(credentials_, Settings());
  if (c.loginKnown) {
    ASSERT_EQ(passport.GetPassportTicket("lc=1033,id=1"), kTicket);
  }
  const std::size_t before = Requests().size();
  passport.StartPreparing();
  // Before any challenge, the nexus was asked (or the known login origin reached).
  ASSERT_TRUE(test::WaitUntil([&] { return Requests().size() == before + c.preparedPaths.size(); }, 30000));
  EXPECT_EQ(passport.GetPassportTicket("lc=1033,id=507"), kTicket);

  const std::vector<SeenRequest> all = Requests();
  const std::vector<SeenRequest> requests(all.begin() + static_cast<long>(before), all.end());
  std::vector<std::string> expected = c.preparedPaths;
  expected.push_back("/login2.srf");
  ASSERT_EQ(Paths(requests), expected);
  // The password goes in the login request only.
  for (std::size_t i = 0; i + 1 < requests.size(); ++i) EXPECT_FALSE(requests[i].hasAuthorization) << requests[i].path;
  EXPECT_TRUE(requests.back().hasAuthorization);
  // The login request went on the connection opened before the challenge.
  EXPECT_EQ(requests.back().clientPort, requests[requests.size() - 2].clientPort);
  EXPECT_EQ(Connections(requests), c.twoOrigins && !c.loginKnown ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, PreparedAtThePress,
    ::testing::Values(PreparedCase{"OneOrigin", false, false, {"/rdr/pprdr.asp"}},
                      PreparedCase{"TwoOrigins", true, false, {"/rdr/pprdr.asp", "/"}},
                      PreparedCase{"SecondSignIn", false, true, {"/"}},
                      PreparedCase{"SecondSignInTwoOrigins", true, true, {"/"}}),
    [](const ::testing::TestParamInfo<PreparedCase>& info) { return std::string(info.param.name); });

// A preparation that got no login server is only noted: the ticket step
// asks once more, and reports with today's reason when that fails too.
TEST_F(PassportOverHttps, AFailedPreparationIsTriedAgainAndReportedAtTheChallenge) {
  Passport passport(credentials_, Settings());
  nexusNamesLogin_ = false;
  passport.StartPreparing();
  ASSERT_TRUE(test::WaitUntil([&] { return Requests().size() == 1; }, 30000));
  test::Pump(100);
  EXPECT_EQ(passport.GetPassportTicket("lc=1033,id=507"), "");
  EXPECT_EQ(passport.LastFailure(), "No Passport ticket: the nexus localhost:" + std::to_string(Port()) +
                                        " named no login server");
  EXPECT_EQ(Paths(Requests()), (std::vector<std::string>{"/rdr/pprdr.asp", "/rdr/pprdr.asp"}));

  // Once the nexus answers again, the next press and challenge get a ticket.
  nexusNamesLogin_ = true;
  passport.StartPreparing();
  EXPECT_EQ(passport.GetPassportTicket("lc=1033,id=508"), kTicket);
}

}  // namespace
}  // namespace velmora
