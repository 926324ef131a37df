// Names as the window shows them (the own display name, friendly names in
// the rows' hints): read as received text, controls and bidirectional
// controls as escapes, cut to what the servers take; and the hint over a row.
#include <gtest/gtest.h>

#include <QTextDocument>
#include <string>

#include "NameText.h"
#include "QtPrinters.h"
#include "ShownText.h"

namespace velmora {
namespace {

// wire mixes percent escapes and raw bytes, as one name from a server can.
struct NameCase {
  const char* name;
  std::string wire;   // as the server sends it
  QString shown;
};

// The cut keeps at most 387 encoded bytes and then adds "…". Each ş is six encoded bytes, so 64 of
// them take 384, and a 65th would reach 390, so it is left out whole.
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
       // 100 escaped ş, 600 encoded bytes, well past the limit.
       std::string wire;
       for (int i = 0; i < 100; ++i) wire += "%C5%9F";
       return wire;
     }(), QString(64, u'ş') + QStringLiteral("…")},
    {"300,000 characters", std::string(300000, 'x'), QString(387, u'x') + QStringLiteral("…")},
};

// Each case is decoded from its wire form first, then made into the shown form.
TEST(ShownName, ReadsTheNameAndShowsControlsAsEscapes) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownName(DecodeName(c.wire)), c.shown);
  }
}

// The hint as a person reads it: the rich text's plain characters.
QString HintText(const QString& rich) {
  // Parses the rich text and returns its plain characters. Markup in an entry or name must
  // therefore come back as the same literal characters.
  QTextDocument document;
  document.setHtml(rich);
  return document.toPlainText();
}

// This hint ends every expected text, after the address and friendly name lines.
const QString kHint = QStringLiteral("Kişi listenizde bulunanlar (FL)");

TEST(RowHint, ShowsTheWholeAddressTheFriendlyNameAndTheHint) {
  const struct {
    const char* name;
    std::string entry, friendlyName;
    QString shown;
  } cases[] = {
      {"address and name", "2ali@example.com", "Ali Veli", "ali@example.com\nAli Veli\n" + kHint},
      {"no name", "0ali@example.com", "", "ali@example.com\n" + kHint},
      {"a mark alone", "3", "", kHint},
      {"read as received text", "1ki\xC5\x9Fi@example.com", "\xDDrem", QStringLiteral("kişi@example.com\nİrem\n") + kHint},
      {"markup stays text", "0<b>x</b>@example.com", "<i>a&amp;b</i>",
       "<b>x</b>@example.com\n<i>a&amp;b</i>\n" + kHint},
      {"controls as escapes", "0a\r\nb@example.com\xE2\x80\xAE", "x\ny",
       "a\\x0D\\x0Ab@example.com\\u202E\nx\\x0Ay\n" + kHint},
      {"a long address in lines",
       "0" + std::string(100, 'a') + "@example.com",
       "",
       QString(64, u'a') + u'\n' + QString(36, u'a') + "@example.com\n" + kHint},
      {"a very long one cut", "0" + std::string(5000, 'b'), "",
       [] {
         // Sixteen full lines of 64 make 1,024 characters, and then "…" replaces the rest of the
         // 5,000.
         QString lines;
         for (int i = 0; i < 16; ++i) lines += QString(64, u'b') + u'\n';
         return lines + QStringLiteral("…\n") + kHint;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each expected string is compared with the plain text that comes back from the rich hint.
    EXPECT_EQ(HintText(RowHint(c.entry, c.friendlyName, kHint)), c.shown);
  }
}

}  // namespace
}  // namespace velmora
