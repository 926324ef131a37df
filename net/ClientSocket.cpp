// The client socket component: the peer settings, the `Active` flag and the
// handlers that the connection object's events and error reports reach.
#include "ClientSocket.h"

namespace velmora {
namespace {

// Only the letters a to z are compared without regard to case.
bool SameText(const std::string& a, const std::string& b) {
  // The sizes are compared first, so the loop can index both strings with one index and never
  // reads past the shorter one.
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

void TAbstractSocket::SetActive(bool value) {
  // Setting the current value does nothing, with one exception: false while a lookup is pending.
  // Active is still false then, yet ApplyActive(false) must run to stop the lookup.
  if (value == active_ && (value || !LookingUp())) return;
  // While loading, only the latest requested value is kept and nothing opens or closes.
  if (loading_) {
    loadedActive_ = value;
    return;
  }
  ApplyActive(value);
}

void TAbstractSocket::EndLoading() {
  loading_ = false;
  // A recorded false is never applied, since the socket is already inactive. Clearing
  // loadedActive_ first keeps a second EndLoading from connecting again.
  if (loadedActive_ && !active_) {
    loadedActive_ = false;
    ApplyActive(true);
  }
}

void TAbstractSocket::GuardChange() const {
  // Peer settings may change while the socket is inactive or while loading; an active socket
  // rejects them with ESocketError.
  if (active_ && !loading_) throw ESocketError("Can't change value while socket is active");
}

void TAbstractSocket::StoreText(std::string& field, const std::string& value) {
  // A value equal to the stored one up to ASCII case counts as no change. It neither raises on an
  // active socket nor replaces the stored spelling: setting "HOST" over "host" keeps "host".
  if (SameText(field, value)) return;
  GuardChange();
  field = value;
}

void TAbstractSocket::SetHost(const std::string& value) { StoreText(host_, value); }
void TAbstractSocket::SetAddress(const std::string& value) { StoreText(address_, value); }
void TAbstractSocket::SetService(const std::string& value) { StoreText(service_, value); }

void TAbstractSocket::SetPort(int value) {
  if (value == port_) return;
  GuardChange();
  port_ = value;
}

void TCustomSocket::DispatchEvent(TCustomWinSocket* socket, TSocketEventKind kind) {
  const TSocketNotifyEvent* handler = nullptr;
  switch (kind) {
    case skLookup: handler = &OnLookup; break;
    case skConnecting: handler = &OnConnecting; break;
    // Active follows the completed connect and the disconnect and is set before the handler runs,
    // so handlers see the new state.
    case skConnect: SetActiveFlag(true); handler = &OnConnect; break;
    case skDisconnect: SetActiveFlag(false); handler = &OnDisconnect; break;
    case skWrite: handler = &OnWrite; break;
    case skRead: handler = &OnRead; break;
    case skListen:
    case skAccept: break;  // a client never has these
  }
  // Kinds with no handler, and handlers left empty, are skipped.
  if (handler && *handler) (*handler)(this, socket);
}

void TCustomSocket::DispatchError(TCustomWinSocket* socket, TErrorEvent errorEvent, int& errorCode) {
  if (OnError) OnError(this, socket, errorEvent, errorCode);
}

TClientSocket::TClientSocket() : socket_(std::make_unique<TClientWinSocket>()) {
  // The component owns the connection object, so the sinks pointing back at it never outlive it.
  socket_->EventSink = socket_->ErrorSink = this;
}

void TClientSocket::Drop() {
  // With neither a connection nor a lookup, Close would return early because Active is false; a
  // connect under way is therefore abandoned directly.
  if (socket_->IsConnected() || socket_->LookupPending()) {
    Close();
    return;
  }
  socket_->AbandonConnect();
}

void TClientSocket::ApplyActive(bool value) {
  if (value) {
    if (socket_->IsConnected()) return;
    // The port is cut to 16 bits: 65537 becomes 1.
    socket_->OpenConnection(Host(), Address(), Service(), static_cast<uint16_t>(Port() & 0xFFFF));
  } else if (socket_->IsConnected() || socket_->LookupPending()) {
    // A lookup is stopped: its outcome is dropped and nothing connects.
    socket_->CloseConnection(socket_->ConnHandle());
  }
}

}  // namespace velmora
