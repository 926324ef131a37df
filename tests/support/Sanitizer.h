// Whether the tests run in the address-sanitizer build, whose allocator keeps
// freed memory in quarantine and whose checks slow everything down. GCC says
// so with __SANITIZE_ADDRESS__, clang through __has_feature.
#pragma once

namespace velmora::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace velmora::test
