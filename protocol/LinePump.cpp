#include "LinePump.h"

#include <QEvent>
#include <QObject>
#include <optional>
#include <utility>

#include "Exception.h"

namespace velmora {

// The receiver of the pump's posted call. While held, a call that comes due
// is dropped and remembered; Release says whether one was.
class HeldCalls : public QObject {
 public:
  void Hold() { held_ = true; }
  bool Release() {
    held_ = false;
    return std::exchange(missed_, false);
  }

 protected:
  bool event(QEvent* event) override {
    if (held_ && event->type() == QEvent::MetaCall) {
      missed_ = true;
      return true;
    }
    return QObject::event(event);
  }

 private:
  bool held_ = false;
  bool missed_ = false;
};

LinePump::LinePump(Handlers handlers)
    : handlers_(std::move(handlers)), resumeContext_(std::make_unique<HeldCalls>()) {}

LinePump::~LinePump() = default;

void LinePump::Feed(std::string_view bytes) {
  if (stopped_) return;
  buffer_.Append(bytes);
  HandleLines();
}

void LinePump::Hold() { resumeContext_->Hold(); }

void LinePump::Release() {
  if (resumeContext_->Release()) PostResume();
}

void LinePump::Stop() {
  stopped_ = true;
  buffer_.Clear();
  bodyLeft_ = 0;
}

// Hands out each complete line. A line whose handler raises counts as
// handled; the lines behind it stay in the buffer for ResumeLines.
void LinePump::HandleLines() {
  handlers_.beginPass();
  struct EndPass {
    LinePump& pump;
    ~EndPass() { pump.handlers_.endPass(); }
  } endPass{*this};
  try {
    while (!stopped_) {
      if (bodyLeft_ > 0) {
        bodyLeft_ -= buffer_.Skip(bodyLeft_);
        if (bodyLeft_ > 0) break;
      }
      std::optional<std::string> line = buffer_.TakeLine();
      if (!line) break;
      ++linesTaken_;
      bodyLeft_ = handlers_.bodyLength(*line);
      if (stopped_) break;
      handlers_.line(*line);
    }
  } catch (...) {
    ResumeAfterError();
    throw;
  }
  if (stopped_) return;
  buffer_.Compact();
  // Every complete line has been handled, so what is left is one line
  // without its end. A server that never ends it would have it grow without
  // bound.
  if (!buffer_.UnendedOverCap()) return;
  buffer_.Clear();
  handlers_.overflow();
  throw Exception("Received line longer than " + std::to_string(ReceiveBuffer::kUnendedLineMax) +
                  " bytes; connection closed");
}

void LinePump::ResumeAfterError() {
  if (resumePending_ || stopped_ || buffer_.Empty()) return;
  resumePending_ = true;
  PostResume();
}

void LinePump::PostResume() {
  QMetaObject::invokeMethod(resumeContext_.get(), [this] { ResumeLines(); }, Qt::QueuedConnection);
}

// Hands out the lines left behind a failing one. A further error is shown
// (or logged, while a box is open) and the lines behind it follow at once; if
// it opens a box, the call it posted hands them out inside the box's loop.
void LinePump::ResumeLines() {
  resumePending_ = false;
  while (!stopped_) {
    const std::size_t taken = linesTaken_;
    try {
      HandleLines();
      return;
    } catch (...) {
      HandleCurrentException();
    }
    // An error that took no line (the unended text was dropped) ends it.
    if (linesTaken_ == taken) return;
  }
}

}  // namespace velmora
