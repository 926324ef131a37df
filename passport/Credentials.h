// What the Passport exchange reads from the window: the address and password
// fields as typed, as UTF-8, read afresh at each request.
#pragma once

#include <string>

namespace velmora {

class ICredentialSource {
 public:
  virtual ~ICredentialSource() = default;
  virtual std::string AddressText() const = 0;   // Edit1
  virtual std::string PasswordText() const = 0;  // Edit2
};

}  // namespace velmora
