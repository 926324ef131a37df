// Reach into the Passport's remembered login server address: tests check
// what a nexus reply left there, or set it to skip the nexus.
#pragma once

#include <string>

#include "Passport.h"

namespace velmora {

struct PassportAccess {
  static std::string& LoginUrl(Passport& passport) { return passport.LoginUrl; }
};

}  // namespace velmora
