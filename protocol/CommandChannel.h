// The command channel: the pair of server connections, transaction ids, the
// shared receive buffer, line framing, the switch-over on XFR, and the line
// handler that drives the sign-in dialogue, list download and challenges.
// It reaches the window only through IClientWindow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ClientWindow.h"
#include "ReceiveBuffer.h"

class QObject;

namespace velmora {

class TClientSocket;
class TCustomSocket;
class TCustomWinSocket;
class Passport;
class HeldCalls;

class CommandChannel {
 public:
  // Points the first socket at the dispatch server. The window attaches its
  // connect and read handlers to both sockets; they call Connected and Received.
  CommandChannel(IClientWindow& window, TClientSocket& clientSocket1, TClientSocket& clientSocket2,
                 Passport& passport);
  ~CommandChannel();

  // Starts a sign-in: disables the sign-in button, chooses "FL" in the list
  // chooser, makes the first socket current and connects it.
  void SignIn();
  // Signs out: "OUT" on the current connection when either socket is
  // connected, then waits up to kSignOutWaitMs for it and whatever still
  // waits before it to go out.
  void SignOut();
  // A socket connected: log "Connected" and greet the server with "VER".
  void Connected();
  // A socket's connection closed. When it is the current one, the session
  // has ended (the old connection closed at a switch-over is not current).
  void Disconnected(TCustomSocket* sender);
  // A socket reports a failure (a refused connect, a reset, a failed send or
  // receive). The error itself goes on to the error box; when the socket is
  // the current one its connection is closed and the session has ended.
  void SocketFailed(TCustomSocket* sender);
  // "Chg": asks the server to change the user's display name to name (UTF-8,
  // as typed); the server's answer shows in the window.
  void ChangeOwnName(const std::string& name);
  // A socket has data: takes what waits on socket, the connection object of
  // the socket that notified (after a switch-over the old one may still
  // deliver lines), and handles it.
  void Received(TCustomSocket* sender, TCustomWinSocket* socket);
  // Appends received bytes to the shared buffer and handles every complete
  // line in it: echo to the log, then the switch-over or the line handler.
  // When handling a line raises, the error leaves at once and the lines
  // behind it are handled once the error has been shown, without waiting
  // for more bytes. Text without a line end beyond
  // ReceiveBuffer::kUnendedLineMax is dropped and raises; source, the socket
  // it came from, is closed first.
  void HandleReceived(const std::string& bytes, TCustomSocket* source = nullptr);

  // Formats "<command> <TrId>[ <params>][CR LF]" and sends it on the current
  // connection. The id is used up either way; false, with a line in the
  // status log, when no connection was open to take the command.
  bool SendCommand(const std::string& command, const std::string& params, bool crlf);
  // Acts on one received line other than XFR.
  void HandleServerLine(const std::string& line);

  // How long closing the window waits for the server to take the last commands.
  static constexpr int kSignOutWaitMs = 2000;

 private:
  void HandleLines(TCustomSocket* source);
  void ResumeAfterError(TCustomSocket* source);
  void ResumeLines();
  void PostResume();
  void LimitUnendedLine(TCustomSocket* source);
  void SwitchOver(const std::string& line);
  void HandleUsr(const std::string& line);
  void HandleSyn();
  void HandleLst(const std::string& line);
  void HandleChl(const std::string& line);
  // Acts on the server's answer to a pending "REA"; false when line is none.
  bool HandleRenameReply(const std::string& line);
  void EndSession();
  void StopSession();
  TClientSocket& Current() { return UseFirstSocket ? ClientSocket1 : ClientSocket2; }

  // Tests and the fuzzer read and set the state below through this.
  friend struct CommandChannelAccess;

  uint16_t TrId = 1;            // transaction id of the next command; wraps 65535 -> 0
  bool UseFirstSocket = false;  // true while ClientSocket1 is the current connection
  ReceiveBuffer RecvBuffer;     // received text of both connections until taken as lines

  IClientWindow& window_;
  TClientSocket& ClientSocket1;
  TClientSocket& ClientSocket2;
  Passport& passport_;
  // Lines left behind a failing line are handled from a call posted to the
  // event loop: it runs once the error has been shown (inside the error
  // box's own loop), and goes with this object. While a ticket is fetched
  // the call is held back and posted again afterwards.
  std::unique_ptr<HeldCalls> resumeContext_;
  bool resumePending_ = false;
  TCustomSocket* resumeSource_ = nullptr;
  std::size_t linesTaken_ = 0;  // lines taken out of the buffer so far
  // From the press of the sign-in button until the current connection ends
  // or the server refuses the sign-in with "911".
  bool sessionOpen_ = false;
  // Transaction id of a "REA" whose answer has not come yet.
  std::optional<uint16_t> renameId_;
  // The Passport ticket of the current connection's sign-in: asked for once
  // "USR TWN I" went out, fetched at most once per connection.
  enum class TicketState { kNotAsked, kAwaited, kFetched };
  TicketState ticketState_ = TicketState::kNotAsked;
};

}  // namespace velmora
