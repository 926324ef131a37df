// Reach into the command channel's state: tests set the transaction counter
// and check the current-connection flag and the receive buffer; the fuzzer
// starts each input with a new channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CommandChannel.h"

namespace velmora {

struct CommandChannelAccess {
  static uint16_t& TrId(CommandChannel& channel) { return channel.TrId; }
  static bool& UseFirstSocket(CommandChannel& channel) { return channel.UseFirstSocket; }
  static ReceiveBuffer& RecvBuffer(CommandChannel& channel) { return channel.RecvBuffer; }
  // Makes channel a new one on the same window, sockets and Passport, as the
  // window built it: all of its state starts afresh, and a call posted to
  // handle the lines behind a failing one goes with the old one.
  static void Renew(CommandChannel& channel) {
    IClientWindow& window = channel.window_;
    TClientSocket& first = channel.ClientSocket1;
    TClientSocket& second = channel.ClientSocket2;
    Passport& passport = channel.passport_;
    std::destroy_at(&channel);
    std::construct_at(&channel, window, first, second, passport);
  }
};

}  // namespace velmora
