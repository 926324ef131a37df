// The devserver's text helpers: the login server's reading of the
// Authorization header, the password mask of the log, the UTF-8 check and the
// rule for names on the wire, MD5 and strict numbers.
#include <gtest/gtest.h>

#include "DevText.h"

namespace velmora::devserver {
namespace {

// Splitting happens on raw commas and the first '=' before decoding, so the escaped comma and
// equals inside pwd survive as data, ru keeps all after its first '=', and a bare prompt gets an
// empty value.
TEST(PassportAuthorization, SplitsAtCommasAndFirstEqualsThenDecodesEachValue) {
  auto fields = ParsePassportAuthorization(
      "Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Eexample%2Ecom,"
      "sign-in=demo%40example.com,pwd=a%2Cb%3Dc%25d,lc=1033,ru=x=y,prompt");
  ASSERT_TRUE(fields);
  EXPECT_EQ(*FindField(*fields, "OrgURL"), "http://messenger.example.com");
  EXPECT_EQ(*FindField(*fields, "sign-in"), "demo@example.com");
  EXPECT_EQ(*FindField(*fields, "pwd"), "a,b=c%d");
  EXPECT_EQ(*FindField(*fields, "ru"), "x=y");
  EXPECT_EQ(*FindField(*fields, "prompt"), "");
  EXPECT_EQ(FindField(*fields, "tpf"), nullptr);
}

// The empty header and the other scheme fail the prefix check; each other header has a '%' without
// two hex digits after it, which fails the whole header.
TEST(PassportAuthorization, RefusesWhatARealLoginServerCouldNotRead) {
  for (const char* header : {"", "Basic ZGVtbzp2ZWxtb3Jh", "Passport1.4 pwd=50%",
                             "Passport1.4 pwd=%zz", "Passport1.4 pwd=%4"}) {
    EXPECT_FALSE(ParsePassportAuthorization(header)) << header;
  }
}

// A password with raw commas is masked up to the following ",lc=", one with nothing after it is
// masked to the end, and a header without pwd= comes back unchanged.
TEST(PassportAuthorization, LogMaskHidesThePasswordEvenWithRawCommas) {
  EXPECT_EQ(MaskPassword("Passport1.4 sign-in=a%40b.c,pwd=se,cr=et,lc=1033,id=507"),
            "Passport1.4 sign-in=a%40b.c,pwd=********,lc=1033,id=507");
  EXPECT_EQ(MaskPassword("Passport1.4 sign-in=a%40b.c,pwd=secret"),
            "Passport1.4 sign-in=a%40b.c,pwd=********");
  EXPECT_EQ(MaskPassword("Passport1.4 sign-in=a%40b.c"), "Passport1.4 sign-in=a%40b.c");
}

// Valid cases include an embedded NUL; the invalid ones cover stray or missing continuation bytes,
// overlong forms, surrogate halves, values past the Unicode range and bytes that never lead a
// sequence.
TEST(Utf8, OnlyWellFormedTextPasses) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {std::string("nul\0", 4), true},
      {"\xC5\x9E" "ifre1\xC4\x9F", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xDE" "ifre1\xF0", false},  // the same password in Windows-1254
      {"\x80", false},
      {"\xC4", false},
      {"\xE2\x82", false},
      {"\xC4\x41", false},
      {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(IsValidUtf8(bytes), valid) << EscapeForLog(bytes);
}

TEST(DecodeName, PercentEncodedPrintableUtf8UpToTheLimit) {
  // 64 capital dotted I's and three letters: 387 bytes encoded, 131 decoded.
  std::string longest;
  std::string longestText;
  for (int i = 0; i < 64; ++i) {
    longest += "%C4%B0";
    longestText += "\xC4\xB0";
  }
  longest += "abc";
  longestText += "abc";
  // Pins the built name at exactly kMaxNameBytes, so the next case, one byte longer, shows that
  // the limit counts encoded bytes.
  ASSERT_EQ(longest.size(), kMaxNameBytes);
  // Lower-case hex is accepted; raw blanks, tabs and raw non-ASCII bytes are refused before
  // decoding, and decoded controls, DEL, C1 characters or malformed UTF-8 after it.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Ali%20Veli", "Ali Veli"},
      {"%C4%B0rem", "\xC4\xB0rem"},
      {"%c4%b0rem", "\xC4\xB0rem"},
      {"can.demir@example.com", "can.demir@example.com"},
      {"", ""},
      {longest, longestText},
      {longest + "d", std::nullopt},
      {"100%", std::nullopt},
      {"%G0", std::nullopt},
      {"%DEifre", std::nullopt},
      {"%C4", std::nullopt},
      {"%ED%A0%80", std::nullopt},
      {"%01", std::nullopt},
      {"%7F", std::nullopt},
      {"%C2%85", std::nullopt},
      {"a\tb", std::nullopt},
      {"\xC4\xB0rem", std::nullopt},
  };
  for (const auto& [encoded, decoded] : cases) {
    EXPECT_EQ(DecodeName(encoded), decoded) << EscapeForLog(encoded);
  }
}

TEST(Md5Hex, GivesTheReferenceDigestsInLowerCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  // The NUL case shows that the view's length, not a terminator, bounds the hashed input.
  for (const auto& [input, digest] : cases) EXPECT_EQ(Md5Hex(input), digest);
}

TEST(ParseDecimal, AcceptsOnlyAWholeUnsignedNumber) {
  EXPECT_EQ(ParseDecimal("0"), 0u);
  EXPECT_EQ(ParseDecimal("65535"), 65535u);
  // Signs, surrounding blanks, letters, a hex prefix and the empty string are all refused.
  for (const char* bad : {"", "12a", "-1", "+1", " 1", "1 ", "0x10"}) {
    EXPECT_FALSE(ParseDecimal(bad)) << bad;
  }
}

TEST(SplitFields, KeepsEmptyFieldsBetweenBlanks) {
  // Each single blank ends a field, so a trailing blank yields a last empty field and two blanks
  // yield one between them.
  EXPECT_EQ(SplitFields("REM 9 FL "), (std::vector<std::string>{"REM", "9", "FL", ""}));
  EXPECT_EQ(SplitFields("ADD 1  a"), (std::vector<std::string>{"ADD", "1", "", "a"}));
}

TEST(EscapeForLog, WritesControlAndHighBytesAsHex) {
  // The backslash itself becomes \x5C, so a literal backslash can't be read as the start of an
  // escape.
  EXPECT_EQ(EscapeForLog(std::string("a\0\x81\\", 4)), "a\\x00\\x81\\x5C");
}

}  // namespace
}  // namespace velmora::devserver
