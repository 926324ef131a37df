// Reach into the command channel's state: tests set the transaction counter
// and check the current-connection flag and the receive buffer; the fuzzer
// empties the buffer between inputs.
#pragma once

#include <cstdint>
#include <string>

#include "CommandChannel.h"

namespace velmora {

struct CommandChannelAccess {
  static uint16_t& TrId(CommandChannel& channel) { return channel.TrId; }
  static bool& UseFirstSocket(CommandChannel& channel) { return channel.UseFirstSocket; }
  static std::string& RecvBuffer(CommandChannel& channel) { return channel.RecvBuffer; }
};

}  // namespace velmora
