// The ticket exchange over the header fetch: nexus, login server, redirects.
#include "Passport.h"

#include "HttpsHeaderFetch.h"
#include "PassportText.h"
#include "velmora_config.h"

namespace velmora {
namespace {

// A login server that keeps redirecting must not hold the window forever.
constexpr int kMaxRedirects = 10;

}  // namespace

PassportSettings DefaultPassportSettings() {
  PassportSettings settings;
  settings.NexusUrl = std::string("https://") + config::kNexusHost + "/rdr/pprdr.asp";
  settings.Site = EscapeSiteForOrgUrl(config::kSiteUrl);
  settings.ExtraCaFile = config::kExtraCaFile;
  return settings;
}

Passport::Passport(const ICredentialSource& credentials, PassportSettings settings)
    : credentials_(credentials), settings_(std::move(settings)) {}

void Passport::SetHeaderFetch(HeaderFetch fetch) { fetch_ = std::move(fetch); }

std::string Passport::FetchRawHeaders(const std::string& url, const std::string& challenge) {
  // The credentials never travel, and nothing is asked, outside TLS.
  if (!IsHttpsUrl(url)) return {};
  std::string authorization;
  if (!challenge.empty()) {
    authorization = BuildAuthorizationHeader(settings_.Site, credentials_.AddressText(),
                                             credentials_.PasswordText(), challenge);
  }
  if (fetch_) return fetch_(url, authorization);
  return FetchHeaderBlock({url, std::move(authorization), settings_.ExtraCaFile, settings_.ConnectTimeoutMs,
                           settings_.TotalTimeoutMs});
}

std::string Passport::GetPassportTicket(const std::string& challenge) {
  if (LoginUrl.empty()) LoginUrl = LoginUrlFromNexusReply(FetchRawHeaders(settings_.NexusUrl, {}));
  // Left empty, the next ticket request asks the nexus again.
  if (LoginUrl.empty()) return {};

  std::string reply = FetchRawHeaders(LoginUrl, challenge);
  int redirects = 0;
  while (const auto target = RedirectTarget(reply)) {
    if (redirects == kMaxRedirects || !IsHttpsUrl(*target)) return {};
    ++redirects;
    reply = FetchRawHeaders(*target, challenge);
  }
  return TicketFromReply(reply);
}

}  // namespace velmora
