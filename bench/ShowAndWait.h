// Event-loop helpers of the window benchmarks: waiting without polling, so
// that no sleep of the benchmark's own adds to a measured time, and showing
// a window until it is exposed and painted.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace velmora::bench {

// Runs the event loop until done() holds; false after ten seconds.
inline bool Await(const std::function<bool()>& done) {
  bool late = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] { late = true; });
  deadline.start(10000);
  while (!done() && !late) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return !late;
}

inline void Paint(QWidget& window) {
  QCoreApplication::sendPostedEvents();
  window.repaint();
}

// Shows a window and turns the event loop until it is exposed and painted,
// so that its views have been laid out once before anything is measured.
inline bool ShowExposed(QWidget& window) {
  window.show();
  const bool exposed = Await([&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); });
  QCoreApplication::processEvents();
  Paint(window);
  return exposed;
}

}  // namespace velmora::bench
