// One table of typed credentials and the Authorization header they give:
// checked as text against the header builder, and byte for byte in the
// request head that reaches a TLS server.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora::test {

// The escaped site written into every header.
inline const std::string kSite = "http%3A%2F%2Fmessenger%2Eexample%2Ecom";

struct AuthorizationCase {
  const char* name;
  std::string address;
  std::string password;
  std::string challenge;
  std::string expected;  // after "Authorization: Passport1.4 OrgVerb=GET,OrgURL=" + kSite
};

inline void PrintTo(const AuthorizationCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<AuthorizationCase> kAuthorizationCases = {
    {"plain", "alice@example.com", "secret", "lc=1033,id=507",
     ",sign-in=alice%40example.com,pwd=secret,lc=1033,id=507"},
    {"no at sign", "alice", "pw", "ct=1", ",sign-in=%40alice,pwd=pw,ct=1"},
    {"domain cut to 222", "bob@" + std::string(300, 'd'), "pw", "ct=1",
     ",sign-in=bob%40" + std::string(222, 'd') + ",pwd=pw,ct=1"},
    {"no at sign, long address cut to 222", std::string(300, 'd'), "pw", "ct=1",
     ",sign-in=%40" + std::string(222, 'd') + ",pwd=pw,ct=1"},
    {"second at sign stays in the domain", "a@b@c", "pw", "ct=1", ",sign-in=a%40b@c,pwd=pw,ct=1"},
    {"password separators escaped", "a@b", "p,w=d%41", "ct=1", ",sign-in=a%40b,pwd=p%2Cw%3Dd%2541,ct=1"},
    {"printable ASCII as typed", "a@b", " \"'&+@~", "ct=1", ",sign-in=a%40b,pwd= \"'&+@~,ct=1"},
    {"bytes outside printable ASCII escaped", "a@b", "\x7F\x01\xFE", "ct=1", ",sign-in=a%40b,pwd=%7F%01%FE,ct=1"},
    {"Turkish password as UTF-8", "\xC3\xA7i\xC4\x9F@b", "\xC5\x9Eifre1\xC4\x9F", "ct=1",
     ",sign-in=\xC3\xA7i\xC4\x9F%40b,pwd=%C5%9Eifre1%C4%9F,ct=1"},
};

}  // namespace velmora::test
