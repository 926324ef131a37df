// Thread and socket plumbing for the local Passport servers of the tests.
#include "TestHttpsServer.h"

#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace velmora::test {

// The system picks the port, and listening runs in a thread of its own. The constructor returns
// only once the server reports running, so a client that connects right away finds it.
RunningServer::RunningServer(httplib::Server& server, const std::string& host) : server_(server) {
  // Recorded before the answer goes out, so the client never sees a reply
  // whose request is not yet on the list.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    Record(request);
    // Returning Unhandled lets normal routing make the reply; the hook only records.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The client keeps its connections open for a next request, and stopping
  // waits until each has been idle this long.
  server_.set_keep_alive_timeout(1);
  port_ = server_.bind_to_any_port(host);
  // A port that is not positive means binding failed, and no thread has been started yet.
  if (port_ <= 0) throw std::runtime_error("test server could not bind " + host);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RunningServer::~RunningServer() {
  // Stop must come before the join, because listen_after_bind returns only after a stop.
  server_.stop();
  thread_.join();
}

std::vector<SeenRequest> RunningServer::Requests() const {
  std::lock_guard lock(mutex_);
  // A copy is returned under the lock, so the caller can read it while the server thread keeps
  // appending.
  return requests_;
}

void RunningServer::Record(const httplib::Request& request) {
  // All fields are filled before locking, so the lock covers only the push.
  SeenRequest seen;
  seen.path = request.path;
  seen.hasAuthorization = request.has_header("Authorization");
  seen.authorization = request.get_header_value("Authorization");
  seen.userAgent = request.get_header_value("User-Agent");
  seen.hasCookie = request.has_header("Cookie");
  seen.clientPort = request.remote_port;
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(seen));
}

namespace {

// Picks the first of the server's protocols that the client offers.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* offered,
               unsigned int offeredLength, void*) {
  // The list is in ALPN's length-prefixed form, and sizeof minus one leaves out the literal's
  // terminating zero.
  static const unsigned char kServerProtocols[] = "\x02h2\x08http/1.1";
  unsigned char* selected = nullptr;
  // When no protocol is shared, NOACK lets the handshake go on without ALPN, and the connection is
  // recorded with "".
  if (SSL_select_next_proto(&selected, outLength, kServerProtocols, sizeof kServerProtocols - 1, offered,
                            offeredLength) != OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_NOACK;
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

ScriptedTlsServer::ScriptedTlsServer(std::string reply) : reply_(std::move(reply)) {
  context_ = SSL_CTX_new(TLS_server_method());
  // If the context or its certificate and key fail to load, it is freed and the constructor throws
  // before any socket or thread exists.
  if (context_ == nullptr ||
      SSL_CTX_use_certificate_chain_file(context_, PASSPORT_TEST_CERT) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, PASSPORT_TEST_KEY, SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context_);
    throw std::runtime_error("scripted server could not load its certificate");
  }
  SSL_CTX_set_alpn_select_cb(context_, SelectAlpn, nullptr);
  fd_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedTlsServer::~ScriptedTlsServer() {
  // Serve checks this flag after each poll of at most 20 ms. The join therefore waits at most that
  // long, plus any connection still being served, which the 2 s receive limit bounds.
  stopping_ = true;
  thread_.join();
  ::close(fd_);
  SSL_CTX_free(context_);
}

std::vector<std::string> ScriptedTlsServer::RequestHeads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

std::vector<std::string> ScriptedTlsServer::Protocols() const {
  std::lock_guard lock(mutex_);
  return protocols_;
}

std::vector<bool> ScriptedTlsServer::Resumed() const {
  std::lock_guard lock(mutex_);
  return resumed_;
}

void ScriptedTlsServer::Serve() {
  while (!stopping_) {
    pollfd waiting{fd_, POLLIN, 0};
    // Accept is reached only when poll reports a pending connection, so the loop never blocks
    // where it could miss stopping_. Connections are served one at a time.
    if (::poll(&waiting, 1, 20) != 1) continue;
    const int connection = ::accept(fd_, nullptr, nullptr);
    if (connection < 0) continue;
    // A client that gives up half-way must not hold the server.
    timeval limit{2, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ServeOne(connection);
    ::close(connection);
  }
}

// A failed handshake records nothing. Otherwise the head is read until a blank line, 64 KiB, or a
// read error, and the same reply is written whatever was asked.
void ScriptedTlsServer::ServeOne(int connection) {
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, connection);
  if (SSL_accept(ssl) == 1) {
    const unsigned char* protocol = nullptr;
    unsigned int protocolLength = 0;
    SSL_get0_alpn_selected(ssl, &protocol, &protocolLength);
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int got = SSL_read(ssl, chunk, sizeof chunk);
      if (got <= 0) break;
      head.append(chunk, static_cast<std::size_t>(got));
    }
    {
      // The three vectors are pushed under one lock, so index i of each describes the same
      // connection.
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
      protocols_.push_back(protocol ? std::string(reinterpret_cast<const char*>(protocol), protocolLength) : "");
      resumed_.push_back(SSL_session_reused(ssl) == 1);
    }
    SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

SilentListener::SilentListener() { fd_ = ListenOnLoopback(port_); }

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmora::test
