// How a received line is shown in the status log.
#pragma once

#include <QString>
#include <string_view>

namespace velmora {

// Decodes Windows-1254 bytes and shows control bytes as their visible
// pictures (NUL as U+2400 ...), so a line can neither break into several
// nor lose a byte; a tab stays a tab.
QString VisibleLogLine(std::string_view bytes);

}  // namespace velmora
