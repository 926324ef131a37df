// Overwriting texts that held the password before their memory goes back to
// the allocator, where a later core file or memory dump could find it.
#pragma once

#include <string.h>

#include <string>

namespace velmora {

// Zeroes text's whole buffer, spare capacity included, in a way the compiler
// may not leave out, and empties it.
inline void WipeText(std::string& text) {
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace velmora
