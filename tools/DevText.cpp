/*
 * Text helpers of the devserver: percent-decoding and encoding, strict UTF-8 checking, the check
 * on names taken from the wire, reading the Passport1.4 Authorization header, masking the password
 * for logs, MD5 in hex, random strings and a line logger. ForEachCodePoint is the single UTF-8
 * walker: IsValidUtf8 accepts every code point it yields, while DecodeName first limits the raw
 * bytes, then percent-decodes and walks the result refusing control characters. RandomFrom and Log
 * each lock a function-local mutex, so calls from several threads take turns on their shared
 * generator or output.
 */
#include "DevText.h"

#include <openssl/evp.h>

#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>

namespace velmora::devserver {

namespace {

// Returns -1 for a non-hex character so that callers can refuse it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Tickets are made on the HTTPS threads, challenges on the main thread.
std::string RandomFrom(std::string_view alphabet, std::size_t count) {
  // One generator, seeded once from std::random_device, serves every caller under the mutex;
  // alphabet must not be empty, or size() - 1 would wrap.
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(alphabet[pick(generator)]);
  return out;
}

// Calls keep(c) for each character of UTF-8 text while it returns true; false
// when keep refused one or the text is not well-formed UTF-8.
template <typename Keep>
bool ForEachCodePoint(std::string_view bytes, Keep keep) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte fixes the length; continuation bytes, the overlong two-byte leads 0xC0 and
    // 0xC1, and 0xF5 upward map to 0 and fail.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // Also fails when fewer than length bytes remain, so a sequence cut off at the end is refused.
    if (length == 0 || bytes.size() - i < length) return false;
    // The lead keeps 7 - length payload bits: for lead 0xC3 the mask 0x1F leaves 3, and a
    // following 0xA9 makes (3 << 6) | 0x29 = 0xE9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // The shortest form only, and no UTF-16 surrogate halves.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by length, so a three-byte sequence whose value is below 0x800 is refused
    // as an overlong form.
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (!keep(c)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
  // At most 18 digits keeps the value below 10^18, well inside 64 bits; empty text and any
  // non-digit fail.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    // With no further blank, find gives npos and substr takes the rest of the line, so an empty
    // line yields one empty field.
    std::size_t blank = line.find(' ', start);
    fields.emplace_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return fields;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two more characters; this catches a '%' in either of the last two positions.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = HexValue(text[i + 1]);
    int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Any byte, NUL included, can come out, so callers still check the result.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Letters, digits, - _ . ~ and @ stay; every other byte, each byte of a multi-byte sequence
    // included, becomes %XX in upper-case hex.
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~' || c == '@';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  return ForEachCodePoint(bytes, [](char32_t) { return true; });
}

std::optional<std::string> DecodeName(std::string_view encoded) {
  // The limit counts encoded bytes, and raw bytes must be printable ASCII other than the space, so
  // a blank, tab or raw UTF-8 byte fails before decoding.
  if (encoded.size() > kMaxNameBytes) return std::nullopt;
  for (unsigned char c : encoded) {
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  }
  std::optional<std::string> text = PercentDecode(encoded);
  // After decoding, a space from %20 is allowed, but C0 controls, DEL, C1 controls and malformed
  // UTF-8 are not.
  bool printable = text && ForEachCodePoint(*text, [](char32_t c) {
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
  });
  if (!printable) return std::nullopt;
  return text;
}

std::optional<PassportFields> ParsePassportAuthorization(std::string_view header) {
  constexpr std::string_view kScheme = "Passport1.4 ";
  // An empty or shorter header gives a too short prefix and is refused too.
  if (header.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view rest = header.substr(kScheme.size());
  PassportFields fields;
  for (;;) {
    std::size_t comma = rest.find(',');
    // Fields split at raw commas and names at the first '=' before decoding, so escaped separators
    // stay in the value; a field without '=' gets an empty value, and one undecodable value fails
    // the whole header.
    std::string_view field = rest.substr(0, comma);
    std::size_t equals = field.find('=');
    std::string_view name = field.substr(0, equals);
    std::string_view raw = equals == std::string_view::npos ? std::string_view{} : field.substr(equals + 1);
    std::optional<std::string> value = PercentDecode(raw);
    if (!value) return std::nullopt;
    fields.emplace_back(std::string(name), std::move(*value));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return fields;
}

const std::string* FindField(const PassportFields& fields, std::string_view name) {
  for (const auto& [key, value] : fields) {
    // Returns the first field of that name; the pointer lives only as long as fields.
    if (key == name) return &value;
  }
  return nullptr;
}

std::string MaskPassword(std::string_view authorization) {
  // Takes the first "pwd=" anywhere in the text; with no ",lc=" after it, everything from the
  // password on is dropped.
  std::size_t start = authorization.find("pwd=");
  if (start == std::string_view::npos) return std::string(authorization);
  start += 4;
  // The challenge behind the password always starts with "lc="; stopping
  // there rather than at the next "," also hides a password whose commas a
  // faulty client left unescaped.
  std::size_t end = authorization.find(",lc=", start);
  std::string out(authorization.substr(0, start));
  out += "********";
  if (end != std::string_view::npos) out += authorization.substr(end);
  return out;
}

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest stores the digest size, 16 for MD5, in length; a failed call throws instead of
  // returning a partial string.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 is not available");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string RandomDigits(std::size_t count) { return RandomFrom("0123456789", count); }

std::string RandomToken(std::size_t count) {
  return RandomFrom("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!*$", count);
}

std::string EscapeForLog(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // Printable ASCII other than the backslash passes; every other byte becomes \x and two
    // upper-case hex digits.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void Log(std::string_view line) {
  // The mutex keeps lines from different threads whole, and each line is flushed at once.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace velmora::devserver
