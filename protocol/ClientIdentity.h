// How the service sees this client: the identity sent in "CVR" and the
// product identifier and key that answer the server's challenges. They belong
// together: the service pairs the key with the client identity.
#pragma once

namespace velmora::identity {

// Locale, OS, OS version, CPU, client name, client version, client id; the
// account's address follows the trailing blank directly.
inline constexpr const char* kClientVersion = "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS ";
inline constexpr const char* kProtocolVersions = "MSNP8 CVR0";
inline constexpr const char* kProductId = "SBHH3181N!63BIN6";
inline constexpr const char* kProductKey = "KH3RZ?WQDJ8NL%TB";

}  // namespace velmora::identity
