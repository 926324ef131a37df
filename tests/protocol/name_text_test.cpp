// Names on the wire: the percent-encoding of what the user typed, the
// decoding of what the servers send, and the fields the channel reads.
#include <gtest/gtest.h>

#include "NameText.h"

namespace velmora {
namespace {

struct EncodeCase {
  const char* typed;  // UTF-8
  const char* wire;
};

TEST(NameText, EncodeKeepsUnreservedAsciiAndEscapesEveryOtherByte) {
  const EncodeCase cases[] = {
      {"friendlyname", "friendlyname"},  // plain ASCII stays byte for byte
      {"Az09-._~", "Az09-._~"},
      {"Ali Veli", "Ali%20Veli"},
      {"\xC4\xB0rem", "%C4%B0rem"},  // İrem
      {"\xC5\x9E" "ifre1\xC4\x9F", "%C5%9Eifre1%C4%9F"},
      {"%", "%25"},
      {"a+b&c=d/e?f#g", "a%2Bb%26c%3Dd%2Fe%3Ff%23g"},
      {"\t\x7F", "%09%7F"},
      {"", ""},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(EncodeName(c.typed), c.wire) << c.typed;
}

TEST(NameText, DecodeReadsEscapesInEitherCaseAndKeepsEverythingElse) {
  const EncodeCase cases[] = {
      {"Ali Veli", "Ali%20Veli"},
      {"\xC4\xB0rem", "%c4%b0rem"},
      // Some characters escaped, others raw UTF-8: both come out whole.
      {"Test Ki\xC5\x9Fi", "Test%20Ki\xC5\x9Fi"},
      // A "%" without two hex digits stays as it is.
      {"100%", "100%"},
      {"%G1%2", "%G1%2"},
      {"a%", "a%"},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(DecodeName(c.wire), c.typed) << c.wire;
  EXPECT_EQ(DecodeName("x%00y"), std::string("x\0y", 3));
  EXPECT_EQ(DecodeName(EncodeName("\xC3\x87" "a\xC4\x9F" "la Su")), "\xC3\x87" "a\xC4\x9F" "la Su");
}

}  // namespace
}  // namespace velmora
