// Text helpers of the devserver: strict number parsing, field splitting,
// percent decoding, UTF-8 checks and the friendly-name rule, the Passport
// header fields, MD5 in hex, random tokens and the shared, thread-safe log on
// standard output. No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::devserver {

// The whole text must be a decimal number without sign; empty fails.
std::optional<std::uint64_t> ParseDecimal(std::string_view text);

// Splits at every single blank, so "a  b" gives "a", "", "b".
std::vector<std::string> SplitFields(std::string_view line);

// "%41" becomes "A"; a "%" not followed by two hex digits fails.
std::optional<std::string> PercentDecode(std::string_view text);
std::string PercentEncode(std::string_view text);

// Well-formed UTF-8: no stray continuation bytes, no truncated sequences, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Friendly and display names travel percent-encoded, and servers of this
// protocol have always refused one longer than 387 bytes in that form.
inline constexpr std::size_t kMaxNameBytes = 387;

// The UTF-8 text of a name as it came on the wire, or nothing when the name
// is longer than kMaxNameBytes, holds a byte other than printable ASCII, has
// a broken %-escape, is not UTF-8 once decoded, or decodes to a control
// character (C0, DEL or C1).
std::optional<std::string> DecodeName(std::string_view encoded);

using PassportFields = std::vector<std::pair<std::string, std::string>>;
// Reads "Passport1.4 name=value,name=value,...": split at ",", each field at
// its first "=", each value percent-decoded. Fails without the scheme or on a
// bad escape.
std::optional<PassportFields> ParsePassportAuthorization(std::string_view header);
const std::string* FindField(const PassportFields& fields, std::string_view name);

// The Authorization header with the password replaced, for the log.
std::string MaskPassword(std::string_view authorization);

std::string Md5Hex(std::string_view bytes);

std::string RandomDigits(std::size_t count);
std::string RandomToken(std::size_t count);

// Printable ASCII stays, everything else is written as \xNN.
std::string EscapeForLog(std::string_view bytes);
// One line to standard output, whole and flushed, from any thread.
void Log(std::string_view line);

}  // namespace velmora::devserver
