// Runs the Qt event loop in tests until a condition holds or time runs out.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

namespace velmora::test {

// Processes events until done() is true; false when timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Processes events for the given time.
void Pump(int ms);

// Counts the events of one type that reach an object while the counter lives.
class EventCounter : public QObject {
 public:
  EventCounter(QObject& watched, QEvent::Type type, int& count) : type_(type), count_(count) {
    watched.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int& count_;
};

}  // namespace velmora::test
