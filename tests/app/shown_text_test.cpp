// Names as the window shows them: read as received text, controls and
// bidirectional controls as escapes, cut to what the servers take.
#include <gtest/gtest.h>

#include <string>

#include "NameText.h"
#include "QtPrinters.h"
#include "ShownText.h"

namespace velmora {
namespace {

struct NameCase {
  const char* name;
  std::string wire;   // as the server sends it
  QString shown;
};

const NameCase kNameCases[] = {
    {"plain", "Demo", "Demo"},
    {"escapes and raw UTF-8 in one name", "Test%20Ki\xC5\x9Fi", QStringLiteral("Test Kişi")},
    {"a legacy server's Windows-1254", "%DDrem%20%FEen", QStringLiteral("İrem şen")},
    {"a lone byte after UTF-8", "Ki%C5%9Fi%FE", QStringLiteral("Kişiş")},
    {"a line break", "Ali%0AVeli", QStringLiteral("Ali\\x0AVeli")},
    {"NUL", "Ali%00Veli", QStringLiteral("Ali\\x00Veli")},
    {"CR, tab and DEL", "a%0Db%09c%7F", QStringLiteral("a\\x0Db\\x09c\\x7F")},
    {"C1 NEL in UTF-8", "a%C2%85b", QStringLiteral("a\\x85b")},
    {"0x85 alone is Windows-1254's ellipsis", "a%85b", QStringLiteral("a…b")},
    {"right-to-left override", "%E2%80%AEilA", QStringLiteral("\\u202EilA")},
    {"isolates and marks", "%E2%81%A6a%E2%81%A9%E2%80%8E%E2%80%8F%D8%9C",
     QStringLiteral("\\u2066a\\u2069\\u200E\\u200F\\u061C")},
    {"embeddings", "%E2%80%AA%E2%80%AB%E2%80%AC%E2%80%AD", QStringLiteral("\\u202A\\u202B\\u202C\\u202D")},
    {"the paragraph separator", "a%E2%80%A9b", QStringLiteral("a\\u2029b")},
    {"387 encoded bytes stay whole", std::string(387, 'a'), QString(387, u'a')},
    {"one more is cut", std::string(388, 'a'), QString(387, u'a') + QStringLiteral("…")},
    {"a character the cut would halve goes whole", [] {
       std::string wire;
       for (int i = 0; i < 100; ++i) wire += "%C5%9F";
       return wire;
     }(), QString(64, u'ş') + QStringLiteral("…")},
    {"300,000 characters", std::string(300000, 'x'), QString(387, u'x') + QStringLiteral("…")},
};

TEST(ShownName, ReadsTheNameAndShowsControlsAsEscapes) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownName(DecodeName(c.wire)), c.shown);
  }
}

}  // namespace
}  // namespace velmora
