#include "PassportServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Accounts.h"
#include "DevText.h"

namespace velmora::devserver {

namespace {

// The request head as it came off the wire, for the handler running on this
// thread: the library hands header values over percent-decoded already, and
// the login server must split the Authorization header before decoding.
thread_local const std::string* currentRawHead = nullptr;
// Set by a request that was held unanswered: when the server stops, its
// connection closes without any answer.
thread_local bool dropAnswer = false;
constexpr std::size_t kMaxHead = 16 * 1024;

using Clock = std::chrono::steady_clock;

// A client that connects and never finishes its TLS handshake gives up its
// connection after this long.
constexpr std::chrono::milliseconds kHandshakeLimit{2000};
// Each write of the answer must be taken by the client within this long.
constexpr std::chrono::milliseconds kWriteLimit{5000};

// Waits until sock is ready for what the TLS call that returned rc needs, but
// not past deadline. False when the call failed for good or time is up. The
// socket is non-blocking: a client trickling its bytes cannot hold a read
// past the deadline, as a timeout per read call would let it.
bool AwaitTls(SSL* ssl, int rc, int sock, Clock::time_point deadline) {
  const int error = SSL_get_error(ssl, rc);
  if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waitFor{sock, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    const int ready = ::poll(&waitFor, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A TLS connection as the library's stream, keeping a copy of what it read.
// The request must have arrived by readDeadline; headDone runs once its head
// (up to the empty line) is complete.
class RecordingTlsStream : public httplib::Stream {
 public:
  RecordingTlsStream(SSL* ssl, int sock, Clock::time_point readDeadline, std::function<void()> headDone)
      : ssl_(ssl), sock_(sock), readDeadline_(readDeadline), headDone_(std::move(headDone)) {}
  const std::string& Head() const { return head_; }
  // Whether a whole request head arrived before the deadline.
  bool HeadSeen() const { return headSeen_; }

  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    for (;;) {
      const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
      if (n > 0) {
        Record(ptr, static_cast<std::size_t>(n));
        return n;
      }
      if (!AwaitTls(ssl_, n, sock_, readDeadline_)) return -1;
    }
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (dropAnswer) return -1;
    const auto deadline = Clock::now() + kWriteLimit;
    for (;;) {
      const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
      if (n > 0) return n;
      if (!AwaitTls(ssl_, n, sock_, deadline)) return -1;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  void Record(const char* bytes, std::size_t n) {
    const std::size_t from = head_.size() < 3 ? 0 : head_.size() - 3;
    if (head_.size() < kMaxHead) head_.append(bytes, std::min(n, kMaxHead - head_.size()));
    if (!headSeen_ && head_.find("\r\n\r\n", from) != std::string::npos) {
      headSeen_ = true;
      headDone_();
    }
  }

  void Address(bool local, std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int rc = local ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length)
                   : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length);
    char text[INET_ADDRSTRLEN] = "";
    if (rc == 0) ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    ip = text;
    port = rc == 0 ? ntohs(address.sin_port) : 0;
  }

  SSL* ssl_;
  int sock_;
  Clock::time_point readDeadline_;
  std::function<void()> headDone_;
  bool headSeen_ = false;
  std::string head_;
};

// The server side of the TLS handshake, done within kHandshakeLimit as a
// whole, however slowly the client trickles its bytes.
bool AcceptTlsInTime(SSL* ssl, int sock) {
  const auto deadline = Clock::now() + kHandshakeLimit;
  for (;;) {
    const int rc = SSL_accept(ssl);
    if (rc == 1) return true;
    if (!AwaitTls(ssl, rc, sock, deadline)) return false;
  }
}

// Connections whose request head has not arrived yet, oldest first. When
// every thread is taken, the oldest of them is cut off to make room: a crowd
// of clients trickling their heads cannot keep a real request waiting until
// their deadlines come.
class WaitingConnections {
 public:
  std::uint64_t Add(int sock) {
    std::lock_guard lock(mutex_);
    waiting_.emplace(next_, sock);
    return next_++;
  }
  // Waiting again, for the next request of a kept connection: by its first
  // id, so an idle kept connection is cut before newer ones.
  void Readd(std::uint64_t id, int sock) {
    std::lock_guard lock(mutex_);
    waiting_.emplace(id, sock);
  }
  // Once the head is complete, and before the socket closes.
  void Remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    waiting_.erase(id);
  }
  // Shuts the oldest one's socket down, so that its reads fail at once and
  // its thread ends; false when none is waiting.
  bool CutOldest() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    ::shutdown(waiting_.begin()->second, SHUT_RDWR);
    waiting_.erase(waiting_.begin());
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, int> waiting_;
  std::uint64_t next_ = 0;
};

// One thread per connection, so that a connection stalled in its handshake
// or head holds only its own; the library's fixed pool would queue everyone
// else behind it. At most limit threads run; at the limit, the oldest
// connection still waiting for its request is cut off, or else accepting
// waits for a connection to end.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  ThreadPerConnection(WaitingConnections& waiting, int limit) : waiting_(waiting), limit_(limit) {}

  void enqueue(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    while (running_ >= limit_) {
      waiting_.CutOldest();
      changed_.wait(lock);
    }
    ++running_;
    std::thread([this, task = std::move(task)] {
      task();
      std::lock_guard done(mutex_);
      --running_;
      changed_.notify_all();
    }).detach();
  }
  // Returns once every connection has ended.
  void shutdown() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  WaitingConnections& waiting_;
  const int limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};

// The library's TLS server, except that each connection has its own thread,
// limits on its handshake and on the arrival of each request, and serves up
// to kRequestsPerConnection requests through RecordingTlsStream, then closes.
// Enough for a nexus request, a login request and its redirects.
constexpr int kRequestsPerConnection = 16;

class RawHeadServer : public httplib::SSLServer {
 public:
  RawHeadServer(const char* cert, const char* key, std::chrono::milliseconds headLimit, int connectionLimit)
      : SSLServer(cert, key), headLimit_(headLimit) {
    new_task_queue = [this, connectionLimit] { return new ThreadPerConnection(waiting_, connectionLimit); };
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    const std::uint64_t id = waiting_.Add(sock);
    bool served = false;
    // An answer goes out in more than one write: on a kept connection a
    // later write would otherwise wait for the client's delayed ACK.
    const int noDelay = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    SSL* ssl = SSL_new(ssl_context());
    const int flags = ::fcntl(sock, F_GETFL);
    if (ssl && flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0 && SSL_set_fd(ssl, sock) == 1 &&
        AcceptTlsInTime(ssl, sock)) {
      // Keep-alive, as real Passport servers allow: a client may send its
      // login request on the connection of its nexus request. Each request
      // must arrive within the head limit of the previous answer, so an idle
      // connection is closed then.
      bool closed = false;
      for (int request = 0; request < kRequestsPerConnection && !closed; ++request) {
        if (request > 0) waiting_.Readd(id, sock);
        RecordingTlsStream stream(ssl, sock, Clock::now() + headLimit_, [this, id] { waiting_.Remove(id); });
        currentRawHead = &stream.Head();
        dropAnswer = false;
        // Set only when the request or this answer ends the connection.
        closed = false;
        const bool last = request + 1 == kRequestsPerConnection;
        served = process_request(stream, last, closed, nullptr) || served;
        currentRawHead = nullptr;
        // A head cut off by its deadline, or never ended, ends the connection.
        if (dropAnswer || !stream.HeadSeen()) break;
      }
      SSL_shutdown(ssl);
    }
    waiting_.Remove(id);
    SSL_free(ssl);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }

  const std::chrono::milliseconds headLimit_;
  WaitingConnections waiting_;
};

// The Authorization header's value exactly as sent.
std::string RawAuthorization() {
  if (!currentRawHead) return {};
  std::string_view head = *currentRawHead;
  head = head.substr(0, head.find("\r\n\r\n"));
  for (std::size_t start = head.find("\r\n"); start != std::string_view::npos;) {
    std::size_t end = head.find("\r\n", start + 2);
    std::string_view line = head.substr(start + 2, end == std::string_view::npos ? end : end - start - 2);
    constexpr std::string_view kName = "authorization:";
    if (LowerAscii(line.substr(0, kName.size())) == kName) {
      std::string_view value = line.substr(kName.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      return std::string(value);
    }
    start = end;
  }
  return {};
}

// Fields of the challenge that the notification server handed out and that
// the client must pass on unchanged.
constexpr const char* kChallengeFields[] = {"lc", "id", "tw", "ct", "kpp", "kv", "ver", "tpf"};

std::string RequestTag(const httplib::Request& request) {
  return "[https] " + request.method + " " + EscapeForLog(request.path) + ": ";
}

}  // namespace

struct PassportServer::Impl {
  Impl(const Options& o, std::map<std::string, std::string> c, TicketStore& t)
      : options(o), credentials(std::move(c)), tickets(t) {}

  const Options& options;
  std::map<std::string, std::string> credentials;
  TicketStore& tickets;
  std::unique_ptr<RawHeadServer> server;
  std::thread thread;
  std::atomic<bool> listenEnded{false};
  int port = 0;
  std::mutex mutex;
  std::condition_variable released;
  bool stopping = false;

  // Where the login requests go: --login-host, which may differ from the
  // name the client reached the nexus by.
  std::string LoginOrigin() const {
    return options.loginHost + ":" +
           std::to_string(options.advertisedHttpsPort != 0 ? options.advertisedHttpsPort : port);
  }

  // Holds the request unanswered until the server stops.
  void Hang(const httplib::Request& request) {
    Log(RequestTag(request) + "fault: never answering");
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return stopping; });
    dropAnswer = true;
  }

  void Nexus(const httplib::Request& request, httplib::Response& response) {
    Log(RequestTag(request) + "nexus request");
    if (Matches(options.silentAt, "nexus", "")) return Hang(request);
    if (options.Plays("dalogin-only")) {
      response.set_header("PassportURLs", "DALogin=https://" + LoginOrigin() + kLoginPath);
      response.status = 200;
      return;
    }
    std::string scheme = options.daLoginScheme ? "https://" : "";
    response.set_header(
        "PassportURLs",
        "DARealm=Passport.example.net,DALogin=" + scheme + LoginOrigin() + kLoginPath +
            ",DAReg=http://messenger.example.com/register,Properties=https://" + LoginOrigin() +
            "/properties,Privacy=http://messenger.example.com/privacy,GeneralRedir="
            "http://messenger.example.com/redir,Help=http://messenger.example.com/help,"
            "ConfigVersion=11");
    response.status = 200;
  }

  void Login(const httplib::Request& request, httplib::Response& response) {
    std::string authorization = RawAuthorization();
    Log(RequestTag(request) + "Authorization: " + EscapeForLog(MaskPassword(authorization)));
    if (Matches(options.silentAt, "login", "")) return Hang(request);
    if (options.loginRedirect && request.path == kLoginPath) {
      response.status = 302;
      response.set_header("Location", "https://" + LoginOrigin() + kSecondLoginPath);
      response.set_header("Authentication-Info", "Passport1.4 da-status=redir");
      return;
    }
    std::string address;
    std::string refusal = Check(authorization, &address);
    if (!refusal.empty()) {
      Log(RequestTag(request) + "refused: " + refusal);
      response.status = 401;
      response.set_header("WWW-Authenticate",
                          "Passport1.4 da-status=failed,srealm=Passport.example.net,ts=-3,prompt,"
                          "cburl=http://messenger.example.com/logo.gif,cbtxt=Passport");
      return;
    }
    std::string ticket = tickets.Issue(address);
    Log(RequestTag(request) + "ticket issued for " + EscapeForLog(address));
    response.status = 200;
    response.set_header("Authentication-Info",
                        "Passport1.4 da-status=success,tname=MSPAuth,tname=MSPProf,tname=MSPSec,"
                        "from-PP='" + ticket + "',ru=http://messenger.example.com,reason=");
  }

  // The reason for refusing, or empty when address and password match.
  std::string Check(const std::string& authorization, std::string* address) const {
    // Clients escape every byte outside printable ASCII; the escaped values
    // are UTF-8, as the accounts file's addresses and passwords are.
    if (std::any_of(authorization.begin(), authorization.end(), [](char c) { return c & 0x80; })) {
      return "bytes outside ASCII in the header";
    }
    std::optional<PassportFields> fields = ParsePassportAuthorization(authorization);
    if (!fields) return "no Passport1.4 header or a bad %-escape in it";
    const std::string* signIn = FindField(*fields, "sign-in");
    const std::string* password = FindField(*fields, "pwd");
    if (!signIn || !password) return "sign-in or pwd missing";
    if (!IsValidUtf8(*signIn) || !IsValidUtf8(*password)) return "sign-in or pwd is not UTF-8 once decoded";
    for (const char* name : kChallengeFields) {
      if (!FindField(*fields, name)) return std::string("challenge field '") + name + "' missing";
    }
    auto known = credentials.find(LowerAscii(*signIn));
    if (known == credentials.end() || known->second != *password) {
      return "wrong address or password for " + EscapeForLog(*signIn);
    }
    *address = *signIn;
    return {};
  }
};

PassportServer::PassportServer(const Options& options,
                               std::map<std::string, std::string> credentials,
                               TicketStore& tickets)
    : impl_(std::make_unique<Impl>(options, std::move(credentials), tickets)) {}

PassportServer::~PassportServer() { Stop(); }

void PassportServer::Bind(quint16 port) {
  std::string cert = impl_->options.certFile.toStdString();
  std::string key = impl_->options.keyFile.toStdString();
  impl_->server = std::make_unique<RawHeadServer>(cert.c_str(), key.c_str(),
                                                  std::chrono::milliseconds(impl_->options.httpsHeadLimitMs),
                                                  impl_->options.httpsConnectionLimit);
  if (!impl_->server->is_valid()) {
    throw std::runtime_error("cannot load the certificate " + cert + " and key " + key);
  }
  // The library's default socket options share the port with any other
  // process (SO_REUSEPORT); a second devserver must fail to bind instead.
  impl_->server->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  Impl* impl = impl_.get();
  impl_->server->Get(kNexusPath, [impl](const httplib::Request& request, httplib::Response& response) {
    impl->Nexus(request, response);
  });
  for (const char* path : {kLoginPath, kSecondLoginPath}) {
    impl_->server->Get(path, [impl](const httplib::Request& request, httplib::Response& response) {
      impl->Login(request, response);
    });
  }
  impl_->server->set_logger([](const httplib::Request& request, const httplib::Response& response) {
    if (dropAnswer) return Log(RequestTag(request) + "dropped unanswered");
    Log(RequestTag(request) + "answered " + std::to_string(response.status));
  });
  if (port == 0) {
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  } else if (impl_->server->bind_to_port("127.0.0.1", port)) {
    impl_->port = port;
  } else {
    impl_->port = -1;
  }
  if (impl_->port <= 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (HTTPS)");
  }
}

int PassportServer::Port() const { return impl_->port; }

void PassportServer::Start() {
  Impl& impl = *impl_;
  impl.thread = std::thread([&impl] {
    impl.server->listen_after_bind();
    impl.listenEnded = true;
  });
  // The library's stop() does nothing until its accept loop has started: a
  // stop that came earlier would leave the loop, and the join, running for
  // ever. Start returns once the loop runs (or has already ended).
  while (!impl.server->is_running() && !impl.listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PassportServer::Stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace velmora::devserver
