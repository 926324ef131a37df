#include "Cp1254.h"

#include <iconv.h>

#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace velmora {
namespace {

// One iconv conversion of a whole text; bytes the converter rejects are
// replaced and skipped. The descriptor is opened per call: encoding happens
// once per edit read, and decoding only once, to fill the table.
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    size_t (*skip)(std::string_view rest)) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out;
  out.reserve(in.size() * 2);
  std::array<char, 4096> buffer;
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer.data(), buffer.size() - dstLeft);
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (no mapping or invalid input) or EINVAL (truncated sequence).
    out.append(replacement);
    size_t n = skip(std::string_view(src, srcLeft));
    src += n;
    srcLeft -= n;
  }
  iconv_close(cd);
  return out;
}

// Length of the (possibly invalid) UTF-8 sequence at the start of rest.
size_t Utf8SequenceLength(std::string_view rest) {
  auto lead = static_cast<unsigned char>(rest[0]);
  size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  size_t i = 1;
  while (i < n && i < rest.size() && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80) ++i;
  return i;
}

size_t OneByte(std::string_view) { return 1; }

}  // namespace

std::string Utf8ToCp1254(std::string_view utf8) { return Convert("CP1254", "UTF-8", utf8, "?", Utf8SequenceLength); }

const std::array<char16_t, 256>& Cp1254Characters() {
  // Windows-1254 is one byte per character, so each byte is decoded once; a
  // list download shows tens of thousands of lines and rows, and a converter
  // opened per line cost more than the rest of the line's way to the screen.
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> characters{};
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      const QString decoded = QString::fromStdString(Convert("UTF-8", "CP1254", std::string_view(&c, 1), "", OneByte));
      characters[byte] = decoded.size() == 1 ? decoded[0].unicode() : char16_t(0xFFFD);
    }
    return characters;
  }();
  return table;
}

QString DecodeBytes(const std::array<char16_t, 256>& characters, std::string_view bytes) {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (const char byte : bytes) *out++ = characters[static_cast<unsigned char>(byte)];
  return text;
}

QString Cp1254ToText(std::string_view cp1254) { return DecodeBytes(Cp1254Characters(), cp1254); }

QString NameToText(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return utf8.hasError() ? Cp1254ToText(bytes) : text;
}

}  // namespace velmora
