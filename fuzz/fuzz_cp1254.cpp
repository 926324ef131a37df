// Reading received bytes as text, on arbitrary bytes: no crash, no
// out-of-bounds read, and the same characters as a plain reference reading:
// at each byte, the one whole UTF-8 sequence that Qt's own decoder reads
// without error, or else the byte's Windows-1254 character. A cut prefix is
// the start of the whole text, and never half a character.
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Cp1254.h"

namespace {

// The length a UTF-8 sequence with this first byte would have.
int ClaimedLength(unsigned char lead) { return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

QString ReferenceReading(std::string_view bytes) {
  QString text;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = static_cast<std::size_t>(ClaimedLength(lead));
    if (lead >= 0x80 && length <= bytes.size() - at) {
      // A BOM is a character here, not a mark to skip.
      QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
      const QString one = utf8.decode(QByteArrayView(bytes.data() + at, static_cast<qsizetype>(length)));
      if (!utf8.hasError() && !one.isEmpty() && one.toUcs4().size() == 1 && (lead & 0xC0) == 0xC0) {
        text += one;
        at += length;
        continue;
      }
    }
    text += QChar(velmora::Cp1254Characters()[lead]);
    ++at;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const QString text = velmora::ServerText(bytes);
  if (text != ReferenceReading(bytes)) std::abort();
  // A prefix of any length, the input's first byte choosing it.
  const qsizetype limit = size == 0 ? 0 : data[0] % (size + 1);
  bool more = false;
  const QString prefix = velmora::ServerTextPrefix(bytes, limit, &more);
  if (prefix.size() > limit || !text.startsWith(prefix)) std::abort();
  if (more != (prefix.size() < text.size())) std::abort();
  if (!prefix.isEmpty() && prefix.back().isHighSurrogate()) std::abort();
  return 0;
}
