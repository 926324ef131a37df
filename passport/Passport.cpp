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

// One retrieval: the request, the deadline of all its requests, and what the
// last request's failure was.
class Retrieval {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit Retrieval(const TicketRequest& request)
      : request_(request), deadline_(Now() + std::chrono::milliseconds(request.settings.TotalTimeoutMs)) {}

  TicketResult Run();
  // One GET of url before the deadline, with the Authorization header when
  // a challenge is given; empty, without a request, once no time is left.
  std::string Fetch(const std::string& url, const std::string& challenge);

 private:
  TimePoint Now() const { return request_.clock ? request_.clock() : std::chrono::steady_clock::now(); }
  bool Abandoned() const { return request_.abandon != nullptr && request_.abandon->load(); }
  // The failure of a request to url (server names the nexus or the login
  // server) that gave no header block.
  std::string FetchFailure(const char* server, const std::string& url) const;
  void TicketOrFailure(const std::string& reply, const std::string& url);

  const TicketRequest& request_;
  const TimePoint deadline_;
  FetchFailureKind lastFetchKind_{};
  TicketResult result_;
};

std::string Retrieval::Fetch(const std::string& url, const std::string& challenge) {
  // The credentials never travel, and nothing is asked, outside TLS.
  if (!IsHttpsUrl(url)) return {};
  // Whole milliseconds only: libcurl reads a limit of 0 as "no limit".
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Now());
  const long leftMs = static_cast<long>(left.count());
  lastFetchKind_ = FetchFailureKind::kUnreachable;
  if (leftMs <= 0 || Abandoned()) return {};
  const PassportSettings& settings = request_.settings;
  HttpsHeaderRequest https{url, {}, settings.ExtraCaFile, std::min(settings.ConnectTimeoutMs, leftMs), leftMs,
                           request_.abandon};
  if (!challenge.empty()) {
    https.AuthorizationHeader = BuildAuthorizationHeader(settings.Site, request_.address, request_.password, challenge);
  }
  lastFetchKind_ = FetchFailureKind::kOther;
  std::string reply = request_.fetch ? request_.fetch(url, https.AuthorizationHeader)
                                     : FetchHeaderBlock(https, nullptr, &lastFetchKind_);
  // Done with the password's copy that this code owns.
  WipeText(https.AuthorizationHeader);
  return reply;
}

std::string Retrieval::FetchFailure(const char* server, const std::string& url) const {
  const std::string where = std::string(server) + " " + ServerOf(url);
  if (!IsHttpsUrl(url)) return "No Passport ticket: the address of the " + where + " is not an https address";
  if (lastFetchKind_ == FetchFailureKind::kUntrusted)
    return "No Passport ticket: the certificate of the " + where + " is not trusted";
  if (lastFetchKind_ == FetchFailureKind::kUnreachable)
    return "No Passport ticket: the " + where + " could not be reached or did not answer in time";
  return "No Passport ticket: no usable answer from the " + where;
}

void Retrieval::TicketOrFailure(const std::string& reply, const std::string& url) {
  result_.ticket = TicketFromReply(reply);
  if (!result_.ticket.empty()) return;
  if (reply.empty()) {
    result_.failure = FetchFailure("login server", url);
  } else if (reply.find("da-status=failed") != std::string::npos ||
             reply.substr(0, reply.find("\r\n")).find(" 401") != std::string::npos) {
    result_.failure = "No Passport ticket: the login server refused the address or the password";
  } else {
    result_.failure = "No Passport ticket: the login server " + ServerOf(url) + " sent none";
  }
}

TicketResult Retrieval::Run() {
  result_.loginUrl = request_.loginUrl;
  if (request_.prepared.valid()) {
    // The preparation started at the press has most likely finished by now;
    // its connection is free for the login request only once it has.
    bool ready = false;
    while (!(ready = request_.prepared.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) &&
           !Abandoned()) {
    }
    if (ready && result_.loginUrl.empty()) result_.loginUrl = request_.prepared.get().loginUrl;
  }
  const std::string& nexusUrl = request_.settings.NexusUrl;
  if (result_.loginUrl.empty()) {
    const std::string nexusReply = Fetch(nexusUrl, {});
    result_.loginUrl = LoginUrlFromNexusReply(nexusReply);
    if (nexusReply.empty()) {
      result_.failure = FetchFailure("nexus", nexusUrl);
    } else if (result_.loginUrl.empty()) {
      result_.failure = "No Passport ticket: the nexus " + ServerOf(nexusUrl) + " named no login server";
    }
  }
  // Left empty, the next retrieval asks the nexus again.
  if (!result_.loginUrl.empty()) {
    std::string url = result_.loginUrl;
    std::string reply = Fetch(url, request_.challenge);
    int redirects = 0;
    bool followed = true;
    while (const auto target = RedirectTarget(reply)) {
      if (redirects == kMaxRedirects) {
        result_.failure = "No Passport ticket: the login server redirected more than " +
                          std::to_string(kMaxRedirects) + " times";
        followed = false;
        break;
      }
      ++redirects;
      url = *target;
      if (!IsHttpsUrl(url)) {
        result_.failure = FetchFailure("login server", url);
        followed = false;
        break;
      }
      reply = Fetch(url, request_.challenge);
    }
    if (followed) TicketOrFailure(reply, url);
  }
  if (Abandoned()) {
    result_.ticket.clear();
    result_.failure = "No Passport ticket: the sign-in was abandoned";
    result_.abandoned = true;
  }
  return std::move(result_);
}

TicketResult RetrieveTicket(const TicketRequest& request) { return Retrieval(request).Run(); }

namespace {

// "https://host[:port]" of an https URL.
std::string OriginOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  return url.substr(0, url.find_first_of("/?#", scheme + 3));
}

}  // namespace

Preparation PrepareTicket(const PassportSettings& settings, const std::string& loginUrl,
                          const std::atomic<bool>* abandon) {
  Preparation prepared{loginUrl};
  HttpsHeaderRequest request{{}, {}, settings.ExtraCaFile, settings.ConnectTimeoutMs, settings.TotalTimeoutMs, abandon};
  bool connected = false;
  if (prepared.loginUrl.empty()) {
    request.Url = settings.NexusUrl;
    if (!IsHttpsUrl(request.Url)) return prepared;
    prepared.loginUrl = LoginUrlFromNexusReply(FetchHeaderBlock(request));
    // The nexus's connection serves a login server on the same origin.
    connected = OriginOf(prepared.loginUrl) == OriginOf(settings.NexusUrl);
  }
  if (prepared.loginUrl.empty() || connected || !IsHttpsUrl(prepared.loginUrl)) return prepared;
  // The connection is what counts; the answer to "/" is not looked at.
  request.Url = OriginOf(prepared.loginUrl) + "/";
  request.HeadOnly = true;
  FetchHeaderBlock(request);
  return prepared;
}

Passport::Passport(const ICredentialSource& credentials, PassportSettings settings)
    : credentials_(credentials), settings_(std::move(settings)) {}

Passport::~Passport() {
  *preparationAbandoned_ = true;
  if (prepared_.valid()) prepared_.wait();
}

void Passport::StartPreparing() {
  if (fetch_) return;
  if (prepared_.valid() && prepared_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  prepared_ = std::async(std::launch::async, [settings = settings_, loginUrl = LoginUrl,
                                              abandoned = preparationAbandoned_] {
                return PrepareTicket(settings, loginUrl, abandoned.get());
              }).share();
}

void Passport::SetHeaderFetch(HeaderFetch fetch) { fetch_ = std::move(fetch); }

void Passport::SetClock(Clock clock) { clock_ = std::move(clock); }

TicketRequest Passport::Request(const std::string& challenge) const {
  TicketRequest request;
  request.settings = settings_;
  request.loginUrl = LoginUrl;
  request.address = credentials_.AddressText();
  request.password = credentials_.PasswordText();
  request.challenge = challenge;
  request.fetch = fetch_;
  request.clock = clock_;
  request.prepared = prepared_;
  return request;
}

void Passport::Take(const TicketResult& result) {
  LoginUrl = result.loginUrl;
  lastFailure_ = result.failure;
  // What was prepared has been used; the next press prepares afresh. One
  // still running is kept, so that letting go of it never waits here.
  if (prepared_.valid() && prepared_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) prepared_ = {};
}

std::string Passport::GetPassportTicket(const std::string& challenge) {
  TicketRequest request = Request(challenge);
  TicketResult result = RetrieveTicket(request);
  WipeText(request.password);
  Take(result);
  return std::move(result.ticket);
}

std::string Passport::FetchRawHeaders(const std::string& url, const std::string& challenge) {
  TicketRequest request = Request(challenge);
  std::string reply = Retrieval(request).Fetch(url, challenge);
  WipeText(request.password);
  return reply;
}

}  // namespace velmora
