#include "CommandChannel.h"

#include "ClientIdentity.h"
#include "ClientSocket.h"
#include "Md5Hex.h"
#include "NameText.h"
#include "Parsing.h"
#include "Passport.h"
#include "velmora_config.h"

#include <QEvent>
#include <QObject>
#include <algorithm>
#include <utility>

namespace velmora {
namespace {

// Runs a closing step however the enclosing block ends (the log batch of a
// read notification, the busy cursor of the Passport exchange).
template <class F>
class AtScopeExit {
 public:
  explicit AtScopeExit(F f) : f_(std::move(f)) {}
  ~AtScopeExit() { f_(); }
  AtScopeExit(const AtScopeExit&) = delete;
  AtScopeExit& operator=(const AtScopeExit&) = delete;

 private:
  F f_;
};

}  // namespace

// The receiver of the channel's posted calls. While held, a call that comes
// due is dropped and remembered, so that none runs in the middle of the
// Passport exchange; Release says whether one did.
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

CommandChannel::CommandChannel(IClientWindow& window, TClientSocket& clientSocket1, TClientSocket& clientSocket2,
                               Passport& passport)
    : window_(window),
      ClientSocket1(clientSocket1),
      ClientSocket2(clientSocket2),
      passport_(passport),
      resumeContext_(std::make_unique<HeldCalls>()) {
  ClientSocket1.SetHost(config::kDispatchHost);
  ClientSocket1.SetPort(config::kDispatchPort);
}

CommandChannel::~CommandChannel() = default;

void CommandChannel::SignIn() {
  window_.SetSignInEnabled(false);
  window_.SelectFirstListChoice();
  UseFirstSocket = true;
  sessionOpen_ = true;
  ClientSocket1.SetActive(true);
}

void CommandChannel::Connected() {
  window_.AppendLog("Connected");
  ticketState_ = TicketState::kNotAsked;
  SendCommand("VER", identity::kProtocolVersions, true);
}

void CommandChannel::Disconnected(TCustomSocket* sender) {
  if (sender == &Current()) EndSession();
}

void CommandChannel::SocketFailed(TCustomSocket* sender) {
  if (sender != &Current()) return;
  // A failed connect leaves nothing to close; a connection that failed is
  // closed here, so the next sign-in can open it afresh.
  if (Current().Active()) {
    Current().Close();
    return;
  }
  EndSession();
}

// The window must never look signed in without a connection: the sign-in
// button comes back, the display name can no longer be changed, and the next
// press starts afresh from "VER 1". The views keep the last lists.
void CommandChannel::EndSession() {
  if (!sessionOpen_) return;
  window_.AppendLog("Disconnected");
  StopSession();
}

// What ends a session however it ends, by a close or by "911".
void CommandChannel::StopSession() {
  sessionOpen_ = false;
  renameId_.reset();
  TrId = 1;
  window_.SetSessionOpen(false);
  window_.SetSignInEnabled(true);
}

bool CommandChannel::SendCommand(const std::string& command, const std::string& params, bool crlf) {
  const uint16_t id = TrId;
  std::string text = command + " " + std::to_string(id);
  if (!params.empty()) text += " " + params;
  ++TrId;  // 16-bit: 65535 wraps to 0
  if (crlf) text += "\r\n";
  TClientSocket& current = Current();
  // Not connected (yet, or any more): the socket would drop the bytes unseen.
  if (!current.Socket()->IsConnected()) {
    window_.AppendLog("Not connected: " + command + " " + std::to_string(id) + " was not sent");
    return false;
  }
  current.Socket()->SendString(text);
  return true;
}

void CommandChannel::ChangeOwnName(const std::string& name) {
  const std::string encoded = EncodeName(name);
  if (encoded.size() > kNameWireMax) {
    window_.AppendLog("Display name too long (" + std::to_string(encoded.size()) + " bytes encoded, at most " +
                      std::to_string(kNameWireMax) + "): REA was not sent");
    return;
  }
  const uint16_t id = TrId;
  if (SendCommand("REA", window_.AddressText() + " " + encoded, true)) renameId_ = id;
}

void CommandChannel::Received(TCustomSocket* sender, TCustomWinSocket* socket) {
  // Not the current connection's object: after a switch-over the old one may
  // still deliver lines, and they go through the same shared buffer.
  HandleReceived(socket->ReceiveString(), sender);
}

void CommandChannel::HandleReceived(const std::string& bytes, TCustomSocket* source) {
  RecvBuffer.Append(bytes);
  HandleLines(source);
}

// Echoes each complete line and acts on it. A line whose handling raises
// counts as handled; the lines behind it stay in the buffer for ResumeLines.
void CommandChannel::HandleLines(TCustomSocket* source) {
  window_.BeginLogBatch();
  AtScopeExit endBatch([this] { window_.EndLogBatch(); });
  try {
    while (std::optional<std::string> line = RecvBuffer.TakeLine()) {
      ++linesTaken_;
      window_.AppendReceived(*line);
      if (line->compare(0, 3, "XFR") == 0)
        SwitchOver(*line);
      else
        HandleServerLine(*line);
    }
  } catch (...) {
    ResumeAfterError(source);
    throw;
  }
  RecvBuffer.Compact();
  LimitUnendedLine(source);
}

// The error goes on to be shown; a challenge among the lines behind it must
// not wait until the server sends more. A read notification that comes first
// handles them itself, in order, and the posted call then finds none.
void CommandChannel::ResumeAfterError(TCustomSocket* source) {
  if (resumePending_ || RecvBuffer.Empty()) return;
  resumePending_ = true;
  resumeSource_ = source;
  PostResume();
}

void CommandChannel::PostResume() {
  QMetaObject::invokeMethod(resumeContext_.get(), [this] { ResumeLines(); }, Qt::QueuedConnection);
}

// Handles the lines left behind a failing one. A further error is shown (or
// logged, while a box is open) and the lines behind it follow at once; if it
// opens a box, the call it posted handles them inside the box's loop.
void CommandChannel::ResumeLines() {
  resumePending_ = false;
  TCustomSocket* const source = resumeSource_;
  for (;;) {
    const std::size_t taken = linesTaken_;
    try {
      HandleLines(source);
      return;
    } catch (...) {
      HandleCurrentException();
    }
    // An error that took no line (the unended text was dropped) ends it.
    if (linesTaken_ == taken) return;
  }
}

// Every complete line has been handled, so what is left is one line without
// its end. A server that never ends it would have it grow without bound.
void CommandChannel::LimitUnendedLine(TCustomSocket* source) {
  if (!RecvBuffer.UnendedOverCap()) return;
  RecvBuffer.Clear();
  if (source) source->Close();
  throw Exception("Received line longer than " + std::to_string(ReceiveBuffer::kUnendedLineMax) + " bytes; connection closed");
}

void CommandChannel::SwitchOver(const std::string& line) {
  TClientSocket& next = UseFirstSocket ? ClientSocket2 : ClientSocket1;
  TClientSocket& old = UseFirstSocket ? ClientSocket1 : ClientSocket2;
  XfrTarget target = ParseXfr(line);
  const int port = StrToInt(target.portText);
  // A port the socket would cut to 16 bits would reach some other server.
  if (port < 1 || port > 65535)
    throw Exception("XFR names port " + target.portText + ", outside 1 to 65535; no connection made");
  // An empty host makes the new socket connect to the numeric address with no name lookup.
  next.SetHost("");
  next.SetAddress(target.address);
  next.SetPort(port);
  UseFirstSocket = !UseFirstSocket;
  next.SetActive(true);
  old.Close();
}

void CommandChannel::HandleServerLine(const std::string& line) {
  std::string_view command = std::string_view(line).substr(0, 3);
  if (command != "911" && HandleRenameReply(line)) return;
  if (command == "VER") {
    SendCommand("CVR", identity::kClientVersion + window_.AddressText(), true);
  } else if (command == "CVR") {
    if (SendCommand("USR", "TWN I " + window_.AddressText(), true) && ticketState_ == TicketState::kNotAsked)
      ticketState_ = TicketState::kAwaited;
  } else if (command == "USR") {
    HandleUsr(line);
  } else if (command == "911") {
    SendCommand("OUT", "", true);
    StopSession();
  } else if (command == "SYN") {
    HandleSyn();
  } else if (command == "LST") {
    HandleLst(line);
  } else if (command == "CHL") {
    HandleChl(line);
  }
}

void CommandChannel::HandleUsr(const std::string& line) {
  if (IsUsrAccepted(line)) {
    SendCommand("SYN", "0", true);
    if (const std::optional<std::string> name = UsrDisplayName(line)) window_.ShowOwnName(DecodeName(*name));
    window_.SetSessionOpen(true);
    return;
  }
  // A ticket takes up to a minute with the window waiting: only the one this
  // connection's sign-in asked for is fetched, once.
  if (ticketState_ != TicketState::kAwaited) {
    window_.AppendLog("Ignored a ticket request that no sign-in on this connection waits for");
    return;
  }
  ticketState_ = TicketState::kFetched;
  std::string ticket;
  {
    const std::string challenge = UsrChallenge(line);
    window_.BeginBusy();
    AtScopeExit endBusy([this] { window_.EndBusy(); });
    // The exchange is synchronous as the channel sees it: lines left behind
    // an earlier error wait, as the sockets' records do, until it is over.
    resumeContext_->Hold();
    AtScopeExit release([this] {
      if (resumeContext_->Release()) PostResume();
    });
    window_.RunBlocking([&] { ticket = passport_.GetPassportTicket(challenge); });
  }
  // The server is still asked, and answers with "911" or by closing; the log
  // says why no ticket came.
  if (ticket.empty() && !passport_.LastFailure().empty()) window_.AppendLog(passport_.LastFailure());
  SendCommand("USR", "TWN S " + ticket, true);
}

bool CommandChannel::HandleRenameReply(const std::string& line) {
  if (!renameId_ || ReplyId(line) != *renameId_) return false;
  if (line.compare(0, 4, "REA ") == 0) {
    renameId_.reset();
    if (const std::optional<std::string> name = ReaDisplayName(line)) window_.ShowOwnName(DecodeName(*name));
    return true;
  }
  if (!IsErrorReply(line)) return false;
  renameId_.reset();
  window_.AppendLog("The server refused the display name (error " + line.substr(0, 3) + ")");
  window_.RestoreOwnName();
  return true;
}

void CommandChannel::HandleSyn() {
  for (ListName name : {ListName::FL, ListName::AL, ListName::BL, ListName::RL}) window_.View(name).Clear();
}

void CommandChannel::HandleLst(const std::string& line) {
  LstEntry entry = ParseLst(line);
  for (const MarkedList& marked : MarksForMask(entry.mask))
    window_.View(marked.list).Append(std::string(1, marked.mark) + entry.address);
}

void CommandChannel::HandleChl(const std::string& line) {
  std::string digest = Md5Hex(ChlChallenge(line) + identity::kProductKey);
  SendCommand("QRY", std::string(identity::kProductId) + " 32\r\n" + digest, false);
}

void CommandChannel::SignOut() {
  if (!ClientSocket1.Active() && !ClientSocket2.Active()) return;
  SendCommand("OUT", "", true);
  // The connection goes with the window: what still waits to be sent, and
  // "OUT" behind it, goes out first, so no command is left cut in half,
  // unless the server takes none of it for this long.
  Current().Socket()->FlushWithin(kSignOutWaitMs);
}

}  // namespace velmora
