// The pure texts of the Passport exchange (header, login address, redirect
// target, ticket) and the ticket loop driven through the fetch seam.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "AuthorizationCases.h"
#include "Credentials.h"
#include "Passport.h"
#include "PassportText.h"

namespace velmora {
namespace {

using test::kSite;

TEST(PassportText, SiteIsEscapedForOrgUrl) {
  EXPECT_EQ(EscapeSiteForOrgUrl("http://messenger.example.com"), kSite);
  EXPECT_EQ(EscapeSiteForOrgUrl("https://a.b:8443/x?y=1"), "https%3A%2F%2Fa%2Eb%3A8443%2Fx?y=1");
}

// Each shared case gives an address, a password, a challenge and the text expected after the
// escaped OrgURL. The whole header is that fixed prefix, then the site, then that tail.
TEST(PassportText, AuthorizationHeaderBytes) {
  for (const test::AuthorizationCase& c : test::kAuthorizationCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildAuthorizationHeader(kSite, c.address, c.password, c.challenge),
              "Authorization: Passport1.4 OrgVerb=GET,OrgURL=" + kSite + c.expected);
  }
  // An empty challenge gives no header at all, not a header whose challenge part is empty.
  EXPECT_EQ(BuildAuthorizationHeader(kSite, "a@b", "pw", ""), "");
}

TEST(PassportText, LoginUrlFromNexusReply) {
  struct Case {
    const char* name;
    std::string reply;
    std::string expected;
  } cases[] = {
      {"first field, no scheme",
       "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=login.example.com/login2.srf,DAReg=x\r\n\r\n",
       "https://login.example.com/login2.srf"},
      {"middle field", "PassportURLs: DARealm=Passport.example.net,DALogin=login.example.com/l,DAReg=x\r\n",
       "https://login.example.com/l"},
      {"only field, with scheme", "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=https://127.0.0.1/login\r\n\r\n",
       "https://127.0.0.1/login"},
      {"only field, no scheme", "PassportURLs: DALogin=login.example.com/l\r\n\r\n", "https://login.example.com/l"},
      {"last field, with scheme and port",
       "PassportURLs: DARealm=Passport.example.net,DAReg=x,DALogin=https://login.example.com:444/l\r\n",
       "https://login.example.com:444/l"},
      {"last field, followed by further headers",
       "PassportURLs: DARealm=Passport.example.net,DALogin=login.example.com/l\r\nX-Other: a,b\r\n\r\n",
       "https://login.example.com/l"},
      {"lines ended by LF alone, only field",
       "HTTP/1.1 200 OK\nPassportURLs: DALogin=https://127.0.0.1:8443/login\nX-Other: a,b\n\n",
       "https://127.0.0.1:8443/login"},
      {"lines ended by LF alone, first field", "HTTP/1.1 200 OK\nPassportURLs: DALogin=login.example.com/l,DAReg=x\n\n",
       "https://login.example.com/l"},
      {"scheme in capitals", "PassportURLs: DALogin=HTTPS://login.example.com/l,", "HTTPS://login.example.com/l"},
      {"another scheme", "PassportURLs: DALogin=http://login.example.com/l,DAReg=x", ""},
      {"another scheme at the line's end", "PassportURLs: DALogin=ftp://login.example.com/l\r\n", ""},
      {"scheme alone", "PassportURLs: DALogin=https://,DAReg=x", ""},
      {"scheme alone at the line's end", "PassportURLs: DALogin=https://\r\n\r\n", ""},
      {"empty value", "PassportURLs: DALogin=,DAReg=x", ""},
      {"empty value at the line's end", "PassportURLs: DALogin=\r\nX-Other: a,b\r\n", ""},
      // A header block always ends its lines: a value that never ends was cut short.
      {"value never ended", "PassportURLs: DALogin=login.example.com/login2.srf", ""},
      {"no DALogin", "HTTP/1.1 200 OK\r\nPassportURLs: DARealm=Passport.example.net\r\n", ""},
      {"empty reply", "", ""},
  };
  // All cases share one expectation, so SCOPED_TRACE puts the failing case's name in the output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoginUrlFromNexusReply(c.reply), c.expected);
  }
}

// The Location value runs up to a CR LF or a lone LF. An unended line or an empty value gives "",
// while a reply with no "Location: " line gives nullopt, so the two outcomes stay apart.
TEST(PassportText, RedirectTarget) {
  EXPECT_EQ(RedirectTarget("HTTP/1.1 302 Found\r\nLocation: https://b/x?y\r\n\r\n"), "https://b/x?y");
  EXPECT_EQ(RedirectTarget("HTTP/1.1 302 Found\nLocation: https://b/x?y\nX-Other: 1\r\n\n"), "https://b/x?y");
  EXPECT_EQ(RedirectTarget("HTTP/1.1 302 Found\r\nLocation: https://b/x"), "");
  EXPECT_EQ(RedirectTarget("HTTP/1.1 302 Found\r\nLocation: \r\n"), "");
  // Header names are matched as written: HTTP/2's lower-case names would not be.
  EXPECT_EQ(RedirectTarget("HTTP/1.1 302 Found\r\nlocation: https://b/\r\n"), std::nullopt);
  EXPECT_EQ(RedirectTarget(""), std::nullopt);
}

// The ticket is the text between "from-PP='" and the next quote, and it is returned only beside
// da-status=success. An empty pair of quotes, a failed status, an unclosed or missing quote, or no
// from-PP field all give "".
TEST(PassportText, TicketFromReply) {
  const std::string success =
      "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,tname=MSPAuth,"
      "from-PP='t=abc&p=def',ru=http://x/\r\n\r\n";
  EXPECT_EQ(TicketFromReply(success), "t=abc&p=def");
  EXPECT_EQ(TicketFromReply("da-status=success,from-PP=''"), "");
  EXPECT_EQ(TicketFromReply("da-status=failed,from-PP='t=abc'"), "");
  EXPECT_EQ(TicketFromReply("da-status=success,from-PP='t=never-closed"), "");
  EXPECT_EQ(TicketFromReply("da-status=success,from-PP="), "");
  EXPECT_EQ(TicketFromReply("da-status=success"), "");
}

// Fixed texts let the test below rebuild the exact login header that the Passport should send.
class FixedCredentials : public ICredentialSource {
 public:
  std::string AddressText() const override { return "alice@example.com"; }
  std::string PasswordText() const override { return "secret"; }
};

// Replies by URL through the seam and records what was asked. The clock
// stands still unless each request is told to take some time.
class SeamPassport : public ::testing::Test {
 protected:
  // The clock returns now_ and every fetch moves it on by eachRequestTakes_, so elapsed time is
  // set by the test alone. Each fetch records its URL and authorization in call order and answers
  // "" for a URL with no reply set.
  void SetUp() override {
    passport_.SetClock([this] { return now_; });
    passport_.SetHeaderFetch([this](const std::string& url, const std::string& authorization) {
      asked_.push_back(url);
      authorizations_.push_back(authorization);
      now_ += eachRequestTakes_;
      const auto found = replies_.find(url);
      return found == replies_.end() ? std::string() : found->second;
    });
  }

  FixedCredentials credentials_;
  // The 60000 is the one-minute budget that a whole retrieval runs out of in the first test below.
  Passport passport_{credentials_, PassportSettings{"https://nexus/rdr/pprdr.asp", kSite, "", 15000, 60000}};
  std::map<std::string, std::string> replies_;
  std::vector<std::string> asked_;
  std::vector<std::string> authorizations_;
  std::chrono::steady_clock::time_point now_;
  std::chrono::milliseconds eachRequestTakes_{0};
};

TEST_F(SeamPassport, OneMinuteForTheWholeRetrievalThenNoFurtherRequest) {
  replies_["https://nexus/rdr/pprdr.asp"] = "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=login/l,\r\n";
  replies_["https://login/l"] = "HTTP/1.1 302 Found\r\nLocation: https://login/r1\r\n";
  replies_["https://login/r1"] = "HTTP/1.1 302 Found\r\nLocation: https://login/r2\r\n";
  replies_["https://login/r2"] = "HTTP/1.1 200 OK\r\nda-status=success,from-PP='t'\r\n";
  eachRequestTakes_ = std::chrono::seconds(25);
  // Nexus 0-25 s, login 25-50 s, first redirect 50-75 s: no time is left for
  // the second redirect.
  EXPECT_EQ(passport_.GetPassportTicket("ct=1"), "");
  EXPECT_EQ(asked_, (std::vector<std::string>{"https://nexus/rdr/pprdr.asp", "https://login/l", "https://login/r1"}));

  // The next retrieval has a minute of its own, and no nexus to ask.
  asked_.clear();
  // Time is checked before each request. The first retrieval had used 75 s before the second
  // redirect, but this one has used only 50 s, so r2 is asked and its ticket "t" comes back, even
  // though the retrieval ends at 75 s.
  EXPECT_EQ(passport_.GetPassportTicket("ct=1"), "t");
  EXPECT_EQ(asked_, (std::vector<std::string>{"https://login/l", "https://login/r1", "https://login/r2"}));
}

TEST_F(SeamPassport, LocationLineWithoutCrEndsWithEmptyTicket) {
  replies_["https://nexus/rdr/pprdr.asp"] = "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=login/l,\r\n";
  replies_["https://login/l"] = "HTTP/1.1 302 Found\r\nLocation: https://login/next";
  replies_["https://login/next"] = "HTTP/1.1 200 OK\r\nda-status=success,from-PP='t'\r\n";
  EXPECT_EQ(passport_.GetPassportTicket("ct=1"), "");
  EXPECT_EQ(asked_, (std::vector<std::string>{"https://nexus/rdr/pprdr.asp", "https://login/l"}));
}

// The challenge passed to GetPassportTicket reaches only the second request, inside the header
// built from the fixed credentials.
TEST_F(SeamPassport, NexusIsAskedWithoutCredentialsAndLoginWithThem) {
  replies_["https://nexus/rdr/pprdr.asp"] = "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=login/l,\r\n";
  replies_["https://login/l"] = "HTTP/1.1 200 OK\r\nda-status=success,from-PP='t=1'\r\n";
  EXPECT_EQ(passport_.GetPassportTicket("ct=1"), "t=1");
  // ASSERT rather than EXPECT, so the two indexings below never read past the end.
  ASSERT_EQ(authorizations_.size(), 2u);
  EXPECT_EQ(authorizations_[0], "");
  EXPECT_EQ(authorizations_[1], BuildAuthorizationHeader(kSite, "alice@example.com", "secret", "ct=1"));
}

TEST(PassportDefaults, SettingsFollowTheBuildConstants) {
  const PassportSettings settings = DefaultPassportSettings();
  EXPECT_TRUE(settings.NexusUrl.starts_with("https://"));
  EXPECT_TRUE(settings.NexusUrl.ends_with("/rdr/pprdr.asp"));
  // The default site holds no ':', '/' or '.', the characters that escaping would replace.
  EXPECT_EQ(settings.Site.find_first_of(":/."), std::string::npos);
  EXPECT_EQ(settings.ConnectTimeoutMs, 15000);
  EXPECT_EQ(settings.TotalTimeoutMs, 60000);
}

}  // namespace
}  // namespace velmora
