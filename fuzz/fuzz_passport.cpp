// The Passport reply handling on arbitrary header blocks: the input is split
// into a nexus reply and a chain of login replies (at a NUL byte each), fed
// through the real ticket retrieval behind its fetch seam. No crash, no
// endless loop, and no Authorization header ever goes to a non-https URL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Passport.h"
#include "PassportText.h"

namespace {

class Credentials : public velmora::ICredentialSource {
 public:
  std::string AddressText() const override { return "demo@example.com"; }
  std::string PasswordText() const override { return "p,w=d%41"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> replies;
  size_t start = 0;
  for (size_t nul; (nul = input.find('\0', start)) != std::string::npos; start = nul + 1)
    replies.push_back(input.substr(start, nul - start));
  replies.push_back(input.substr(start));

  Credentials credentials;
  velmora::Passport passport(credentials);
  size_t next = 0, fetches = 0;
  passport.SetHeaderFetch([&](const std::string& url, const std::string& authorization) {
    if (!authorization.empty() && !velmora::IsHttpsUrl(url)) std::abort();
    if (++fetches > 64) std::abort();  // the redirect bound must end the loop long before
    return next < replies.size() ? replies[next++] : std::string();
  });
  std::string ticket = passport.GetPassportTicket("lc=1033,id=507");
  if (ticket.find('\'') != std::string::npos) std::abort();
  // A second retrieval reuses or re-asks for the login address.
  passport.GetPassportTicket("lc=1033,id=507");
  return 0;
}
