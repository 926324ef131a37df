// Opens libcurl by name and looks up each call the header fetch makes. The
// OpenSSL calls are taken from the libssl that libcurl itself loaded, so that
// the store the hook fills is the one libcurl's TLS sessions use.
#include "CurlLoader.h"

#include <dlfcn.h>

#include <atomic>

namespace velmora {
namespace {

std::atomic<const char*> libraryNameToLoad{"libcurl.so.4"};

void Fail(std::string* failure, std::string reason) {
  if (failure != nullptr) *failure = std::move(reason);
}

template <class Function>
bool Find(void* library, const char* name, Function& slot, std::string* failure) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    Fail(failure, std::string("libcurl lacks ") + name);
    return false;
  }
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

struct SharedState {
  std::unique_ptr<const CurlApi> api;
  std::string failure;
};

SharedState LoadAndInitialise() {
  SharedState state;
  state.api = LoadCurlApi(libraryNameToLoad.load(), &state.failure);
  if (state.api && state.api->GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    state.failure = "libcurl could not be initialised";
    state.api.reset();
  }
  return state;
}

}  // namespace

std::unique_ptr<const CurlApi> LoadCurlApi(const char* libraryName, std::string* failure) {
  // Local: libcurl's names must not stand in for anything the program links.
  void* curl = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (curl == nullptr) {
    Fail(failure, std::string("libcurl could not be loaded: ") + dlerror());
    return nullptr;
  }
  // Only a libcurl built on OpenSSL 3 has loaded it; another TLS library
  // would leave the extra CA hook nothing to work on.
  void* ssl = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  auto api = std::make_unique<CurlApi>();
  bool found = Find(curl, "curl_global_init", api->GlobalInit, failure) &&
               Find(curl, "curl_easy_init", api->EasyInit, failure) &&
               Find(curl, "curl_easy_setopt", api->EasySetopt, failure) &&
               Find(curl, "curl_easy_perform", api->EasyPerform, failure) &&
               Find(curl, "curl_easy_cleanup", api->EasyCleanup, failure) &&
               Find(curl, "curl_easy_strerror", api->EasyStrerror, failure) &&
               Find(curl, "curl_slist_append", api->SlistAppend, failure) &&
               Find(curl, "curl_slist_free_all", api->SlistFreeAll, failure) &&
               Find(curl, "curl_share_init", api->ShareInit, failure) &&
               Find(curl, "curl_share_setopt", api->ShareSetopt, failure);
  if (found && ssl == nullptr) {
    Fail(failure, std::string(libraryName) + " is not built on OpenSSL 3");
    found = false;
  }
  // Looked up through libssl, which brings libcrypto as its own dependency.
  found = found && Find(ssl, "SSL_CTX_get_cert_store", api->SslCtxGetCertStore, failure) &&
          Find(ssl, "X509_STORE_load_file", api->X509StoreLoadFile, failure) &&
          Find(ssl, "X509_STORE_new", api->X509StoreNew, failure) &&
          Find(ssl, "ERR_clear_error", api->ErrClearError, failure) &&
          Find(ssl, "X509_STORE_load_path", api->X509StoreLoadPath, failure) &&
          Find(ssl, "X509_STORE_set_flags", api->X509StoreSetFlags, failure) &&
          Find(ssl, "X509_STORE_get0_param", api->X509StoreGet0Param, failure) &&
          Find(ssl, "X509_VERIFY_PARAM_get_flags", api->X509VerifyParamGetFlags, failure) &&
          Find(ssl, "SSL_CTX_set1_cert_store", api->SslCtxSet1CertStore, failure) &&
          Find(ssl, "TLS_client_method", api->TlsClientMethod, failure) &&
          Find(ssl, "SSL_CTX_new", api->SslCtxNew, failure) &&
          Find(ssl, "SSL_CTX_free", api->SslCtxFree, failure);
  if (ssl != nullptr) dlclose(ssl);
  if (!found) {
    dlclose(curl);
    return nullptr;
  }
  return api;
}

const CurlApi* SharedCurlApi(std::string* failure) {
  static const SharedState state = LoadAndInitialise();
  if (!state.api) Fail(failure, state.failure);
  return state.api.get();
}

void SetCurlLibraryName(const char* libraryName) { libraryNameToLoad.store(libraryName); }

}  // namespace velmora
