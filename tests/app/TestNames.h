// Names for the cases of a parameterised table: the case's description with
// everything but letters and digits turned into "_".
#pragma once

#include <cctype>
#include <string>

namespace velmora::test {

inline std::string CaseName(const char* description) {
  std::string name;
  for (const char* p = description; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

}  // namespace velmora::test
