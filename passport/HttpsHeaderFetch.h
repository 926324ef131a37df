// One synchronous HTTPS GET that hands back only the response header block.
// Redirects come back to the caller, no cookies are kept, and the transfer
// stops as soon as the headers are in: no body is ever read.
#pragma once

#include <string>

namespace velmora {

struct HttpsHeaderRequest {
  std::string Url;
  std::string AuthorizationHeader;  // whole header line without CR LF; empty: none
  std::string ExtraCaFile;          // trusted besides the system store; empty: none
  long ConnectTimeoutMs = 15000;
  long TotalTimeoutMs = 60000;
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

// Whether file gives the requests at least one trusted certificate, read by
// the same loader that adds it to their trust. Opens libcurl and its TLS
// library when they are not loaded yet; failure (when given) receives the
// reason when the answer is no.
bool LoadsAsExtraCa(const std::string& file, std::string* failure = nullptr);

}  // namespace velmora
