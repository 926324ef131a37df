// The connection object. Socket readiness from Qt's event loop is turned into
// notification records (connect, read, write, close, each with an error code)
// that are processed one at a time.
#include "WinSocket.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "ClientSocket.h"
#include "SocketApi.h"

namespace velmora {
namespace {

ESocketError PlatformError(int code, const char* api) {
  return ESocketError("Windows socket error: " + sys::ErrorText(code) + " (" + std::to_string(code) + "), on API '" +
                      api + "'");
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

// Out of line: the endpoint is complete only here.
TCustomWinSocket::TCustomWinSocket() = default;

TCustomWinSocket::~TCustomWinSocket() {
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
  try {
    ForwardEvent(skLookup);
    PeerAddress peer = BuildPeerAddress(host, address, service, port);
    RequestNotifications();
    ForwardEvent(skConnecting);
    int result = sys::Connect(connHandle_, peer.address, peer.port);
    if (result != 0 && !sys::WouldBlock(result)) throw PlatformError(result, "connect");
    if (!(requested_ & NotifyBit(nkConnect))) {
      isConnected_ = connHandle_ != kNoHandle;
      ForwardEvent(skConnect);
    }
  } catch (...) {
    CloseConnection(connHandle_);
    throw;
  }
}

TCustomWinSocket::PeerAddress TCustomWinSocket::BuildPeerAddress(const std::string& host, const std::string& address,
                                                                 const std::string& service, uint16_t port) const {
  PeerAddress peer;
  if (!host.empty())
    peer.address = sys::ResolveHostName(host);
  else if (!address.empty())
    peer.address = sys::ParseDottedAddress(address);
  else
    throw ESocketError("No address specified");
  peer.port = service.empty() ? sys::PortToNetwork(port) : sys::ServicePort(service);
  return peer;
}

void TCustomWinSocket::CloseConnection(int handle) {
  if (handle == kNoHandle || handle != connHandle_) return;
  ForwardEvent(skDisconnect);
  // OnDisconnect may itself have closed this handle.
  if (handle != connHandle_) return;
  DetachEndpoint();
  if (int error = sys::CloseSocket(handle)) throw PlatformError(error, "closesocket");
  connHandle_ = kNoHandle;
  isConnected_ = false;
  // Bytes still waiting to be sent are gone with the connection.
  DropOutgoing();
  ++generation_;
}

void TCustomWinSocket::ReleaseHandleSilently() {
  if (connHandle_ == kNoHandle) return;
  DetachEndpoint();
  sys::CloseSocket(connHandle_);
  connHandle_ = kNoHandle;
  isConnected_ = false;
  DropOutgoing();
  ++generation_;
}

void TCustomWinSocket::ForwardEvent(TSocketEventKind kind) {
  if (EventSink) EventSink->DispatchEvent(this, kind);
}

void TCustomWinSocket::ForwardError(TErrorEvent errorEvent, int& errorCode) {
  if (ErrorSink) ErrorSink->DispatchError(this, errorEvent, errorCode);
}

void TCustomWinSocket::SetRequestedNotifications(TNotifySet kinds) { requested_ = kinds; }

void TCustomWinSocket::RequestNotifications() {
  if (connHandle_ == kNoHandle) return;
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
    notifyEndpoint_->write->setEnabled(true);
}

void TCustomWinSocket::DetachEndpoint() {
  if (!notifyEndpoint_) return;
  notifyEndpoint_->read->setEnabled(false);
  notifyEndpoint_->write->setEnabled(false);
}

void TCustomWinSocket::RearmRead() {
  if (notifyEndpoint_)
    notifyEndpoint_->read->setEnabled(requested_ != 0 && isConnected_ && !peerEnded_ && !awaitingReceive_ &&
                                      !inReadRecord_);
}

void TCustomWinSocket::ArmWrite() {
  if (notifyEndpoint_ && requested_ != 0 && isConnected_) notifyEndpoint_->write->setEnabled(true);
}

// One activation of the read or the write notifier becomes the record it
// stands for. Readable with data: a read record; with nothing left and the
// peer gone: its close, orderly or with an error. Writable: the connect's
// completion while connecting, else a write record. The record is finished
// and, unless a handler replaced the handle or destroyed this object, the
// read notifier re-armed before an error is shown: the error box's nested
// loop goes on with this socket's records too.
void TCustomWinSocket::OnActivated(bool readable) {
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
