// The Passport nexus and login servers over HTTPS (cpp-httplib with OpenSSL),
// on 127.0.0.1, in threads of their own. The nexus names the login server in
// "PassportURLs"; the login server checks the Authorization header's
// address and password and issues a ticket into the shared TicketStore.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Options.h"
#include "Tickets.h"

namespace velmora::devserver {

inline constexpr const char* kNexusPath = "/rdr/pprdr.asp";
inline constexpr const char* kLoginPath = "/login.srf";
// Where --login-redirect sends the client first.
inline constexpr const char* kSecondLoginPath = "/login2.srf";

class PassportServer {
 public:
  // credentials: lower-case address to password.
  PassportServer(const Options& options, std::map<std::string, std::string> credentials,
                 TicketStore& tickets);
  ~PassportServer();
  PassportServer(const PassportServer&) = delete;
  PassportServer& operator=(const PassportServer&) = delete;

  // Loads the certificate and binds; port 0 picks a free one. Throws
  // std::runtime_error when either fails.
  void Bind(quint16 port);
  int Port() const;
  void Start();
  // Ends the listener and releases requests held by --silent-at.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::devserver
