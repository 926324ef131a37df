// MD5 digest (RFC 1321) of a byte string as 32 lower-case hex characters.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

std::string Md5Hex(std::string_view bytes);

}  // namespace velmora
