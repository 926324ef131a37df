// How received bytes read in the status log: Windows-1254 letters decoded,
// control bytes shown as their pictures so that no line can break or lose a
// byte, and the same text whether decoded line by line or all at once.
#include <gtest/gtest.h>

#include <string>

#include "Cp1254.h"
#include "LogText.h"
#include "QtPrinters.h"

namespace velmora {
namespace {

struct ByteCase {
  const char* bytes;
  const char* shown;  // UTF-8
};

const ByteCase kByteCases[] = {
    {"\xD0\xDD\xDE\xF0\xFD\xFE", "ĞİŞğış"},  // the Turkish letters that Latin-1 lacks
    {"\x80\x9F\xA0", "€Ÿ\u00A0"},
    {"a\x81z", "a\uFFFDz"},  // left undefined by the code page
    {"\r\n", "\u240D\u240A"},
    {"\x1B[0m", "\u241B[0m"},
    {"\t\x7F", "\t\u2421"},
};

TEST(LogTextTest, DecodesLettersAndShowsControlBytesAsPictures) {
  for (const ByteCase& c : kByteCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(VisibleLogLine(c.bytes), QString::fromUtf8(c.shown));
  }
  EXPECT_EQ(VisibleLogLine(std::string_view("\0x", 2)), QString::fromUtf8("\u2400x"));
}

TEST(LogTextTest, EveryByteIsOneCharacterAndNoneBreaksTheLine) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const QString shown = VisibleLogLine(all);
  ASSERT_EQ(shown.size(), 256);
  for (int byte = 0; byte < 256; ++byte) {
    const char16_t code = shown[byte].unicode();
    EXPECT_TRUE(code >= 0x20 || code == u'\t') << "byte " << byte;
    EXPECT_NE(code, 0x7F) << "byte " << byte;
    EXPECT_NE(code, 0x2028) << "byte " << byte;
    EXPECT_NE(code, 0x2029) << "byte " << byte;
  }
  // Printable bytes read as the shared conversion reads them.
  std::string printable;
  for (int byte = 0x20; byte < 256; ++byte)
    if (byte != 0x7F) printable += static_cast<char>(byte);
  EXPECT_EQ(VisibleLogLine(printable), Cp1254ToText(printable));
}

// The status log shows at most 64 KiB of a line, then "…" and its length.
TEST(LogTextTest, ALongLineIsShownCutWithItsLength) {
  const std::string address = std::string(200 * 1024, 'a') + "@example.com";
  const struct {
    std::string line, shown;
  } cases[] = {
      {"", "IN: "},
      {std::string(65536, 'x'), "IN: " + std::string(65536, 'x')},
      {std::string(65537, 'x'), "IN: " + std::string(65536, 'x') + "\x85 (65537 bytes)"},
      {"LST " + address + " A 1",
       "IN: LST " + address.substr(0, 65532) + "\x85 (" + std::to_string(address.size() + 8) + " bytes)"},
  };
  for (const auto& c : cases) {
    const std::string shown = LogLineText("IN: ", c.line);
    EXPECT_TRUE(shown == c.shown) << shown.size() << " bytes shown, not " << c.shown.size();
  }
}

}  // namespace
}  // namespace velmora
