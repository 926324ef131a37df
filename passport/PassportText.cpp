// Header building and reply cutting for the Passport exchange. Replies are
// searched for a marker and cut after it, the rest taken as at most 22222
// characters, the way every reply of the service is parsed.
#include "PassportText.h"

#include <cctype>

#include "TextCuts.h"
#include "WipeText.h"

namespace velmora {
namespace {

constexpr std::size_t kDomainLimit = 222;
constexpr std::string_view kHttps = "https://";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// "scheme://" at the start: a letter, then letters, digits, "+", "-", ".".
bool HasScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  std::size_t i = 1;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return text.substr(i, 3) == "://";
}

}  // namespace

std::string EscapeSiteForOrgUrl(std::string_view site) {
  return EscapeBytes(site, [](unsigned char c) { return c == ':' || c == '/' || c == '.'; });
}

std::string EncodeSignIn(std::string_view address) {
  const std::size_t at = address.find('@');
  const std::string_view user = at == std::string_view::npos ? std::string_view{} : address.substr(0, at);
  const std::string_view domain =
      (at == std::string_view::npos ? address : address.substr(at + 1)).substr(0, kDomainLimit);
  std::string encoded(user);
  encoded += "%40";
  encoded += domain;
  return encoded;
}

std::string EscapePassword(std::string_view password) {
  // The login servers read the escapes as UTF-8, and a raw byte outside
  // printable ASCII has no agreed meaning in a header.
  return EscapeBytes(password, [](unsigned char c) {
    return c == '%' || c == ',' || c == '=' || c < 0x20 || c >= 0x7f;
  });
}

std::string BuildAuthorizationHeader(std::string_view escapedSite, std::string_view address,
                                     std::string_view password, std::string_view challenge) {
  if (challenge.empty()) return {};
  constexpr std::string_view kPrefix = "Authorization: Passport1.4 OrgVerb=GET,OrgURL=";
  std::string escapedPassword = EscapePassword(password);
  const std::string signIn = EncodeSignIn(address);
  std::string header;
  // One buffer from the start: growing would leave copies of the password in
  // freed memory. The caller wipes this one.
  header.reserve(kPrefix.size() + escapedSite.size() + signIn.size() + escapedPassword.size() + challenge.size() + 16);
  header += kPrefix;
  header += escapedSite;
  header += ",sign-in=";
  header += signIn;
  header += ",pwd=";
  header += escapedPassword;
  header += ",";
  header += challenge;
  WipeText(escapedPassword);
  return header;
}

bool IsHttpsUrl(std::string_view url) { return StartsWithNoCase(url, kHttps); }

std::string LoginUrlFromNexusReply(std::string_view reply) {
  const auto rest = RestAfter(reply, "DALogin=");
  if (!rest) return {};
  // "DALogin=" may be the last or the only field of its header line: the
  // value ends at the next field or at the line's end, whichever comes first.
  const auto address = UpTo(*rest, ",\r\n");
  if (!address || address->empty()) return {};
  if (IsHttpsUrl(*address)) {
    if (address->size() == kHttps.size()) return {};
    return std::string(*address);
  }
  // Credentials go only over TLS: an address naming another scheme is unusable.
  if (HasScheme(*address)) return {};
  return std::string(kHttps) + std::string(*address);
}

std::optional<std::string> RedirectTarget(std::string_view reply) {
  const auto rest = RestAfter(reply, "Location: ");
  if (!rest) return std::nullopt;
  // Header lines may end in LF alone.
  return std::string(UpTo(*rest, "\r\n").value_or(std::string_view{}));
}

std::string TicketFromReply(std::string_view reply) {
  if (reply.find("da-status=success") == std::string_view::npos) return {};
  // The character after "from-PP=" is the opening quote.
  const auto rest = RestAfter(reply, "from-PP=", 1);
  if (!rest) return {};
  return std::string(UpTo(*rest, "'").value_or(std::string_view{}));
}

}  // namespace velmora
