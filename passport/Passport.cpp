// The ticket exchange over the header fetch: nexus, login server, redirects.
#include "Passport.h"

#include <algorithm>

#include "HttpsHeaderFetch.h"
#include "PassportText.h"
#include "WipeText.h"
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

void Passport::SetClock(Clock clock) { clock_ = std::move(clock); }

std::string Passport::FetchRawHeaders(const std::string& url, const std::string& challenge) {
  return FetchBefore(clock_() + std::chrono::milliseconds(settings_.TotalTimeoutMs), url, challenge);
}

std::string Passport::FetchBefore(TimePoint deadline, const std::string& url, const std::string& challenge) {
  // The credentials never travel, and nothing is asked, outside TLS.
  if (!IsHttpsUrl(url)) return {};
  // Whole milliseconds only: libcurl reads a limit of 0 as "no limit".
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_());
  const long leftMs = static_cast<long>(left.count());
  if (leftMs <= 0) return {};
  HttpsHeaderRequest request{url, {}, settings_.ExtraCaFile, std::min(settings_.ConnectTimeoutMs, leftMs), leftMs};
  if (!challenge.empty()) {
    std::string password = credentials_.PasswordText();
    request.AuthorizationHeader =
        BuildAuthorizationHeader(settings_.Site, credentials_.AddressText(), password, challenge);
    WipeText(password);
  }
  std::string reply = fetch_ ? fetch_(url, request.AuthorizationHeader) : FetchHeaderBlock(request);
  // Done with the password's copies that this code owns.
  WipeText(request.AuthorizationHeader);
  return reply;
}

std::string Passport::GetPassportTicket(const std::string& challenge) {
  // One deadline for the whole retrieval: the window is frozen while it runs,
  // and a slow server must not multiply that by the number of requests.
  const TimePoint deadline = clock_() + std::chrono::milliseconds(settings_.TotalTimeoutMs);
  if (LoginUrl.empty()) LoginUrl = LoginUrlFromNexusReply(FetchBefore(deadline, settings_.NexusUrl, {}));
  // Left empty, the next ticket request asks the nexus again.
  if (LoginUrl.empty()) return {};

  std::string reply = FetchBefore(deadline, LoginUrl, challenge);
  int redirects = 0;
  while (const auto target = RedirectTarget(reply)) {
    if (redirects == kMaxRedirects || !IsHttpsUrl(*target)) return {};
    ++redirects;
    reply = FetchBefore(deadline, *target, challenge);
  }
  return TicketFromReply(reply);
}

}  // namespace velmora
