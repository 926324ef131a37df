// A sign-in with the demo account against the local service emulator (run as
// a child process), from the click on "Oturum Aç" to the last list entry
// painted: both TCP connections, the switch-over, the Passport exchange over
// HTTPS and the list download, through the real window. The floor is what
// the two HTTPS requests of that exchange cost at the least: two bare TLS
// GETs to the same emulator, each on a new connection with a full handshake,
// trusting only the emulator's certificate.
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <memory>
#include <string>

#include "ClientSocket.h"
#include "DevServerProcess.h"
#include "Exception.h"
#include "ListView.h"
#include "ShowAndWait.h"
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
  explicit SignInWindow(e2e::DevServerProcess& emulator) : form(Settings(emulator)) {
    SetApplicationErrorHandler([this](const std::string& message) { error = message; });
    form.ClientSocket1->SetHost("127.0.0.1");
    form.ClientSocket1->SetPort(emulator.DispatchPort());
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
  static PassportSettings Settings(const e2e::DevServerProcess& emulator) {
    PassportSettings settings = DefaultPassportSettings();
    settings.NexusUrl = emulator.NexusUrl();
    settings.ExtraCaFile = VELMORA_DEVSERVER_CERT;
    return settings;
  }
};

// One GET over a new TLS connection, verified against the emulator's
// certificate alone; the response header block, or empty on failure.
std::string BareTlsGet(SSL_CTX* context, int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string headers;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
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
  }
  ::close(fd);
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
BENCHMARK(BM_SignInFloor)->Name("SignIn/floor")->Apply(SignInRuns);

}  // namespace
}  // namespace velmora::bench
