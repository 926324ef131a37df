// The libcurl side of the Passport exchange: one easy handle per request,
// HTTP/1.1 only (the header searches are case-sensitive and HTTP/2 would hand
// back lower-case names), certificate and host name always verified.
// libcurl is reached through CurlLoader, which opens it at the first request.
#include "HttpsHeaderFetch.h"

#include <string.h>

#include <memory>
#include <string_view>

#include "CurlLoader.h"

namespace velmora {
namespace {

// The system's trust store, one certificate per file named by its subject's
// hash.
constexpr const char* kSystemCaDirectory = "/etc/ssl/certs";

// Far above any real reply; stops a server that sends headers without end.
constexpr std::size_t kMaxHeaderBlock = 1 << 20;

struct HeaderCollector {
  std::string block;
  bool complete = false;     // the final response's empty line was seen
  bool overflowed = false;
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
    // All that is wanted is in: end the transfer before any body byte.
    return 0;
  }
  if (collector.block.size() + line.size() + 2 > kMaxHeaderBlock) {
    collector.overflowed = true;
    return 0;
  }
  collector.block += line;
  collector.block += "\r\n";
  return length;
}

// A body byte means the headers were cut short somehow; never read it.
size_t RefuseBody(char*, size_t, size_t, void*) { return 0; }

struct ExtraCa {
  const CurlApi* curl;
  const std::string* file;
};

// The extra CA goes into the handshake's store beside the system directory.
CURLcode AddExtraCa(CURL*, void* sslContext, void* user) {
  const auto& extra = *static_cast<const ExtraCa*>(user);
  X509_STORE* store = extra.curl->SslCtxGetCertStore(static_cast<SSL_CTX*>(sslContext));
  // A missing file only means less is trusted; the system store still applies.
  if (store == nullptr || extra.curl->X509StoreLoadFile(store, extra.file->c_str()) != 1) {
    extra.curl->ErrClearError();
  }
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

bool LoadsAsExtraCa(const std::string& file, std::string* failure) {
  const CurlApi* curl = SharedCurlApi(failure);
  if (curl == nullptr) return false;
  X509_STORE* store = curl->X509StoreNew();
  if (store == nullptr) {
    Fail(failure, "out of memory");
    return false;
  }
  const bool loaded = curl->X509StoreLoadFile(store, file.c_str()) == 1;
  curl->X509StoreFree(store);
  curl->ErrClearError();
  if (!loaded) Fail(failure, "holds no certificate");
  return loaded;
}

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
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  const auto setopt = curl->EasySetopt;
  setopt(h, CURLOPT_ERRORBUFFER, errorText);
  setopt(h, CURLOPT_URL, request.Url.c_str());
  setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  setopt(h, CURLOPT_HTTPGET, 1L);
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
  const ExtraCa extraCa{curl, &request.ExtraCaFile};
  if (!request.ExtraCaFile.empty()) {
    setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCa);
    setopt(h, CURLOPT_SSL_CTX_DATA, &extraCa);
  }
  setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.ConnectTimeoutMs);
  setopt(h, CURLOPT_TIMEOUT_MS, request.TotalTimeoutMs);
  // Time-outs must not use signals: the GUI thread runs this.
  setopt(h, CURLOPT_NOSIGNAL, 1L);
  setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeaderLine);
  setopt(h, CURLOPT_HEADERDATA, &collector);
  setopt(h, CURLOPT_WRITEFUNCTION, &RefuseBody);

  const CURLcode result = curl->EasyPerform(h);
  if (collector.complete && (result == CURLE_OK || result == CURLE_WRITE_ERROR)) {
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
