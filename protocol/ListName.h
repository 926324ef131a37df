// The four contact lists by their protocol names: at once the list views,
// the choices of the list drop-down and the list field of the commands.
#pragma once

#include <iosfwd>

namespace velmora {

enum class ListName { FL, RL, AL, BL };

// Prints the protocol name ("FL" ...), so that test failures read as the wire does.
std::ostream& operator<<(std::ostream& out, ListName name);

}  // namespace velmora
