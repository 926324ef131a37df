/*
 * Serves each dispatch or notification connection as a Session that buffers bytes, cuts them into
 * lines or a counted QRY payload and answers each command. HandleLine applies the Options fault
 * triggers first; list, name and challenge commands work only on the notification side after
 * sign-in. MessengerServer accepts connections and keeps one session per account in signedIn_, so
 * a newer sign-in sends OUT OTH to the older one, and a forward-list edit becomes a reverse-list
 * push to the named account. Replies go out in one write, or one byte per timer tick when
 * trickling, and Close waits for that queue.
 */
#include "MessengerServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <deque>
#include <optional>

#include "DevText.h"

namespace velmora::devserver {

namespace {

// The CVR answer after the transaction id; HandleLine sends this one unless the versions variant
// is played.
constexpr std::string_view kVersionReply =
    "5.0.0540 5.0.0540 1.0.0000 http://messenger.example.com/download http://messenger.example.com";
// --variant versions: what a server of another release answers.
constexpr std::string_view kOtherVersionReply =
    "6.2.0205 6.2.0205 6.0.0602 http://download.example.net/msgr/6.2/setup.exe http://www.example.net/messenger";
// A client that never ends its line is cut off rather than buffered forever.
constexpr std::size_t kMaxLine = 64 * 1024;
// Largest QRY payload length accepted; HandleQryHeader closes on a larger one before any of its
// bytes are read as payload.
constexpr std::uint64_t kMaxPayload = 4096;

// Codes that Error writes as "code id", so kErrorAlreadySignedIn for transaction 9 goes out as
// "207 9".
enum : int {
  kErrorInvalidUser = 205,
  kErrorAlreadySignedIn = 207,
  kErrorChallengeFailed = 540,
  kErrorNotExpected = 715,
  kErrorAuthenticationFailed = 911,
};

// The challenge text of a Passport 1.4 sign-in, as the login server expects
// to get it back inside the Authorization header.
std::string PassportChallenge() {
  // ct is the current Unix time in seconds and tpf the MD5 hex of 16 random token characters, so
  // every challenge differs; the ru value is written already percent-encoded.
  return "lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fmessenger%2Eexample%2Ecom,ct=" +
         std::to_string(std::time(nullptr)) + ",kpp=1,kv=5,ver=2.1.0173.1,tpf=" +
         Md5Hex(RandomToken(16));
}

// Spaces alone do not make a display name.
bool OnlyBlanks(std::string_view text) {
  // An empty text has no non-blank either, so it counts as blanks only, as does "   "; only the
  // space character is looked at, not tabs.
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Replaces the five XML special characters with entities and copies every other byte, UTF-8
// included, so a name cannot end an attribute or the TEXT element early.
std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// A number from seven hex digits of the address's digest: the same
// account gets the same member id in every run.
std::string MemberIdPart(std::string_view address, std::size_t from) {
  // LowerAscii is applied before hashing, so case variants of an address share an id; seven hex
  // digits stay at or below 0xFFFFFFF, 268435455, which fits an unsigned long. With a digest
  // starting "1a2b3c4d", from 0 takes "1a2b3c4" and gives "27440068"; from 8 takes digits 8 to 14.
  return std::to_string(std::stoul(Md5Hex(LowerAscii(address)).substr(from, 7), nullptr, 16));
}

// The body of the profile message that follows "USR ... OK": a header block
// that ends with an empty line, as the servers write it.
std::string ProfileBody(const Account& account, const std::string& clientIp, quint16 clientPort) {
  // Every header ends in CRLF and the block in an empty line; the caller counts the whole string,
  // final CRLF included, for the MSG length. LoginTime is taken at each call, and MemberIdLow
  // carries a minus sign before its number.
  return "MIME-Version: 1.0\r\n"
         "Content-Type: text/x-msmsgsprofile; charset=UTF-8\r\n"
         "LoginTime: " + std::to_string(std::time(nullptr)) + "\r\n"
         "EmailEnabled: 0\r\n"
         "MemberIdHigh: " + MemberIdPart(account.address, 0) + "\r\n"
         "MemberIdLow: -" + MemberIdPart(account.address, 8) + "\r\n"
         "lang_preference: 1055\r\n"
         "preferredEmail: " + account.address + "\r\n"
         "country: TR\r\n"
         "PostalCode: \r\n"
         "Gender: \r\n"
         "Kid: 0\r\n"
         "Age: \r\n"
         "Birthday: \r\n"
         "Wallet: \r\n"
         "Flags: 1027\r\n"
         "sid: 507\r\n"
         "kv: 5\r\n"
         "ClientIP: " + clientIp + "\r\n"
         "ClientPort: " + std::to_string(clientPort) + "\r\n"
         "\r\n";
}

// The body of the notification that follows a reverse-list push: who added
// the owner, or removed them. It ends with its closing tag, no line end.
std::string ContactNotification(unsigned id, const Account& owner, const Account& other, bool added) {
  // A name that fails DecodeName is shown in its encoded form rather than left out.
  const std::optional<std::string> name = DecodeName(other.displayName);
  const std::string who = XmlEscaped(other.address) + " (" + XmlEscaped(name ? *name : other.displayName) + ")";
  // pid is the first eight hex digits of the digest of the owner's address, and the same id
  // appears on NOTIFICATION and on MSG.
  return "<NOTIFICATION ver=\"2\" id=\"" + std::to_string(id) +
         "\" siteid=\"0\" siteurl=\"http://messenger.example.com\"><TO pid=\"0x" +
         Md5Hex(LowerAscii(owner.address)).substr(0, 8) + "\" name=\"" + XmlEscaped(owner.address) +
         "\"/><MSG pri=\"1\" id=\"" + std::to_string(id) +
         "\"><ACTION url=\"http://messenger.example.com/contacts\"/><SUBSCR url=\"http://messenger.example.com/"
         "contacts\"/><CAT id=\"1\"/><BODY lang=\"1055\"><TEXT>" + who +
         (added ? " added you to their contact list." : " removed you from their contact list.") +
         "</TEXT></BODY></MSG></NOTIFICATION>";
}

}  // namespace

// One client connection and its sign-in state.
class Session : public QObject {
 public:
  // The socket is reparented to the session, so deleting the session deletes it; LowDelayOption
  // turns off Nagle so short lines go out at once.
  Session(MessengerServer& server, QTcpSocket* socket, int number)
      : QObject(&server), server_(server), socket_(socket) {
    socket_->setParent(this);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // For example "[ns#3] " for the third connection of the notification server; every log line of
    // the session starts with it.
    tag_ = std::string("[") + server.Name() + "#" + std::to_string(number) + "] ";
    Log(tag_ + "connection from " + socket_->peerAddress().toString().toStdString() + ":" +
        std::to_string(socket_->peerPort()));
    connect(socket_, &QTcpSocket::readyRead, this, &Session::OnReadyRead);
    // A peer hang-up sets both flags so no further line is handled and TrickleOneByte stops, and
    // signs out before deleteLater so signedIn_ no longer points at this session.
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
      Log(tag_ + "closed");
      closed_ = true;
      closing_ = true;
      SignOut();
      deleteLater();
    });
    // The challenge timer repeats once HandleUsr starts it after sign-in; the trickle timer runs
    // only while outbox_ holds bytes.
    connect(&challengeTimer_, &QTimer::timeout, this, &Session::SendChallenge);
    connect(&trickleTimer_, &QTimer::timeout, this, &Session::TrickleOneByte);
  }

  // The socket is a child and is destroyed after this body runs; cutting its connections first
  // keeps a signal it emits then from reaching this half-destroyed session.
  ~Session() override { socket_->disconnect(this); }

  // Another session has just signed in to this one's address.
  void SignedInElsewhere() {
    // Called from the newer session after SignedIn already maps the account to it, so the SignOut
    // inside Close finds another session there and leaves the entry alone.
    Log(tag_ + "signed in from another session");
    Send("OUT OTH");
    Close();
  }

  // A change of this account's reverse list made by another account's
  // forward-list edit: the push with id 0, then the notification about it.
  void PushReverseList(const std::string& line, const std::string& notification) {
    // The NOT length is the notification's byte count, and SendWithBody writes line and body
    // together so the client can read exactly that many bytes after the line.
    Send(line);
    SendWithBody("NOT " + std::to_string(notification.size()), notification);
  }

 private:
  // --variant direct: the dispatch server signs in itself.
  bool Notification() const {
    // Decides which commands HandleLine and HandleUsr accept: the list commands and the second USR
    // step work only where this holds.
    return server_.GetRole() == MessengerServer::Role::kNotification || server_.Settings().Plays("direct");
  }

  // pos moves over every consumed byte and the buffer is cut once at the end. A QRY header sets
  // payloadWanted_ mid-loop, so the next round reads that many raw bytes from the same buffer,
  // waiting for more data if they are not all in; while silent the payload is still consumed but
  // not answered.
  void OnReadyRead() {
    QByteArray data = socket_->readAll();
    inbox_.append(data.constData(), static_cast<std::size_t>(data.size()));
    std::size_t pos = 0;
    while (!closing_) {
      if (payloadWanted_) {
        if (inbox_.size() - pos < *payloadWanted_) break;
        std::string payload = inbox_.substr(pos, *payloadWanted_);
        pos += *payloadWanted_;
        payloadWanted_.reset();
        Log(tag_ + "<- (" + std::to_string(payload.size()) + " payload bytes) " + EscapeForLog(payload));
        if (!silent_) HandleQryPayload(payload);
        continue;
      }
      std::size_t lf = inbox_.find('\n', pos);
      if (lf == std::string::npos) break;
      std::string line = inbox_.substr(pos, lf - pos);
      // Stripping one trailing CR accepts both CRLF and bare LF line ends.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pos = lf + 1;
      Log(tag_ + "<- " + EscapeForLog(line));
      HandleLine(line);
    }
    // The loop also stops once closing_ is set, so later lines in the buffer stay unhandled.
    inbox_.erase(0, pos);
    // Only unconsumed bytes count: an unfinished line or a payload still awaited. With kMaxLine at
    // 65536, 65537 buffered bytes without a line end close the connection.
    if (!closing_ && inbox_.size() > kMaxLine) {
      Log(tag_ + "line longer than " + std::to_string(kMaxLine) + " bytes; closing");
      Close();
    }
  }

  void HandleLine(const std::string& line) {
    // A silent session keeps reading, so the peer sees no close, but answers nothing.
    if (silent_) return;
    if (!IsValidUtf8(line)) {
      Log(tag_ + "line is not UTF-8; closing");
      return Close();
    }
    std::vector<std::string> f = SplitFields(line);
    const std::string& command = f[0];
    const Options& o = server_.Settings();
    // Triggers are checked before any command handling, so they fire on PNG, OUT or an unknown
    // command as well; a trigger without a command fires on the first line that arrives.
    if (Matches(o.resetAt, server_.Name(), command)) return Reset();
    if (Matches(o.closeAt, server_.Name(), command)) return Close();
    if (Matches(o.silentAt, server_.Name(), command)) {
      Log(tag_ + "fault: silent from now on");
      silent_ = true;
      challengeTimer_.stop();
      return;
    }
    // PNG and OUT carry no transaction id, so they are answered before the id check.
    if (command == "PNG") return Send("QNG 50");
    if (command == "OUT") {
      // With the out-echo variant the server echoes OUT before closing.
      if (server_.Settings().Plays("out-echo")) Send("OUT");
      return Close();
    }
    // Every other command carries a transaction id; a strict server hangs up
    // on a client that got that wrong.
    if (f.size() < 2 || !ParseDecimal(f[1]) || *ParseDecimal(f[1]) > 65535) {
      // The id must be a plain decimal from 0 to 65535: "+3", an empty field or "65536" all close
      // the connection.
      Log(tag_ + "no valid transaction id; closing");
      return Close();
    }
    const std::string& id = f[1];
    if (command == "VER") return HandleVer(f);
    if (command == "CVR") {
      return Send("CVR " + id + " " +
                  std::string(server_.Settings().Plays("versions") ? kOtherVersionReply : kVersionReply));
    }
    if (command == "USR") return HandleUsr(f);
    // On the dispatch server, unless direct is played, these commands fall through to a syntax
    // error; before sign-in the notification side answers 715.
    if (Notification()) {
      if (command == "SYN" || command == "ADD" || command == "REM" || command == "REA" || command == "QRY") {
        if (!account_) return Error(kErrorNotExpected, id);
        if (command == "SYN") return HandleSyn(f);
        if (command == "ADD") return HandleAdd(f);
        if (command == "REM") return HandleRem(f);
        if (command == "REA") return HandleRea(f);
        return HandleQryHeader(f);
      }
    }
    Error(kErrorSyntax, id);
  }

  // Accepts only when MSNP8 is among the offered protocols, at any position from the third field;
  // CVR0 is echoed if offered too. "VER 1 MSNP9 MSNP8 CVR0" gets "VER 1 MSNP8 CVR0", while "VER 1
  // MSNP9" gets "VER 1 0" and the connection closes.
  void HandleVer(const std::vector<std::string>& f) {
    bool msnp8 = false;
    bool cvr0 = false;
    for (std::size_t i = 2; i < f.size(); ++i) {
      msnp8 = msnp8 || f[i] == "MSNP8";
      cvr0 = cvr0 || f[i] == "CVR0";
    }
    if (!msnp8) {
      Send("VER " + f[1] + " 0");
      return Close();
    }
    Send("VER " + f[1] + " MSNP8" + (cvr0 ? " CVR0" : ""));
  }

  void HandleUsr(const std::vector<std::string>& f) {
    const std::string& id = f[1];
    if (f.size() != 5 || f[2] != "TWN") return Error(kErrorAuthenticationFailed, id);
    if (f[3] == "I") {
      if (!Notification()) {
        return Send("XFR " + id + " NS 127.0.0.1:" + std::to_string(server_.NotificationPort()) +
                    " 0 127.0.0.1:" + std::to_string(server_.DispatchPort()));
      }
      if (account_) return Error(kErrorAlreadySignedIn, id);
      // The address is kept as sent; it is only looked up in the account book at the S step.
      address_ = f[4];
      return Send("USR " + id + " TWN S " + PassportChallenge());
    }
    if (f[3] != "S" || !Notification() || address_.empty()) {
      return Error(kErrorAuthenticationFailed, id);
    }
    if (account_) return Error(kErrorAlreadySignedIn, id);
    Account* account = server_.Accounts().Find(address_);
    if (!server_.Tickets().Redeem(f[4], address_) || !account) {
      Log(tag_ + "ticket refused for " + EscapeForLog(address_));
      return Error(kErrorAuthenticationFailed, id);
    }
    account_ = account;
    // account_ is set and the map already points here before the older session is closed.
    if (Session* older = server_.SignedIn(*account, this)) older->SignedInElsewhere();
    // The display name goes out as stored, in its percent-encoded wire form.
    Send("USR " + id + " OK " + account->address + " " + account->displayName + " 1 0");
    if (!server_.Settings().noProfile) {
      const std::string profile =
          ProfileBody(*account, socket_->peerAddress().toString().toStdString(), socket_->peerPort());
      SendWithBody("MSG Hotmail Hotmail " + std::to_string(profile.size()), profile);
    }
    // A zero interval, also forced by the no-challenge variant, sends no CHL at all.
    if (server_.Settings().challengeIntervalMs > 0) {
      challengeTimer_.start(server_.Settings().challengeIntervalMs);
    }
  }

  // "SYN id version": when the client's version equals listVersion only the version is echoed;
  // otherwise the counts and every SyncLines line follow. A client at 0 against version 7 with 3
  // contacts and 2 groups in transaction 5 gets "SYN 5 7 3 2" and then the list lines. A missing
  // or non-numeric version is an invalid parameter.
  void HandleSyn(const std::vector<std::string>& f) {
    const std::string& id = f[1];
    std::optional<std::uint64_t> known = f.size() == 3 ? ParseDecimal(f[2]) : std::nullopt;
    if (!known) return Error(kErrorInvalidParameter, id);
    std::string version = std::to_string(account_->listVersion);
    if (*known == account_->listVersion) return Send("SYN " + id + " " + version);
    Send("SYN " + id + " " + version + " " + std::to_string(account_->contacts.size()) + " " +
         std::to_string(account_->groups.size()));
    for (const std::string& line : SyncLines(*account_, server_.Settings().Plays("versions"))) Send(line);
  }

  // "ADD id list address [friendly [group]]": four to six fields, and without a friendly name the
  // address stands in for it. Only the FL reply carries a group, "0" when none was given.
  void HandleAdd(const std::vector<std::string>& f) {
    const std::string& id = f[1];
    if (f.size() < 4 || f.size() > 6) return Error(kErrorSyntax, id);
    std::string friendly = f.size() > 4 ? f[4] : f[3];
    std::optional<std::string_view> group;
    if (f.size() > 5) group = f[5];
    ListReply reply = AddToList(*account_, f[2], f[3], friendly, group);
    // With the versions variant an invalid address is answered with 205 instead of its usual code.
    if (reply.error == kErrorInvalidAddress && server_.Settings().Plays("versions")) {
      return Error(kErrorInvalidUser, id);
    }
    if (reply.error != kNoError) return Error(reply.error, id);
    std::string text = "ADD " + id + " " + f[2] + " " + std::to_string(reply.version) + " " + f[3] +
                       " " + friendly;
    if (f[2] == "FL") text += " " + std::string(group ? *group : "0");
    Send(text);
    // Only forward-list edits reach the other account's reverse list, and only after this reply is
    // sent.
    if (f[2] == "FL") server_.ForwardListChanged(*account_, f[3], true);
  }

  // Exactly "REM id list address"; the reply carries the new list version from RemoveFromList.
  void HandleRem(const std::vector<std::string>& f) {
    const std::string& id = f[1];
    if (f.size() != 4) return Error(kErrorSyntax, id);
    ListReply reply = RemoveFromList(*account_, f[2], f[3]);
    if (reply.error != kNoError) return Error(reply.error, id);
    Send("REM " + id + " " + f[2] + " " + std::to_string(reply.version) + " " + f[3]);
    if (f[2] == "FL") server_.ForwardListChanged(*account_, f[3], false);
  }

  // A new display name for the signed-in account, kept while the emulator
  // runs and sent in the next sign-in's "USR ... OK".
  void HandleRea(const std::vector<std::string>& f) {
    const std::string& id = f[1];
    if (f.size() != 4) return Error(kErrorSyntax, id);
    // Only the account's own address is accepted, compared after LowerAscii on both sides.
    if (LowerAscii(f[2]) != LowerAscii(account_->address)) return Error(kErrorInvalidParameter, id);
    std::optional<std::string> name = DecodeName(f[3]);
    if (!name || OnlyBlanks(*name)) return Error(kErrorInvalidFriendlyName, id);
    // Stored in its encoded form, which is how USR and the reverse-list push send it.
    account_->displayName = f[3];
    // Renaming bumps listVersion, so a later SYN with the old version gets the full list again.
    Send("REA " + id + " " + std::to_string(++account_->listVersion) + " " + f[2] + " " + f[3]);
  }

  // "QRY id product length": the bytes that follow cannot be framed without a length within
  // kMaxPayload, so a bad header closes the connection. Error goes out before Close, because Close
  // sets closing_ and SendWithBody then sends nothing.
  void HandleQryHeader(const std::vector<std::string>& f) {
    std::optional<std::uint64_t> length = f.size() == 4 ? ParseDecimal(f[3]) : std::nullopt;
    if (!length || *length > kMaxPayload) {
      Error(kErrorSyntax, f[1]);
      return Close();
    }
    qryId_ = f[1];
    qryProduct_ = f[2];
    // OnReadyRead reads the next that many bytes as the payload, not as lines.
    payloadWanted_ = static_cast<std::size_t>(*length);
  }

  // The answer must be the MD5 hex of the oldest unanswered challenge followed by kProductKey,
  // sent with kProductId; challenges are answered in the order they went out. A wrong answer, or
  // one with no challenge outstanding, gets 540 and a close.
  void HandleQryPayload(const std::string& digest) {
    bool right = !challenges_.empty() && qryProduct_ == kProductId &&
                 digest == Md5Hex(challenges_.front() + std::string(kProductKey));
    if (!right) {
      Log(tag_ + "wrong challenge answer; closing");
      Error(kErrorChallengeFailed, qryId_);
      return Close();
    }
    challenges_.pop_front();
    Send("QRY " + qryId_);
  }

  // Twenty random digits under transaction id 0, queued at the back of challenges_ for
  // HandleQryPayload.
  void SendChallenge() {
    challenges_.push_back(RandomDigits(20));
    Send("CHL 0 " + challenges_.back());
  }

  // Close and the disconnect handler may both call this; SignedOut erases only an entry that still
  // names this session, so the second call changes nothing.
  void SignOut() {
    if (account_) server_.SignedOut(*account_, this);
  }

  void Error(int code, const std::string& id) { Send(std::to_string(code) + " " + id); }

  void Send(const std::string& line) { SendWithBody(line, {}); }

  // A line and the body its last field counts, in one write: nothing the
  // session sends meanwhile can come between them. The body goes out as it
  // is, line ends and all.
  void SendWithBody(const std::string& line, const std::string& body) {
    // Once closing or silent nothing more is written, so an Error must be sent before Close.
    if (closing_ || silent_) return;
    Log(tag_ + "-> " + EscapeForLog(line));
    if (!body.empty()) Log(tag_ + "-> (" + std::to_string(body.size()) + " body bytes) " + EscapeForLog(body));
    // The lf-only variant ends each line with LF alone; the body is appended unchanged.
    std::string bytes = line + (server_.Settings().Plays("lf-only") ? "\n" : "\r\n") + body;
    // Trickling queues the bytes and lets TrickleOneByte write them, one per 1 ms tick.
    if (server_.Settings().trickle) {
      outbox_ += bytes;
      if (!trickleTimer_.isActive()) trickleTimer_.start(1);
      return;
    }
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  }

  // When the queue is empty the timer stops, and a Close that came meanwhile is carried out here,
  // since Close does not disconnect while this timer runs.
  void TrickleOneByte() {
    if (outbox_.empty() || closed_) {
      trickleTimer_.stop();
      if (closing_ && !closed_) socket_->disconnectFromHost();
      return;
    }
    socket_->write(outbox_.data(), 1);
    // flush pushes each byte out in a write of its own instead of letting the socket merge them.
    socket_->flush();
    outbox_.erase(0, 1);
  }

  // Orderly close once what was sent has gone out.
  void Close() {
    // Signs out at once rather than on the disconnected signal; while trickling, the disconnect
    // waits for TrickleOneByte to empty outbox_.
    if (closing_) return;
    Log(tag_ + "closing");
    challengeTimer_.stop();
    closing_ = true;
    SignOut();
    if (!trickleTimer_.isActive()) socket_->disconnectFromHost();
  }

  void Reset() {
    Log(tag_ + "fault: reset");
    // A zero linger time makes the close send RST instead of FIN.
    linger hard{1, 0};
    ::setsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                 sizeof hard);
    // closing_ is set first so the loop in OnReadyRead stops; abort drops anything unsent, the
    // trickle queue included, and deleteLater frees the session after the current event.
    closing_ = true;
    SignOut();
    challengeTimer_.stop();
    trickleTimer_.stop();
    socket_->abort();
    deleteLater();
  }

  MessengerServer& server_;
  QTcpSocket* socket_;
  std::string tag_;
  // Received bytes not yet taken as a line or a payload.
  std::string inbox_;
  // Bytes waiting for TrickleOneByte; used only when trickling.
  std::string outbox_;
  // Set between a QRY header and its payload; holds the byte count still expected.
  std::optional<std::size_t> payloadWanted_;
  std::string qryId_;
  std::string qryProduct_;
  std::string address_;
  // Points into the AccountBook; non-null from a successful USR S step on.
  Account* account_ = nullptr;
  // Challenges sent and not yet answered, oldest first.
  std::deque<std::string> challenges_;
  QTimer challengeTimer_;
  QTimer trickleTimer_;
  bool silent_ = false;
  bool closing_ = false;  // no more lines handled, nothing more queued
  bool closed_ = false;   // the peer or we have gone
};

// Accept runs on every newConnection signal of the listening socket.
MessengerServer::MessengerServer(Role role, AccountBook& accounts, TicketStore& tickets,
                                 const Options& options)
    : role_(role), accounts_(accounts), tickets_(tickets), options_(options) {
  connect(&server_, &QTcpServer::newConnection, this, &MessengerServer::Accept);
}

MessengerServer::~MessengerServer() = default;

bool MessengerServer::Listen(quint16 port) {
  return server_.listen(QHostAddress::LocalHost, port);
}

// operator[] inserts a null entry on the first sign-in, so no older session is returned then; a
// session signing in again to the same account also gets null.
Session* MessengerServer::SignedIn(const Account& account, Session* session) {
  Session*& current = signedIn_[&account];
  Session* older = current == session ? nullptr : current;
  current = session;
  return older;
}

// A session that was already replaced leaves the newer session's entry in place.
void MessengerServer::SignedOut(const Account& account, const Session* session) {
  auto it = signedIn_.find(&account);
  if (it != signedIn_.end() && it->second == session) signedIn_.erase(it);
}

// The reverse list is updated whether or not the owner is signed in here; a push needs both a
// version from the reverse-list edit and the owner's session in signedIn_.
void MessengerServer::ForwardListChanged(const Account& editor, std::string_view contact, bool added) {
  Account* owner = accounts_.Find(contact);
  if (!owner) return;
  const std::optional<unsigned> version =
      added ? AddToReverseList(*owner, editor) : RemoveFromReverseList(*owner, editor.address);
  auto session = signedIn_.find(owner);
  if (!version || session == signedIn_.end()) return;
  // One server leaves the version out of the push, and does not push a
  // removal at all.
  const bool versionless = options_.Plays("push-no-version");
  if (versionless && !added) return;
  // The version and its trailing blank go together, so with push-no-version "ADD 0 RL 12 a@x Name"
  // becomes "ADD 0 RL a@x Name".
  const std::string versionField = versionless ? "" : std::to_string(*version) + " ";
  const std::string line = added ? "ADD 0 RL " + versionField + editor.address + " " + editor.displayName
                                 : "REM 0 RL " + versionField + editor.address;
  // notifications_ counts up per server from 1, giving each notification its own id.
  session->second->PushReverseList(line, ContactNotification(++notifications_, *owner, editor, added));
}

void MessengerServer::Accept() {
  // Drains every pending connection; each Session is parented to this server and numbered from 1.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    new Session(*this, socket, ++sessions_);
  }
}

}  // namespace velmora::devserver
