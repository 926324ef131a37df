// The connection object of the client socket: one platform handle at a
// time, the notifiers that turn its readiness into notification records, and
// sending and receiving on it. Bytes the platform does not take at once wait
// in an outgoing queue until a write record lets them go. A host name is
// looked up on a worker thread; its outcome comes back through the event
// loop as one more record, so the GUI thread never waits for a name server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "Exception.h"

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
  // A peer that never reads would have the queue grow without bound: past
  // this many waiting bytes the connection is closed and the send raises.
  static constexpr std::size_t kOutgoingMax = 4 * 1024 * 1024;
  // Sends what waits in the queue, waiting for the platform at most
  // timeoutMs in all (blocking the caller); true once nothing waits.
  bool FlushWithin(int timeoutMs);
  // The last words before the program ends, within timeoutMs in all: sends
  // what waits, tells the peer that nothing more comes, then takes and drops
  // what the peer still sends until it closes. A close with unread bytes
  // would reset the connection, and the peer could lose what was sent last.
  // True once everything was sent.
  bool FinishWithin(int timeoutMs);
  int ReceiveBytes(void* buf, int count);

  // Opens a handle, runs OnLookup and connects. A host name that is not an
  // IPv4 address is looked up on a worker thread when notifications are
  // asked for: the connect then starts from the event loop once the name is
  // known. A blocking object looks the name up before this returns.
  void OpenConnection(const std::string& host, const std::string& address, const std::string& service,
                      uint16_t port);
  // True from the start of a worker thread's lookup until its outcome was
  // processed, the time limit passed or the handle was closed.
  bool LookupPending() const;
  // How long a lookup may take before it is reported as timed out and its
  // late outcome dropped; for lookups started from now on.
  static constexpr std::chrono::milliseconds kLookupTimeLimit{10000};
  void SetLookupTimeLimit(std::chrono::milliseconds limit) { lookupTimeLimit_ = limit; }
  virtual void CloseConnection(int handle);
  // A connect that is under way, or has failed, is given up: its handle is
  // closed and nothing of it is reported. A connection is left alone.
  void AbandonConnect() {
    if (!isConnected_) ReleaseHandle();
  }
  void ForwardEvent(TSocketEventKind kind);
  void ForwardError(TErrorEvent errorEvent, int& errorCode);

  // Processes one notification record for a handle: errors are raised, the
  // other kinds go to the handlers. Nothing leaves it: an exception is passed
  // to the application's error handler.
  void ProcessRecord(int handle, TNotifyKind kind, int errorCode) noexcept;

  int ConnHandle() const { return connHandle_; }
  bool IsConnected() const { return isConnected_; }

  // The component whose DispatchEvent and DispatchError receive this
  // object's events and error reports; no events once EventSink is null.
  TCustomSocket* EventSink = nullptr;
  TCustomSocket* ErrorSink = nullptr;

 protected:
  virtual void ConnectDone(int handle);
  virtual void ReadReady(int handle);
  virtual void WriteReady(int handle);

  void SetRequestedNotifications(TNotifySet kinds);
  void RequestNotifications();
  void SetConnected(bool connected) { isConnected_ = connected; }

 private:
  struct Endpoint;
  struct Lookup;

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
  // Runs a step of opening; what it raises closes the handle first.
  void ClosingOnFailure(const std::function<void()>& step);
  // From OnConnecting on: the connect to an address that is known.
  void StartConnect(const PeerAddress& peer);
  void StartLookup(const std::string& host, uint16_t port);
  // The worker's outcome, on the GUI thread; one of an older attempt is dropped.
  void LookupDone(unsigned generation, uint32_t address, int error);
  // Ends the lookup as failed: OnError first, then raised unless it cleared the code.
  void FailLookup(int errorCode, bool timedOut);
  void DropLookup();
  // Runs the worker's outcome or the time limit from the event loop; what
  // it raised is reported once it is done.
  void RunLookupRecord(const std::function<void()>& record);
  void DetachEndpoint();
  // Lets go of the handle: drops what waits to be read (a close with unread
  // bytes would reset the connection), closes it and forgets the queue.
  // The close's error code, or 0.
  int ReleaseHandle();
  void ReleaseHandleSilently() { ReleaseHandle(); }
  // Runs when the last SocketRecordHold goes: switches on again what an
  // activation switched off meanwhile.
  void ResumeAfterHold();
  void EnableWrite();
  // The one place that decides whether the read notifier listens.
  void RearmRead();
  void ArmWrite();
  // Runs the record that an activation of a notifier stands for.
  void OnActivated(bool readable);
  int FailedTransfer(int errorCode, TErrorEvent errorEvent, const char* api);
  // Sends what waits in the queue; true once it is empty. A failure is
  // handled as a failed send.
  bool FlushOutgoing();
  void DropOutgoing();

  int connHandle_ = kNoHandle;
  bool isConnected_ = false;
  std::unique_ptr<Endpoint> notifyEndpoint_;
  std::unique_ptr<Lookup> lookup_;
  std::chrono::milliseconds lookupTimeLimit_ = kLookupTimeLimit;
  TNotifySet requested_ = kAsyncNotifications;
  // Bumped for every new handle and every close, so a record that finishes
  // after its handle was replaced leaves the new one alone.
  unsigned generation_ = 0;
  // Read records wait for a receive, as they would on a socket layer that
  // posts one record per receive; the level-triggered notifier listens again
  // only then, and never while a read record of this object is running.
  bool awaitingReceive_ = false;
  bool inReadRecord_ = false;
  // Set once the peer's close (orderly or with an error) was reported.
  bool peerEnded_ = false;
  // The outgoing queue: bytes from outgoingSent_ on still wait for the platform.
  std::string outgoing_;
  std::size_t outgoingSent_ = 0;
  // A write activation came while records were held: the write notifier
  // listens again when the hold ends.
  bool writeHeld_ = false;
  // Tells a running notification that a handler destroyed this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  friend class SocketRecordHold;
};

// While one exists, no notification record of any connection object runs:
// an activation switches its notifier off and is not delivered, and nothing
// re-arms a notifier. When the last one goes, every notifier that should
// listen listens again; they are level-triggered, so whatever still waits on
// a socket is reported then, in the order the event loop sees it. For a
// caller that must not be entered by socket records while it waits (a
// ticket fetched on a worker thread). GUI thread only; holds nest.
class SocketRecordHold {
 public:
  SocketRecordHold();
  ~SocketRecordHold();
  SocketRecordHold(const SocketRecordHold&) = delete;
  SocketRecordHold& operator=(const SocketRecordHold&) = delete;
  static bool Held();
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

}  // namespace velmora
