// The cold sign-in's floor with the window's visible work: a fresh process
// shows the bare window of the client's size (status log and four list
// views), loads the emulator's certificate as its only trust, and a while
// after the first paint (VELMORA_PROBE_CLICK_MS, 300 ms by default, as the
// client's probe) runs the whole dialogue over bare sockets with a new TLS
// connection, adds the log lines and rows the client shows, and prints the
// time until the last row has been painted as "signin_us=<n>"; then it
// quits. The entries expected come from VELMORA_PROBE_ENTRIES.
//
//   velmora_signin_floor_probe <dispatch port> <https port> <certificate>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "FloorWindow.h"
#include "RowsPainted.h"
#include "SignInFloor.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  using velmora::bench::RowsPainted;
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <dispatch port> <https port> <certificate>\n", argv[0]);
    return 2;
  }
  const int dispatchPort = std::atoi(argv[1]);
  const char* entriesText = std::getenv("VELMORA_PROBE_ENTRIES");
  const int entries = std::atoi(entriesText != nullptr ? entriesText : "1");
  const char* pause = std::getenv("VELMORA_PROBE_CLICK_MS");

  velmora::bench::FloorWindow window{QString()};
  velmora::bench::FloorPassport passport(argv[3], std::atoi(argv[2]));
  RowsPainted painted({window.views[0], window.views[1], window.views[2], window.views[3]});
  QTimer::singleShot(pause != nullptr ? std::atoi(pause) : 300, &window, [&] {
    const Clock::time_point click = Clock::now();
    velmora::bench::SignInShown shown;
    const int received =
        velmora::bench::SignInOverBareSockets(dispatchPort, passport, "demo@example.com", "velmora", &shown);
    if (received != entries) {
      std::fprintf(stderr, "the bare sign-in received %d entries, not %d\n", received, entries);
      QCoreApplication::exit(1);
      return;
    }
    window.Add(shown.logLines, shown.entries);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &window,
                     [&, click] {
                       if (!painted.Painted()) return;
                       const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - click);
                       std::printf("signin_us=%lld\n", static_cast<long long>(spent.count()));
                       std::fflush(stdout);
                       QCoreApplication::quit();
                     });
  });
  return window.exposed ? QApplication::exec() : 1;
}
