// How received bytes read in the status log: UTF-8 where valid, Windows-1254
// byte by byte elsewhere; control characters shown as their pictures or
// escapes so that no line can break, lose a character or turn around; and a
// long line cut to what every line costs.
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
    {"Test%20Ki\xC5\x9Fi", "Test%20Kişi"},  // a name in UTF-8, as servers write it
    {"\xD0\xDD\xDE\xF0\xFD\xFE", "ĞİŞğış"},  // the Turkish letters that Latin-1 lacks, in Windows-1254
    {"\x80\x9F\xA0", "€Ÿ\u00A0"},
    {"a\x81z", "a\uFFFDz"},  // left undefined by the code page
    {"\r\n", "\u240D\u240A"},
    {"\x1B[0m", "\u241B[0m"},
    {"\t\x7F", "\t\u2421"},
    {"a\xC2\x85z", "a\\x85z"},        // C1 NEL, in UTF-8
    {"a\xE2\x80\xA8z", "a\\u2028z"},  // the line separator
    {"moc.elpmaxe@\xE2\x80\xAE" "ila", "moc.elpmaxe@\\u202Eila"},  // right-to-left override
};

TEST(LogTextTest, ReadsTextAndShowsControlsVisibly) {
  for (const ByteCase& c : kByteCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(LogLineText("", c.bytes), QString::fromUtf8(c.shown));
  }
  EXPECT_EQ(LogLineText("", std::string_view("\0x", 2)), QString::fromUtf8("\u2400x"));
  EXPECT_EQ(LogLineText("IN: ", "\xFE"), QString::fromUtf8("IN: ş"));
}

TEST(LogTextTest, EveryLoneByteIsOneCharacterAndNoneBreaksTheLine) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const QString shown = LogLineText("", all);
  ASSERT_EQ(shown.size(), 256);
  for (int byte = 0; byte < 256; ++byte) {
    const char16_t code = shown[byte].unicode();
    EXPECT_TRUE(code >= 0x20 || code == u'\t') << "byte " << byte;
    EXPECT_NE(code, 0x7F) << "byte " << byte;
    EXPECT_NE(code, 0x2028) << "byte " << byte;
    EXPECT_NE(code, 0x2029) << "byte " << byte;
  }
  // Printable bytes read as received text reads them.
  std::string printable;
  for (int byte = 0x20; byte < 256; ++byte)
    if (byte != 0x7F) printable += static_cast<char>(byte);
  EXPECT_EQ(LogLineText("", printable), ServerText(printable));
}

// The status log shows at most 2,048 characters of a line, then "…" and its
// length in bytes.
TEST(LogTextTest, ALongLineIsShownCutWithItsLength) {
  const std::string address = std::string(200 * 1024, 'a') + "@example.com";
  std::string turkish, smileys = "a";
  for (int i = 0; i < 3000; ++i) turkish += "\xC5\x9F";
  for (int i = 0; i < 1100; ++i) smileys += "\xF0\x9F\x98\x80";
  QString smileysShown = QStringLiteral("a");
  for (int i = 0; i < 1023; ++i) smileysShown += QString::fromUtf8("\xF0\x9F\x98\x80");
  const struct {
    const char* name;
    std::string line;
    QString shown;
  } cases[] = {
      {"empty", "", "IN: "},
      {"just short enough", std::string(2048, 'x'), "IN: " + QString(2048, u'x')},
      {"one too long", std::string(2049, 'x'), "IN: " + QString(2048, u'x') + QString::fromUtf8("… (2049 bytes)")},
      {"a long address",
       "LST " + address + " A 1",
       "IN: LST " + QString(2044, u'a') + QString::fromUtf8("… (") + QString::number(address.size() + 8) + " bytes)"},
      {"characters, not bytes", turkish, "IN: " + QString(2048, u'ş') + QString::fromUtf8("… (6000 bytes)")},
      {"never half a character", smileys, "IN: " + smileysShown + QString::fromUtf8("… (4401 bytes)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString shown = LogLineText("IN: ", c.line);
    EXPECT_TRUE(shown == c.shown) << shown.size() << " characters shown, not " << c.shown.size() << ": "
                                  << shown.right(20).toStdString();
  }
}

}  // namespace
}  // namespace velmora
