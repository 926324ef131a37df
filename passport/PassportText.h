// The texts of the Passport exchange as pure functions: the Authorization
// header sent to the login server, and the pieces cut out of the replies
// (login address, redirect target, ticket). Bytes in, bytes out; no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Writes a site URL the way "OrgURL" carries it: ":", "/" and "." escaped.
std::string EscapeSiteForOrgUrl(std::string_view site);

// The "sign-in" value: the text before the first "@", "%40", then at most 222
// characters after it. An address without "@" gives "%40" + the address.
std::string EncodeSignIn(std::string_view address);

// Escapes the bytes that would end the "pwd" value early or be read as an
// escape ("%", "," and "="), and every byte outside printable ASCII, so the
// header is pure ASCII: the UTF-8 "Şifre" goes as "%C5%9Eifre". Every other
// byte goes as typed.
std::string EscapePassword(std::string_view password);

// The whole Authorization header line (without CR LF) for the login server,
// or the empty text when there is no challenge (no header is sent then).
std::string BuildAuthorizationHeader(std::string_view escapedSite, std::string_view address,
                                     std::string_view password, std::string_view challenge);

// True when the URL starts with the "https://" scheme (any letter case).
bool IsHttpsUrl(std::string_view url);

// The login server's URL from the nexus reply: the value of "DALogin=" up to
// the first ",", CR or LF, with "https://" put in front unless it names that
// scheme already. The empty text when the reply names no usable address.
std::string LoginUrlFromNexusReply(std::string_view reply);

// The redirect target when the reply carries "Location: ", up to the line's
// end (CR or LF). A target line without an end gives an empty target.
std::optional<std::string> RedirectTarget(std::string_view reply);

// The ticket of a successful login reply, or the empty text.
std::string TicketFromReply(std::string_view reply);

}  // namespace velmora
