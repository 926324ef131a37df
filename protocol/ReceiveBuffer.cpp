#include "ReceiveBuffer.h"

#include <algorithm>

namespace velmora {

void ReceiveBuffer::Append(std::string_view bytes) { bytes_.append(bytes); }

std::optional<std::string> ReceiveBuffer::TakeLine() {
  const std::size_t lf = bytes_.find('\n', std::max(taken_, searchFrom_));
  if (lf == std::string::npos) {
    // A long line arriving in many pieces is not searched again from its
    // start at every piece.
    searchFrom_ = bytes_.size();
    return std::nullopt;
  }
  std::size_t length = lf - taken_;
  // Only a CR right in front of the LF is part of the line end.
  if (length > 0 && bytes_[lf - 1] == '\r') --length;
  std::string line = bytes_.substr(taken_, length);
  taken_ = lf + 1;
  return line;
}

std::size_t ReceiveBuffer::Skip(std::size_t count) {
  const std::size_t taken = std::min(count, bytes_.size() - taken_);
  taken_ += taken;
  return taken;
}

void ReceiveBuffer::Compact() {
  bytes_.erase(0, taken_);
  searchFrom_ -= std::min(searchFrom_, taken_);
  taken_ = 0;
}

bool ReceiveBuffer::UnendedOverCap() const { return bytes_.size() - taken_ > kUnendedLineMax; }

void ReceiveBuffer::Clear() {
  bytes_.clear();
  taken_ = 0;
  searchFrom_ = 0;
}

}  // namespace velmora
