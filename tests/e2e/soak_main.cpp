// Soak run: one window signed in to the emulator for a while, answering its
// challenges every second, removing, adding and moving entries in a loop,
// with the resident memory size printed at the start and the end. Run by
// scripts/soak.sh; not part of the test suite.
//   e2e_soak [seconds] [clear-log]   (default 180)
// The status log only grows, by design; "clear-log" empties it every round
// so that what remains of the growth is not the log's.
#include <QApplication>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "CommandChannel.h"
#include "E2eClient.h"
#include "EventLoop.h"
#include "Exception.h"

namespace velmora::e2e {
namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long HeapInUseKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

void SelectAndClick(E2eClient& client, ListView& view, int row, QPushButton* button) {
  if (row < 0 || row >= view.Count()) return;
  client.Select(view, row);
  button->click();
}

// Removes the first FL entry and adds it again, moves the first AL entry to
// BL and back; every 15 rounds the lists are downloaded afresh so that FL
// does not run dry.
bool Round(E2eClient& client, int round) {
  TForm1& form = client.form;
  if (form.FL->Count() > 0) {
    const std::string address = form.FL->EntryAt(0).substr(1);
    SelectAndClick(client, *form.FL, 0, form.Buttonfl);
    form.ComboBox1->setCurrentIndex(0);
    form.Edit4->setText(QString::fromStdString(address));
    form.Edit5->clear();
    form.Button2->click();
  }
  SelectAndClick(client, *form.AL, 0, form.Button3);
  SelectAndClick(client, *form.BL, form.BL->Count() - 1, form.Button4);
  if (round % 15 == 14) form.Channel().SendCommand("SYN", "0", true);
  return client.Sync();
}

int Soak(int seconds, bool clearLog) {
  DevServerProcess server({"--challenge-interval", "1000"});
  if (!server.Started()) {
    std::fprintf(stderr, "soak: the emulator did not start: %s\n", server.ErrorOutput().c_str());
    return 1;
  }
  E2eClient client(server);
  if (!client.SignInAndSync()) {
    std::fprintf(stderr, "soak: sign-in failed\n");
    return 1;
  }
  int round = 0;
  // Warm-up: the first rounds allocate what every later one reuses.
  for (; round < 30; ++round) Round(client, round);
  const long startKiB = ResidentKiB();
  const long startHeapKiB = HeapInUseKiB();
  const std::size_t startLog = client.LogLines().size();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool synced = true;
  while (synced && std::chrono::steady_clock::now() < end) {
    synced = Round(client, round++);
    test::Pump(200);
    if (clearLog) client.form.Memo1->clear();
  }
  const long endKiB = ResidentKiB();
  const long endHeapKiB = HeapInUseKiB();
  const std::size_t logLines = client.LogLines().size();
  const bool refused = server.Output().find("wrong challenge answer") != std::string::npos;
  std::size_t answered = 0;
  for (const std::string& line : server.Lines("ns", "->")) answered += line.rfind("QRY ", 0) == 0 ? 1 : 0;
  std::printf("soak: %d s, %d rounds, %zu challenges answered, %zu errors\n", seconds, round, answered,
              client.errors.size());
  std::printf("soak: RSS start %ld KiB, end %ld KiB, growth %ld KiB\n", startKiB, endKiB, endKiB - startKiB);
  std::printf("soak: heap in use start %ld KiB, end %ld KiB, growth %ld KiB\n", startHeapKiB, endHeapKiB,
              endHeapKiB - startHeapKiB);
  if (clearLog) {
    std::printf("soak: status log emptied every round\n");
  } else {
    std::printf("soak: status log grew by %zu lines (it is never trimmed)\n", logLines - startLog);
  }
  for (const std::string& error : client.errors) std::printf("soak: error: %s\n", error.c_str());
  if (!synced || refused || !client.errors.empty() || answered == 0) {
    std::printf("soak: FAILED%s%s\n", synced ? "" : " (the server stopped answering)",
                refused ? " (a challenge answer was refused)" : "");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace velmora::e2e

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
  const bool clearLog = argc > 2 && std::string(argv[2]) == "clear-log";
  return velmora::e2e::Soak(seconds > 0 ? seconds : 180, clearLog);
}
