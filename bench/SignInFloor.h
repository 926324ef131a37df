// The sign-in at its floor: the whole dialogue with the emulator over bare
// sockets, the two Passport GETs included, with nothing of the client's own.
#pragma once

#include <openssl/ssl.h>

#include <QStringList>
#include <string>

#include "FloorWindow.h"

namespace velmora::bench {

// The Passport side of the floor: one TLS context, its trust (the
// emulator's certificate alone) loaded once, and one connection to the
// emulator's HTTPS port that both GETs share.
class FloorPassport {
 public:
  FloorPassport(const char* caFile, int httpsPort);
  ~FloorPassport();
  FloorPassport(const FloorPassport&) = delete;
  FloorPassport& operator=(const FloorPassport&) = delete;

  bool Trusted() const { return trusted_; }
  // Drops the connection, so that the next GET makes a new one with a full
  // handshake.
  void Disconnect();
  // One GET of target on the kept connection (made when there is none, or
  // again when the server closed it); the response headers, the body read
  // and dropped. Empty on failure.
  std::string Get(const std::string& target, const std::string& authorization = {});

 private:
  bool Connect();
  std::string Exchange(const std::string& request);

  SSL_CTX* context_ = nullptr;
  bool trusted_ = false;
  int port_ = 0;
  int fd_ = -1;
  SSL* ssl_ = nullptr;
};

// What the client's window shows of a sign-in: the status log's lines
// ("Connected" at each connection, "IN: " and each line received) and each
// view's entries (mark and address).
struct SignInShown {
  QStringList logLines;
  ViewEntries entries;
};

// The whole sign-in of address/password at the dispatch server on
// dispatchPort: greeting, version, switch-over to the notification server,
// the ticket from passport, the list download to its last line. The number
// of list entries received, or -1 when a step failed. With shown, what the
// window would show is kept there as it arrives.
int SignInOverBareSockets(int dispatchPort, FloorPassport& passport, const std::string& address,
                          const std::string& password, SignInShown* shown = nullptr);

}  // namespace velmora::bench
