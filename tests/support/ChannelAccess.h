// Reach into the command channel's state: tests set the transaction counter
// and check the current-connection flag and the receive buffer of the
// session, and the session itself.
#pragma once

#include <cstdint>
#include <string>

#include "CommandChannel.h"

namespace velmora {

struct CommandChannelAccess {
  static uint16_t& TrId(CommandChannel& channel) { return channel.TrId; }
  // Which socket the session has as current; false without a session.
  static bool UseFirstSocket(const CommandChannel& channel) {
    return channel.session_ && channel.session_->useFirstSocket;
  }
  // The session's received text; empty without a session.
  static const ReceiveBuffer& RecvBuffer(const CommandChannel& channel) {
    static const ReceiveBuffer kNone;
    return channel.session_ ? channel.session_->pump.Buffer() : kNone;
  }
  static Session* CurrentSession(CommandChannel& channel) { return channel.session_.get(); }
};

}  // namespace velmora
