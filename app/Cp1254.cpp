#include "Cp1254.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

// One Windows-1254 byte through iconv: its character as UTF-8, or nothing
// when the code page leaves the byte undefined.
std::string Cp1254ByteAsUtf8(iconv_t cd, char byte) {
  char in[1] = {byte};
  char out[8];
  char* src = in;
  size_t srcLeft = 1;
  char* dst = out;
  size_t dstLeft = sizeof out;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return {};
  return std::string(out, sizeof out - dstLeft);
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence that starts at p (whose first byte
// is at least 0x80), or 0 when none does. The ranges of the second byte
// leave out overlong forms (E0 80..9F, F0 80..8F), surrogates (ED A0..BF)
// and code points past U+10FFFF (F4 90..BF); C0, C1 and F5..FF never lead.
int ValidSequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char lead = p[0];
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && IsContinuation(p[1]) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && IsContinuation(p[2]) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && IsContinuation(p[2]) && IsContinuation(p[3]) ? 4 : 0;
  }
  return 0;
}

char32_t SequenceCodePoint(const unsigned char* p, int length) {
  switch (length) {
    case 2:
      return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
             (p[3] & 0x3F);
  }
}

// How many of the first `count` bytes are ASCII, eight at a time.
std::size_t AsciiRun(const unsigned char* p, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < count && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

const std::array<char16_t, 256>& Cp1254Characters() {
  // Windows-1254 is one byte per character, so each byte is decoded once; a
  // list download shows tens of thousands of lines and rows, and a converter
  // opened per line cost more than the rest of the line's way to the screen.
  static const std::array<char16_t, 256> table = [] {
    iconv_t cd = iconv_open("UTF-8", "CP1254");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    std::array<char16_t, 256> characters{};
    for (int byte = 0; byte < 256; ++byte) {
      const std::string utf8 = Cp1254ByteAsUtf8(cd, static_cast<char>(byte));
      const QString decoded = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
      characters[byte] = decoded.size() == 1 ? decoded[0].unicode() : char16_t(0xFFFD);
    }
    iconv_close(cd);
    return characters;
  }();
  return table;
}

QString ServerTextPrefix(std::string_view bytes, qsizetype limit, bool* more) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const std::size_t most = std::min(size, static_cast<std::size_t>(std::max<qsizetype>(limit, 0)));
  // Nearly every line and address is ASCII: one character per byte.
  const std::size_t ascii = AsciiRun(p, most);
  if (ascii == most) {
    if (more) *more = size > most;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(most));
  }
  // A sequence is never shorter than the characters it makes, so the text
  // needs no more room than the bytes it comes from.
  QString text(static_cast<qsizetype>(most), Qt::Uninitialized);
  char16_t* const out = reinterpret_cast<char16_t*>(text.data());
  std::size_t units = 0;
  for (; units < ascii; ++units) out[units] = p[units];
  const std::array<char16_t, 256>& cp1254 = Cp1254Characters();
  std::size_t at = ascii;
  while (at < size && units < most) {
    const unsigned char byte = p[at];
    if (byte < 0x80) {
      out[units++] = byte;
      ++at;
      continue;
    }
    const int length = ValidSequenceLength(p + at, size - at);
    if (length == 0) {
      out[units++] = cp1254[byte];
      ++at;
      continue;
    }
    const char32_t code = SequenceCodePoint(p + at, length);
    if (code >= 0x10000) {
      if (units + 2 > most) break;
      out[units++] = char16_t(0xD800 + ((code - 0x10000) >> 10));
      out[units++] = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out[units++] = char16_t(code);
    }
    at += static_cast<std::size_t>(length);
  }
  text.truncate(static_cast<qsizetype>(units));
  if (more) *more = at < size;
  return text;
}

QString ServerText(std::string_view bytes) {
  return ServerTextPrefix(bytes, static_cast<qsizetype>(bytes.size()));
}

QString ServerTextCut(std::string_view bytes, qsizetype limit) {
  bool more = false;
  QString text = ServerTextPrefix(bytes, limit, &more);
  if (more) text += QChar(0x2026);
  return text;
}

}  // namespace velmora
