// The command channel: the pair of server connections, transaction ids, the
// switch-over on XFR, and the line handler that drives the sign-in dialogue,
// list download and challenges. What belongs to one sign-in lives in its
// Session, created at the press of the sign-in button and ended, however the
// session ends, by EndSession. It reaches the window only through
// IClientWindow.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ClientWindow.h"
#include "Session.h"

namespace velmora {

class TClientSocket;
class TCustomSocket;
class TCustomWinSocket;
class Passport;

class CommandChannel {
 public:
  // The window attaches its connect, read, disconnect and error handlers to
  // both sockets; they call Connected, Received, Disconnected and SocketFailed.
  CommandChannel(IClientWindow& window, TClientSocket& clientSocket1, TClientSocket& clientSocket2,
                 Passport& passport);
  ~CommandChannel();

  // The dispatch server every sign-in starts at (the build's by default).
  void SetDispatchServer(const std::string& host, int port);

  // Starts a sign-in: a new session, the sign-in button disabled, "FL" chosen
  // in the list chooser, the first socket pointed at the dispatch server,
  // made current and connecting. A session still running ends first.
  void SignIn();
  // Signs out: "OUT" on the current connection when either socket is
  // connected, then waits up to waitMs for it and whatever still waits
  // before it to go out and for the server to close.
  void SignOut(int waitMs = kSignOutWaitMs);
  // A socket connected: log "Connected" and greet the server with "VER".
  // A connect that no session waits for is dropped.
  void Connected(TCustomSocket* sender);
  // A socket's connection closed. When it is the current one, the session
  // has ended (the old connection closed at a switch-over is not current).
  void Disconnected(TCustomSocket* sender);
  // A socket reports a failure (a refused connect, a reset, a failed send or
  // receive). The error itself goes on to the error box; when the socket is
  // the current one the session has ended.
  void SocketFailed(TCustomSocket* sender);
  // "Chg": asks the server to change the user's display name to name (UTF-8,
  // as typed); the server's answer shows in the window.
  void ChangeOwnName(const std::string& name);
  // A socket has data: takes what waits on socket, the connection object of
  // the socket that notified, and hands it to the session's line pump.
  void Received(TCustomSocket* sender, TCustomWinSocket* socket);
  // Received bytes, as the sockets deliver them: each complete line is
  // echoed to the log, then switched over on or handled. Nothing without a
  // session.
  void HandleReceived(const std::string& bytes);

  // Formats "<command> <TrId>[ <params>][CR LF]" and sends it on the current
  // connection. The id is used up either way; false, with a line in the
  // status log, when no connection was open to take the command.
  bool SendCommand(const std::string& command, const std::string& params, bool crlf);
  // Acts on one received line other than XFR. Nothing without a session.
  void HandleServerLine(const std::string& line);
  // Sends "REM" or "ADD" for a list and, when it went out during a session,
  // keeps it by its transaction id until the server answers: an
  // acknowledgement changes the contact's lists and the views' marks, a
  // refusal undoes the action's local change. False when not sent.
  bool SendListEdit(const ListEdit& edit);

  bool InSession() const { return session_ != nullptr; }

  // How long closing the window waits for the server to take the last commands.
  static constexpr int kSignOutWaitMs = 2000;
  // How long a sign-in may go without a line from the server (the Passport
  // exchange not counted) before it is given up.
  static constexpr std::chrono::milliseconds kStallLimit{30000};
  void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }

 private:
  void HandleLine(const std::string& line);
  // The body that follows a MSG or NOT line: its length, or 0. A length
  // that is no number of at most ReceiveBuffer::kUnendedLineMax ends the
  // session, since nothing behind it could be framed.
  std::size_t BodyLength(const std::string& line);
  void SwitchOver(const std::string& line);
  void HandleUsr(const std::string& line);
  void FetchTicket(const std::string& challenge);
  void HandleSyn();
  void HandleLst(const std::string& line);
  void HandleChl(const std::string& line);
  void HandleServerOut(const std::string& line);
  // Acts on the server's answer to a pending "REA"; false when line is none.
  bool HandleRenameReply(const std::string& line);
  // Acts on an answer to a pending list edit or on the server's own change
  // of a list; false when line is neither.
  bool HandleListAnswer(const std::string& line);
  // The contact's lists change as the server says; the views follow.
  void ApplyListChange(const ListChange& change);
  // A refused edit: what its action changed in a view is undone.
  void UndoLocalChange(const LocalChange& change);
  // Every entry of address in a view of one of its lists gets the mark its
  // lists give.
  void RedrawMarks(const std::string& address);
  // The one routine for every end of a session: the log says why (when
  // note is not empty) and "Disconnected", both connections are let go of,
  // the sign-in button comes back, the name can no longer be changed, and
  // the transaction id starts again at 1. The views keep the last lists.
  void EndSession(std::string_view note = {});
  TClientSocket& Current();
  bool IsCurrent(const TCustomSocket* socket);

  // Tests and the fuzzer read and set the state below through this.
  friend struct CommandChannelAccess;

  uint16_t TrId = 1;  // transaction id of the next command; wraps 65535 -> 0

  IClientWindow& window_;
  TClientSocket& ClientSocket1;
  TClientSocket& ClientSocket2;
  Passport& passport_;
  std::string dispatchHost_;
  int dispatchPort_;
  std::chrono::milliseconds stallLimit_ = kStallLimit;
  std::unique_ptr<Session> session_;
};

}  // namespace velmora
