// Windows-1254 conversions both ways on arbitrary bytes: no crash, no
// out-of-bounds read, and bytes that came from Windows-1254 text survive the
// round trip through UTF-8 (every byte but the few undefined ones).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Cp1254.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string fromUtf8 = velmora::Utf8ToCp1254(bytes);
  std::string utf8 = velmora::Cp1254ToText(bytes).toStdString();
  std::string back = velmora::Utf8ToCp1254(utf8);
  if (back.size() != bytes.size()) std::abort();
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    bool undefined = b == 0x81 || b == 0x8D || b == 0x8E || b == 0x8F || b == 0x90 || b == 0x9D || b == 0x9E;
    if (!undefined && back[i] != bytes[i]) std::abort();
  }
  (void)fromUtf8;
  return 0;
}
