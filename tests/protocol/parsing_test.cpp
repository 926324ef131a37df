// Pure text handling of received lines: framing, integer conversion, the
// fields taken from XFR, USR, CHL and LST lines, the status marks, MD5.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "Md5Hex.h"
#include "Parsing.h"
#include "ReceiveBuffer.h"
#include "TextCuts.h"

namespace velmora {
namespace {

// One pass over what the buffer holds, as the channel makes it.
std::vector<std::string> Frame(ReceiveBuffer& buffer) {
  std::vector<std::string> lines;
  while (auto line = buffer.TakeLine()) lines.push_back(*line);
  buffer.Compact();
  return lines;
}

TEST(ReceiveBuffer, EndsLinesAtCrLfOrAtLfAlone) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    std::string leftover;
  } cases[] = {
      {"VER 1 MSNP8\r\n", {"VER 1 MSNP8"}, ""},
      {"ABC\n", {"ABC"}, ""},  // LF alone: the last letter stays
      {"LST m10@example.com m10 10\nLST m2@example.com m2 2\n",
       {"LST m10@example.com m10 10", "LST m2@example.com m2 2"}, ""},
      {"A\r\nB\nC\r\n", {"A", "B", "C"}, ""},  // both endings mixed
      {"\n", {""}, ""},                       // a lone LF gives an empty line
      {"\n\n", {"", ""}, ""},
      {"AB\r\r\n", {"AB\r"}, ""},  // only the one CR in front of the LF is dropped
      {"\r\n", {""}, ""},
      {"A\r\nB\r\nC", {"A", "B"}, "C"},
      {"partial", {}, "partial"},
      {"x\r\n\r\n\r\ny", {"x", "", ""}, "y"},
      {std::string("N\0L\r\n", 5), {std::string("N\0L", 3)}, ""},
  };
  for (const auto& c : cases) {
    ReceiveBuffer buffer;
    buffer.Append(c.input);
    EXPECT_EQ(Frame(buffer), c.lines) << c.input;
    EXPECT_EQ(buffer.Unhandled(), c.leftover) << c.input;
  }
}

// The same bytes cut at every position, between CR and LF too, and fed in
// two pieces or three: the same lines and the same leftover.
TEST(ReceiveBuffer, SameLinesWhereverTheChunksAreCut) {
  const std::string wire = "VER 1 MSNP8 CVR0\r\nCVR 2 1.0.0000\r\n\r\nLST a@b.c a 11 0\r\nXF";
  const std::vector<std::string> expected = {"VER 1 MSNP8 CVR0", "CVR 2 1.0.0000", "", "LST a@b.c a 11 0"};
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    for (size_t second = cut; second <= wire.size(); second += 7) {
      ReceiveBuffer buffer;
      std::vector<std::string> lines;
      const std::string_view all(wire);
      for (std::string_view chunk : {all.substr(0, cut), all.substr(cut, second - cut), all.substr(second)}) {
        buffer.Append(chunk);
        for (auto& l : Frame(buffer)) lines.push_back(l);
      }
      EXPECT_EQ(lines, expected) << "cut at " << cut << " and " << second;
      EXPECT_EQ(buffer.Unhandled(), "XF") << "cut at " << cut << " and " << second;
    }
  }
}

TEST(ReceiveBuffer, KeepsTheLinesBehindOneWhoseHandlingRaised) {
  ReceiveBuffer buffer;
  buffer.Append("A\r\nB\r\nC\r\nD");
  try {
    buffer.TakeLine();
    buffer.TakeLine();
    throw std::runtime_error("handler failed on B");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(buffer.Unhandled(), "C\r\nD");
  EXPECT_FALSE(buffer.Empty());
  buffer.Append("\n");
  EXPECT_EQ(Frame(buffer), (std::vector<std::string>{"C", "D"}));
  EXPECT_TRUE(buffer.Empty());
}

// A line without its end may grow to the cap, not past it; one that arrives
// in many pieces is found whole when its end comes.
TEST(ReceiveBuffer, UnendedTextIsCappedAndFoundWholeWhenItEnds) {
  ReceiveBuffer buffer;
  const std::string piece(64 * 1024, 'x');
  for (std::size_t i = 0; i < ReceiveBuffer::kUnendedLineMax / piece.size(); ++i) {
    buffer.Append(piece);
    EXPECT_EQ(buffer.TakeLine(), std::nullopt);
    buffer.Compact();
  }
  EXPECT_FALSE(buffer.UnendedOverCap());
  buffer.Append("y");
  EXPECT_TRUE(buffer.UnendedOverCap());
  buffer.Append("\r\nnext");
  EXPECT_EQ(buffer.TakeLine(), std::string(ReceiveBuffer::kUnendedLineMax, 'x') + "y");
  buffer.Compact();
  EXPECT_FALSE(buffer.UnendedOverCap());
  EXPECT_EQ(buffer.Unhandled(), "next");
  buffer.Clear();
  EXPECT_TRUE(buffer.Empty());
}

TEST(StrToInt, WholeTextMustBeADecimalInteger) {
  struct Case {
    std::string text;
    std::optional<int> value;
  } cases[] = {
      {"1863", 1863}, {"0", 0}, {"-5", -5}, {"+7", 7}, {"2147483647", 2147483647},
      {"12a", {}}, {"", {}}, {" 12", {}}, {"12 ", {}}, {"0x10", {}}, {"-", {}}, {"2147483648", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& c : cases) {
    if (c.value) {
      EXPECT_EQ(StrToInt(c.text), *c.value) << c.text;
    } else {
      try {
        StrToInt(c.text);
        ADD_FAILURE() << "no error for '" << c.text << "'";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + c.text + "' is not a valid integer value");
      }
    }
  }
}

TEST(ParseXfr, TakesTheThirdFieldWhateverTheIdLength) {
  struct Case {
    std::string line;
    XfrTarget target;
  } cases[] = {
      {"XFR 3 NS 192.0.2.10:1863 0 192.0.2.20:1863", {"192.0.2.10", "1863"}},
      {"XFR 13 NS 192.0.2.10:1864 0 192.0.2.20:1863", {"192.0.2.10", "1864"}},
      {"XFR 113 NS 127.0.0.1:40000 0 127.0.0.1:1863", {"127.0.0.1", "40000"}},
      {"XFR 3 NS 192.0.2.10:1863", {"192.0.2.10", "1863"}},
      {"XFR 3 NS 192.0.2.10:12a 0", {"192.0.2.10", "12a"}},
      {"XFR 3 NS 192.0.2.10 0", {"", "192.0.2.10"}},  // no ":": empty address, the rest is the port text
      {"XFR 3", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseXfr(c.line), c.target) << c.line;
}

TEST(UsrLine, AcceptanceAndChallenge) {
  EXPECT_TRUE(IsUsrAccepted("USR 7 OK demo@example.com Demo 1 0"));
  EXPECT_TRUE(IsUsrAccepted("USR 7 TWN S x OK y"));
  EXPECT_FALSE(IsUsrAccepted("USR 7 OK"));  // needs a blank on both sides
  EXPECT_EQ(UsrChallenge("USR 6 TWN S lc=1033,id=507,tw=40"), "lc=1033,id=507,tw=40");
  EXPECT_EQ(UsrChallenge("USR 6 TWN S"), "");
  EXPECT_EQ(UsrChallenge("USR 6 something"), " something");  // missing "TWN S": from the 6th character
  EXPECT_EQ(UsrChallenge(std::string("USR 6 TWN S ") + std::string(30000, 'c')).size(), kRestLimit);
}

TEST(ChlLine, ChallengeIsTheRestAfterTwoFields) {
  EXPECT_EQ(ChlChallenge("CHL 0 15570131571988941333"), "15570131571988941333");
  EXPECT_EQ(ChlChallenge("CHL 0 123 extra  fields"), "123 extra  fields");
  EXPECT_EQ(ChlChallenge("CHL"), "CHL");
}

// Every mask, with the marks written out rather than derived.
TEST(LstLine, MaskGivesEntriesAndMarks) {
  using L = ListName;
  struct Case {
    int mask;
    std::vector<MarkedList> entries;
  } cases[] = {
      {0, {}},
      {1, {{L::FL, '3'}}},
      {2, {{L::AL, '3'}}},
      {3, {{L::FL, '3'}, {L::AL, '3'}}},
      {4, {{L::BL, '3'}}},
      {5, {{L::FL, '3'}, {L::BL, '3'}}},
      {6, {{L::AL, '3'}, {L::BL, '3'}}},
      {7, {{L::FL, '3'}, {L::AL, '3'}, {L::BL, '3'}}},
      {8, {{L::RL, '0'}}},
      {9, {{L::FL, '0'}, {L::RL, '0'}}},
      {10, {{L::RL, '2'}, {L::AL, '2'}}},
      {11, {{L::FL, '2'}, {L::RL, '2'}, {L::AL, '2'}}},
      {12, {{L::RL, '1'}, {L::BL, '1'}}},
      {13, {{L::FL, '1'}, {L::RL, '1'}, {L::BL, '1'}}},
      {14, {{L::RL, '2'}, {L::AL, '2'}, {L::BL, '1'}}},
      {15, {{L::FL, '2'}, {L::RL, '2'}, {L::AL, '2'}, {L::BL, '1'}}},
      {16 + 9, {{L::FL, '0'}, {L::RL, '0'}}},  // other bits are ignored
  };
  for (const auto& c : cases) EXPECT_EQ(MarksForMask(c.mask), c.entries) << "mask " << c.mask;
}

TEST(LstLine, FieldsWithAndWithoutGroups) {
  struct Case {
    std::string line;
    LstEntry entry;
  } cases[] = {
      {"LST ali@example.com Ali%20Veli 11 0,2", {"ali@example.com", 11, "Ali%20Veli"}},
      {"LST ali@example.com Ali%20Veli 11", {"ali@example.com", 11, "Ali%20Veli"}},
      {"LST 42go@example.com 42 8", {"42go@example.com", 8, "42"}},
      {"LST a 3", {"a", 3, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLst(c.line), c.entry) << c.line;
  for (std::string bad : {"LST a@b.c name 12a", "LST a@b.c name ", "LST a@b.c name"}) {
    EXPECT_THROW(ParseLst(bad), EConvertError) << bad;
  }
}

// A failing comparison shows whole values: fields named, texts quoted, so
// that an empty address or one that starts with a blank can be seen.
TEST(ParseResults, PrintWithTheirFieldsNamed) {
  EXPECT_EQ(::testing::PrintToString(XfrTarget{" 192.0.2.10", "1863"}), "{address \" 192.0.2.10\", port \"1863\"}");
  EXPECT_EQ(::testing::PrintToString(LstEntry{"", 11, ""}), "{address \"\", mask 11}");
  EXPECT_EQ(::testing::PrintToString(std::vector<MarkedList>{{ListName::RL, '0'}, {ListName::BL, '1'}}),
            "{ RL '0', BL '1' }");
}

TEST(Md5Hex, Rfc1321TestSuite) {
  std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(Md5Hex(input), digest) << input;
}

// The digest comes from Qt Core, which is loaded anyway: answering
// challenges opens no crypto library, so start-up need not load one.
TEST(Md5Hex, OpensNoCryptoLibrary) {
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (crypto != nullptr) dlclose(crypto);
  EXPECT_EQ(crypto, nullptr);
}

TEST(ParsingTest, FieldsOfTheReplies) {
  EXPECT_EQ(UsrDisplayName("USR 7 OK demo@example.com Demo%20User 1 0"), "Demo%20User");
  EXPECT_EQ(UsrDisplayName("USR 7 OK demo@example.com Demo"), "Demo");
  EXPECT_EQ(UsrDisplayName("USR 7 OK demo@example.com"), std::nullopt);
  EXPECT_EQ(UsrDisplayName("USR 6 TWN S lc=1033"), std::nullopt);
  // Acceptance and its name follow the one rule: " OK " anywhere.
  EXPECT_EQ(UsrDisplayName("USR 7 TWN S OK demo@example.com Ad"), "Ad");
  EXPECT_EQ(UsrDisplayName("USR 7 OK"), std::nullopt);
  EXPECT_EQ(ReaDisplayName("REA 9 8 turkce@example.com Yeni%20Ad"), "Yeni%20Ad");
  EXPECT_EQ(ReaDisplayName("REA 9 8 turkce@example.com"), std::nullopt);

  EXPECT_EQ(ReplyId("209 12"), 12u);
  EXPECT_EQ(ReplyId("REA 65535 8 a b"), 65535u);
  EXPECT_EQ(ReplyId("REA 65536 8 a b"), std::nullopt);
  EXPECT_EQ(ReplyId("209 1x"), std::nullopt);
  EXPECT_EQ(ReplyId("209"), std::nullopt);

  EXPECT_TRUE(IsErrorReply("209 12"));
  EXPECT_FALSE(IsErrorReply("REA 12"));
  EXPECT_FALSE(IsErrorReply("2091 2"));
  EXPECT_FALSE(IsErrorReply("20"));
}

TEST(ParsingTest, BodyLengthOfTheCommandsThatCarryOne) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"MSG Hotmail Hotmail 1441", "1441"},
      {"MSG Hotmail Hotmail 12a", "12a"},
      {"NOT 661", "661"},
      {"NOT", std::nullopt},
      {"NOTE 5", std::nullopt},
      {"MSGS 5", std::nullopt},
      {"LST a@example.com A 11", std::nullopt},
      {"MSG ", ""},
  };
  for (const auto& [line, length] : cases) EXPECT_EQ(BodyLengthText(line), length) << line;
}

}  // namespace
}  // namespace velmora
