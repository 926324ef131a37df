// Whether a file holds a PEM certificate, told from its bytes alone: the
// command line checks the extra CA file at start, and opening the TLS
// library for that would cost the start-up as much as the window does.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Empty when bytes hold at least one PEM block labelled "CERTIFICATE",
// "X509 CERTIFICATE" or "TRUSTED CERTIFICATE" (the labels the TLS library's
// file loader takes as certificates) whose body is valid base64 of a DER
// X.509 certificate: SEQUENCE { to-be-signed SEQUENCE { [0] version
// (optional), INTEGER serial, SEQUENCE algorithm, SEQUENCE issuer, SEQUENCE
// validity, SEQUENCE subject, SEQUENCE key, ... }, SEQUENCE algorithm, BIT
// STRING }, every length definite and inside its parent. Bytes may follow
// the certificate (a trusted certificate's trust settings). Otherwise what
// is wrong, to follow the file's name: "holds no PEM certificate", or, since
// the TLS library's loader then takes none of the file's certificates, the
// first certificate block that is broken: "has a broken certificate in PEM
// block 2 (line 21)". Blocks of other kinds (a key) are passed over.
std::string PemCertificateProblem(std::string_view bytes);

}  // namespace velmora
