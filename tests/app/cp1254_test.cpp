// Received bytes read as text: UTF-8 where the bytes are valid UTF-8, each
// other byte as its Windows-1254 character, decided byte by byte; and cut
// prefixes that decode only what they show.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Cp1254.h"
#include "QtPrinters.h"

namespace velmora {
namespace {

// One input for ServerText: a label for SCOPED_TRACE, the received bytes, and the text they should
// read as, spelled in UTF-8.
struct ReadCase {
  const char* name;
  std::string bytes;
  const char* shown;  // UTF-8
};

// A byte that cannot start a valid UTF-8 sequence reads alone and decoding resumes at the next
// byte. For example, in "\xF0\x8F\xBF\xBF" the 8F after F0 would make an overlong form, so F0
// reads as ğ, 8F as U+FFFD, and each BF as ¿. Splitting "\xC5" "a" into two literals keeps the 'a'
// out of the hex escape.
const ReadCase kReadCases[] = {
    {"ASCII", "LST 12 FL 1 1 ali@example.com Ali%20Veli 3", "LST 12 FL 1 1 ali@example.com Ali%20Veli 3"},
    {"empty", "", ""},
    {"Turkish letters in UTF-8", "\xC4\x9F\xC3\xBC\xC5\x9F\xC4\xB1\xC3\xB6\xC3\xA7\xC4\x9E\xC3\x9C\xC5\x9E\xC4\xB0",
     "ğüşıöçĞÜŞİ"},
    {"three- and four-byte characters", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF", "€ 😀 \uFFFF"},
    {"Turkish letters in Windows-1254", "\xD0\xDD\xDE\xF0\xFD\xFE", "ĞİŞğış"},
    {"a lone byte after UTF-8 letters", "Ki\xC5\x9Fi\xFE", "Kişiş"},
    {"raw bytes and UTF-8 in one name", "\xDDrem Ki\xC5\x9Fi \xE7ok", "İrem Kişi çok"},
    {"0x80 to 0x9F alone", "\x80\x8A\x9F", "€ŠŸ"},
    {"undefined in Windows-1254", "a\x81z\x90", "a\uFFFDz\uFFFD"},
    {"a lead byte without its continuation", "\xC5" "a", "Åa"},
    {"a sequence cut at the end", "ab\xE2\x82", "ab\u00E2\u201A"},
    {"a four-byte sequence cut at the end", "\xF0\x9F\x98", "\u011F\u0178\u02DC"},
    {"overlong slash", "\xC0\xAF", "À¯"},
    {"overlong NUL", "\xC1\x80", "Á€"},
    {"overlong three-byte form", "\xE0\x80\xAF", "à€¯"},
    {"overlong four-byte form", "\xF0\x8F\xBF\xBF", "\u011F\uFFFD¿¿"},
    {"surrogate U+D800", "\xED\xA0\x80", "í\u00A0€"},
    {"surrogate U+DFFF", "\xED\xBF\xBF", "í¿¿"},
    {"last before the surrogates", "\xED\x9F\xBF", "\uD7FF"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "ô\uFFFD€€"},
    {"U+10FFFF itself", "\xF4\x8F\xBF\xBF", "\U0010FFFF"},
    {"lead bytes F5 to FF", "\xF5\x80\x80\x80\xFF", "õ€€€ÿ"},
    {"C1 control in UTF-8", "\xC2\x85", "\u0085"},
    {"NUL and controls pass as they are", std::string("a\0\r\n", 4), std::string("a\0\r\n", 4).c_str()},
};

TEST(ServerText, ReadsValidUtf8AndEachOtherByteAsWindows1254) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    // fromUtf8 on a char pointer stops at the first NUL. So for cases holding one, the expected
    // text is built from the bytes as Latin-1, which matches only because those bytes are all
    // below 0x80.
    const QString expected = c.bytes.find('\0') == std::string::npos
                                 ? QString::fromUtf8(c.shown)
                                 : QString::fromLatin1(c.bytes.data(), static_cast<qsizetype>(c.bytes.size()));
    // SCOPED_TRACE adds the case name to any failure reported here.
    EXPECT_EQ(ServerText(c.bytes), expected);
  }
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

// In ascending order no byte follows a lead byte as its continuation, so
// every byte stands alone.
TEST(ServerText, EveryLoneByteReadsAsItsWindows1254Character) {
  std::string all;
  // Builds the 256 byte values in ascending order, 0x00 through 0xFF, in one string.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const QString shown = ServerText(all);
  // Each byte must give exactly one character. ASSERT stops the test before the loop below indexes
  // past the end.
  ASSERT_EQ(shown.size(), 256);
  for (int byte = 0; byte < 256; ++byte) {
    const auto special = kNotLatin1.find(byte);
    // A byte missing from kNotLatin1 reads as the same code point. For example, 0xE7 gives U+00E7
    // ç, while 0xFE is listed and gives U+015F ş.
    const char16_t expected = special != kNotLatin1.end() ? special->second : char16_t(byte);
    EXPECT_EQ(shown[byte].unicode(), expected) << "byte 0x" << std::hex << byte;
    // The table from Cp1254Characters, indexed by byte, must agree with what ServerText produced
    // for that byte.
    EXPECT_EQ(Cp1254Characters()[byte], expected) << "byte 0x" << std::hex << byte;
  }
}

// One input for ServerTextPrefix and ServerTextCut. The limit counts UTF-16 units of the decoded
// text rather than bytes, and more says whether any text was left out.
struct PrefixCase {
  const char* name;
  std::string bytes;
  qsizetype limit;
  const char* shown;  // UTF-8
  bool more;
};

// The emoji is a surrogate pair. With limit 2 after "a", only one unit is free, so the whole pair
// is dropped; with limit 3, it fits.
const PrefixCase kPrefixCases[] = {
    {"ASCII within the limit", "abc", 3, "abc", false},
    {"ASCII past the limit", "abcd", 3, "abc", true},
    {"characters, not bytes", "\xC5\x9F\xC5\x9F\xC5\x9F", 2, "şş", true},
    {"a whole text of characters", "\xC5\x9F\xC5\x9F", 2, "şş", false},
    {"a lone byte counts one", "a\xFE" "b", 2, "aş", true},
    {"a pair is never cut in half", "a\xF0\x9F\x98\x80", 2, "a", true},
    {"a pair that fits", "a\xF0\x9F\x98\x80", 3, "a😀", false},
    {"nothing", "abc", 0, "", true},
    {"an ASCII start, then a letter past the limit", std::string(8, 'x') + "\xC5\x9F", 8, "xxxxxxxx", true},
};

TEST(ServerTextPrefix, ShowsAtMostTheLimitAndTellsWhetherMoreFollows) {
  for (const PrefixCase& c : kPrefixCases) {
    SCOPED_TRACE(c.name);
    // Starts more at the opposite of the expected value, so the check fails unless
    // ServerTextPrefix writes it.
    bool more = !c.more;
    EXPECT_EQ(ServerTextPrefix(c.bytes, c.limit, &more), QString::fromUtf8(c.shown));
    EXPECT_EQ(more, c.more);
    // ServerTextCut is the prefix with "…" appended exactly when more text follows. For example,
    // "abcd" with limit 3 gives "abc…", and "abc" with limit 0 gives "…" alone.
    EXPECT_EQ(ServerTextCut(c.bytes, c.limit), QString::fromUtf8(c.shown) + (c.more ? QStringLiteral("…") : QString()));
  }
}

}  // namespace
}  // namespace velmora
