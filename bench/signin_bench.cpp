// A sign-in with the demo account against the local service emulator (run as
// a child process), from the click on "Oturum Aç" to the last list entry
// painted: both TCP connections, the switch-over, the Passport exchange over
// HTTPS and the list download, through the real window.
//
// SignIn: warm, in this process. Its floor is the whole dialogue over bare
// sockets with the two Passport GETs on one TLS connection kept from one
// sign-in to the next, as the client may keep its own; floor-gets is the
// two GETs alone, each on a new connection with a full handshake.
// SignInCold: the program started afresh for each sign-in, the click a
// while after its first paint; its floor is the whole dialogue with a new
// TLS connection and a full handshake (the trust built once).
// Latency: the first sign-in against an emulator behind proxies that hold
// every chunk 25 ms each way; the time is given in round trips, beside the
// round trips the proxies counted and the least a client that waits for
// each answer in turn needs (14: the nexus and the login server share one
// connection).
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
#include "Loopback.h"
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

  bool SignIn(int entries) {
    form.Button1->click();
    const bool shown = Await([&] { return !error.empty() || ShownEntries(form) == entries; });
    Paint(form);
    return shown && error.empty();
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

void SignInRuns(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Repetitions(15)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

void BM_SignInClient(benchmark::State& state) {
  e2e::DevServerProcess& emulator = Emulator();
  const int entries = DemoEntryCount();
  if (!emulator.Started() || entries <= 0) {
    state.SkipWithError("the emulator did not start or the demo account has no entries");
    return;
  }
  {
    // libcurl is opened by the first Passport request of the process: once
    // per run, not per sign-in, so a warm-up takes it.
    SignInWindow warmUp(emulator);
    warmUp.SignIn(entries);
  }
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
// over a new TLS connection with a full handshake.
void RunDialogueFloor(benchmark::State& state, bool newConnection) {
  e2e::DevServerProcess& emulator = Emulator();
  const int entries = DemoEntryCount();
  FloorPassport passport(VELMORA_DEVSERVER_CERT, emulator.HttpsPort());
  if (!emulator.Started() || !passport.Trusted()) {
    state.SkipWithError("the emulator did not start or its certificate did not load");
    return;
  }
  for (auto _ : state) {
    if (newConnection) passport.Disconnect();
    const Clock::time_point start = Clock::now();
    const int received = SignInOverBareSockets(emulator.DispatchPort(), passport, kDemoAddress, kDemoPassword);
    state.SetIterationTime(Seconds(start));
    if (received != entries) {
      state.SkipWithError("the bare sign-in did not end in the lists");
      break;
    }
  }
}

void BM_SignInDialogueFloor(benchmark::State& state) { RunDialogueFloor(state, false); }
BENCHMARK(BM_SignInDialogueFloor)->Name("SignIn/floor")->Apply(SignInRuns);

void BM_SignInColdFloor(benchmark::State& state) { RunDialogueFloor(state, true); }
BENCHMARK(BM_SignInColdFloor)->Name("SignInCold/floor")->Apply(SignInRuns);

void BM_SignInColdClient(benchmark::State& state) {
  e2e::DevServerProcess& emulator = Emulator();
  const int entries = DemoEntryCount();
  if (!emulator.Started() || entries <= 0) {
    state.SkipWithError("the emulator did not start or the demo account has no entries");
    return;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VELMORA_PROBE_ENTRIES"), QString::number(entries));
  const QStringList arguments = {QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(emulator.DispatchPort()),
                                 QStringLiteral("--nexus"), QStringLiteral("localhost:%1").arg(emulator.HttpsPort()),
                                 QStringLiteral("--ca-file"), QStringLiteral(VELMORA_DEVSERVER_CERT)};
  for (auto _ : state) {
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(VELMORA_SIGNIN_PROBE), arguments);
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
// One process a repetition: each costs a start-up and the pause before the click.
BENCHMARK(BM_SignInColdClient)->Name("SignInCold/client")->Apply(SignInRuns)->Iterations(1);

constexpr auto kOneWay = std::chrono::milliseconds(25);
// What a client that waits for each answer in turn cannot do with less:
// three TCP connections (dispatch, notification server, Passport), three
// commands at the dispatch server, five at the notification server, the TLS
// handshake and the two GETs on one connection.
constexpr int kSequentialRoundTrips = 14;

// Proxies in front of a fresh emulator's three ports, which it names to the
// client instead of its own: a new origin every time, so that nothing of an
// earlier sign-in is reused.
struct DelayedEmulator {
  DelayingProxy dispatch{kOneWay}, ns{kOneWay}, https{kOneWay};
  e2e::DevServerProcess emulator{{"--advertise-ns-port", QString::number(ns.Port()), "--advertise-https-port",
                                  QString::number(https.Port()), "--challenge-interval", "0"}};
  DelayedEmulator() {
    dispatch.Start(emulator.DispatchPort());
    ns.Start(emulator.NsPort());
    https.Start(emulator.HttpsPort());
  }
  int RoundTrips() const { return dispatch.RoundTrips() + ns.RoundTrips() + https.RoundTrips(); }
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

void BM_LatencyClient(benchmark::State& state) {
  const int entries = DemoEntryCount();
  int roundTrips = 0;
  double inRoundTrips = 0, longestRepaint = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DelayedEmulator delayed;
    SignInWindow window(delayed.dispatch.Port(), "https://localhost:" + std::to_string(delayed.https.Port()) +
                                                     "/rdr/pprdr.asp");
    state.ResumeTiming();
    if (!delayed.emulator.Started() || !window.exposed) {
      state.SkipWithError("the emulator did not start or the window was not exposed");
      break;
    }
    RepaintDelay repaints(window.form);
    const Clock::time_point start = Clock::now();
    const bool shown = window.SignIn(entries);
    const double spent = Seconds(start);
    longestRepaint = std::max(longestRepaint, repaints.LongestSeconds());
    state.SetIterationTime(spent);
    if (!shown) {
      state.SkipWithError(("the sign-in did not end in the lists: " + window.error).c_str());
      break;
    }
    roundTrips = delayed.RoundTrips();
    inRoundTrips = spent / (2 * std::chrono::duration<double>(kOneWay).count());
  }
  state.counters["round_trips"] = roundTrips;
  state.counters["time_in_rtt"] = inRoundTrips;
  state.counters["sequential_min"] = kSequentialRoundTrips;
  state.counters["repaint_max_ms"] = longestRepaint * 1000;
}
BENCHMARK(BM_LatencyClient)->Name("Latency/client")->UseManualTime()->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora::bench
