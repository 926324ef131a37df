/*
 * Prints a ListName by indexing a table whose order must match the enum's.
 */
#include "ListName.h"

#include <ostream>

namespace velmora {

std::ostream& operator<<(std::ostream& out, ListName name) {
  static constexpr const char* kNames[] = {"FL", "RL", "AL", "BL"};
  return out << kNames[static_cast<int>(name)];
}

}  // namespace velmora
