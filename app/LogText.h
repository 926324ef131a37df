// How a received line is shown in the status log and the error box.
#pragma once

#include <QString>
#include <string_view>

namespace velmora {

// The status log (and the error box) show at most this many characters of
// one line, so that every line costs about the same to lay out; the line
// itself is handled whole.
inline constexpr qsizetype kLogLineShown = 2048;

// prefix + text as the status log shows it: read as ServerText, with
// MakeVisible's pictures and escapes, so a line can neither break into
// several, lose a character nor turn around. A text longer than
// kLogLineShown characters shows that many, then "…" and its full length in
// bytes: "IN: LST ...… (70000 bytes)". Only the shown part is decoded.
QString LogLineText(std::string_view prefix, std::string_view text);

}  // namespace velmora
