// The receive path of one session: received bytes in, lines out, handed one
// at a time, in order, to a line handler. It owns the receive buffer and the
// resumption of lines left behind an error; it knows nothing of sockets or
// of the dialogue.
//
// - Feed appends bytes and hands out every complete line. A line whose
//   handling raises counts as handled: the error leaves Feed at once, to be
//   shown, and the lines behind it are handed out by a call posted to the
//   event loop. It runs once the error is being shown (inside the error box's
//   own loop), so a challenge among them does not wait for more bytes. An
//   error there goes to the application's error handler at once and the
//   lines behind it follow. A Feed that comes first hands them out itself.
// - Hold and Release: while held, the posted call does not run when it comes
//   due; Release posts it again. For a caller that must not be entered while
//   it waits.
// - Stop: no line is handed out any more, also not by a Feed or a posted call
//   already on the stack; the bytes are dropped.
// - Text without a line end may grow to ReceiveBuffer::kUnendedLineMax; past
//   that it is dropped, the overflow handler runs, and Feed raises.
// - A command may carry a body: before a line is handed out, the body
//   handler says how many bytes follow it. Those bytes are taken as they
//   arrive, however they are split, and never as lines: they may hold line
//   ends or end without one. The line handler raising does not change that.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ReceiveBuffer.h"

namespace velmora {

class HeldCalls;

class LinePump {
 public:
  struct Handlers {
    std::function<void(const std::string& line)> line;
    // How many bytes of body follow the line; 0 for none.
    std::function<std::size_t(const std::string& line)> bodyLength = [](const std::string&) { return 0; };
    std::function<void()> overflow;
    // Around each pass over the lines (the status log shows them together).
    std::function<void()> beginPass = [] {};
    std::function<void()> endPass = [] {};
  };

  explicit LinePump(Handlers handlers);
  ~LinePump();
  LinePump(const LinePump&) = delete;
  LinePump& operator=(const LinePump&) = delete;

  void Feed(std::string_view bytes);
  void Hold();
  void Release();
  void Stop();
  bool Stopped() const { return stopped_; }

  const ReceiveBuffer& Buffer() const { return buffer_; }

 private:
  void HandleLines();
  void ResumeAfterError();
  void ResumeLines();
  void PostResume();

  Handlers handlers_;
  ReceiveBuffer buffer_;
  std::unique_ptr<HeldCalls> resumeContext_;
  bool resumePending_ = false;
  bool stopped_ = false;
  std::size_t linesTaken_ = 0;
  std::size_t bodyLeft_ = 0;  // bytes of the last line's body still to come
};

}  // namespace velmora
