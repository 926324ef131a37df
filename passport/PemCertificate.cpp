// PEM blocks, base64 and the outline of a DER certificate, read without any
// library: a yes here and a file the TLS library's loader refuses can only
// differ for a certificate whose inside is damaged.
#include "PemCertificate.h"

#include <algorithm>
#include <optional>
#include <string>

namespace velmora {
namespace {

constexpr unsigned char kInteger = 0x02, kBitString = 0x03, kSequence = 0x30, kVersionTag = 0xa0;

// One DER element: tag, where its contents start and how long they are;
// nothing when the length runs past end or is not in DER's definite form.
struct DerElement {
  unsigned char tag;
  std::size_t start, length;
  std::size_t End() const { return start + length; }
};

std::optional<DerElement> ReadDer(std::string_view der, std::size_t at, std::size_t end) {
  if (at + 2 > end) return std::nullopt;
  const auto tag = static_cast<unsigned char>(der[at]);
  std::size_t length = static_cast<unsigned char>(der[at + 1]);
  std::size_t start = at + 2;
  if (length & 0x80) {
    const std::size_t bytes = length & 0x7f;
    if (bytes == 0 || bytes > 4 || start + bytes > end) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<unsigned char>(der[start + i]);
    start += bytes;
  }
  if (length > end - start) return std::nullopt;
  return DerElement{tag, start, length};
}

// The elements in [at, end) have exactly these tags, in order; a leading
// optional tag may be missing. Elements after them are allowed.
bool HasElements(std::string_view der, std::size_t at, std::size_t end, std::initializer_list<unsigned char> tags,
                 std::optional<unsigned char> optionalFirst = std::nullopt) {
  if (optionalFirst) {
    if (const auto first = ReadDer(der, at, end); first && first->tag == *optionalFirst) at = first->End();
  }
  for (const unsigned char tag : tags) {
    const auto element = ReadDer(der, at, end);
    if (!element || element->tag != tag) return false;
    at = element->End();
  }
  return true;
}

// Bytes after the certificate are allowed, as the TLS library's loader
// allows them (a trusted certificate's trust settings are such bytes).
bool IsCertificate(std::string_view der) {
  const auto outer = ReadDer(der, 0, der.size());
  if (!outer || outer->tag != kSequence) return false;
  const auto toBeSigned = ReadDer(der, outer->start, outer->End());
  if (!toBeSigned || toBeSigned->tag != kSequence) return false;
  if (!HasElements(der, toBeSigned->start, toBeSigned->End(),
                   {kInteger, kSequence, kSequence, kSequence, kSequence, kSequence}, kVersionTag))
    return false;
  const auto algorithm = ReadDer(der, toBeSigned->End(), outer->End());
  if (!algorithm || algorithm->tag != kSequence) return false;
  const auto signature = ReadDer(der, algorithm->End(), outer->End());
  return signature && signature->tag == kBitString && signature->End() == outer->End();
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with line breaks and blanks between the characters; nothing for a
// character outside the alphabet, a bad length or text after the padding.
std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  unsigned int bits = 0;
  int count = 0, padding = 0;
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0 || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned int>(value);
    if (++count % 4 == 0) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
    }
  }
  const int rest = count % 4;
  if (rest == 1 || padding > 2 || (padding > 0 && rest + padding != 4)) return std::nullopt;
  if (rest == 2) out += static_cast<char>(bits >> 4);
  if (rest == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2);
  }
  return out;
}

}  // namespace

std::string PemCertificateProblem(std::string_view bytes) {
  constexpr std::string_view kBegin = "-----BEGIN ", kDashes = "-----";
  bool good = false;
  int block = 0;
  for (std::size_t from = bytes.find(kBegin); from != std::string_view::npos; from = bytes.find(kBegin, from + 1)) {
    ++block;
    const std::size_t labelStart = from + kBegin.size();
    const std::size_t labelEnd = bytes.find(kDashes, labelStart);
    if (labelEnd == std::string_view::npos) break;
    const std::string_view label = bytes.substr(labelStart, labelEnd - labelStart);
    if (label != "CERTIFICATE" && label != "X509 CERTIFICATE" && label != "TRUSTED CERTIFICATE") continue;
    const std::string end = "-----END " + std::string(label) + std::string(kDashes);
    const std::size_t bodyStart = labelEnd + kDashes.size();
    const std::size_t stop = bytes.find(end, bodyStart);
    const auto der = stop == std::string_view::npos ? std::nullopt
                                                    : DecodeBase64(bytes.substr(bodyStart, stop - bodyStart));
    if (der && IsCertificate(*der)) {
      good = true;
      continue;
    }
    const auto line = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(from), '\n');
    return "has a broken certificate in PEM block " + std::to_string(block) + " (line " + std::to_string(line) + ")";
  }
  return good ? std::string() : std::string("holds no PEM certificate");
}

}  // namespace velmora
