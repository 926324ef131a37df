// The hand-over of work to another thread: the contract of BlockingWork, and
// the window's Passport exchange as a user meets it when the window closes,
// or the application quits, while a login server does not answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <poll.h>
#include <unistd.h>

#include "BlockingWork.h"
#include "CommandChannel.h"
#include "EventLoop.h"
#include "Exception.h"
#include "HttpsHeaderFetch.h"
#include "Loopback.h"
#include "ScriptedServer.h"
#include "Unit1.h"

namespace velmora {
namespace {

TEST(BlockingWorkTest, RunsTheJobOnAnotherThreadAndRaisesItsErrorHere) {
  BlockingWork work;
  std::thread::id ranOn;
  bool runningMeanwhile = false;
  work.Run([&](const std::atomic<bool>& abandon) {
    ranOn = std::this_thread::get_id();
    runningMeanwhile = work.Running();
    EXPECT_FALSE(abandon);
  });
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(runningMeanwhile);
  EXPECT_FALSE(work.Running());
  EXPECT_THROW(work.Run([](const std::atomic<bool>&) { throw Exception("from the worker"); }), Exception);
  EXPECT_FALSE(work.Running());
}

// Abandon, called from this thread while the job runs (as a close of the
// window would be), reaches the job.
TEST(BlockingWorkTest, AbandonReachesTheJob) {
  BlockingWork work;
  QTimer::singleShot(50, [&] { work.Abandon(); });
  bool sawIt = false;
  work.Run([&](const std::atomic<bool>& abandon) {
    sawIt = test::WaitUntil([&] { return abandon.load(); }, 60000);
  });
  EXPECT_TRUE(sawIt);
}

// After the first paint the first sign-in's preparation runs once: the
// trust is built before any request needs it.
TEST(BlockingWorkTest, ThePreloadBuildsTheTrustOnce) {
  const std::size_t before = TrustStoresBuilt();
  BlockingWork work;
  work.StartPreload("");
  work.StartPreload("");
  work.WaitForPreload();
  EXPECT_EQ(TrustStoresBuilt(), before + 1);
}

// A window whose nexus accepts connections and never answers: the ticket
// step waits until its time runs out unless the exchange is abandoned.
class SilentNexus : public ::testing::Test {
 protected:
  SilentNexus()
      : listener_(test::ListenOnLoopback(port_)),
        form_(PassportSettings{"https://127.0.0.1:" + std::to_string(port_) + "/rdr/pprdr.asp", "site", "",
                               30000, 60000}) {
    SetApplicationErrorHandler([this](const std::string& message) { errors_.push_back(message); });
    form_.Channel().SetDispatchServer("127.0.0.1", server_.Port());
    server_.OnLine("USR", "USR $ID TWN S lc=1033,id=507\r\n");
  }
  ~SilentNexus() override {
    SetApplicationErrorHandler(nullptr);
    ::close(listener_);
  }

  // Signs in as far as the ticket request; the exchange then runs.
  void ReachTheTicket() {
    form_.show();
    form_.Edit1->setText("demo@example.com");
    form_.Button1->click();
    ASSERT_TRUE(server_.WaitForReceived("VER 1"));
    server_.Send("CVR 1 x\r\n");
  }

  // Whether the exchange reached the nexus: a connection waits to be accepted.
  bool NexusWasAsked() const {
    pollfd pending{listener_, POLLIN, 0};
    return ::poll(&pending, 1, 0) == 1;
  }

  int port_ = 0;
  int listener_;
  test::ScriptedServer server_;
  TForm1 form_;
  std::vector<std::string> errors_;
};

// The close takes effect at once: no ticket, empty or not, goes out, the
// sign-out does, and the window closes.
TEST_F(SilentNexus, ClosingTheWindowAbandonsTheExchange) {
  bool closeAsked = false;
  QTimer::singleShot(300, &form_, [&] {
    closeAsked = true;
    form_.close();
  });
  ReachTheTicket();
  ASSERT_TRUE(server_.WaitForReceived("OUT 3\r\n", -1, 30000)) << server_.Received();
  EXPECT_TRUE(closeAsked);
  EXPECT_TRUE(NexusWasAsked());
  EXPECT_EQ(server_.Received(), "VER 1 MSNP8 CVR0\r\nUSR 2 TWN I demo@example.com\r\nOUT 3\r\n")
      << "no ticket after the close";
  EXPECT_TRUE(test::WaitUntil([&] { return !form_.isVisible(); }));
}

// Quitting ends the loop that keeps the window painted, and a new one would
// end at once: the exchange is abandoned and waited for instead.
TEST_F(SilentNexus, QuittingWhileATicketIsFetchedAbandonsIt) {
  QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
  ReachTheTicket();
  ASSERT_TRUE(server_.WaitForReceived("USR 2 TWN I"));
  // The wait cursor goes when the exchange is over.
  ASSERT_TRUE(test::WaitUntil([] { return QApplication::overrideCursor() == nullptr; }, 30000));
  test::Pump(100);
  EXPECT_TRUE(NexusWasAsked());
  EXPECT_EQ(server_.Received().find("TWN S"), std::string::npos) << server_.Received();
}

}  // namespace
}  // namespace velmora
