#include "CommandChannel.h"

#include "ClientIdentity.h"
#include "ClientSocket.h"
#include "Md5Hex.h"
#include "NameText.h"
#include "Parsing.h"
#include "Passport.h"
#include "WipeText.h"
#include "velmora_config.h"

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

// Runs a closing step however the enclosing block ends (the busy cursor and
// the session's pause around the Passport exchange).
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

CommandChannel::CommandChannel(IClientWindow& window, TClientSocket& clientSocket1, TClientSocket& clientSocket2,
                               Passport& passport)
    : window_(window),
      ClientSocket1(clientSocket1),
      ClientSocket2(clientSocket2),
      passport_(passport),
      dispatchHost_(config::kDispatchHost),
      dispatchPort_(config::kDispatchPort) {}

CommandChannel::~CommandChannel() = default;

void CommandChannel::SetDispatchServer(const std::string& host, int port) {
  dispatchHost_ = host;
  dispatchPort_ = port;
}

TClientSocket& CommandChannel::Current() {
  return !session_ || session_->useFirstSocket ? ClientSocket1 : ClientSocket2;
}

bool CommandChannel::IsCurrent(const TCustomSocket* socket) { return session_ && socket == &Current(); }

void CommandChannel::SignIn() {
  if (session_) EndSession();
  LinePump::Handlers handlers;
  handlers.line = [this](const std::string& line) { HandleLine(line); };
  handlers.bodyLength = [this](const std::string& line) { return BodyLength(line); };
  handlers.overflow = [this] { EndSession(); };
  handlers.beginPass = [this] { window_.BeginLogBatch(); };
  handlers.endPass = [this] { window_.EndLogBatch(); };
  session_ = std::make_unique<Session>(std::move(handlers), stallLimit_, [this] {
    EndSession("Sign-in stopped: the server sent nothing for " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stallLimit_).count()) + " s");
  });
  // What the ticket needs before its challenge is made ready meanwhile.
  passport_.StartPreparing();
  window_.SetSignInEnabled(false);
  window_.SelectFirstListChoice();
  // The name of an earlier session is not this one's.
  window_.ShowOwnName({});
  // Every sign-in starts at the configured server, whatever an earlier
  // session's switch-overs wrote into the sockets.
  ClientSocket2.SetHost("");
  ClientSocket2.SetAddress("");
  ClientSocket1.SetAddress("");
  ClientSocket1.SetHost(dispatchHost_);
  ClientSocket1.SetPort(dispatchPort_);
  ClientSocket1.SetActive(true);
}

void CommandChannel::Connected(TCustomSocket* sender) {
  // A connect that an ended session started, or that a second switch-over
  // left behind.
  if (!IsCurrent(sender)) {
    if (sender == &ClientSocket1 || sender == &ClientSocket2) static_cast<TClientSocket*>(sender)->Drop();
    return;
  }
  window_.AppendLog("Connected");
  session_->Heard();
  SendCommand("VER", identity::kProtocolVersions, true);
}

void CommandChannel::Disconnected(TCustomSocket* sender) {
  if (IsCurrent(sender)) EndSession();
}

void CommandChannel::SocketFailed(TCustomSocket* sender) {
  if (IsCurrent(sender)) EndSession();
}

// Nothing of the session stays behind: its lines, its posted calls, its
// ticket and XFR target, its name. It is deleted once control is back in the
// event loop that ended it, since its line pump may be on the stack now.
void CommandChannel::EndSession(std::string_view note) {
  if (!session_) return;
  Session* ended = session_.release();
  ended->Stop();
  ended->deleteLater();
  if (!note.empty()) window_.AppendLog(note);
  window_.AppendLog("Disconnected");
  TrId = 1;
  window_.SetSessionOpen(false);
  window_.SetSignInEnabled(true);
  // Both connections go with it; their closes find no session to report to.
  ClientSocket1.Drop();
  ClientSocket2.Drop();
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

bool CommandChannel::SendListEdit(const ListEdit& edit) {
  const uint16_t id = TrId;
  if (!SendCommand(edit.command, edit.Params(), true)) return false;
  if (session_) session_->pendingEdits[id] = edit;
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
  if (SendCommand("REA", window_.AddressText() + " " + encoded, true) && session_) session_->renameId = id;
}

void CommandChannel::Received(TCustomSocket*, TCustomWinSocket* socket) {
  // After a switch-over the old connection may still deliver: its text goes
  // through the same pump.
  const std::string bytes = socket->ReceiveString();
  HandleReceived(bytes);
}

void CommandChannel::HandleReceived(const std::string& bytes) {
  if (session_) session_->pump.Feed(bytes);
}

// Each line the pump hands out: echoed, then switched over on or handled.
void CommandChannel::HandleLine(const std::string& line) {
  session_->Heard();
  window_.AppendReceived(line);
  if (line.compare(0, 3, "XFR") == 0)
    SwitchOver(line);
  else
    HandleServerLine(line);
}

std::size_t CommandChannel::BodyLength(const std::string& line) {
  const std::optional<std::string> text = BodyLengthText(line);
  if (!text) return 0;
  const std::optional<long> length = DigitsValue(*text, 7);
  if (length && static_cast<std::size_t>(*length) <= ReceiveBuffer::kUnendedLineMax)
    return static_cast<std::size_t>(*length);
  window_.AppendReceived(line);
  EndSession("The body length '" + text->substr(0, 32) + (text->size() > 32 ? "..." : "") +
             "' is not a number from 0 to " + std::to_string(ReceiveBuffer::kUnendedLineMax) +
             "; connection closed");
  return 0;
}

void CommandChannel::SwitchOver(const std::string& line) {
  Session& session = *session_;
  TClientSocket& next = session.useFirstSocket ? ClientSocket2 : ClientSocket1;
  TClientSocket& old = session.useFirstSocket ? ClientSocket1 : ClientSocket2;
  XfrTarget target = ParseXfr(line);
  const int port = StrToInt(target.portText);
  // A port the socket would cut to 16 bits would reach some other server.
  if (port < 1 || port > 65535)
    throw Exception("XFR names port " + target.portText + ", outside 1 to 65535; no connection made");
  // An empty host makes the new socket connect to the numeric address with no name lookup.
  next.SetHost("");
  next.SetAddress(target.address);
  next.SetPort(port);
  session.useFirstSocket = !session.useFirstSocket;
  // The new connection's sign-in has not asked for a ticket yet.
  session.ticket = Session::TicketState::kNotAsked;
  next.SetActive(true);
  old.Close();
}

void CommandChannel::HandleServerLine(const std::string& line) {
  if (!session_) return;
  std::string_view command = std::string_view(line).substr(0, 3);
  if (command != "911" && (HandleRenameReply(line) || HandleListAnswer(line))) return;
  if (command == "VER") {
    SendCommand("CVR", identity::kClientVersion + window_.AddressText(), true);
  } else if (command == "CVR") {
    if (SendCommand("USR", "TWN I " + window_.AddressText(), true) && session_ &&
        session_->ticket == Session::TicketState::kNotAsked)
      session_->ticket = Session::TicketState::kAwaited;
  } else if (command == "USR") {
    HandleUsr(line);
  } else if (command == "911") {
    SendCommand("OUT", "", true);
    EndSession();
  } else if (command == "OUT" && (line.size() == 3 || line[3] == ' ')) {
    HandleServerOut(line);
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
    session_->accepted = true;
    const std::optional<std::string> name = UsrDisplayName(line);
    session_->displayName = name.value_or("");
    window_.ShowOwnName(DecodeName(session_->displayName));
    window_.SetSessionOpen(true);
    SendCommand("SYN", "0", true);
    return;
  }
  // A ticket takes up to a minute: only the one this connection's sign-in
  // asked for is fetched, once.
  if (session_->ticket != Session::TicketState::kAwaited) {
    window_.AppendLog("Ignored a ticket request that no sign-in on this connection waits for");
    return;
  }
  session_->ticket = Session::TicketState::kFetched;
  FetchTicket(UsrChallenge(line));
}

// The exchange is synchronous as the channel sees it: the credentials are
// read here, on this thread, and the retrieval gets copies; lines left behind
// an earlier error wait, as the sockets' records do, until it is over.
void CommandChannel::FetchTicket(const std::string& challenge) {
  TicketRequest request = passport_.Request(challenge);
  AtScopeExit wipe([&request] { WipeText(request.password); });
  TicketResult result;
  {
    window_.BeginBusy();
    AtScopeExit endBusy([this] { window_.EndBusy(); });
    Session& session = *session_;
    session.PauseForTicket();
    AtScopeExit resume([&session] { session.ResumeAfterTicket(); });
    window_.RunBlocking([&request, &result](const std::atomic<bool>& abandon) {
      request.abandon = &abandon;
      result = RetrieveTicket(request);
    });
  }
  passport_.Take(result);
  // The window is closing: no ticket goes out, the sign-out follows.
  if (result.abandoned) return;
  // The server is still asked, and answers with "911" or by closing; the log
  // says why no ticket came.
  if (result.ticket.empty() && !result.failure.empty()) window_.AppendLog(result.failure);
  SendCommand("USR", "TWN S " + result.ticket, true);
}

bool CommandChannel::HandleRenameReply(const std::string& line) {
  if (!session_->renameId || ReplyId(line) != *session_->renameId) return false;
  if (line.compare(0, 4, "REA ") == 0) {
    session_->renameId.reset();
    if (const std::optional<std::string> name = ReaDisplayName(line)) {
      session_->displayName = *name;
      window_.ShowOwnName(DecodeName(*name));
    }
    return true;
  }
  if (!IsErrorReply(line)) return false;
  session_->renameId.reset();
  window_.AppendLog("The server refused the display name (error " + line.substr(0, 3) + ")");
  window_.RestoreOwnName();
  return true;
}

bool CommandChannel::HandleListAnswer(const std::string& line) {
  Session& session = *session_;
  if (IsErrorReply(line)) {
    const std::optional<unsigned> id = ReplyId(line);
    const auto pending = id ? session.pendingEdits.find(static_cast<uint16_t>(*id)) : session.pendingEdits.end();
    if (pending == session.pendingEdits.end()) return false;
    const ListEdit edit = std::move(pending->second);
    session.pendingEdits.erase(pending);
    window_.AppendLog(RefusalText(edit, StrToInt(line.substr(0, 3))));
    UndoLocalChange(edit.change);
    return true;
  }
  const std::optional<ListChange> change = ParseListChange(line);
  if (!change) return false;
  // An answer to an edit of ours, or the server's own change (id 0).
  const auto pending = session.pendingEdits.find(static_cast<uint16_t>(change->id));
  if (pending != session.pendingEdits.end()) {
    session.pendingEdits.erase(pending);
  } else if (change->id != 0) {
    return false;
  }
  ApplyListChange(*change);
  return true;
}

namespace {

// The address of an entry: all of it but the mark.
std::string_view AddressIn(const std::string& entry) {
  return entry.empty() ? std::string_view() : std::string_view(entry).substr(1);
}

constexpr ListName kViews[] = {ListName::FL, ListName::RL, ListName::AL, ListName::BL};

}  // namespace

void CommandChannel::ApplyListChange(const ListChange& change) {
  Contact& contact = session_->contacts[change.address];
  IListView& view = window_.View(change.list);
  if (change.added) {
    contact.mask |= ListBit(change.list);
    bool shown = false;
    for (int i = 0; i < view.Count() && !shown; ++i) shown = AddressIn(view.EntryAt(i)) == change.address;
    // Coloured below, with the contact's other entries.
    if (!shown) view.Append("0" + change.address, DecodeName(change.name));
  } else {
    contact.mask &= ~ListBit(change.list);
    for (int i = view.Count() - 1; i >= 0; --i)
      if (AddressIn(view.EntryAt(i)) == change.address) view.DeleteAt(i);
  }
  RedrawMarks(change.address);
}

void CommandChannel::RedrawMarks(const std::string& address) {
  const auto contact = session_->contacts.find(address);
  if (contact == session_->contacts.end()) return;
  for (const MarkedList& marked : MarksForMask(contact->second.mask)) {
    IListView& view = window_.View(marked.list);
    const std::string entry = std::string(1, marked.mark) + address;
    for (int i = 0; i < view.Count(); ++i) {
      const std::string shown = view.EntryAt(i);
      if (AddressIn(shown) == address && shown != entry) view.ReplaceAt(i, entry);
    }
  }
}

void CommandChannel::UndoLocalChange(const LocalChange& change) {
  IListView& view = window_.View(change.view);
  if (change.kind == LocalChange::kRemoved) {
    view.InsertAt(std::clamp(change.index, 0, view.Count()), change.entry, change.friendlyName);
    RedrawMarks(std::string(AddressIn(change.entry)));
  } else if (change.kind == LocalChange::kAppended) {
    // The last entry of the address is the one appended; its mark may have
    // been redrawn since.
    const std::string_view address = AddressIn(change.entry);
    for (int i = view.Count() - 1; i >= 0; --i) {
      if (AddressIn(view.EntryAt(i)) == address) {
        view.DeleteAt(i);
        break;
      }
    }
  }
}

// The server signs the client out ("OUT OTH" when the address signed in
// elsewhere, "OUT SSD" when the server goes down) and may keep its side of
// the connection open: the session ends here all the same, with a line in
// the window's language that says why.
void CommandChannel::HandleServerOut(const std::string& line) {
  const std::vector<std::string_view> fields = Fields(line);
  const std::string_view reason = fields.size() > 1 ? fields[1] : std::string_view();
  if (reason == "OTH")
    EndSession("Bu adresle başka bir yerden oturum açıldı; bu oturum kapandı");
  else if (reason == "SSD")
    EndSession("Sunucu kapanıyor; oturum kapandı");
  else
    EndSession();
}

void CommandChannel::HandleSyn() {
  // The list download has started: the sign-in is over. What the views
  // showed is replaced whole.
  session_->StopWatching();
  session_->contacts.clear();
  for (ListName name : {ListName::FL, ListName::AL, ListName::BL, ListName::RL}) window_.View(name).Clear();
}

void CommandChannel::HandleLst(const std::string& line) {
  LstEntry entry = ParseLst(line);
  session_->contacts[entry.address].mask |= entry.mask;
  const std::string shownName = DecodeName(entry.name);
  for (const MarkedList& marked : MarksForMask(entry.mask))
    window_.View(marked.list).Append(std::string(1, marked.mark) + entry.address, shownName);
}

void CommandChannel::HandleChl(const std::string& line) {
  std::string digest = Md5Hex(ChlChallenge(line) + identity::kProductKey);
  SendCommand("QRY", std::string(identity::kProductId) + " 32\r\n" + digest, false);
}

void CommandChannel::SignOut(int waitMs) {
  if (!ClientSocket1.Active() && !ClientSocket2.Active()) return;
  SendCommand("OUT", "", true);
  // The connection goes with the window: what still waits to be sent, and
  // "OUT" behind it, goes out first, so no command is left cut in half, and
  // what the server still sends is read, so the close is not a reset.
  Current().Socket()->FinishWithin(waitMs);
}

}  // namespace velmora
