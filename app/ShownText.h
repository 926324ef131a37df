// What the window shows of received text beyond reading it (Cp1254.h):
// characters that would break a line, vanish or turn the text around made
// visible, names cut to what the servers take, and the hint over a contact's
// row.
#pragma once

#include <QString>
#include <string_view>

namespace velmora {

// How MakeVisible writes the C0 control characters.
enum class ControlStyle {
  // The status log: each its picture (LF as U+240A, NUL as U+2400 ...), one
  // character per byte as before; a tab stays a tab.
  kPictures,
  // Names and hints: "\x0A", tabs included.
  kEscapes,
};

// text with every character that would break the line, hide itself or turn
// the text around written visibly: C0 controls as style says, DEL as U+2421
// or "\x7F", C1 controls as "\x85", the line and paragraph separators and
// the bidirectional controls (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) as "\u202E". Text with none of them comes back as it is.
QString MakeVisible(const QString& text, ControlStyle style);

// A name as the window shows it, the user's own display name or a contact's
// friendly name, given with its escapes decoded: cut to what kNameWireMax
// encoded bytes hold (then "…"), read as ServerText, with controls and
// bidirectional controls as escapes, so that a name can neither fill the
// field with a megabyte nor break or reverse what stands beside it.
QString ShownName(std::string_view decoded);

// Lines of a row's hint hold at most this many characters; an address shows
// at most kHintAddressShown of its characters, then "…".
inline constexpr qsizetype kHintLineLength = 64;
inline constexpr qsizetype kHintAddressShown = 1024;

// The hint over a contact's row, as rich text that shows every character as
// it stands (an address may hold "<b>"): the address (the entry less its
// mark) read as ServerText, the friendly name as ShownName when there is
// one, then the view's hint, each on lines of at most kHintLineLength
// characters.
QString RowHint(std::string_view entry, std::string_view friendlyName, const QString& hint);

}  // namespace velmora
