// velmora-devserver: starts the dispatch, notification and Passport servers
// on 127.0.0.1, prints one line with their ports, and runs until SIGTERM or
// SIGINT.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTcpServer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "Accounts.h"
#include "DevText.h"
#include "MessengerServer.h"
#include "Options.h"
#include "PassportServer.h"
#include "Tickets.h"

using namespace velmora::devserver;

namespace {

// Self-pipe for signals: OnSignal writes one byte to end [1], and a QSocketNotifier on end [0]
// quits the event loop on the main thread, since the handler itself makes only the
// async-signal-safe write call.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Whether --refuse named this server; the names looked up are "dispatch", "ns" and "https".
bool Refused(const Options& options, const char* server) {
  return std::find(options.refuse.begin(), options.refuse.end(), server) != options.refuse.end();
}

// A port that nobody listens on, so that connecting to it is refused.
quint16 UnusedPort(quint16 wanted) {
  if (wanted != 0) return wanted;
  // Listening on port 0 yields a free number; probe closes when it goes out of scope, leaving that
  // port with no listener.
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port");
  return probe.serverPort();
}

void ListenOrRefuse(MessengerServer& server, quint16 port, const Options& options) {
  // A refused server never listens, so Run takes its port from UnusedPort instead of Port().
  if (Refused(options, server.Name())) return;
  if (!server.Listen(port)) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (" +
                             server.Name() + ")");
  }
}

int Run(QCoreApplication& app) {
  QString help;
  Options options = ParseOptions(app.arguments(), &help);
  if (options.showHelp) {
    std::fputs(help.toLocal8Bit().constData(), stdout);
    return 0;
  }
  AccountBook accounts = AccountBook::Load(options.accountsFile);
  // Every account gets the --burst, --long-line and --garbage additions before either
  // MessengerServer is built on the book.
  for (Account& account : accounts.Accounts()) {
    AddBurst(account, options.burst);
    if (options.longLine > 0) AddLongLineContact(account, options.longLine);
    if (options.garbage) AddGarbageContact(account);
  }
  TicketStore tickets{std::chrono::seconds(options.ticketLifetimeSeconds)};

  MessengerServer dispatch(MessengerServer::Role::kDispatch, accounts, tickets, options);
  MessengerServer notification(MessengerServer::Role::kNotification, accounts, tickets, options);
  ListenOrRefuse(dispatch, options.dispatchPort, options);
  ListenOrRefuse(notification, options.nsPort, options);
  // A refused server still has a port to print and hand out: the wanted one, or with 0 a probed
  // free one, so clients connecting there are refused.
  quint16 dispatchPort = Refused(options, "dispatch") ? UnusedPort(options.dispatchPort) : dispatch.Port();
  quint16 nsPort = Refused(options, "ns") ? UnusedPort(options.nsPort) : notification.Port();
  // With a proxy in front, XFR names the advertised port instead of the real or refused one.
  dispatch.SetNotificationPort(options.advertisedNsPort != 0 ? options.advertisedNsPort : nsPort);
  dispatch.SetDispatchPort(dispatchPort);

  PassportServer passport(options, accounts.Credentials(), tickets);
  int httpsPort = 0;
  if (Refused(options, "https")) {
    httpsPort = UnusedPort(options.httpsPort);
  } else {
    passport.Bind(options.httpsPort);
    httpsPort = passport.Port();
  }

  // Created before the handlers are installed, so OnSignal never writes to fd -1.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  QSocketNotifier stopper(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopper, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // A client that vanishes mid-reply must not end the emulator.
  std::signal(SIGPIPE, SIG_IGN);

  Log("velmora-devserver listening dispatch=" + std::to_string(dispatchPort) +
      " ns=" + std::to_string(nsPort) + " https=" + std::to_string(httpsPort));
  // Start blocks until the accept loop runs, so the later Stop cannot leave the join waiting.
  if (!Refused(options, "https")) passport.Start();
  int status = app.exec();
  Log("velmora-devserver stopping");
  // Releases requests held by --silent-at and joins the HTTPS thread once the Qt loop has ended.
  passport.Stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    return Run(app);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmora-devserver: %s\n", error.what());
    return 2;
  }
}
