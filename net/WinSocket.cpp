// The connection object. Socket readiness from Qt's event loop is turned into
// notification records (connect, read, write, close, each with an error code)
// that are processed one at a time. A host name lookup runs on a worker
// thread; its outcome and its time limit are records of the event loop too.
#include "WinSocket.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ClientSocket.h"
#include "SocketApi.h"

namespace velmora {
namespace {

ESocketError SocketApiError(const std::string& what, int code, const char* api) {
  return ESocketError("Windows socket error: " + what + " (" + std::to_string(code) + "), on API '" + api + "'");
}

ESocketError PlatformError(int code, const char* api) { return SocketApiError(sys::ErrorText(code), code, api); }

// A host name that did not become an address, naming the name.
ESocketError LookupError(const std::string& host, int code, bool timedOut) {
  const std::string outcome = timedOut ? "timed out" : "failed: " + sys::LookupErrorText(code);
  return SocketApiError("Lookup of " + host + " " + outcome, code, "getaddrinfo");
}

uint16_t PeerPort(const std::string& service, uint16_t port) {
  return service.empty() ? sys::PortToNetwork(port) : sys::ServicePort(service);
}

// Where a lookup worker hands its outcome over: a value posted to the GUI
// thread, where the delivery runs for as long as the mailbox is open. The
// worker holds the mailbox and values only, never the connection object;
// closing the mailbox, when the lookup ends with its connection object, is
// the one guard of that object's lifetime. The post happens under the lock,
// so the receiver cannot go away halfway through one.
class LookupMailbox : public std::enable_shared_from_this<LookupMailbox> {
 public:
  using Delivery = std::function<void(unsigned generation, sys::LookupResult found)>;
  LookupMailbox(QObject* receiver, Delivery deliver) : receiver_(receiver), deliver_(std::move(deliver)) {}
  // From the worker thread.
  void Post(unsigned generation, sys::LookupResult found) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receiver_) return;
    QMetaObject::invokeMethod(
        receiver_, [self = shared_from_this(), generation, found] { self->Deliver(generation, found); },
        Qt::QueuedConnection);
  }
  // GUI thread: nothing is delivered from now on.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = nullptr;
    deliver_ = nullptr;
  }

 private:
  void Deliver(unsigned generation, sys::LookupResult found) {
    Delivery deliver;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      deliver = deliver_;
    }
    if (deliver) deliver(generation, found);
  }

  std::mutex mutex_;
  QObject* receiver_;
  Delivery deliver_;
};

int holdDepth = 0;

// Every connection object of the process, for the end of a record hold.
std::vector<TCustomWinSocket*>& LiveSockets() {
  static std::vector<TCustomWinSocket*> sockets;
  return sockets;
}

TErrorEvent ErrorEventFor(TNotifyKind kind) {
  switch (kind) {
    case nkRead: return ekReceive;
    case nkWrite: return ekSend;
    case nkAccept: return ekAccept;
    case nkConnect: return ekConnect;
    case nkClose: return ekDisconnect;
    default: return ekGeneral;
  }
}

}  // namespace

// Where the platform's readiness reaches this object: one read and one write
// notifier, pointed at whichever handle is current.
struct TCustomWinSocket::Endpoint {
  std::unique_ptr<QSocketNotifier> read{new QSocketNotifier(QSocketNotifier::Read)};
  std::unique_ptr<QSocketNotifier> write{new QSocketNotifier(QSocketNotifier::Write)};
  // Notifier activations of this object now on the stack.
  int running = 0;
};

// The lookup of a host name: the receiver of the worker's outcome and of the
// time limit, and what the connect needs once the address is known.
struct TCustomWinSocket::Lookup {
  explicit Lookup(LookupMailbox::Delivery deliver)
      : mailbox(std::make_shared<LookupMailbox>(receiver.get(), std::move(deliver))) {
    timer->setSingleShot(true);
  }
  ~Lookup() {
    mailbox->Close();
    // A handler destroyed the connection object from inside a lookup record:
    // the receiver must outlive that record. Its queued outcomes check that
    // the connection object is alive before they run.
    if (running > 0) receiver.release()->deleteLater();
  }
  std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
  QTimer* timer = new QTimer(receiver.get());
  std::shared_ptr<LookupMailbox> mailbox;
  bool pending = false;
  std::string host;
  uint16_t port = 0;
  // Lookup records of this object now on the stack.
  int running = 0;
};

// Out of line: the endpoint and the lookup are complete only here.
TCustomWinSocket::TCustomWinSocket() { LiveSockets().push_back(this); }

TCustomWinSocket::~TCustomWinSocket() {
  std::erase(LiveSockets(), this);
  *alive_ = false;
  EventSink = nullptr;
  RunGuarded([this] {
    if (isConnected_ && connHandle_ != kNoHandle) CloseConnection(connHandle_);
  });
  // A connect still pending, or one that failed, would otherwise leak its handle.
  ReleaseHandleSilently();
  if (notifyEndpoint_) {
    DetachEndpoint();
    notifyEndpoint_->read->disconnect();
    notifyEndpoint_->write->disconnect();
    // A handler destroyed this object from inside a notifier's activation:
    // the notifier must outlive that activation.
    if (notifyEndpoint_->running > 0) {
      notifyEndpoint_->read.release()->deleteLater();
      notifyEndpoint_->write.release()->deleteLater();
    }
  }
}

int TCustomWinSocket::SendString(const std::string& text) {
  return SendBytes(text.data(), static_cast<int>(std::min<size_t>(text.size(), INT_MAX)));
}

std::string TCustomWinSocket::ReceiveString() {
  int waiting = AvailableLength();
  std::string text(static_cast<size_t>(waiting), '\0');
  int received = ReceiveBytes(text.data(), waiting);
  text.resize(received > 0 ? static_cast<size_t>(received) : 0);
  return text;
}

int TCustomWinSocket::AvailableLength() {
  if (!isConnected_) return 0;
  sys::Result r = sys::Available(connHandle_);
  return r.error ? 0 : static_cast<int>(r.value);
}

int TCustomWinSocket::SendBytes(const void* buf, int count) {
  if (!isConnected_) return 0;
  const std::size_t size = static_cast<std::size_t>(std::max(count, 0));
  // Behind any bytes that still wait, and whatever the platform does not
  // take stays queued: a line cut here would have the next command glued to
  // its first part.
  outgoing_.erase(0, outgoingSent_);
  outgoingSent_ = 0;
  outgoing_.append(static_cast<const char*>(buf), size);
  if (!FlushOutgoing() && !isConnected_) return -1;
  if (QueuedLength() > kOutgoingMax) {
    CloseConnection(connHandle_);
    throw ESocketError("The server does not read: more than " + std::to_string(kOutgoingMax) +
                       " bytes wait to be sent; connection closed");
  }
  const std::size_t waiting = std::min(QueuedLength(), size);
  if (waiting == 0) return static_cast<int>(size);
  return waiting == size ? -1 : static_cast<int>(size - waiting);
}

bool TCustomWinSocket::FlushOutgoing() {
  while (QueuedLength() > 0) {
    if (!isConnected_) return false;
    const int chunk = static_cast<int>(std::min<std::size_t>(QueuedLength(), INT_MAX));
    sys::Result r = sys::Send(connHandle_, outgoing_.data() + outgoingSent_, chunk);
    if (r.error != 0 && !sys::WouldBlock(r.error)) {
      // Closes the connection, which drops the queue, and raises unless
      // OnError cleared the code.
      FailedTransfer(r.error, ekSend, "send");
      return false;
    }
    if (r.error != 0 || r.value <= 0) {
      ArmWrite();
      return false;
    }
    outgoingSent_ += static_cast<std::size_t>(r.value);
  }
  DropOutgoing();
  return true;
}

bool TCustomWinSocket::FlushWithin(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (isConnected_ && QueuedLength() > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    sys::Result ready = sys::WaitWritable(connHandle_, static_cast<int>(left));
    if (ready.error != 0 && ready.error != EINTR) return false;
    if (ready.value > 0) FlushOutgoing();
  }
  return QueuedLength() == 0;
}

bool TCustomWinSocket::FinishWithin(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const bool sent = FlushWithin(timeoutMs);
  if (!isConnected_ || sys::ShutdownWrite(connHandle_) != 0) return sent;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const sys::Result ready = sys::WaitReadable(connHandle_, static_cast<int>(left));
    if (ready.error != 0 && ready.error != EINTR) break;
    if (ready.value <= 0) continue;
    const sys::Result dropped = sys::Discard(connHandle_, 1 << 20);
    // The peer has closed, or the connection broke: nothing more comes.
    if ((dropped.error == 0 && dropped.value == 0) || (dropped.error != 0 && !sys::WouldBlock(dropped.error))) break;
  }
  return sent;
}

void TCustomWinSocket::DropOutgoing() {
  std::string().swap(outgoing_);
  outgoingSent_ = 0;
}

int TCustomWinSocket::ReceiveBytes(void* buf, int count) {
  if (!isConnected_) return 0;
  sys::Result r = sys::Receive(connHandle_, buf, std::max(count, 0));
  if (r.error != 0 && !sys::WouldBlock(r.error)) return FailedTransfer(r.error, ekReceive, "recv");
  awaitingReceive_ = false;
  RearmRead();
  return r.error ? -1 : static_cast<int>(r.value);
}

int TCustomWinSocket::FailedTransfer(int errorCode, TErrorEvent errorEvent, const char* api) {
  ForwardError(errorEvent, errorCode);
  CloseConnection(connHandle_);
  if (errorCode != 0) throw PlatformError(errorCode, api);
  return -1;
}

void TCustomWinSocket::OpenConnection(const std::string& host, const std::string& address,
                                      const std::string& service, uint16_t port) {
  if (isConnected_) throw ESocketError("Socket already open");
  int error = 0;
  sys::Handle handle = sys::OpenTcpSocket(error);
  if (handle == sys::kNoHandle) throw ESocketError("Can't create new socket");
  // An attempt that is still pending or has failed gives way to this one.
  ReleaseHandleSilently();
  connHandle_ = handle;
  ++generation_;
  peerEnded_ = false;
  awaitingReceive_ = false;
  inReadRecord_ = false;
  ClosingOnFailure([&] {
    ForwardEvent(skLookup);
    // Only a name needs the name service; an empty Host with a numeric
    // Address connects at once, as the command channel's switch-over expects.
    uint32_t numeric = 0;
    if (!host.empty() && requested_ != 0 && !sys::ParseNumericHost(host, numeric))
      StartLookup(host, PeerPort(service, port));
    else
      StartConnect(BuildPeerAddress(host, address, service, port));
  });
}

void TCustomWinSocket::ClosingOnFailure(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    CloseConnection(connHandle_);
    throw;
  }
}

void TCustomWinSocket::StartConnect(const PeerAddress& peer) {
  RequestNotifications();
  ForwardEvent(skConnecting);
  int result = sys::Connect(connHandle_, peer.address, peer.port);
  if (result != 0 && !sys::WouldBlock(result)) throw PlatformError(result, "connect");
  if (!(requested_ & NotifyBit(nkConnect))) {
    isConnected_ = connHandle_ != kNoHandle;
    ForwardEvent(skConnect);
  }
}

// A blocking object waits here for the name service.
TCustomWinSocket::PeerAddress TCustomWinSocket::BuildPeerAddress(const std::string& host, const std::string& address,
                                                                 const std::string& service, uint16_t port) const {
  PeerAddress peer;
  if (!host.empty()) {
    if (!sys::ParseNumericHost(host, peer.address)) {
      const sys::LookupResult found = sys::CurrentHostResolver()(host);
      if (found.error != 0) throw LookupError(host, found.error, false);
      peer.address = found.address;
    }
  } else if (!address.empty()) {
    peer.address = sys::ParseDottedAddress(address);
  } else {
    throw ESocketError("No address specified");
  }
  peer.port = PeerPort(service, port);
  return peer;
}

// The worker is detached and owns all it uses: a name server that never
// answers keeps only that thread, never the window or the destruction of
// this object. A thread of its own rather than a pool's, so that a hanging
// lookup cannot hold up the next one.
void TCustomWinSocket::StartLookup(const std::string& host, uint16_t port) {
  if (!lookup_) {
    lookup_ = std::make_unique<Lookup>([this](unsigned generation, sys::LookupResult found) {
      RunLookupRecord([=, this] { LookupDone(generation, found.address, found.error); });
    });
    QObject::connect(lookup_->timer, &QTimer::timeout, lookup_->receiver.get(), [this] {
      RunLookupRecord([this] {
        if (!lookup_->pending) return;
        // What the worker still finds is dropped.
        lookup_->pending = false;
        FailLookup(sys::TimedOutError(), true);
      });
    });
  }
  lookup_->pending = true;
  lookup_->host = host;
  lookup_->port = port;
  lookup_->timer->start(lookupTimeLimit_);
  std::thread([mailbox = lookup_->mailbox, resolve = sys::CurrentHostResolver(), host, generation = generation_] {
    mailbox->Post(generation, resolve(host));
  }).detach();
}

void TCustomWinSocket::LookupDone(unsigned generation, uint32_t address, int error) {
  // Closed, replaced or timed out meanwhile.
  if (!lookup_->pending || generation != generation_) return;
  lookup_->pending = false;
  lookup_->timer->stop();
  if (error != 0) return FailLookup(error, false);
  ClosingOnFailure([&] { StartConnect(PeerAddress{address, lookup_->port}); });
}

// As a failed connect record: the handle stays until the next activation.
void TCustomWinSocket::FailLookup(int errorCode, bool timedOut) {
  const std::string host = lookup_->host;
  ForwardError(ekConnect, errorCode);
  if (errorCode != 0) throw LookupError(host, errorCode, timedOut);
}

void TCustomWinSocket::RunLookupRecord(const std::function<void()>& record) {
  std::shared_ptr<bool> alive = alive_;
  ++lookup_->running;
  std::exception_ptr error;
  try {
    record();
  } catch (...) {
    error = std::current_exception();
  }
  if (*alive) --lookup_->running;
  Report(error);
}

bool TCustomWinSocket::LookupPending() const { return lookup_ && lookup_->pending; }

void TCustomWinSocket::DropLookup() {
  if (!lookup_) return;
  lookup_->pending = false;
  lookup_->timer->stop();
}

void TCustomWinSocket::CloseConnection(int handle) {
  if (handle == kNoHandle || handle != connHandle_) return;
  DropLookup();
  ForwardEvent(skDisconnect);
  // OnDisconnect may itself have closed this handle.
  if (handle != connHandle_) return;
  if (int error = ReleaseHandle()) throw PlatformError(error, "closesocket");
}

int TCustomWinSocket::ReleaseHandle() {
  if (connHandle_ == kNoHandle) return 0;
  DropLookup();
  DetachEndpoint();
  if (isConnected_) sys::Discard(connHandle_, 1 << 20);
  const int error = sys::CloseSocket(connHandle_);
  connHandle_ = kNoHandle;
  isConnected_ = false;
  // Bytes still waiting to be sent are gone with the connection.
  DropOutgoing();
  writeHeld_ = false;
  ++generation_;
  return error;
}

void TCustomWinSocket::ForwardEvent(TSocketEventKind kind) {
  if (EventSink) EventSink->DispatchEvent(this, kind);
}

void TCustomWinSocket::ForwardError(TErrorEvent errorEvent, int& errorCode) {
  if (ErrorSink) ErrorSink->DispatchError(this, errorEvent, errorCode);
}

void TCustomWinSocket::SetRequestedNotifications(TNotifySet kinds) { requested_ = kinds; }

void TCustomWinSocket::RequestNotifications() {
  // While the name is looked up the handle has no connect to report; the
  // connect asks again.
  if (connHandle_ == kNoHandle || LookupPending()) return;
  if (requested_ == 0) {
    DetachEndpoint();
    sys::SetBlocking(connHandle_, true);
    return;
  }
  sys::SetBlocking(connHandle_, false);
  if (!notifyEndpoint_) {
    notifyEndpoint_ = std::make_unique<Endpoint>();
    QObject::connect(notifyEndpoint_->read.get(), &QSocketNotifier::activated, notifyEndpoint_->read.get(),
                     [this] { OnActivated(true); });
    QObject::connect(notifyEndpoint_->write.get(), &QSocketNotifier::activated, notifyEndpoint_->write.get(),
                     [this] { OnActivated(false); });
  }
  DetachEndpoint();
  notifyEndpoint_->read->setSocket(connHandle_);
  notifyEndpoint_->write->setSocket(connHandle_);
  // Writability while connecting is the connect's completion; reads wait
  // for it, so the connect record comes first.
  if (isConnected_)
    RearmRead();
  else
    EnableWrite();
}

void TCustomWinSocket::DetachEndpoint() {
  if (!notifyEndpoint_) return;
  notifyEndpoint_->read->setEnabled(false);
  notifyEndpoint_->write->setEnabled(false);
}

void TCustomWinSocket::RearmRead() {
  if (notifyEndpoint_)
    notifyEndpoint_->read->setEnabled(requested_ != 0 && isConnected_ && !peerEnded_ && !awaitingReceive_ &&
                                      !inReadRecord_ && holdDepth == 0);
}

void TCustomWinSocket::ArmWrite() {
  if (notifyEndpoint_ && requested_ != 0 && isConnected_) EnableWrite();
}

void TCustomWinSocket::EnableWrite() {
  if (holdDepth > 0)
    writeHeld_ = true;
  else
    notifyEndpoint_->write->setEnabled(true);
}

void TCustomWinSocket::ResumeAfterHold() {
  RearmRead();
  if (std::exchange(writeHeld_, false) && notifyEndpoint_ && connHandle_ != kNoHandle && requested_ != 0)
    notifyEndpoint_->write->setEnabled(true);
}

SocketRecordHold::SocketRecordHold() { ++holdDepth; }

SocketRecordHold::~SocketRecordHold() {
  if (--holdDepth > 0) return;
  for (TCustomWinSocket* socket : LiveSockets()) socket->ResumeAfterHold();
}

bool SocketRecordHold::Held() { return holdDepth > 0; }

// One activation of the read or the write notifier becomes the record it
// stands for. Readable with data: a read record; with nothing left and the
// peer gone: its close, orderly or with an error. Writable: the connect's
// completion while connecting, else a write record. The record is finished
// and, unless a handler replaced the handle or destroyed this object, the
// read notifier re-armed before an error is shown: the error box's nested
// loop goes on with this socket's records too.
void TCustomWinSocket::OnActivated(bool readable) {
  if (holdDepth > 0) {
    // Held back: the notifier is quiet until the hold ends.
    if (readable) {
      notifyEndpoint_->read->setEnabled(false);
    } else {
      notifyEndpoint_->write->setEnabled(false);
      writeHeld_ = true;
    }
    return;
  }
  const int handle = connHandle_;
  const unsigned generation = generation_;
  TNotifyKind kind = nkRead;
  int errorCode = 0;
  if (readable) {
    sys::Result peek = sys::Peek(handle);
    // Woken with nothing to take: the notifier goes on listening.
    if (peek.error != 0 && sys::WouldBlock(peek.error)) return;
    if (peek.error == 0 && peek.value > 0) {
      awaitingReceive_ = inReadRecord_ = true;
    } else {
      kind = nkClose;
      errorCode = peek.error;
      peerEnded_ = true;
    }
    RearmRead();
  } else {
    notifyEndpoint_->write->setEnabled(false);
    kind = isConnected_ ? nkWrite : nkConnect;
    if (!isConnected_) errorCode = sys::PendingError(handle);
  }
  std::shared_ptr<bool> alive = alive_;
  ++notifyEndpoint_->running;
  const std::exception_ptr error = RunRecord(handle, kind, errorCode);
  if (*alive) {
    --notifyEndpoint_->running;
    if (generation == generation_) {
      if (kind == nkRead) inReadRecord_ = false;
      RearmRead();
    }
  }
  Report(error);
}

void TCustomWinSocket::ProcessRecord(int handle, TNotifyKind kind, int errorCode) noexcept {
  Report(RunRecord(handle, kind, errorCode));
}

std::exception_ptr TCustomWinSocket::RunRecord(int handle, TNotifyKind kind, int errorCode) noexcept {
  try {
    if (errorCode != 0) {
      ForwardError(ErrorEventFor(kind), errorCode);
      if (errorCode != 0) throw ESocketError("Asynchronous socket error " + std::to_string(errorCode));
      return nullptr;
    }
    switch (kind) {
      case nkConnect: ConnectDone(handle); break;
      case nkRead: ReadReady(handle); break;
      case nkWrite: WriteReady(handle); break;
      case nkClose: CloseConnection(handle); break;
      case nkAccept:
      case nkOutOfBand: break;
    }
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

void TCustomWinSocket::Report(const std::exception_ptr& error) noexcept {
  if (error) RunGuarded([&] { std::rethrow_exception(error); });
}

void TCustomWinSocket::ConnectDone(int) {}

void TCustomWinSocket::ReadReady(int handle) {
  if (connHandle_ != kNoHandle && connHandle_ == handle) ForwardEvent(skRead);
}

// Waiting bytes go out first; the handler hears of writability once none wait.
void TCustomWinSocket::WriteReady(int handle) {
  if (connHandle_ != kNoHandle && connHandle_ == handle && FlushOutgoing()) ForwardEvent(skWrite);
}

void TClientWinSocket::ConnectDone(int) {
  SetConnected(true);
  ForwardEvent(skConnect);
}

void TClientWinSocket::SetClientType(TClientType value) {
  if (value == clientType_) return;
  if (IsConnected()) throw ESocketError("Can't change value while socket is active");
  clientType_ = value;
  SetRequestedNotifications(value == ctBlocking ? 0 : kAsyncNotifications);
  if (ConnHandle() != kNoHandle) RequestNotifications();
}

}  // namespace velmora
