// The line pump on its own, without sockets: bytes in, lines out in order,
// the lines behind a failing one handed out from the event loop, held while
// its owner waits, and nothing after a stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLoop.h"
#include "Exception.h"
#include "LinePump.h"

namespace velmora {
namespace {

class LinePumpTest : public ::testing::Test {
 protected:
  LinePumpTest() : pump(Handlers()) {}

  LinePump::Handlers Handlers() {
    LinePump::Handlers handlers;
    handlers.line = [this](const std::string& line) {
      lines.push_back(line);
      if (line.rfind("BAD", 0) == 0) throw Exception("bad line: " + line);
      if (line == "STOP") pump.Stop();
    };
    handlers.overflow = [this] { ++overflows; };
    // "BODY <n>" is followed by n bytes of body.
    handlers.bodyLength = [](const std::string& line) -> std::size_t {
      const std::size_t at = line.find("BODY ");
      return at == std::string::npos ? 0 : std::stoul(line.substr(at + 5));
    };
    handlers.beginPass = [this] { ++passes; };
    return handlers;
  }

  // Feeds bytes as a read record would; an error goes to errors.
  void Feed(const std::string& bytes) {
    try {
      pump.Feed(bytes);
    } catch (const Exception& e) {
      errors.push_back(e.Message());
    }
  }

  std::vector<std::string> lines, errors;
  int overflows = 0;
  int passes = 0;
  LinePump pump;
};

TEST_F(LinePumpTest, LinesComeOutWholeWhateverThePieces) {
  Feed("VER 1 MS");
  Feed("NP8\r");
  Feed("\nCHL 0 1\nLST a\r\n\r\nPRP");
  EXPECT_EQ(lines, (std::vector<std::string>{"VER 1 MSNP8", "CHL 0 1", "LST a", ""}));
  EXPECT_EQ(pump.Buffer().Unhandled(), "PRP");
  EXPECT_EQ(passes, 3);
}

// The error leaves at once; the lines behind it come from the event loop,
// once each and in order, also when a second one fails and when bytes
// arrive first.
TEST_F(LinePumpTest, LinesBehindAFailingLineComeFromTheEventLoop) {
  SetApplicationErrorHandler([this](const std::string& m) { errors.push_back(m); });
  Feed("BAD 1\r\nCHL 0 1\r\nBAD 2\r\nGTC A\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"BAD 1"}));
  test::Pump(20);
  EXPECT_EQ(lines, (std::vector<std::string>{"BAD 1", "CHL 0 1", "BAD 2", "GTC A"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"bad line: BAD 1", "bad line: BAD 2"}));

  Feed("BAD 3\r\nQNG 1\r\n");
  Feed("QNG 2\r\n");  // a read that comes first hands them out itself
  test::Pump(20);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"BAD 3", "QNG 1", "QNG 2"}));
  SetApplicationErrorHandler(nullptr);
}

TEST_F(LinePumpTest, HeldLinesWaitUntilReleased) {
  Feed("BAD 1\r\nCHL 0 1\r\n");
  pump.Hold();
  test::Pump(20);
  EXPECT_EQ(lines, (std::vector<std::string>{"BAD 1"}));
  pump.Release();
  test::Pump(20);
  EXPECT_EQ(lines, (std::vector<std::string>{"BAD 1", "CHL 0 1"}));
}

// A line that ends the session: nothing behind it is handed out, now or
// later, and what arrives afterwards is dropped.
TEST_F(LinePumpTest, NothingComesOutAfterAStop) {
  Feed("STOP\r\nCHL 0 1\r\n");
  Feed("CHL 0 2\r\n");
  test::Pump(20);
  EXPECT_EQ(lines, (std::vector<std::string>{"STOP"}));
  EXPECT_TRUE(pump.Buffer().Empty());

  LinePump other(Handlers());
  lines.clear();
  try {
    other.Feed("BAD 1\r\nCHL 0 1\r\n");
  } catch (const Exception&) {
  }
  other.Stop();
  test::Pump(20);
  EXPECT_EQ(lines, (std::vector<std::string>{"BAD 1"}));
}

// A body holds line ends or ends without one, and comes in any pieces; it
// is never taken as lines, also when its command's handling raises.
TEST_F(LinePumpTest, BodiesAreTakenByTheirLength) {
  const std::string stream = "BODY 12\r\nab\r\ncd\r\nefghCHL 0 1\r\nBODY 0\r\nBAD BODY 3\r\nxyzGTC A\r\n";
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    lines.clear();
    LinePump split(Handlers());
    for (const std::string& piece : {stream.substr(0, cut), stream.substr(cut)}) {
      try {
        split.Feed(piece);
      } catch (const Exception&) {
      }
    }
    test::Pump(5);
    EXPECT_EQ(lines, (std::vector<std::string>{"BODY 12", "CHL 0 1", "BODY 0", "BAD BODY 3", "GTC A"}));
  }
}

TEST_F(LinePumpTest, TextWithoutALineEndPastTheCapIsDropped) {
  Feed(std::string(ReceiveBuffer::kUnendedLineMax, 'x'));
  EXPECT_EQ(overflows, 0);
  EXPECT_TRUE(errors.empty());
  Feed("y");
  EXPECT_EQ(overflows, 1);
  EXPECT_EQ(errors, (std::vector<std::string>{"Received line longer than 1048576 bytes; connection closed"}));
  EXPECT_TRUE(pump.Buffer().Empty());
}

}  // namespace
}  // namespace velmora
