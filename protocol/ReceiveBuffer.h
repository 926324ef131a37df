// The received text of both connections, shared, from its arrival until it
// has been taken as lines. Everything a reader of the receive path must hold
// in mind lives here: the bytes, where the untaken text starts, where the
// search for the next line end goes on, and the cap on a line without an end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class ReceiveBuffer {
 public:
  // Text without a line end may grow to this many bytes, no more.
  static constexpr std::size_t kUnendedLineMax = 1024 * 1024;

  // Adds received bytes behind the text that waits.
  void Append(std::string_view bytes);
  // Takes out the next complete line: the text before the next LF, less the
  // CR in front of that LF when there is one (servers end lines with CR LF or
  // with LF alone). Nothing when no complete line waits. The lines taken stay
  // in front of the rest until Compact, so that taking lines one by one, or
  // leaving the rest behind a line whose handling raised, never moves the
  // text behind them.
  std::optional<std::string> TakeLine();
  // Takes out up to count bytes of what waits, whatever they are (the body
  // of a command, which is not lines); how many it took.
  std::size_t Skip(std::size_t count);
  // Lets go of the lines taken so far: the text behind them moves to the
  // front, once for a whole pass over the lines.
  void Compact();
  // Whether the text without a line end has grown past kUnendedLineMax.
  bool UnendedOverCap() const;
  void Clear();

  // The text not yet taken as lines.
  std::string_view Unhandled() const { return std::string_view(bytes_).substr(taken_); }
  bool Empty() const { return taken_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t taken_ = 0;       // bytes_ before this were taken as lines
  std::size_t searchFrom_ = 0;  // no LF in bytes_ from taken_ up to here
};

}  // namespace velmora
