// One synchronous HTTPS GET that hands back only the response header block.
// Redirects come back to the caller and no cookies are kept. Requests that
// trust the same extra CA file share one trust, built once, and reuse one
// another's connections (HTTP/1.1 keep-alive) and TLS sessions: a reply's
// body, when short and delimited, is read and dropped to keep the
// connection; otherwise the transfer stops as soon as the headers are in.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace velmora {

struct HttpsHeaderRequest {
  std::string Url;
  std::string AuthorizationHeader;  // whole header line without CR LF; empty: none
  std::string ExtraCaFile;          // trusted besides the system store; empty: none
  long ConnectTimeoutMs = 15000;
  long TotalTimeoutMs = 60000;
  // Set from another thread when the answer is no longer wanted: the
  // transfer stops at libcurl's next progress call (about once a second
  // while it waits, more often while bytes move).
  const std::atomic<bool>* Abandon = nullptr;
  // HEAD instead of GET: the answer's headers and no body, for a request
  // whose only purpose is a connection kept open for the next one.
  bool HeadOnly = false;
};

// Why a request got no header block, as far as the user can act on it.
enum class FetchFailureKind {
  kNone,
  kUnreachable,  // no connection, no answer in time, or the connection broke
  kUntrusted,    // the server's certificate was not trusted
  kOther,
};

// The final response's header lines, status line first, each ending in CR LF,
// then an empty line. Empty when the request fails; failure and kind (when
// given) then receive the reason. The reason never contains the header sent.
std::string FetchHeaderBlock(const HttpsHeaderRequest& request, std::string* failure = nullptr,
                             FetchFailureKind* kind = nullptr);

// Makes ready, once per process, what the first request would otherwise
// pay for: opens libcurl and its TLS library (whose configuration is read
// then), builds the trust for extraCaFile and sets up the TLS library's
// tables by making one context. From any thread; false, with the reason in
// failure when given, when libcurl cannot be used.
bool PrepareHttps(const std::string& extraCaFile, std::string* failure = nullptr);

// How many trust stores the process has built: one for each extra CA file
// asked for, whatever the number of requests. For tests.
std::size_t TrustStoresBuilt();

}  // namespace velmora
