// A sign-in with the demo account against the local service emulator (run as
// a child process), from the click on "Oturum Aç" until the last list entry
// has been painted (every view whose rows changed has had its viewport
// painted after its last change): both TCP connections, the switch-over, the
// Passport exchange over HTTPS and the list download, through the real
// window.
//
// SignIn: warm, in this process. Its floor is the whole dialogue over bare
// sockets with the two Passport GETs on one TLS connection kept from one
// sign-in to the next, as the client may keep its own; floor-shown is the
// same dialogue with the window's visible work on top (the same log lines
// and rows in a bare window of the same size, painted); floor-gets is the
// two GETs alone, each on a new connection with a full handshake.
// SignInCold: the program started afresh for each sign-in, the click a
// while after its first paint; its floor is the whole dialogue with a new
// TLS connection and a full handshake (the trust built once), and
// floor-shown the same in a fresh process of its own that shows the bare
// window, with the visible work on top.
// Latency: sign-ins against an emulator behind proxies that hold every
// chunk 25 ms each way, with and without the switch-over, with the nexus
// and the login server on one origin or on two; the first sign-in of a
// window, and the second of the same window (the login server then known).
// The time is given in round trips, beside the round trips the client
// waited for in turn and the least a client needs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "ClientSocket.h"
#include "CommandChannel.h"
#include "DelayingProxy.h"
#include "DevServerProcess.h"
#include "Exception.h"
#include "ListView.h"
#include "FloorWindow.h"
#include "Loopback.h"
#include "RowsPainted.h"
#include "ShowAndWait.h"
#include "SignInFloor.h"
#include "Unit1.h"

namespace velmora::bench {
namespace {

constexpr const char* kDemoAddress = "demo@example.com";
constexpr const char* kDemoPassword = "velmora";

e2e::DevServerProcess& Emulator() {
  static e2e::DevServerProcess emulator;
  return emulator;
}

// The demo account's entries over the four views, from the emulator's
// accounts file.
int DemoEntryCount() {
  QFile file(QStringLiteral(VELMORA_ACCOUNTS_FILE));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  int entries = 0;
  for (const QJsonValue& account : QJsonDocument::fromJson(file.readAll())["accounts"].toArray()) {
    if (account["address"].toString() != QLatin1String(kDemoAddress)) continue;
    for (const QJsonValue& contact : account["contacts"].toArray()) {
      const int mask = contact["lists"].toInt();
      for (int bit : {1, 2, 4, 8}) entries += (mask & bit) != 0 ? 1 : 0;
    }
  }
  return entries;
}

int ShownEntries(const TForm1& form) {
  int rows = 0;
  for (const ListView* view : {form.FL, form.RL, form.AL, form.BL}) rows += view->model()->rowCount();
  return rows;
}

// One window, shown, exposed and painted, credentials typed; SignIn clicks
// and waits for the last entry to be painted.
class SignInWindow {
 public:
  explicit SignInWindow(e2e::DevServerProcess& emulator)
      : SignInWindow(emulator.DispatchPort(), emulator.NexusUrl()) {}
  SignInWindow(int dispatchPort, const std::string& nexusUrl) : form(Settings(nexusUrl)) {
    SetApplicationErrorHandler([this](const std::string& message) { error = message; });
    form.Channel().SetDispatchServer("127.0.0.1", dispatchPort);
    form.Edit1->setText(QString::fromLatin1(kDemoAddress));
    form.Edit2->setText(QString::fromLatin1(kDemoPassword));
    exposed = ShowExposed(form);
  }
  ~SignInWindow() { SetApplicationErrorHandler(nullptr); }

  // The views keep the lists of an earlier sign-in until the new ones come:
  // every view must have changed since the click.
  bool SignIn(int entries) {
    RowsPainted painted({form.FL, form.RL, form.AL, form.BL});
    form.Button1->click();
    const bool shown = Await([&] {
      return !error.empty() || (painted.EveryViewChanged() && ShownEntries(form) == entries && painted.Painted());
    });
    return shown && error.empty();
  }

  // Ends the session as the server does on "OUT", and waits until the
  // sign-in button can be pressed again.
  bool SignOut() {
    form.Channel().SignOut(2000);
    return Await([&] { return form.Button1->isEnabled(); });
  }

  TForm1 form;
  std::string error;
  bool exposed = false;

 private:
  static PassportSettings Settings(const std::string& nexusUrl) {
    PassportSettings settings = DefaultPassportSettings();
    settings.NexusUrl = nexusUrl;
    settings.ExtraCaFile = VELMORA_DEVSERVER_CERT;
    return settings;
  }
};

// One GET over a new TLS connection, verified against the emulator's
// certificate alone; the response header block, or empty on failure.
std::string BareTlsGet(SSL_CTX* context, int port, const std::string& target) {
  const int fd = test::ConnectLoopback(port);
  std::string headers;
  if (fd >= 0) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    if (SSL_connect(ssl) == 1) {
      const std::string request =
          "GET " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nUser-Agent: MSMSGS\r\n\r\n";
      SSL_write(ssl, request.data(), static_cast<int>(request.size()));
      char buffer[4096];
      while (headers.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        headers.append(buffer, static_cast<size_t>(n));
      }
    }
    SSL_free(ssl);
    ::close(fd);
  }
  const size_t end = headers.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : headers.substr(0, end + 4);
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Medians with the least and the most of the repetitions beside them.
void WithMinMax(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void SignInRuns(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Repetitions(15)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
  WithMinMax(b);
}

// libcurl is opened by the first Passport request of the process: once per
// run, not per sign-in, so one sign-in before any measured one takes it.
void WarmUpOnce(e2e::DevServerProcess& emulator, int entries) {
  static bool done = false;
  if (done) return;
  done = true;
  SignInWindow warmUp(emulator);
  warmUp.SignIn(entries);
}

void BM_SignInClient(benchmark::State& state) {
  e2e::DevServerProcess& emulator = Emulator();
  const int entries = DemoEntryCount();
  if (!emulator.Started() || entries <= 0) {
    state.SkipWithError("the emulator did not start or the demo account has no entries");
    return;
  }
  WarmUpOnce(emulator, entries);
  for (auto _ : state) {
    SignInWindow window(emulator);
    if (!window.exposed) {
      state.SkipWithError("the window was not exposed");
      break;
    }
    const Clock::time_point start = Clock::now();
    const bool shown = window.SignIn(entries);
    state.SetIterationTime(Seconds(start));
    if (!shown) {
      state.SkipWithError(("the sign-in did not end in the lists: " + window.error).c_str());
      break;
    }
  }
}
BENCHMARK(BM_SignInClient)->Name("SignIn/client")->Apply(SignInRuns);

void BM_SignInFloor(benchmark::State& state) {
  e2e::DevServerProcess& emulator = Emulator();
  if (!emulator.Started()) {
    state.SkipWithError("the emulator did not start");
    return;
  }
  const int port = emulator.HttpsPort();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    const bool trusted = SSL_CTX_load_verify_locations(context.get(), VELMORA_DEVSERVER_CERT, nullptr) == 1;
    const std::string nexus = BareTlsGet(context.get(), port, "/rdr/pprdr.asp");
    // The login server's path from the nexus's "DALogin=host:port/path,".
    std::string loginPath = "/login2.srf";
    const size_t at = nexus.find("DALogin=");
    if (at != std::string::npos) {
      const size_t slash = nexus.find('/', at);
      const size_t end = nexus.find_first_of(",\r", slash);
      if (slash != std::string::npos && end != std::string::npos) loginPath = nexus.substr(slash, end - slash);
    }
    const std::string login = BareTlsGet(context.get(), port, loginPath);
    state.SetIterationTime(Seconds(start));
    if (!trusted || nexus.empty() || login.empty()) {
      state.SkipWithError("a bare TLS GET failed");
      break;
    }
  }
}
BENCHMARK(BM_SignInFloor)->Name("SignIn/floor-gets")->Apply(SignInRuns);

// The whole dialogue; with newConnection, every sign-in's Passport GETs go
// over a new TLS connection with a full handshake. With shown, the window's
// visible work on top: the floor's window shown and exposed before the clock
// starts, as the client's is; the log lines and rows the client shows added
// to it once the lists are in, the clock stopped when the last row has been
// painted.
void RunDialogueFloor(benchmark::State& state, bool newConnection, bool shown = false) {
  e2e::DevServerProcess& emulator = Emulator();
  const int entries = DemoEntryCount();
  FloorPassport passport(VELMORA_DEVSERVER_CERT, emulator.HttpsPort());
  if (!emulator.Started() || !passport.Trusted()) {
    state.SkipWithError("the emulator did not start or its certificate did not load");
    return;
  }
  for (auto _ : state) {
    if (newConnection) passport.Disconnect();
    std::unique_ptr<FloorWindow> window;
    std::unique_ptr<RowsPainted> painted;
    if (shown) {
      window = std::make_unique<FloorWindow>(QString());
      if (!window->exposed) {
        state.SkipWithError("the floor's window was not exposed");
        break;
      }
      painted = std::make_unique<RowsPainted>(
          std::initializer_list<QAbstractItemView*>{window->views[0], window->views[1], window->views[2],
                                                    window->views[3]});
    }
    const Clock::time_point start = Clock::now();
    SignInShown lines;
    const int received = SignInOverBareSockets(emulator.DispatchPort(), passport, kDemoAddress, kDemoPassword,
                                               shown ? &lines : nullptr);
    if (shown) window->Add(lines.logLines, lines.entries);
    const bool done = !shown || Await([&] { return painted->Painted(); });
    state.SetIterationTime(Seconds(start));
    if (received != entries || !done) {
      state.SkipWithError(shown ? "the bare sign-in did not end in the lists, painted"
                                : "the bare sign-in did not end in the lists");
      break;
    }
  }
}

void BM_SignInDialogueFloor(benchmark::State& state) { RunDialogueFloor(state, false); }
BENCHMARK(BM_SignInDialogueFloor)->Name("SignIn/floor")->Apply(SignInRuns);

void BM_SignInShownFloor(benchmark::State& state) { RunDialogueFloor(state, false, true); }
BENCHMARK(BM_SignInShownFloor)->Name("SignIn/floor-shown")->Apply(SignInRuns);

void BM_SignInColdFloor(benchmark::State& state) { RunDialogueFloor(state, true); }
BENCHMARK(BM_SignInColdFloor)->Name("SignInCold/floor")->Apply(SignInRuns);

// One fresh process of program a repetition, which prints the time from its
// click to the last row painted as "signin_us=<n>".
void RunColdProbe(benchmark::State& state, const QString& program, const QStringList& arguments) {
  e2e::DevServerProcess& emulator = Emulator();
  const int entries = DemoEntryCount();
  if (!emulator.Started() || entries <= 0) {
    state.SkipWithError("the emulator did not start or the demo account has no entries");
    return;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VELMORA_PROBE_ENTRIES"), QString::number(entries));
  for (auto _ : state) {
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(program, arguments);
    const bool ended = probe.waitForFinished(20000);
    const QByteArray out = probe.readAllStandardOutput();
    const qsizetype at = out.indexOf("signin_us=");
    if (!ended || at < 0) {
      state.SkipWithError(("the probe reported no sign-in: " + probe.readAllStandardError().toStdString()).c_str());
      break;
    }
    state.SetIterationTime(out.mid(at + 10).trimmed().toDouble() / 1e6);
  }
}

void BM_SignInColdClient(benchmark::State& state) {
  e2e::DevServerProcess& emulator = Emulator();
  RunColdProbe(state, QStringLiteral(VELMORA_SIGNIN_PROBE),
               {QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(emulator.DispatchPort()),
                QStringLiteral("--nexus"), QStringLiteral("localhost:%1").arg(emulator.HttpsPort()),
                QStringLiteral("--ca-file"), QStringLiteral(VELMORA_DEVSERVER_CERT)});
}
// One process a repetition: each costs a start-up and the pause before the click.
BENCHMARK(BM_SignInColdClient)->Name("SignInCold/client")->Apply(SignInRuns)->Iterations(1);

void BM_SignInColdShownFloor(benchmark::State& state) {
  e2e::DevServerProcess& emulator = Emulator();
  RunColdProbe(state, QStringLiteral(VELMORA_SIGNIN_FLOOR_PROBE),
               {QString::number(emulator.DispatchPort()), QString::number(emulator.HttpsPort()),
                QStringLiteral(VELMORA_DEVSERVER_CERT)});
}
BENCHMARK(BM_SignInColdShownFloor)->Name("SignInCold/floor-shown")->Apply(SignInRuns)->Iterations(1);

constexpr auto kOneWay = std::chrono::milliseconds(25);

// A way to sign in, and the least round trips a client needs for it when it
// asks the nexus and opens the login server's TLS connection at the click,
// beside the dispatch dialogue: the path through the messenger servers
// (with the switch-over, a connection and three commands at the dispatch
// server, then a connection and three commands at the notification server;
// without, a connection and three commands), the login GET, which needs the
// challenge, then "USR" with the ticket and "SYN". With two origins and no
// switch-over, the login server's connection and handshake wait for the
// nexus's answer (a connection, a handshake, a GET) and become the longer
// path: 3 + 2 before the login GET.
struct LatencyCase {
  const char* name;
  bool direct;      // the dispatch server signs the client in: no XFR
  bool twoOrigins;  // the nexus as localhost, the login server as 127.0.0.1
  int least;
};
constexpr LatencyCase kLatencyCases[] = {
    {"xfr-one-origin", false, false, 11},
    {"xfr-two-origins", false, true, 11},
    {"direct-one-origin", true, false, 7},
    {"direct-two-origins", true, true, 8},
};

// Proxies in front of a fresh emulator's ports, which it names to the
// client instead of its own: a new origin every time, so that nothing of an
// earlier emulator's sign-ins is reused. Each HTTPS origin the client
// reaches has its own proxy: with two origins the nexus is reached as
// localhost through one and the login server, named as 127.0.0.1 in
// DALogin=, through the other (the emulator's certificate names both).
class DelayedEmulator {
 public:
  explicit DelayedEmulator(const LatencyCase& c)
      : emulator_(Flags(c, ns_.Port(), (c.twoOrigins ? login_ : nexus_).Port())) {
    dispatch_.Start(emulator_.DispatchPort());
    ns_.Start(emulator_.NsPort());
    nexus_.Start(emulator_.HttpsPort());
    if (c.twoOrigins) login_.Start(emulator_.HttpsPort());
  }
  bool Started() const { return emulator_.Started(); }
  int DispatchPort() const { return dispatch_.Port(); }
  std::string NexusUrl() const { return "https://localhost:" + std::to_string(nexus_.Port()) + "/rdr/pprdr.asp"; }
  std::vector<RoundTrip> RoundTrips(Clock::time_point from, Clock::time_point until) const {
    return RoundTripsOf({&dispatch_, &ns_, &nexus_, &login_}, from, until);
  }

 private:
  static QStringList Flags(const LatencyCase& c, int nsPort, int loginPort) {
    QStringList flags = {"--advertise-ns-port", QString::number(nsPort), "--advertise-https-port",
                         QString::number(loginPort), "--challenge-interval", "0"};
    if (c.twoOrigins) flags << "--login-host" << "127.0.0.1";
    if (c.direct) flags << "--variant" << "direct";
    return flags;
  }

  DelayingProxy dispatch_{kOneWay}, ns_{kOneWay}, nexus_{kOneWay}, login_{kOneWay};
  e2e::DevServerProcess emulator_;
};

// Asks the window to repaint every 20 ms from a thread of its own, the way
// the window system asks when the window is uncovered, and keeps the
// longest wait from a request to its paint: a GUI thread that is blocked
// shows here as a long wait.
class RepaintDelay : public QObject {
 public:
  explicit RepaintDelay(QWidget& window) : window_(window) {
    window.installEventFilter(this);
    asker_ = std::thread([this] {
      while (!stopping_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::int64_t none = 0;
        if (askedAt_.compare_exchange_strong(none, Now()))
          QMetaObject::invokeMethod(&window_, [this] { window_.update(); }, Qt::QueuedConnection);
      }
    });
  }
  ~RepaintDelay() override {
    stopping_ = true;
    asker_.join();
    window_.removeEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    const std::int64_t asked = askedAt_.exchange(0);
    if (asked != 0) longestNs_ = std::max(longestNs_, Now() - asked);
    return false;
  }
  double LongestSeconds() const { return static_cast<double>(longestNs_) / 1e9; }

 private:
  static std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }
  QWidget& window_;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::int64_t> askedAt_ = 0;
  std::int64_t longestNs_ = 0;
  std::thread asker_;
};

// One sign-in at 50 ms RTT a repetition, in a new window against a new
// emulator: the window's first, or with second its second, after the first
// has ended. Round trips are those that began after the click and had ended
// by the last row's paint.
void RunLatency(benchmark::State& state, const LatencyCase& c, bool second) {
  const int entries = DemoEntryCount();
  WarmUpOnce(Emulator(), entries);
  for (auto _ : state) {
    state.PauseTiming();
    DelayedEmulator delayed(c);
    SignInWindow window(delayed.DispatchPort(), delayed.NexusUrl());
    const bool ready = delayed.Started() && window.exposed && (!second || (window.SignIn(entries) && window.SignOut()));
    state.ResumeTiming();
    if (!ready) {
      state.SkipWithError(("the emulator did not start, the window was not exposed or the first sign-in failed: " +
                           window.error).c_str());
      break;
    }
    RepaintDelay repaints(window.form);
    const Clock::time_point start = Clock::now();
    const bool shown = window.SignIn(entries);
    const Clock::time_point end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!shown) {
      state.SkipWithError(("the sign-in did not end in the lists: " + window.error).c_str());
      break;
    }
    const std::vector<RoundTrip> trips = delayed.RoundTrips(start, end);
    state.counters["round_trips"] = RoundTripsInTurn(trips);
    state.counters["all_round_trips"] = static_cast<double>(trips.size());
    state.counters["least"] = c.least;
    state.counters["time_in_rtt"] = std::chrono::duration<double>(end - start) / (2 * kOneWay);
    state.counters["repaint_max_ms"] = repaints.LongestSeconds() * 1000;
  }
}

void LatencyRuns(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Iterations(1)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
  WithMinMax(b);
}

const bool kLatencyRegistered = [] {
  for (const LatencyCase& c : kLatencyCases) {
    benchmark::RegisterBenchmark(("Latency/" + std::string(c.name)).c_str(),
                                 [&c](benchmark::State& state) { RunLatency(state, c, false); })
        ->Apply(LatencyRuns);
    benchmark::RegisterBenchmark(("Latency/" + std::string(c.name) + "-second").c_str(),
                                 [&c](benchmark::State& state) { RunLatency(state, c, true); })
        ->Apply(LatencyRuns);
  }
  return true;
}();

}  // namespace
}  // namespace velmora::bench
