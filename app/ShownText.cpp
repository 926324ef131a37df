/*
 * Makes server text displayable. Control, line-separator and bidi characters become pictures or
 * escapes, so one string stays one unbroken, unreordered line. Friendly names are cut to the wire
 * maximum without leaving a split UTF-8 sequence. A row hint joins the escaped address, the name,
 * each wrapped, and the view's own hint as plain text.
 */
#include "ShownText.h"

#include <QStringList>
#include <QTextDocument>
#include <cstddef>

#include "Cp1254.h"
#include "NameText.h"

namespace velmora {
namespace {

// The directional marks, embeddings, overrides and isolates, which could reorder the text around
// them.
bool IsBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool NeedsWritingVisibly(char16_t c, ControlStyle style) {
  if (c >= 0x20 && c < 0x7F) return false;
  // A tab passes in kPictures but is escaped in kEscapes.
  if (c < 0x20) return c != u'\t' || style == ControlStyle::kEscapes;
  // C1 controls and DEL (0x7F to 0x9F), plus the line and paragraph separators.
  return c <= 0x9F || c == 0x2028 || c == 0x2029 || IsBidiControl(c);
}

// "\x0A" for a character below U+0100, "\u202E" for any other.
void AppendEscape(QString& out, char16_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += QLatin1Char('\\');
  if (c < 0x100) {
    out += QLatin1Char('x');
  } else {
    out += QLatin1Char('u');
    out += QLatin1Char(kHex[c >> 12]);
    out += QLatin1Char(kHex[(c >> 8) & 0xF]);
  }
  out += QLatin1Char(kHex[(c >> 4) & 0xF]);
  out += QLatin1Char(kHex[c & 0xF]);
}

// The length of bytes less a UTF-8 sequence at its end whose last bytes a
// cut took away; whole sequences and single bytes stay.
std::size_t WithoutCutSequence(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    // For bytes ending E2 80, back 1 is a continuation byte and back 2 is lead 0xE2, giving length
    // 3, which is more than 2. So the two bytes are dropped.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

// text in lines of at most kHintLineLength characters; a character past
// U+FFFF stays whole.
QString Wrapped(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / kHintLineLength);
  qsizetype column = 0;
  for (const QChar c : text) {
    if (column >= kHintLineLength && !c.isLowSurrogate()) {
      out += u'\n';
      column = 0;
    }
    out += c;
    ++column;
  }
  return out;
}

}  // namespace

QString MakeVisible(const QString& text, ControlStyle style) {
  qsizetype first = 0;
  while (first < text.size() && !NeedsWritingVisibly(text[first].unicode(), style)) ++first;
  // Nothing to change: the text is returned as it is, without copying.
  if (first == text.size()) return text;
  QString out;
  out.reserve(text.size() + 16);
  out.append(text.constData(), first);
  for (qsizetype i = first; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (!NeedsWritingVisibly(c, style))
      out += QChar(c);
    else if (style == ControlStyle::kPictures && c < 0x20)
      out += QChar(0x2400 + c);
    else if (style == ControlStyle::kPictures && c == 0x7F)
      out += QChar(0x2421);
    else
      AppendEscape(out, c);
  }
  return out;
}

QString ShownName(std::string_view decoded) {
  std::size_t kept = NameBytesWithinWireMax(decoded);
  const bool cut = kept < decoded.size();
  // The cut at the wire maximum can split a sequence; its partial bytes are dropped before the
  // ellipsis is added.
  if (cut) kept = WithoutCutSequence(decoded.substr(0, kept));
  QString shown = MakeVisible(ServerText(decoded.substr(0, kept)), ControlStyle::kEscapes);
  if (cut) shown += QChar(0x2026);
  return shown;
}

QString RowHint(std::string_view entry, std::string_view friendlyName, const QString& hint) {
  const std::string_view address = entry.empty() ? entry : entry.substr(1);
  QStringList parts;
  if (!address.empty()) parts << Wrapped(MakeVisible(ServerTextCut(address, kHintAddressShown), ControlStyle::kEscapes));
  if (!friendlyName.empty()) parts << Wrapped(ShownName(friendlyName));
  parts << hint;
  // Preformatted white space keeps Wrapped's line breaks, and converting from plain text stops
  // markup characters from being read as rich text.
  return Qt::convertFromPlainText(parts.join(u'\n'), Qt::WhiteSpacePre);
}

}  // namespace velmora
