// Read re-arming when records of one socket nest: a handler that runs an
// event loop of its own (as the error box does) lets other records of its
// socket run inside it, and none of them may let the read handler in again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ClientSocket.h"
#include "EventLoop.h"
#include "ScriptedServer.h"

namespace velmora {
namespace {

using test::Pump;
using test::ScriptedServer;
using test::WaitUntil;

// A write record (the queued bytes went out) inside a read record: reads stay
// off until the read record ends, and the data that came meanwhile is then
// reported by a record of its own.
TEST(ReadRearm, AWriteRecordInsideAReadRecordLeavesTheReadHandlerAlone) {
  ScriptedServer server;
  TClientSocket socket;
  socket.SetAddress("127.0.0.1");
  socket.SetPort(server.Port());
  socket.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return socket.Active(); }));
  ASSERT_TRUE(server.WaitForConnections(1));

  int writes = 0, depth = 0, maxDepth = 0, reads = 0;
  std::string received;
  socket.OnWrite = [&](TCustomSocket*, TCustomWinSocket*) { ++writes; };
  socket.OnRead = [&](TCustomSocket*, TCustomWinSocket* w) {
    ++depth;
    ++reads;
    maxDepth = std::max(maxDepth, depth);
    received += w->ReceiveString();
    if (reads == 1) {
      server.HoldReading(true);
      w->SendString(std::string(TCustomWinSocket::kOutgoingMax - 64 * 1024, 'm'));
      server.Send("B");
      server.HoldReading(false);
      EXPECT_TRUE(WaitUntil([&] { return writes == 1; }, 5000));
      Pump(50);
    }
    --depth;
  };
  server.Send("A");
  ASSERT_TRUE(WaitUntil([&] { return received == "AB"; }, 5000)) << received;
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace velmora
