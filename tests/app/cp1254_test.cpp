// Windows-1254 both ways: what the user typed is encoded for the wire, and
// every byte shown decodes to the code page's own character.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Cp1254.h"
#include "QtPrinters.h"

namespace velmora {
namespace {

TEST(Cp1254, TurkishLettersRoundTrip) {
  const std::string turkish = "ğüşıöçĞÜŞİÖÇ";
  const std::string bytes = Utf8ToCp1254(turkish);
  EXPECT_EQ(bytes, "\xF0\xFC\xFE\xFD\xF6\xE7\xD0\xDC\xDE\xDD\xD6\xC7");
  EXPECT_EQ(Cp1254ToText(bytes), QString::fromUtf8(turkish));
  EXPECT_EQ(Utf8ToCp1254("Oturum Aç"), "Oturum A\xE7");
}

TEST(Cp1254, UnmappableAndInvalidTextIsReplacedNotDropped) {
  EXPECT_EQ(Utf8ToCp1254("a\xE2\x82\xAC" "b"), "a\x80" "b");  // the euro sign has a byte
  EXPECT_EQ(Utf8ToCp1254("a\xE4\xB8\xAD" "b"), "a?b");         // a CJK letter has none
  EXPECT_EQ(Utf8ToCp1254("a\xFF" "b"), "a?b");                 // invalid UTF-8
  EXPECT_EQ(Utf8ToCp1254("a\xE4\xB8"), "a?");                  // truncated sequence
  EXPECT_EQ(Cp1254ToText("a\x81" "b"), QString::fromUtf8("a\uFFFD" "b"));  // an undefined byte
}

// Where Windows-1254 differs from Latin-1; every other byte reads as its
// Latin-1 character (control bytes included: pictures are the log's business).
const std::map<int, char16_t> kNotLatin1 = {
    {0x80, 0x20AC}, {0x81, 0xFFFD}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
    {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039},
    {0x8C, 0x0152}, {0x8D, 0xFFFD}, {0x8E, 0xFFFD}, {0x8F, 0xFFFD}, {0x90, 0xFFFD}, {0x91, 0x2018},
    {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
    {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9D, 0xFFFD},
    {0x9E, 0xFFFD}, {0x9F, 0x0178}, {0xD0, 0x011E}, {0xDD, 0x0130}, {0xDE, 0x015E}, {0xF0, 0x011F},
    {0xFD, 0x0131}, {0xFE, 0x015F},
};

TEST(Cp1254, EveryByteDecodesToItsOwnCharacter) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const QString shown = Cp1254ToText(all);
  ASSERT_EQ(shown.size(), 256);
  for (int byte = 0; byte < 256; ++byte) {
    const auto special = kNotLatin1.find(byte);
    const char16_t expected = special != kNotLatin1.end() ? special->second : char16_t(byte);
    EXPECT_EQ(shown[byte].unicode(), expected) << "byte 0x" << std::hex << byte;
  }
}

// A name as a server sends it: UTF-8, or Windows-1254 where the bytes are
// not valid UTF-8.
TEST(NameToText, ReadsUtf8AndFallsBackToWindows1254) {
  EXPECT_EQ(NameToText("T\xC3\xBCrk\xC3\xA7" "e Hesab\xC4\xB1"), QString::fromUtf8("Türkçe Hesabı"));
  EXPECT_EQ(NameToText("\xDD" "rem \xFE" "en"), QString::fromUtf8("İrem şen"));
  EXPECT_EQ(NameToText("plain"), QStringLiteral("plain"));
  EXPECT_EQ(NameToText(""), QString());
}

}  // namespace
}  // namespace velmora
