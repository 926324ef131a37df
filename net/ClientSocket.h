// The event-driven TCP client socket. The caller sets the peer and `Active`,
// gets control back while the connect goes on, and learns of the completed
// connect, arriving data and the peer's close through handlers that run on
// the GUI thread from Qt's event loop. Sending never blocks: what the
// platform does not take at once waits in an outgoing queue and goes out, in
// order, when the socket becomes writable. Receiving takes what is waiting.
// IPv4 client connections only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Exception.h"

class QSocketNotifier;

namespace velmora {

class ESocketError : public Exception {
 public:
  using Exception::Exception;
};

enum TErrorEvent { ekGeneral, ekSend, ekReceive, ekConnect, ekDisconnect, ekAccept };
enum TSocketEventKind { skLookup, skConnecting, skConnect, skDisconnect, skListen, skAccept, skWrite, skRead };
enum TClientType { ctNonBlocking = 0, ctBlocking = 1 };

// Kinds of notification record the platform is asked to report for a handle.
enum TNotifyKind { nkRead, nkWrite, nkOutOfBand, nkAccept, nkConnect, nkClose };
using TNotifySet = unsigned;
constexpr TNotifySet NotifyBit(TNotifyKind kind) { return 1u << kind; }
inline constexpr TNotifySet kAsyncNotifications =
    NotifyBit(nkRead) | NotifyBit(nkWrite) | NotifyBit(nkConnect) | NotifyBit(nkClose);

class TCustomSocket;
class TCustomWinSocket;

using TSocketNotifyEvent = std::function<void(TCustomSocket* Sender, TCustomWinSocket* Socket)>;
using TSocketErrorEvent =
    std::function<void(TCustomSocket* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)>;
using TSocketEventSink = std::function<void(TCustomWinSocket* Socket, TSocketEventKind Kind)>;
using TSocketErrorSink = std::function<void(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)>;

// Connection object: one platform handle at a time, its notifications, and
// sending and receiving on it.
class TCustomWinSocket {
 public:
  static constexpr int kNoHandle = -1;

  TCustomWinSocket();
  virtual ~TCustomWinSocket();
  TCustomWinSocket(const TCustomWinSocket&) = delete;
  TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

  // Sends all of the bytes, in order after any that still wait. The result
  // is what the platform took at once: -1 when it took nothing (the socket
  // would block, or earlier bytes still wait), 0 when the object is not
  // connected and the bytes are dropped. The rest waits in the queue.
  int SendString(const std::string& text);
  std::string ReceiveString();
  int AvailableLength();
  int SendBytes(const void* buf, int count);
  // Bytes given to SendBytes that the platform has not taken yet.
  std::size_t QueuedLength() const { return outgoing_.size() - outgoingSent_; }
  int ReceiveBytes(void* buf, int count);

  void OpenConnection(const std::string& host, const std::string& address, const std::string& service,
                      uint16_t port);
  virtual void CloseConnection(int handle);
  void ForwardEvent(TSocketEventKind kind);
  void ForwardError(TErrorEvent errorEvent, int& errorCode);

  // Processes one notification record for a handle: errors are raised, the
  // other kinds go to the handlers. Nothing leaves it: an exception is passed
  // to the application's error handler.
  void ProcessRecord(int handle, TNotifyKind kind, int errorCode) noexcept;

  int ConnHandle() const { return connHandle_; }
  bool IsConnected() const { return isConnected_; }
  TNotifySet RequestedNotifications() const { return requested_; }

  TSocketEventSink EventSink;
  TSocketErrorSink ErrorSink;

 protected:
  virtual void AcceptReady(int handle);
  virtual void ConnectDone(int handle);
  virtual void ReadReady(int handle);
  virtual void WriteReady(int handle);

  void SetRequestedNotifications(TNotifySet kinds);
  void RequestNotifications();
  void SetConnected(bool connected) { isConnected_ = connected; }

 private:
  struct Endpoint;

  // Runs one record; what it raised comes back to be reported once the
  // record's bookkeeping is done.
  std::exception_ptr RunRecord(int handle, TNotifyKind kind, int errorCode) noexcept;
  static void Report(const std::exception_ptr& error) noexcept;

  // The peer address is built afresh for each attempt, in network byte order.
  struct PeerAddress {
    uint32_t address = 0;
    uint16_t port = 0;
  };
  PeerAddress BuildPeerAddress(const std::string& host, const std::string& address, const std::string& service,
                               uint16_t port) const;
  void DetachEndpoint();
  void ReleaseHandleSilently();
  void ArmRead();
  void ArmWrite();
  void OnReadable();
  void OnWritable();
  int FailedTransfer(int errorCode, TErrorEvent errorEvent, const char* api);
  // Sends what waits in the queue; true once it is empty. A failure is
  // handled as a failed send.
  bool FlushOutgoing();
  void DropOutgoing();

  int connHandle_ = kNoHandle;
  bool isConnected_ = false;
  std::unique_ptr<Endpoint> notifyEndpoint_;
  TNotifySet requested_ = kAsyncNotifications;
  std::recursive_mutex lock_;
  // Bumped for every new handle and every close, so a record that finishes
  // after its handle was replaced leaves the new one alone.
  unsigned generation_ = 0;
  // Read records wait for a receive, as they would on a socket layer that
  // posts one record per receive; the level-triggered notifier is re-armed
  // only then, and never while a read record of this object is running.
  bool awaitingReceive_ = false;
  bool inReadRecord_ = false;
  // Set once the peer's close (orderly or with an error) was reported.
  bool peerEnded_ = false;
  // The outgoing queue: bytes from outgoingSent_ on still wait for the platform.
  std::string outgoing_;
  std::size_t outgoingSent_ = 0;
  // Tells a running notification that a handler destroyed this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TClientWinSocket : public TCustomWinSocket {
 public:
  TClientType ClientType() const { return clientType_; }
  void SetClientType(TClientType value);

 protected:
  void ConnectDone(int handle) override;

 private:
  TClientType clientType_ = ctNonBlocking;
};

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
  virtual void DispatchEvent(TCustomWinSocket* socket, TSocketEventKind kind) = 0;
  virtual void DispatchError(TCustomWinSocket* socket, TErrorEvent errorEvent, int& errorCode) = 0;
  virtual void ApplyActive(bool value) = 0;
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

 protected:
  void DispatchEvent(TCustomWinSocket* socket, TSocketEventKind kind) override;
  void DispatchError(TCustomWinSocket* socket, TErrorEvent errorEvent, int& errorCode) override;

  // A client never fires these.
  TSocketNotifyEvent OnListen, OnAccept;
};

class TClientSocket : public TCustomSocket {
 public:
  TClientSocket();
  ~TClientSocket() override;
  TClientSocket(const TClientSocket&) = delete;
  TClientSocket& operator=(const TClientSocket&) = delete;

  TClientType ClientType() const { return socket_->ClientType(); }
  void SetClientType(TClientType value) { socket_->SetClientType(value); }
  TClientWinSocket* Socket() const { return socket_.get(); }

 protected:
  void ApplyActive(bool value) override;

 private:
  std::unique_ptr<TClientWinSocket> socket_;
};

}  // namespace velmora
