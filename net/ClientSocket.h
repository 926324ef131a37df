// The event-driven TCP client socket component. The caller sets the peer
// and `Active`, gets control back while the connect goes on, and learns of
// the completed connect, arriving data and the peer's close through handlers
// that run on the GUI thread from Qt's event loop. Sending never blocks:
// what the platform does not take at once waits in the connection object's
// outgoing queue and goes out, in order, when the socket becomes writable.
// Receiving takes what is waiting. IPv4 client connections only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "WinSocket.h"

namespace velmora {

using TSocketNotifyEvent = std::function<void(TCustomSocket* Sender, TCustomWinSocket* Socket)>;
using TSocketErrorEvent =
    std::function<void(TCustomSocket* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)>;

// Component base: the peer settings and the `Active` flag.
class TAbstractSocket {
 public:
  virtual ~TAbstractSocket() = default;

  bool Active() const { return active_; }
  void SetActive(bool value);
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& value);
  const std::string& Address() const { return address_; }
  void SetAddress(const std::string& value);
  int Port() const { return port_; }
  void SetPort(int value);
  const std::string& Service() const { return service_; }
  void SetService(const std::string& value);
  void Close() { SetActive(false); }

  // While loading, setters only record their values; a recorded true
  // `Active` is applied by EndLoading.
  void BeginLoading() { loading_ = true; }
  void EndLoading();
  bool Loading() const { return loading_; }

 protected:
  virtual void ApplyActive(bool value) = 0;
  // A name is being looked up: `Active` is still false, yet a close has
  // something to stop.
  virtual bool LookingUp() const { return false; }
  void SetActiveFlag(bool value) { active_ = value; }
  void GuardChange() const;

 private:
  void StoreText(std::string& field, const std::string& value);

  bool active_ = false;
  bool loadedActive_ = false;
  bool loading_ = false;
  std::string host_;
  std::string address_;
  std::string service_;
  int port_ = 0;
};

class TCustomSocket : public TAbstractSocket {
 public:
  TSocketNotifyEvent OnLookup, OnConnecting, OnConnect, OnDisconnect, OnRead, OnWrite;
  TSocketErrorEvent OnError;

 private:
  // The connection object calls these directly: an event sets `Active` where
  // it must and runs its handler, an error report runs OnError.
  friend class TCustomWinSocket;
  void DispatchEvent(TCustomWinSocket* socket, TSocketEventKind kind);
  void DispatchError(TCustomWinSocket* socket, TErrorEvent errorEvent, int& errorCode);
};

class TClientSocket : public TCustomSocket {
 public:
  TClientSocket();
  TClientSocket(const TClientSocket&) = delete;
  TClientSocket& operator=(const TClientSocket&) = delete;

  TClientType ClientType() const { return socket_->ClientType(); }
  void SetClientType(TClientType value) { socket_->SetClientType(value); }
  TClientWinSocket* Socket() const { return socket_.get(); }
  // Lets go of the connection whatever its state. A connection closes as
  // Close closes it (OnDisconnect runs); a connect under way, or a name
  // lookup, stops and never reports (Close would let a connect complete).
  // For the end of a session, which must leave nothing that could report to
  // the next one.
  void Drop();

 protected:
  void ApplyActive(bool value) override;
  bool LookingUp() const override { return socket_->LookupPending(); }

 private:
  std::unique_ptr<TClientWinSocket> socket_;
};

}  // namespace velmora
