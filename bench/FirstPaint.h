// Ends a start-up probe at its window's first paint: once the paint pass has
// run, prints the wall-clock time in microseconds since the epoch as
// "first_paint_us=<n>" and the process's peak resident set so far as
// "paint_rss_kb=<n>", and quits the event loop. The start-up script takes
// the difference to the moment it launched the process. Under callgrind the
// counts so far are written out at that moment ("first-paint"), so that the
// instructions to the first paint can be told from the exit's.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VELMORA_DUMP_INSTRUCTIONS(name) CALLGRIND_DUMP_STATS_AT(name)
#else
#define VELMORA_DUMP_INSTRUCTIONS(name)
#endif

namespace velmora::bench {

// Calls then once the window's first paint pass has run.
class AfterFirstPaint : public QObject {
 public:
  AfterFirstPaint(QWidget& window, std::function<void()> then)
      : QObject(&window), window_(window), then_(std::move(then)) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // Queued: runs after the children of the window have painted too.
      QMetaObject::invokeMethod(this, then_, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QWidget& window_;
  std::function<void()> then_;
  bool seen_ = false;
};

// The process's peak resident set so far (VmHWM), in KiB; 0 when unknown.
inline long PeakResidentKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

class QuitAfterFirstPaint : public AfterFirstPaint {
 public:
  explicit QuitAfterFirstPaint(QWidget& window)
      : AfterFirstPaint(window, [] {
          VELMORA_DUMP_INSTRUCTIONS("first-paint");
          const auto now = std::chrono::system_clock::now().time_since_epoch();
          std::printf("first_paint_us=%lld\npaint_rss_kb=%ld\n",
                      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
                      PeakResidentKb());
          std::fflush(stdout);
          QCoreApplication::quit();
        }) {}
};

}  // namespace velmora::bench
