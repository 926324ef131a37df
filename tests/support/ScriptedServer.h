// A small loopback TCP server for transcript tests: it records the exact
// bytes each client connection wrote, sends scripted replies, and can answer
// received lines by rule. It runs on the test's own Qt event loop.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <string>
#include <vector>

namespace velmora::test {

class ScriptedServer : public QObject {
 public:
  ScriptedServer();
  ~ScriptedServer() override;

  quint16 Port() const { return server_.serverPort(); }
  int ConnectionCount() const { return static_cast<int>(conns_.size()); }

  // conn -1 means the newest connection.
  std::string Received(int conn = -1) const;
  std::vector<std::string> Lines(int conn = -1) const;  // received text split at CR LF
  void Send(const std::string& bytes, int conn = -1);
  // The connection's socket, for writing to it from another thread while
  // this one is busy.
  qintptr Descriptor(int conn = -1) const;
  void Close(int conn = -1);  // orderly close
  void Reset(int conn = -1);  // abortive close (RST)
  // While held, the connection takes nothing from the socket, so the
  // system's buffers fill and the client's sends stop being taken.
  void HoldReading(bool hold, int conn = -1);

  // When a received line begins with prefix, send reply; "$ID" in the reply
  // is replaced by the line's second field (its transaction id).
  void OnLine(const std::string& prefix, const std::string& reply);
  // Send this text to every new connection right after accepting it.
  void Greeting(const std::string& bytes) { greeting_ = bytes; }

  bool WaitForConnections(int count, int timeoutMs = 5000) const;
  bool WaitForReceived(const std::string& needle, int conn = -1, int timeoutMs = 5000) const;
  // Waits until the client has closed the connection.
  bool WaitForClosed(int conn = -1, int timeoutMs = 5000) const;

 private:
  struct Conn {
    QTcpSocket* socket = nullptr;
    std::string received;
    size_t scanned = 0;  // how much of received the line rules have seen
    bool held = false;
    bool closed = false;  // by the client
  };
  void OnData(size_t index);
  Conn* At(int conn);
  const Conn* At(int conn) const;

  QTcpServer server_;
  std::vector<Conn> conns_;
  std::vector<std::pair<std::string, std::string>> rules_;
  std::string greeting_;
};

}  // namespace velmora::test
