// libcurl opened at the first request: nothing of it (or of libssl) in the
// process before, every call found after, and a missing or foreign library
// turning into failed requests rather than a crash.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "CurlLoader.h"
#include "Credentials.h"
#include "HttpsHeaderFetch.h"
#include "Passport.h"
#include "PassportAccess.h"

namespace velmora {
namespace {

bool IsLoaded(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// The only test here that opens the real libcurl, so that the check before
// holds whatever order the tests run in.
TEST(CurlLoader, LibcurlAndLibsslAreOpenedOnlyWhenAsked) {
  EXPECT_FALSE(IsLoaded("libcurl.so.4"));
  EXPECT_FALSE(IsLoaded("libssl.so.3"));

  std::string failure;
  const auto curl = LoadCurlApi("libcurl.so.4", &failure);
  ASSERT_NE(curl, nullptr) << failure;
  EXPECT_TRUE(IsLoaded("libcurl.so.4"));
  EXPECT_TRUE(IsLoaded("libssl.so.3"));
  // A call into each library through the pointers found.
  EXPECT_STREQ(curl->EasyStrerror(CURLE_OK), "No error");
  curl->ErrClearError();
}

TEST(CurlLoader, MissingOrForeignLibraryIsRefusedWithTheReason) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"libvelmora-absent.so.4", "libcurl could not be loaded: libvelmora-absent.so.4"},
      {"libc.so.6", "libcurl lacks curl_global_init"},
  };
  for (const auto& [library, reason] : cases) {
    SCOPED_TRACE(library);
    std::string failure;
    EXPECT_EQ(LoadCurlApi(library, &failure), nullptr);
    EXPECT_TRUE(failure.starts_with(reason)) << failure;
  }
}

class FixedCredentials : public ICredentialSource {
 public:
  std::string AddressText() const override { return "alice@example.com"; }
  std::string PasswordText() const override { return "secret"; }
};

TEST(CurlLoader, WithoutLibcurlEveryRequestFailsQuietly) {
  SetCurlLibraryName("libvelmora-absent.so.4");
  // Asked twice: the failed load is remembered, not retried into a crash.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string failure;
    EXPECT_EQ(FetchHeaderBlock({"https://localhost:1/rdr/pprdr.asp", "", "", 5000, 10000}, &failure), "");
    EXPECT_TRUE(failure.starts_with("libcurl could not be loaded")) << failure;
  }
  FixedCredentials credentials;
  Passport passport(credentials, PassportSettings{"https://localhost:1/rdr/pprdr.asp", "site", "", 5000, 10000});
  EXPECT_EQ(passport.GetPassportTicket("lc=1033,id=507"), "");
  EXPECT_EQ(PassportAccess::LoginUrl(passport), "");
}

}  // namespace
}  // namespace velmora
