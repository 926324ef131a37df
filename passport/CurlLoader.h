// libcurl, opened at the first Passport request rather than at start-up:
// linked in, it would pull libssl and some twenty libraries of its own into
// every start although the sign-in may never happen. The headers give the
// types only; every call goes through the pointers below.
#pragma once

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>

namespace velmora {

struct CurlApi {
  decltype(&curl_global_init) GlobalInit;
  decltype(&curl_easy_init) EasyInit;
  decltype(&curl_easy_setopt) EasySetopt;
  decltype(&curl_easy_perform) EasyPerform;
  decltype(&curl_easy_cleanup) EasyCleanup;
  decltype(&curl_easy_strerror) EasyStrerror;
  decltype(&curl_slist_append) SlistAppend;
  decltype(&curl_slist_free_all) SlistFreeAll;
  // One share per trust: connections, TLS sessions and name lookups kept
  // from one request to the next.
  decltype(&curl_share_init) ShareInit;
  decltype(&curl_share_setopt) ShareSetopt;
  // For the hook that adds a CA file to the store; found in the TLS library
  // libcurl brought in with it.
  decltype(&SSL_CTX_get_cert_store) SslCtxGetCertStore;
  decltype(&X509_STORE_load_file) X509StoreLoadFile;
  decltype(&X509_STORE_new) X509StoreNew;
  decltype(&ERR_clear_error) ErrClearError;
  // For the trust built once and handed to every TLS context.
  decltype(&X509_STORE_load_path) X509StoreLoadPath;
  decltype(&X509_STORE_set_flags) X509StoreSetFlags;
  decltype(&X509_STORE_get0_param) X509StoreGet0Param;
  decltype(&X509_VERIFY_PARAM_get_flags) X509VerifyParamGetFlags;
  decltype(&SSL_CTX_set1_cert_store) SslCtxSet1CertStore;
  // For a context made and dropped ahead of the first request, which sets up
  // the TLS library's algorithm tables.
  decltype(&TLS_client_method) TlsClientMethod;
  decltype(&SSL_CTX_new) SslCtxNew;
  decltype(&SSL_CTX_free) SslCtxFree;
};

// Opens libraryName and finds every call above, without curl_global_init.
// Null when the library or a symbol is missing; failure (when given) then
// receives the reason. The library stays loaded to the end of the process.
std::unique_ptr<const CurlApi> LoadCurlApi(const char* libraryName, std::string* failure = nullptr);

// The process's libcurl, opened and initialised by the first call, from any
// thread; later calls return the same answer, a failure included.
const CurlApi* SharedCurlApi(std::string* failure = nullptr);

// For tests: the library SharedCurlApi opens. Has no effect after its first
// call.
void SetCurlLibraryName(const char* libraryName);

}  // namespace velmora
