// How a received line is shown in the status log.
#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The status log (and the error box) show at most this much of one line; the
// line itself is handled whole.
inline constexpr std::size_t kLogLineShown = 64 * 1024;

// prefix + text for the status log. A text longer than kLogLineShown shows
// that much of it, then an ellipsis (0x85) and its full length in bytes:
// "IN: LST ...\x85 (70000 bytes)".
std::string LogLineText(std::string_view prefix, std::string_view text);

// Decodes Windows-1254 bytes and shows control bytes as their visible
// pictures (NUL as U+2400 ...), so a line can neither break into several
// nor lose a byte; a tab stays a tab.
QString VisibleLogLine(std::string_view bytes);

}  // namespace velmora
