/*
 * Accepts loopback clients through a QTcpServer and keeps one Conn per socket in conns_, in
 * arrival order. The vector only grows, since the socket lambdas hold indexes into it. OnData
 * appends each read to received and answers every completed CR LF line with the first OnLine rule
 * whose prefix it starts with. The other methods pick a Conn through At and act on its socket, and
 * the Wait methods run the event loop that delivers these signals.
 */
#include "ScriptedServer.h"

#include <QHostAddress>
#include <stdexcept>
#include <sys/socket.h>

#include "EventLoop.h"

namespace velmora::test {

ScriptedServer::ScriptedServer() {
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("listen failed");
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      // The lambdas capture the index, not a pointer to the Conn, because later push_back calls
      // may move the vector's elements.
      size_t index = conns_.size();
      conns_.push_back(Conn{s, {}, 0, false, false});
      QObject::connect(s, &QTcpSocket::readyRead, this, [this, index] { OnData(index); });
      QObject::connect(s, &QTcpSocket::disconnected, this, [this, index] { conns_[index].closed = true; });
      // Only clients accepted after Greeting was called get the text.
      if (!greeting_.empty()) s->write(greeting_.data(), static_cast<qint64>(greeting_.size()));
    }
  });
}

ScriptedServer::~ScriptedServer() {
  for (auto& c : conns_) {
    if (c.socket) {
      // Signals are cut first so that abort does not run the lambdas that touch conns_.
      c.socket->disconnect();
      c.socket->abort();
      delete c.socket;
    }
  }
}

void ScriptedServer::OnData(size_t index) {
  Conn& c = conns_[index];
  // While held, bytes stay in the socket; HoldReading(false) calls OnData again to take them.
  if (c.held) return;
  QByteArray data = c.socket->readAll();
  c.received.append(data.constData(), static_cast<size_t>(data.size()));
  for (;;) {
    size_t eol = c.received.find("\r\n", c.scanned);
    if (eol == std::string::npos) break;
    std::string line = c.received.substr(c.scanned, eol - c.scanned);
    // scanned moves past each CR LF, so a line split over several reads is answered once, when it
    // is complete. With received "PNG\r\nSY", "PNG" is handled and scanned stops at 5 until the
    // rest arrives.
    c.scanned = eol + 2;
    for (const auto& [prefix, reply] : rules_) {
      if (line.rfind(prefix, 0) != 0) continue;
      std::string id;
      size_t b1 = line.find(' ');
      // The id is the text between the first and second blank, "14" in "ADD 14 FL x". With no
      // second blank it is the rest of the line. With no blank at all it stays empty, so $ID is
      // simply removed.
      if (b1 != std::string::npos) id = line.substr(b1 + 1, line.find(' ', b1 + 1) - b1 - 1);
      std::string out = reply;
      for (size_t p; (p = out.find("$ID")) != std::string::npos;) out.replace(p, 3, id);
      c.socket->write(out.data(), static_cast<qint64>(out.size()));
      break;
    }
  }
}

ScriptedServer::Conn* ScriptedServer::At(int conn) {
  if (conns_.empty()) return nullptr;
  // Any negative conn means the newest connection; an index past the end gives nullptr.
  size_t i = conn < 0 ? conns_.size() - 1 : static_cast<size_t>(conn);
  return i < conns_.size() ? &conns_[i] : nullptr;
}
const ScriptedServer::Conn* ScriptedServer::At(int conn) const {
  return const_cast<ScriptedServer*>(this)->At(conn);
}

qintptr ScriptedServer::Descriptor(int conn) const {
  const Conn* c = At(conn);
  return c ? c->socket->socketDescriptor() : -1;
}

std::string ScriptedServer::Received(int conn) const {
  const Conn* c = At(conn);
  return c ? c->received : std::string();
}

std::vector<std::string> ScriptedServer::Lines(int conn) const {
  std::vector<std::string> lines;
  std::string text = Received(conn);
  size_t start = 0;
  for (size_t eol; (eol = text.find("\r\n", start)) != std::string::npos; start = eol + 2)
    lines.push_back(text.substr(start, eol - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

void ScriptedServer::Send(const std::string& bytes, int conn) {
  if (Conn* c = At(conn)) {
    c->socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    c->socket->flush();
  }
}

void ScriptedServer::Close(int conn) {
  if (Conn* c = At(conn)) {
    c->socket->flush();
    c->socket->disconnectFromHost();
  }
}

void ScriptedServer::Reset(int conn) {
  if (Conn* c = At(conn)) {
    c->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A zero linger time turns the close into a reset.
    struct linger lg = {1, 0};
    ::setsockopt(static_cast<int>(c->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    c->socket->abort();
  }
}

void ScriptedServer::HoldReading(bool hold, int conn) {
  Conn* c = At(conn);
  if (!c) return;
  c->held = hold;
  // A one-byte read buffer keeps Qt from draining the socket meanwhile.
  c->socket->setReadBufferSize(hold ? 1 : 0);
  if (!hold) OnData(static_cast<size_t>(c - conns_.data()));
}

void ScriptedServer::OnLine(const std::string& prefix, const std::string& reply) {
  rules_.emplace_back(prefix, reply);
}

bool ScriptedServer::WaitForConnections(int count, int timeoutMs) const {
  return WaitUntil([&] { return ConnectionCount() >= count; }, timeoutMs);
}

bool ScriptedServer::WaitForClosed(int conn, int timeoutMs) const {
  return WaitUntil(
      [&] {
        const Conn* c = At(conn);
        // True once the disconnected signal has set closed or the socket reports UnconnectedState.
        // A connection index that does not exist yet keeps the wait going.
        return c && (c->closed || c->socket->state() == QAbstractSocket::UnconnectedState);
      },
      timeoutMs);
}

bool ScriptedServer::WaitForReceived(const std::string& needle, int conn, int timeoutMs) const {
  return WaitUntil([&] { return Received(conn).find(needle) != std::string::npos; }, timeoutMs);
}

}  // namespace velmora::test
