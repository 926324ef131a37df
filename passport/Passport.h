// Passport 1.4 ticket retrieval: asks the nexus once per run for the login
// server, sends the credentials and the server's challenge there, follows its
// redirects and cuts the ticket out of the final reply's headers. Synchronous;
// every failure ends in an empty ticket, and LastFailure says why.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "Credentials.h"
#include "HttpsHeaderFetch.h"

namespace velmora {

struct PassportSettings {
  std::string NexusUrl;     // "https://" + nexus host + "/rdr/pprdr.asp"
  std::string Site;         // service web site, already escaped for "OrgURL"
  std::string ExtraCaFile;  // trusted besides the system store; empty: none
  long ConnectTimeoutMs = 15000;  // for each connection
  long TotalTimeoutMs = 60000;    // for one whole ticket retrieval
};

// The settings built from the build-time constants.
PassportSettings DefaultPassportSettings();

class Passport {
 public:
  explicit Passport(const ICredentialSource& credentials, PassportSettings settings = DefaultPassportSettings());

  // The ticket for the challenge of a "TWN S" reply; empty on failure. All
  // its requests together (nexus, login server, redirects) end once
  // TotalTimeoutMs has passed: each one gets only the time that is left.
  std::string GetPassportTicket(const std::string& challenge);

  // Why the last GetPassportTicket gave an empty ticket, in one line for the
  // status log with no secret in it (no password, header or ticket); empty
  // after a ticket was obtained.
  const std::string& LastFailure() const { return lastFailure_; }

  // One GET of url; with a challenge it carries the Authorization header built
  // from the current credentials. The raw header block, or empty on failure.
  std::string FetchRawHeaders(const std::string& url, const std::string& challenge);

  // Replaces the HTTPS fetch: (url, Authorization header line or empty) -> raw
  // header block. For tests and fuzzing.
  using HeaderFetch = std::function<std::string(const std::string& url, const std::string& authorizationHeader)>;
  void SetHeaderFetch(HeaderFetch fetch);

  // Replaces the clock that the retrieval's deadline is measured on. For tests.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(Clock clock);

 private:
  // Tests read and set LoginUrl through this.
  friend struct PassportAccess;

  using TimePoint = std::chrono::steady_clock::time_point;
  // FetchRawHeaders with what is left until deadline; empty, without a
  // request, once nothing is left.
  std::string FetchBefore(TimePoint deadline, const std::string& url, const std::string& challenge);
  // Sets LastFailure for a request to url (server names the nexus or the
  // login server) that gave no header block.
  void NoteFetchFailure(const char* server, const std::string& url);
  std::string TicketOrFailure(const std::string& reply, const std::string& url);

  const ICredentialSource& credentials_;
  PassportSettings settings_;
  HeaderFetch fetch_;
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  std::string LoginUrl;  // empty until a nexus reply named a usable login address
  std::string lastFailure_;
  FetchFailureKind lastFetchKind_{};
};

}  // namespace velmora
