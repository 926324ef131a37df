// What is left of the password once a Passport request is done: no buffer
// this code frees, and no item of libcurl's header list, still holds it.
// The program's operator new and delete are replaced here, so this test has
// an executable of its own.
#include <gtest/gtest.h>

#include <malloc.h>
#include <string.h>

#include <cstdlib>
#include <new>
#include <string>

#include "CurlLoader.h"
#include "Credentials.h"
#include "Passport.h"
#include "TestHttpsServer.h"

namespace {

// Longer than a string's in-place buffer, so every copy lives on the heap.
// Its escaped form begins with the same text; the escapes make it grow.
constexpr char kPassword[] = "velmora-wipe-probe-password%,=";
constexpr char kEscapedPassword[] = "velmora-wipe-probe-password%25%2C%3D";
constexpr std::size_t kMarkLength = sizeof "velmora-wipe-probe-password" - 1;

// Only the requesting thread: the local server keeps copies of its own.
thread_local bool watching = false;
int freedHoldingPassword = 0;

bool HoldsPassword(const void* data, std::size_t size) {
  return ::memmem(data, size, kPassword, kMarkLength) != nullptr;
}

void Release(void* pointer) noexcept {
  if (pointer != nullptr && watching && HoldsPassword(pointer, ::malloc_usable_size(pointer))) ++freedHoldingPassword;
  std::free(pointer);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* pointer = std::malloc(size == 0 ? 1 : size)) return pointer;
  throw std::bad_alloc();
}
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }

namespace velmora {
namespace {

class ProbeCredentials : public ICredentialSource {
 public:
  std::string AddressText() const override { return "alice@example.com"; }
  std::string PasswordText() const override { return kPassword; }
};

int listsFreed = 0;
int listItemsHoldingPassword = 0;
decltype(&curl_slist_free_all) realSlistFreeAll = nullptr;

void CheckedSlistFreeAll(curl_slist* list) {
  ++listsFreed;
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    if (HoldsPassword(item->data, ::strlen(item->data))) ++listItemsHoldingPassword;
  }
  realSlistFreeAll(list);
}

TEST(PasswordCopies, NoneIsLeftInFreedMemoryAfterARequest) {
  ::setenv("no_proxy", "*", 1);
  const CurlApi* curl = SharedCurlApi();
  ASSERT_NE(curl, nullptr);
  // The loaded API is a plain object behind a const pointer: the list's
  // release goes through the check first.
  realSlistFreeAll = curl->SlistFreeAll;
  const_cast<CurlApi*>(curl)->SlistFreeAll = &CheckedSlistFreeAll;

  test::ScriptedTlsServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::string url = "https://localhost:" + std::to_string(server.Port()) + "/login2.srf";
  ProbeCredentials credentials;
  Passport passport(credentials, PassportSettings{"", "site", PASSPORT_TEST_CERT, 5000, 10000});
  watching = true;
  // A challenge of real length: the header grows well past the password.
  const std::string block = passport.FetchRawHeaders(
      url,
      "lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fmessenger%2Eexample%2Ecom,ct=1,kpp=1,kv=5,ver=2.1.0173.1,"
      "tpf=0123456789abcdef0123456789abcdef");
  watching = false;
  const_cast<CurlApi*>(curl)->SlistFreeAll = realSlistFreeAll;

  EXPECT_EQ(block, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  // The password did go out.
  ASSERT_FALSE(server.RequestHeads().empty());
  EXPECT_NE(server.RequestHeads().back().find(std::string(",pwd=") + kEscapedPassword + ",lc="), std::string::npos);
  EXPECT_EQ(freedHoldingPassword, 0);
  EXPECT_EQ(listsFreed, 1);
  EXPECT_EQ(listItemsHoldingPassword, 0);
}

}  // namespace
}  // namespace velmora
