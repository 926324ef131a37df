// Local stand-ins for the Passport servers: an HTTPS server in a thread that
// records every request it answers, and a listener that never answers.
#pragma once

#include <httplib.h>

#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

struct SeenRequest {
  std::string path;
  bool hasAuthorization = false;
  std::string authorization;  // value after "Authorization: "
  std::string userAgent;
  bool hasCookie = false;
  int clientPort = 0;  // tells the client's connections apart
};

// Runs server on host (port chosen by the system) until destroyed.
class RunningServer {
 public:
  RunningServer(httplib::Server& server, const std::string& host);
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  int Port() const { return port_; }
  std::vector<SeenRequest> Requests() const;

 private:
  void Record(const httplib::Request& request);

  httplib::Server& server_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
};

// A TLS server that keeps the raw request head of every connection and
// answers each with the same scripted bytes: for what the client puts on the
// wire exactly, and for replies a ready-made server would not send. It offers
// HTTP/2 before HTTP/1.1 (ALPN), as real servers do, so a client that does
// not insist on HTTP/1.1 gets HTTP/2 here.
class ScriptedTlsServer {
 public:
  explicit ScriptedTlsServer(std::string reply);
  ~ScriptedTlsServer();
  ScriptedTlsServer(const ScriptedTlsServer&) = delete;
  ScriptedTlsServer& operator=(const ScriptedTlsServer&) = delete;

  int Port() const { return port_; }
  std::vector<std::string> RequestHeads() const;
  // The protocol agreed by ALPN on each connection ("" when none was).
  std::vector<std::string> Protocols() const;
  // Whether each connection resumed an earlier TLS session.
  std::vector<bool> Resumed() const;

 private:
  void Serve();
  void ServeOne(int connection);

  std::string reply_;
  SSL_CTX* context_ = nullptr;
  int fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::vector<std::string> protocols_;
  std::vector<bool> resumed_;
};

// Accepts TCP connections (through the kernel's backlog) and never says a word.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

}  // namespace velmora::test
