// Passport 1.4 ticket retrieval: asks the nexus once per run for the login
// server, sends the credentials and the server's challenge there, follows its
// redirects and cuts the ticket out of the final reply's headers. Every
// failure ends in an empty ticket with a line that says why.
//
// The retrieval itself (RetrieveTicket) works on values only, so that it can
// run on a worker thread: the Passport object, on the GUI thread, reads the
// credentials into a TicketRequest and takes back from the TicketResult what
// the run should remember (the login server's address).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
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

// Replaces the HTTPS fetch: (url, Authorization header line or empty) -> raw
// header block. For tests and fuzzing.
using HeaderFetch = std::function<std::string(const std::string& url, const std::string& authorizationHeader)>;
// The clock that a retrieval's deadline is measured on.
using PassportClock = std::function<std::chrono::steady_clock::time_point()>;

// What a ticket needs before its challenge comes, made ready on a worker at
// the press of the sign-in button: the login server's address (the nexus is
// asked when it is not known yet) and an open connection to the login
// server's origin, kept by the HTTPS layer for the login request. Nothing
// of the user's is sent. A failure is only noted: the ticket step then
// tries once more in the ordinary way and reports what it finds.
struct Preparation {
  std::string loginUrl;  // empty when the nexus named none or could not be asked
};
Preparation PrepareTicket(const PassportSettings& settings, const std::string& loginUrl,
                          const std::atomic<bool>* abandon);

// Everything one ticket retrieval needs, copied: nothing in it refers to the
// window or to the Passport object.
struct TicketRequest {
  PassportSettings settings;
  std::string loginUrl;  // the login server named by an earlier nexus reply; empty: ask the nexus
  std::string address;   // as typed, UTF-8
  std::string password;  // as typed, UTF-8; the caller wipes it afterwards
  std::string challenge;
  HeaderFetch fetch;     // empty: HTTPS
  PassportClock clock;   // empty: the steady clock
  // Set from another thread when the retrieval is no longer wanted (the
  // window closes): the request under way stops within about a second.
  const std::atomic<bool>* abandon = nullptr;
  // The preparation started at the press, if one was: waited for, and its
  // login address taken, before anything is asked.
  std::shared_future<Preparation> prepared;
};

struct TicketResult {
  std::string ticket;    // empty on failure
  std::string loginUrl;  // what the next retrieval may start from
  // Why no ticket came, in one line for the status log with no secret in it
  // (no password, header or ticket); empty with a ticket.
  std::string failure;
  bool abandoned = false;
};

// The whole exchange, on any thread. All its requests together (nexus, login
// server, redirects) end once settings.TotalTimeoutMs has passed: each one
// gets only the time that is left.
TicketResult RetrieveTicket(const TicketRequest& request);

class Passport {
 public:
  explicit Passport(const ICredentialSource& credentials, PassportSettings settings = DefaultPassportSettings());
  // Tells a preparation still running to stop, and waits for it.
  ~Passport();
  Passport(const Passport&) = delete;
  Passport& operator=(const Passport&) = delete;

  // On the GUI thread, at the press of the sign-in button: starts
  // PrepareTicket on a worker, unless one still runs. Nothing while the
  // HTTPS fetch is replaced (tests and fuzzers drive the exchange at the
  // challenge only).
  void StartPreparing();

  // On the GUI thread: the request for the challenge of a "TWN S" reply,
  // with the credentials as the fields hold them now.
  TicketRequest Request(const std::string& challenge) const;
  // On the GUI thread: remembers what the retrieval learnt.
  void Take(const TicketResult& result);

  // Request, RetrieveTicket and Take in one, on the calling thread: the
  // ticket, empty on failure.
  std::string GetPassportTicket(const std::string& challenge);

  // Why the last retrieval taken gave an empty ticket; empty after a ticket
  // was obtained.
  const std::string& LastFailure() const { return lastFailure_; }

  // One GET of url; with a challenge it carries the Authorization header built
  // from the current credentials. The raw header block, or empty on failure.
  std::string FetchRawHeaders(const std::string& url, const std::string& challenge);

  // Replaces the HTTPS fetch. For tests and fuzzing.
  using HeaderFetch = velmora::HeaderFetch;
  void SetHeaderFetch(HeaderFetch fetch);

  // Replaces the clock that the retrieval's deadline is measured on. For tests.
  using Clock = PassportClock;
  void SetClock(Clock clock);

 private:
  // Tests read and set LoginUrl through this.
  friend struct PassportAccess;

  const ICredentialSource& credentials_;
  PassportSettings settings_;
  HeaderFetch fetch_;
  Clock clock_;
  std::string LoginUrl;  // empty until a nexus reply named a usable login address
  std::string lastFailure_;
  // The preparation under way or done and not yet taken by a retrieval.
  std::shared_future<Preparation> prepared_;
  std::shared_ptr<std::atomic<bool>> preparationAbandoned_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velmora
