#include "Md5Hex.h"

#include <QByteArrayView>
#include <QCryptographicHash>

namespace velmora {

// Qt Core's MD5, which the program has loaded already: no crypto library is
// opened at start-up for one digest per challenge.
std::string Md5Hex(std::string_view bytes) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                               QCryptographicHash::Md5);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(static_cast<std::size_t>(digest.size()) * 2);
  for (const char byte : digest) {
    const auto value = static_cast<unsigned char>(byte);
    hex.push_back(kHex[value >> 4]);
    hex.push_back(kHex[value & 0x0F]);
  }
  return hex;
}

}  // namespace velmora
