// Text helpers of the devserver: strict number parsing, field splitting,
// percent decoding, the Passport header fields, MD5 in hex, random tokens and
// the shared, thread-safe log on standard output. No sockets here.
#pragma once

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
