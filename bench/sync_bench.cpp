// A contact list download, from the first byte on a loopback socket to the
// last entry on screen, through the real window: the client socket's read
// notifications, the command channel's framing and line handling, the status
// log and the four list views. The floor is what the toolkit needs to show
// the same result: the same log lines appended to a bare QPlainTextEdit in
// one edit block and the same entries appended to four bare list views, in a
// window of the same size that is shown, exposed and painted before the clock
// starts, scrolled to the newest log line and painted again at the end, as
// the client's window is.
//
// SyncMemory measures the heap the download leaves behind, per contact, for
// the client and for the floor in the same process.
#include <arpa/inet.h>
#include <cerrno>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>

#include "ChannelAccess.h"
#include "ClientSocket.h"
#include "CommandChannel.h"
#include "Exception.h"
#include "FloorWindow.h"
#include "SyncData.h"
#include "ListView.h"
#include "Loopback.h"
#include "ShowAndWait.h"
#include "Unit1.h"

namespace velmora::bench {
namespace {

const SyncDownload& Download(int contacts) {
  static std::map<int, std::unique_ptr<SyncDownload>> made;
  auto& slot = made[contacts];
  if (!slot) slot = std::make_unique<SyncDownload>(MakeSyncDownload(contacts));
  return *slot;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The server's end of one loopback connection. The burst goes out in one
// non-blocking send into a send buffer large enough for all of it, so no
// thread of the benchmark's own competes with the client for the processor
// while it reads.
class LoopbackServer {
 public:
  LoopbackServer() { listen_ = test::ListenOnLoopback(port_, 0, 1); }
  ~LoopbackServer() {
    if (conn_ >= 0) ::close(conn_);
    ::close(listen_);
  }

  int Port() const { return port_; }
  void Accept() {
    conn_ = ::accept(listen_, nullptr, nullptr);
    const int size = 4 << 20;
    ::setsockopt(conn_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  // Sends the burst: what fits in the send buffer at once, the rest from the
  // event loop as the client reads, so no thread of the benchmark's own
  // competes with the client for the processor. False on a send error.
  bool Burst(const std::string& bytes) {
    pending_ = bytes;
    sent_ = 0;
    if (!SendMore()) return false;
    if (sent_ < pending_.size()) {
      writable_ = std::make_unique<QSocketNotifier>(conn_, QSocketNotifier::Write);
      QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] {
        if (!SendMore() || sent_ == pending_.size()) writable_->setEnabled(false);
      });
    }
    return true;
  }

 private:
  bool SendMore() {
    while (sent_ < pending_.size()) {
      const ssize_t n = ::send(conn_, pending_.data() + sent_, pending_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      sent_ += static_cast<size_t>(n);
    }
    return true;
  }

  std::string pending_;
  size_t sent_ = 0;
  std::unique_ptr<QSocketNotifier> writable_;

  int listen_ = -1;
  int conn_ = -1;
  int port_ = 0;
};

// A signed-in looking window: shown, its first socket connected to the
// server and greeted, "Connected" in the log.
class ClientUnderTest {
 public:
  ClientUnderTest() {
    SetApplicationErrorHandler([this](const std::string& message) { error = message; });
    exposed = ShowExposed(form);
    form.Channel().SetDispatchServer("127.0.0.1", server.Port());
    form.Button1Click();
    server.Accept();
    connected = Await([&] { return form.ClientSocket1->Active(); });
    Paint(form);
  }
  ~ClientUnderTest() { SetApplicationErrorHandler(nullptr); }

  // Sends the download and returns once every entry and log line is in and painted.
  bool Show(const SyncDownload& sync) {
    const int entries = sync.EntryCount();
    const int blocks = static_cast<int>(sync.logLines.size()) + 1;
    if (!server.Burst(sync.bytes)) {
      error = "the burst did not fit in the socket's send buffer";
      return false;
    }
    // Done when the views show every entry, not merely hold it.
    const auto shown = [&] {
      int rows = 0;
      for (const ListView* view : {form.FL, form.RL, form.AL, form.BL}) rows += view->model()->rowCount();
      return rows;
    };
    const bool done = Await([&] {
      return !error.empty() || (shown() == entries && form.Memo1->document()->blockCount() == blocks);
    });
    Paint(form);
    return done && error.empty();
  }

  LoopbackServer server;
  TForm1 form;
  std::string error;
  bool connected = false;
  bool exposed = false;
};

using Clock = std::chrono::steady_clock;

// Four sizes for the growth; wall-clock time from the first byte; medians of seven.
void SyncRuns(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(20000)->Arg(50000)->Arg(100000)->UseManualTime()->Repetitions(7)->DisplayAggregatesOnly(true);
  b->Unit(benchmark::kMillisecond);
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void RunFloor(benchmark::State& state, void (FloorWindow::*add)(const QStringList&, const ViewEntries&)) {
  const SyncDownload& sync = Download(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FloorWindow window;
    if (!window.exposed) {
      state.SkipWithError("the floor's window was not exposed");
      break;
    }
    const Clock::time_point start = Clock::now();
    (window.*add)(sync.logLines, sync.entries);
    Paint(window);
    state.SetIterationTime(Seconds(start));
  }
}

// One row and one log block inserted per item, as a plain client would.
void BM_SyncFloor(benchmark::State& state) { RunFloor(state, &FloorWindow::Add); }
BENCHMARK(BM_SyncFloor)->Name("Sync/floor")->Apply(SyncRuns);

// Everything in one insertion per control: a figure, not a target.
void BM_SyncFloorAtOnce(benchmark::State& state) { RunFloor(state, &FloorWindow::AddAtOnce); }
BENCHMARK(BM_SyncFloorAtOnce)->Name("Sync/floor-at-once")->Apply(SyncRuns);

void BM_SyncClient(benchmark::State& state) {
  const SyncDownload& sync = Download(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ClientUnderTest client;
    if (!client.connected || !client.exposed) {
      state.SkipWithError("the client's window was not exposed or did not connect");
      break;
    }
    const Clock::time_point start = Clock::now();
    const bool shown = client.Show(sync);
    state.SetIterationTime(Seconds(start));
    if (!shown) {
      state.SkipWithError(("the download did not show whole: " + client.error).c_str());
      break;
    }
  }
}
BENCHMARK(BM_SyncClient)->Name("Sync/client")->Apply(SyncRuns);

// Eight list lines whose addresses are a million bytes long, then a
// challenge: from the first byte until the challenge is answered and the
// rows are painted. The floor is the same through the same client with
// addresses of the 256 bytes a row shows: the same visible work, so the
// ratio is what the length of a line costs beyond it.
std::string LongEntriesBurst(std::size_t addressBytes) {
  std::string burst;
  for (int i = 0; i < 8; ++i)
    burst += "LST " + std::string(addressBytes - 12, static_cast<char>('a' + i)) + "@example.com X 15\r\n";
  return burst + "CHL 0 1\r\n";
}

void RunLongEntries(benchmark::State& state, std::size_t addressBytes) {
  const std::string burst = LongEntriesBurst(addressBytes);
  for (auto _ : state) {
    ClientUnderTest client;
    if (!client.connected || !client.exposed) {
      state.SkipWithError("the client's window was not exposed or did not connect");
      break;
    }
    const uint16_t answered = static_cast<uint16_t>(CommandChannelAccess::TrId(client.form.Channel()) + 1);
    const Clock::time_point start = Clock::now();
    const bool done = client.server.Burst(burst) && Await([&] {
      return CommandChannelAccess::TrId(client.form.Channel()) == answered && client.form.BL->model()->rowCount() == 8;
    });
    Paint(client.form);
    state.SetIterationTime(Seconds(start));
    if (!done) {
      state.SkipWithError(("the challenge was not answered: " + client.error).c_str());
      break;
    }
  }
}

void LongEntriesRuns(benchmark::internal::Benchmark* b) {
  b->Arg(8)->UseManualTime()->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

void BM_LongEntriesFloor(benchmark::State& state) { RunLongEntries(state, 256); }
BENCHMARK(BM_LongEntriesFloor)->Name("LongEntries/floor")->Apply(LongEntriesRuns);

void BM_LongEntriesClient(benchmark::State& state) { RunLongEntries(state, 1'000'000); }
BENCHMARK(BM_LongEntriesClient)->Name("LongEntries/client")->Apply(LongEntriesRuns);

constexpr int kMemoryContacts = 10000;

void ReportBytesPerContact(benchmark::State& state, size_t before, size_t after) {
  state.counters["bytes_per_contact"] = (static_cast<double>(after) - static_cast<double>(before)) / kMemoryContacts;
}

void BM_SyncMemoryFloor(benchmark::State& state) {
  const SyncDownload& sync = Download(kMemoryContacts);
  for (auto _ : state) {
    FloorWindow window;
    const size_t before = HeapInUse();
    window.Add(sync.logLines, sync.entries);
    Paint(window);
    ReportBytesPerContact(state, before, HeapInUse());
  }
}
BENCHMARK(BM_SyncMemoryFloor)->Name("SyncMemory/floor")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SyncMemoryClient(benchmark::State& state) {
  const SyncDownload& sync = Download(kMemoryContacts);
  for (auto _ : state) {
    ClientUnderTest client;
    const size_t before = HeapInUse();
    if (!client.connected || !client.Show(sync)) {
      state.SkipWithError("the download did not show whole");
      break;
    }
    ReportBytesPerContact(state, before, HeapInUse());
  }
}
BENCHMARK(BM_SyncMemoryClient)->Name("SyncMemory/client")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::bench
