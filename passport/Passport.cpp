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

// "host[:port]" of an https URL: enough to tell the user which server failed,
// never a path or query that might carry more.
std::string ServerOf(std::string_view url) {
  const std::size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials in front of the host are not shown.
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest.substr(0, 200));
}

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
  lastFetchKind_ = FetchFailureKind::kUnreachable;
  if (leftMs <= 0) return {};
  HttpsHeaderRequest request{url, {}, settings_.ExtraCaFile, std::min(settings_.ConnectTimeoutMs, leftMs), leftMs};
  if (!challenge.empty()) {
    std::string password = credentials_.PasswordText();
    request.AuthorizationHeader =
        BuildAuthorizationHeader(settings_.Site, credentials_.AddressText(), password, challenge);
    WipeText(password);
  }
  lastFetchKind_ = FetchFailureKind::kOther;
  std::string reply =
      fetch_ ? fetch_(url, request.AuthorizationHeader) : FetchHeaderBlock(request, nullptr, &lastFetchKind_);
  // Done with the password's copies that this code owns.
  WipeText(request.AuthorizationHeader);
  return reply;
}

void Passport::NoteFetchFailure(const char* server, const std::string& url) {
  const std::string where = std::string(server) + " " + ServerOf(url);
  if (!IsHttpsUrl(url)) {
    lastFailure_ = "No Passport ticket: the address of the " + where + " is not an https address";
  } else if (lastFetchKind_ == FetchFailureKind::kUntrusted) {
    lastFailure_ = "No Passport ticket: the certificate of the " + where + " is not trusted";
  } else if (lastFetchKind_ == FetchFailureKind::kUnreachable) {
    lastFailure_ = "No Passport ticket: the " + where + " could not be reached or did not answer in time";
  } else {
    lastFailure_ = "No Passport ticket: no usable answer from the " + where;
  }
}

std::string Passport::TicketOrFailure(const std::string& reply, const std::string& url) {
  std::string ticket = TicketFromReply(reply);
  if (!ticket.empty()) return ticket;
  if (reply.empty()) {
    NoteFetchFailure("login server", url);
  } else if (reply.find("da-status=failed") != std::string::npos ||
             reply.substr(0, reply.find("\r\n")).find(" 401") != std::string::npos) {
    lastFailure_ = "No Passport ticket: the login server refused the address or the password";
  } else {
    lastFailure_ = "No Passport ticket: the login server " + ServerOf(url) + " sent none";
  }
  return ticket;
}

std::string Passport::GetPassportTicket(const std::string& challenge) {
  lastFailure_.clear();
  // One deadline for the whole retrieval: the window is frozen while it runs,
  // and a slow server must not multiply that by the number of requests.
  const TimePoint deadline = clock_() + std::chrono::milliseconds(settings_.TotalTimeoutMs);
  if (LoginUrl.empty()) {
    const std::string nexusReply = FetchBefore(deadline, settings_.NexusUrl, {});
    LoginUrl = LoginUrlFromNexusReply(nexusReply);
    if (nexusReply.empty()) {
      NoteFetchFailure("nexus", settings_.NexusUrl);
    } else if (LoginUrl.empty()) {
      lastFailure_ = "No Passport ticket: the nexus " + ServerOf(settings_.NexusUrl) + " named no login server";
    }
  }
  // Left empty, the next ticket request asks the nexus again.
  if (LoginUrl.empty()) return {};

  std::string url = LoginUrl;
  std::string reply = FetchBefore(deadline, url, challenge);
  int redirects = 0;
  while (const auto target = RedirectTarget(reply)) {
    if (redirects == kMaxRedirects) {
      lastFailure_ = "No Passport ticket: the login server redirected more than " + std::to_string(kMaxRedirects) +
                     " times";
      return {};
    }
    ++redirects;
    url = *target;
    if (!IsHttpsUrl(url)) {
      NoteFetchFailure("login server", url);
      return {};
    }
    reply = FetchBefore(deadline, url, challenge);
  }
  return TicketOrFailure(reply, url);
}

}  // namespace velmora
