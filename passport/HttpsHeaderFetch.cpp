// The libcurl side of the Passport exchange: one easy handle per request,
// HTTP/1.1 only (the header searches are case-sensitive and HTTP/2 would hand
// back lower-case names), certificate and host name always verified.
// libcurl is reached through CurlLoader, which opens it at the first request.
#include "HttpsHeaderFetch.h"

#include <string.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "CurlLoader.h"

namespace velmora {
namespace {

// The system's trust store, one certificate per file named by its subject's
// hash.
constexpr const char* kSystemCaDirectory = "/etc/ssl/certs";

// Far above any real reply; stops a server that sends headers without end.
constexpr std::size_t kMaxHeaderBlock = 1 << 20;

// A reply body is read, and thrown away, only so that the connection stays
// usable for the next request; a longer one, or one that takes longer to
// come, costs more than a new connection and ends the transfer instead.
constexpr curl_off_t kMaxDrainedBody = 64 * 1024;
constexpr curl_off_t kMaxDrainMs = 1000;

struct HeaderCollector {
  std::string block;
  bool complete = false;     // the final response's empty line was seen
  bool overflowed = false;
  bool draining = false;     // the body is being read to keep the connection
  curl_off_t drained = 0;
  std::chrono::steady_clock::time_point completedAt;
  const std::atomic<bool>* abandon = nullptr;
};

bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

// "HTTP/1.1 100 Continue": informational answers precede the real one.
bool IsInformational(std::string_view statusLine) {
  const std::size_t blank = statusLine.find(' ');
  return blank != std::string_view::npos && statusLine.substr(blank + 1, 1) == "1";
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// Whether the body of a reply with these headers ends by itself, soon, and
// leaves the connection open: a short length, or chunks, and no "close".
bool BodyKeepsConnection(std::string_view block) {
  bool bounded = false;
  for (std::size_t at = block.find("\r\n"); at != std::string_view::npos;) {
    const std::size_t begin = at + 2;
    const std::size_t end = block.find("\r\n", begin);
    if (end == std::string_view::npos) break;
    const std::string_view line = block.substr(begin, end - begin);
    at = end;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (EqualsNoCase(name, "Connection") && ContainsNoCase(value, "close")) return false;
    if (EqualsNoCase(name, "Transfer-Encoding")) bounded = ContainsNoCase(value, "chunked");
    if (EqualsNoCase(name, "Content-Length")) {
      curl_off_t length = 0;
      bool digits = !value.empty();
      for (const char c : value) {
        if (c < '0' || c > '9' || length > kMaxDrainedBody) {
          digits = false;
          break;
        }
        length = length * 10 + (c - '0');
      }
      bounded = digits && length <= kMaxDrainedBody;
    }
  }
  return bounded;
}

size_t CollectHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& collector = *static_cast<HeaderCollector*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.empty()) {
    const std::string_view statusLine =
        std::string_view(collector.block).substr(0, collector.block.find("\r\n"));
    if (IsInformational(statusLine)) {
      collector.block.clear();
      return length;
    }
    collector.block += "\r\n";
    collector.complete = true;
    // All that is wanted is in. The body is read only when that keeps the
    // connection for the next request; otherwise the transfer ends here.
    if (!BodyKeepsConnection(collector.block)) return 0;
    collector.draining = true;
    collector.completedAt = std::chrono::steady_clock::now();
    return length;
  }
  if (collector.block.size() + line.size() + 2 > kMaxHeaderBlock) {
    collector.overflowed = true;
    return 0;
  }
  collector.block += line;
  collector.block += "\r\n";
  return length;
}

// Body bytes are dropped; they come only after the final headers, and only
// for a reply whose body keeps the connection.
size_t DiscardBody(char*, size_t size, size_t count, void* user) {
  auto& collector = *static_cast<HeaderCollector*>(user);
  collector.drained += static_cast<curl_off_t>(size * count);
  if (!collector.draining || collector.drained > kMaxDrainedBody) return 0;
  return size * count;
}

// Ends a body that is slow to come: the headers are in already.
// libcurl's progress call: a non-zero answer stops the transfer.
int LimitDrain(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& collector = *static_cast<const HeaderCollector*>(user);
  if (collector.abandon != nullptr && collector.abandon->load()) return 1;
  if (!collector.draining) return 0;
  const auto spent = std::chrono::steady_clock::now() - collector.completedAt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() > kMaxDrainMs ? 1 : 0;
}

// The trust of the requests, built once per process for each extra CA file
// and handed to every TLS context: the system directory (looked up by the
// issuer's name when a chain needs it) plus the extra file, parsed once. The
// share beside it keeps connections and TLS sessions between requests that
// trust the same, and only between those.
struct Trust {
  X509_STORE* store = nullptr;  // null until the first handshake copies libcurl's verify flags
  CURLSH* share = nullptr;
  std::mutex shareLocks[CURL_LOCK_DATA_LAST];
};

std::mutex trustsMutex;
std::atomic<std::size_t> storesBuilt{0};

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Trust*>(user)->shareLocks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) { static_cast<Trust*>(user)->shareLocks[data].unlock(); }

// The process's trust for extraCaFile; made on first use and kept to the end
// of the process, as the library is. Null when libcurl cannot make a share.
Trust* TrustFor(const CurlApi& curl, const std::string& extraCaFile) {
  static std::map<std::string, std::unique_ptr<Trust>> trusts;
  std::lock_guard lock(trustsMutex);
  std::unique_ptr<Trust>& trust = trusts[extraCaFile];
  if (trust) return trust.get();
  auto made = std::make_unique<Trust>();
  made->share = curl.ShareInit();
  if (made->share == nullptr) return nullptr;
  curl.ShareSetopt(made->share, CURLSHOPT_LOCKFUNC, &LockShare);
  curl.ShareSetopt(made->share, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
  curl.ShareSetopt(made->share, CURLSHOPT_USERDATA, made.get());
  for (const curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
    curl.ShareSetopt(made->share, CURLSHOPT_SHARE, data);
  }
  trust = std::move(made);
  return trust.get();
}

// The flags libcurl sets on the store of its own context when it verifies
// the peer: chains built from the trusted side first, and a trusted
// certificate that is no root still an anchor.
constexpr unsigned long kLibcurlVerifyFlags = X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN;

// The trust's store, built at the first call. verifyFlags are those of the
// context's own store, so that a chain is judged as libcurl would judge it;
// a flag missing so far is added.
X509_STORE* StoreOf(const CurlApi& curl, Trust& trust, const std::string& extraCaFile, unsigned long verifyFlags) {
  std::lock_guard lock(trustsMutex);
  if (trust.store == nullptr) {
    X509_STORE* store = curl.X509StoreNew();
    if (store == nullptr) return nullptr;
    curl.X509StoreLoadPath(store, kSystemCaDirectory);
    // A missing file only means less is trusted; the system store still applies.
    if (!extraCaFile.empty()) curl.X509StoreLoadFile(store, extraCaFile.c_str());
    curl.ErrClearError();
    ++storesBuilt;
    trust.store = store;
  }
  const unsigned long present = curl.X509VerifyParamGetFlags(curl.X509StoreGet0Param(trust.store));
  if ((verifyFlags & ~present) != 0) curl.X509StoreSetFlags(trust.store, verifyFlags);
  return trust.store;
}

struct ContextHook {
  const CurlApi* curl;
  Trust* trust;
  const std::string* extraCaFile;
};

// Every TLS context libcurl makes verifies against the shared store instead
// of a store of its own.
CURLcode UseSharedTrust(CURL*, void* sslContext, void* user) {
  const auto& hook = *static_cast<const ContextHook*>(user);
  auto* context = static_cast<SSL_CTX*>(sslContext);
  X509_STORE* own = hook.curl->SslCtxGetCertStore(context);
  const unsigned long flags =
      own == nullptr ? 0 : hook.curl->X509VerifyParamGetFlags(hook.curl->X509StoreGet0Param(own));
  X509_STORE* shared = StoreOf(*hook.curl, *hook.trust, *hook.extraCaFile, flags);
  if (shared == nullptr) return CURLE_OUT_OF_MEMORY;
  hook.curl->SslCtxSet1CertStore(context, shared);
  return CURLE_OK;
}

struct EasyDeleter {
  const CurlApi* curl;
  void operator()(CURL* easy) const { curl->EasyCleanup(easy); }
};
// The list's copy of the Authorization header is zeroed before it is freed.
struct ListDeleter {
  const CurlApi* curl;
  void operator()(curl_slist* list) const {
    for (curl_slist* item = list; item != nullptr; item = item->next) {
      if (item->data != nullptr) ::explicit_bzero(item->data, ::strlen(item->data));
    }
    curl->SlistFreeAll(list);
  }
};

void Fail(std::string* failure, std::string reason) {
  if (failure != nullptr) *failure = std::move(reason);
}

FetchFailureKind KindOf(CURLcode result) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
      return FetchFailureKind::kUnreachable;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return FetchFailureKind::kUntrusted;
    default:
      return FetchFailureKind::kOther;
  }
}

}  // namespace

bool PrepareHttps(const std::string& extraCaFile, std::string* failure) {
  const CurlApi* curl = SharedCurlApi(failure);
  if (curl == nullptr) return false;
  Trust* trust = TrustFor(*curl, extraCaFile);
  if (trust == nullptr || StoreOf(*curl, *trust, extraCaFile, kLibcurlVerifyFlags) == nullptr) {
    Fail(failure, "out of memory");
    return false;
  }
  // The first context of a process fetches the TLS library's algorithms.
  if (SSL_CTX* context = curl->SslCtxNew(curl->TlsClientMethod())) curl->SslCtxFree(context);
  curl->ErrClearError();
  return true;
}

std::size_t TrustStoresBuilt() { return storesBuilt.load(); }

std::string FetchHeaderBlock(const HttpsHeaderRequest& request, std::string* failure, FetchFailureKind* kind) {
  if (kind != nullptr) *kind = FetchFailureKind::kOther;
  // A CR or LF would split the request into lines the caller never wrote, and
  // a NUL would cut the header short in libcurl's C strings.
  if (HasControlByte(request.Url) || request.AuthorizationHeader.find_first_of(std::string_view("\r\n\0", 3)) !=
                                         std::string::npos) {
    Fail(failure, "request text holds a control character");
    return {};
  }
  const CurlApi* curl = SharedCurlApi(failure);
  if (curl == nullptr) return {};
  std::unique_ptr<CURL, EasyDeleter> easy(curl->EasyInit(), EasyDeleter{curl});
  if (!easy) {
    Fail(failure, "libcurl could not create a handle");
    return {};
  }
  std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{curl});
  // By address: a list of strings would copy the Authorization header once more.
  for (const char* line : {request.AuthorizationHeader.c_str(), "Pragma: no-cache"}) {
    if (*line == '\0') continue;
    curl_slist* appended = curl->SlistAppend(headers.get(), line);
    if (appended == nullptr) {
      Fail(failure, "out of memory");
      return {};
    }
    headers.release();
    headers.reset(appended);
  }

  HeaderCollector collector;
  collector.abandon = request.Abandon;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  const auto setopt = curl->EasySetopt;
  setopt(h, CURLOPT_ERRORBUFFER, errorText);
  setopt(h, CURLOPT_URL, request.Url.c_str());
  setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  setopt(h, CURLOPT_HTTPGET, 1L);
  if (request.HeadOnly) setopt(h, CURLOPT_NOBODY, 1L);
  setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  setopt(h, CURLOPT_USERAGENT, "MSMSGS");
  setopt(h, CURLOPT_HTTPHEADER, headers.get());
  setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system trust as a hashed directory instead of the bundle file: the
  // bundle would be parsed whole, every certificate of it, for each request;
  // the directory is looked up by the issuer's name during the handshake, so
  // only the certificates a chain needs are read. Both hold the same set.
  setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  setopt(h, CURLOPT_CAPATH, kSystemCaDirectory);
  Trust* trust = TrustFor(*curl, request.ExtraCaFile);
  if (trust == nullptr) {
    Fail(failure, "out of memory");
    return {};
  }
  const ContextHook hook{curl, trust, &request.ExtraCaFile};
  setopt(h, CURLOPT_SHARE, trust->share);
  setopt(h, CURLOPT_SSL_CTX_FUNCTION, &UseSharedTrust);
  setopt(h, CURLOPT_SSL_CTX_DATA, &hook);
  setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.ConnectTimeoutMs);
  setopt(h, CURLOPT_TIMEOUT_MS, request.TotalTimeoutMs);
  // Time-outs must not use signals: they would reach whatever thread runs this.
  setopt(h, CURLOPT_NOSIGNAL, 1L);
  setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeaderLine);
  setopt(h, CURLOPT_HEADERDATA, &collector);
  setopt(h, CURLOPT_WRITEFUNCTION, &DiscardBody);
  setopt(h, CURLOPT_WRITEDATA, &collector);
  setopt(h, CURLOPT_NOPROGRESS, 0L);
  setopt(h, CURLOPT_XFERINFOFUNCTION, &LimitDrain);
  setopt(h, CURLOPT_XFERINFODATA, &collector);

  const CURLcode result = curl->EasyPerform(h);
  // Once the final headers are in, the body's fate does not matter.
  if (collector.complete) {
    if (kind != nullptr) *kind = FetchFailureKind::kNone;
    return collector.block;
  }
  if (kind != nullptr && !collector.overflowed) *kind = KindOf(result);
  if (collector.overflowed) {
    Fail(failure, "response headers too long");
  } else {
    Fail(failure, errorText[0] != '\0' ? std::string(errorText) : std::string(curl->EasyStrerror(result)));
  }
  return {};
}

}  // namespace velmora
