/*
 * Runs a whole sign-in as plain protocol traffic. LineConnection frames CR LF command lines over a
 * loopback TCP socket. FloorPassport keeps one verified TLS connection to the HTTPS port and reads
 * each reply's headers and body. SignInOverBareSockets drives both in order: the dispatch server,
 * then the notification server named in the XFR reply, then the nexus and login GETs (the second
 * needs the challenge), then USR with the ticket and SYN. It counts list entries as LST lines
 * arrive. The Passport connection is kept across sign-ins until Disconnect.
 */
#include "SignInFloor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "ClientIdentity.h"
#include "Loopback.h"
#include "Parsing.h"
#include "PassportText.h"
#include "velmora_config.h"

namespace velmora::bench {
namespace {

// A command connection: lines out, CR LF lines in, each kept in log when
// there is one, as the status log shows it.
class LineConnection {
 public:
  // The connection is made here; on failure fd_ stays negative, so every later Send, ReadLine and
  // Skip fails instead of using a bad descriptor, and "Connected" is logged only on success.
  LineConnection(int port, QStringList* log) : fd_(test::ConnectLoopback(port)), log_(log) {
    if (fd_ >= 0 && log_ != nullptr) log_->append(QStringLiteral("Connected"));
  }
  ~LineConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Send(const std::string& line) {
    const std::string text = line + "\r\n";
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; a short send counts as
    // failure, and the rest is not retried.
    return fd_ >= 0 && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  std::optional<std::string> ReadLine() {
    for (;;) {
      // Bytes after the first CR LF stay in buffer_ for the next ReadLine or Skip, so several
      // lines arriving in one recv are not lost: with "A\r\nB\r\n" buffered, "A" is returned and
      // "B\r\n" stays.
      const std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        if (log_ != nullptr) log_->append(QStringLiteral("IN: ") + QString::fromStdString(line));
        return line;
      }
      char chunk[16384];
      const ssize_t n = fd_ < 0 ? -1 : ::recv(fd_, chunk, sizeof chunk, 0);
      // A closed peer (zero) or an error ends with nullopt, even when part of a line is still
      // buffered.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Sends line and reads the answer.
  std::optional<std::string> Ask(const std::string& line) { return Send(line) ? ReadLine() : std::nullopt; }
  // Takes the body of count bytes that follows a command.
  bool Skip(std::size_t count) {
    // Skip uses what is already buffered first, since a body can arrive in the same recv as its
    // command: with 10 bytes buffered and count 25, it reads until at least 25 are held, drops 25
    // and keeps the rest.
    while (buffer_.size() < count) {
      char chunk[16384];
      const ssize_t n = fd_ < 0 ? -1 : ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    buffer_.erase(0, count);
    return true;
  }

 private:
  int fd_;
  QStringList* log_;
  std::string buffer_;
};

// Returns the zero-based index-th space-separated word: "XFR 3 NS host:1863 0" with index 3 gives
// "host:1863". The result is empty when there are fewer words, and the last word runs to the end
// of the line.
std::string Field(const std::string& line, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = line.find(' ', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  return line.substr(start, line.find(' ', start) - start);
}

std::size_t ContentLength(const std::string& headers) {
  const std::size_t at = headers.find("\r\nContent-Length: ");
  // 18 is the length of "\r\nContent-Length: "; a missing header, or one with other
  // capitalisation, gives 0.
  return at == std::string::npos ? 0 : std::strtoul(headers.c_str() + at + 18, nullptr, 10);
}

}  // namespace

FloorPassport::FloorPassport(const char* caFile, int httpsPort) : port_(httpsPort) {
  context_ = SSL_CTX_new(TLS_client_method());
  // Peers are verified only against caFile; trusted_ records whether it loaded, and Connect does
  // not check it.
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  trusted_ = SSL_CTX_load_verify_locations(context_, caFile, nullptr) == 1;
}

FloorPassport::~FloorPassport() {
  Disconnect();
  SSL_CTX_free(context_);
}

void FloorPassport::Disconnect() {
  // Resetting to null and -1 lets Disconnect run twice and lets Get see that no connection is
  // kept.
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
  ssl_ = nullptr;
  fd_ = -1;
}

bool FloorPassport::Connect() {
  fd_ = test::ConnectLoopback(port_);
  if (fd_ < 0) return false;
  ssl_ = SSL_new(context_);
  SSL_set_fd(ssl_, fd_);
  // Both SNI and the hostname check use "localhost", so the certificate must name it or
  // SSL_connect fails.
  SSL_set_tlsext_host_name(ssl_, "localhost");
  SSL_set1_host(ssl_, "localhost");
  return SSL_connect(ssl_) == 1;
}

std::string FloorPassport::Exchange(const std::string& request) {
  // An empty result (write failure, or close before the header block ends) is what Get reads as a
  // connection the server closed.
  if (SSL_write(ssl_, request.data(), static_cast<int>(request.size())) <= 0) return {};
  std::string received;
  char buffer[16384];
  std::size_t end = std::string::npos;
  while ((end = received.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n <= 0) return {};
    received.append(buffer, static_cast<std::size_t>(n));
  }
  std::string headers = received.substr(0, end + 4);
  std::size_t body = received.size() - headers.size();
  // body starts with the bytes read past the headers; reading on until Content-Length is reached
  // keeps the body out of the next response on this kept connection.
  for (const std::size_t length = ContentLength(headers); body < length;) {
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n <= 0) break;
    body += static_cast<std::size_t>(n);
  }
  return headers;
}

std::string FloorPassport::Get(const std::string& target, const std::string& authorization) {
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
                        "\r\nUser-Agent: MSMSGS\r\nAccept: */*\r\n";
  if (!authorization.empty()) request += authorization + "\r\n";
  request += "Pragma: no-cache\r\n\r\n";
  // A kept connection is tried first; if it yields nothing, one retry is made on a new connection
  // with a full handshake.
  if (ssl_ != nullptr) {
    std::string reply = Exchange(request);
    if (!reply.empty()) return reply;
    Disconnect();  // closed by the server since
  }
  if (!Connect()) {
    Disconnect();
    return {};
  }
  return Exchange(request);
}

int SignInOverBareSockets(int dispatchPort, FloorPassport& passport, const std::string& address,
                          const std::string& password, SignInShown* shown) {
  // With no shown, log stays null and LineConnection logs nothing.
  QStringList* log = shown != nullptr ? &shown->logLines : nullptr;
  const std::string version = std::string(identity::kProtocolVersions);
  std::string nsAddress;
  {
    // The dispatch connection lives only in this block, so it is closed before the notification
    // server is reached.
    LineConnection dispatch(dispatchPort, log);
    if (!dispatch.Ask("VER 1 " + version) || !dispatch.Ask("CVR 2 " + std::string(identity::kClientVersion) + address))
      return -1;
    const auto xfr = dispatch.Ask("USR 3 TWN I " + address);
    if (!xfr || !xfr->starts_with("XFR ")) return -1;
    nsAddress = Field(*xfr, 3);
  }
  // Only the port after ':' in the XFR address is used; the connection always goes to loopback.
  LineConnection ns(std::atoi(nsAddress.substr(nsAddress.find(':') + 1).c_str()), log);
  if (!ns.Ask("VER 4 " + version) || !ns.Ask("CVR 5 " + std::string(identity::kClientVersion) + address)) return -1;
  const auto challengeLine = ns.Ask("USR 6 TWN I " + address);
  // A "S" in field 3 marks the challenge reply; the challenge is all that follows " S ".
  if (!challengeLine || Field(*challengeLine, 3) != "S") return -1;
  const std::string challenge = challengeLine->substr(challengeLine->find(" S ") + 3);

  const std::string login = LoginUrlFromNexusReply(passport.Get("/rdr/pprdr.asp"));
  const std::size_t path = login.find('/', login.find("://") + 3);
  if (path == std::string::npos) return -1;
  const std::string ticket = TicketFromReply(passport.Get(
      login.substr(path),
      BuildAuthorizationHeader(EscapeSiteForOrgUrl(config::kSiteUrl), address, password, challenge)));

  const auto accepted = ns.Ask("USR 7 TWN S " + ticket);
  if (!accepted || Field(*accepted, 2) != "OK") return -1;
  auto syn = ns.Ask("SYN 8 0");
  // The profile message that follows the acceptance carries a body.
  while (syn && syn->starts_with("MSG ")) {
    // The MSG line's last word is its body length; Skip drops that many bytes so the next ReadLine
    // starts at a command.
    if (!ns.Skip(std::strtoul(syn->substr(syn->rfind(' ') + 1).c_str(), nullptr, 10))) return -1;
    syn = ns.ReadLine();
  }
  if (!syn || !syn->starts_with("SYN ")) return -1;
  const int contacts = std::atoi(Field(*syn, 3).c_str());
  // For "SYN 8 1042 20 4", 4 + 4 + 20 = 28 lines are read; lines that do not start with "LST " are
  // read but not counted.
  const int lines = 4 + std::atoi(Field(*syn, 4).c_str()) + contacts;
  int entries = 0;
  for (int i = 0; i < lines; ++i) {
    const auto line = ns.ReadLine();
    if (!line) return -1;
    if (line->starts_with("LST ")) {
      // Field 3 of an LST line is its list mask; each list MarksForMask gives counts one entry,
      // shown as its mark plus the address in field 1.
      const int mask = std::atoi(Field(*line, 3).c_str());
      for (const MarkedList& marked : MarksForMask(mask)) {
        ++entries;
        if (shown != nullptr)
          shown->entries[static_cast<int>(marked.list)].append(QChar::fromLatin1(marked.mark) +
                                                               QString::fromStdString(Field(*line, 1)));
      }
    }
  }
  return entries;
}

}  // namespace velmora::bench
