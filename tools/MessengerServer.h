// The dispatch server and the notification server of the messenger: a
// QTcpServer on 127.0.0.1 whose connections speak the line protocol. The
// dispatch server only greets and redirects; the notification server signs
// in with a Passport ticket, sends the lists, edits them and challenges the
// client. The fault modes of Options act on both. As real servers do, an
// address is signed in once: a new sign-in ends the older session, and a
// forward-list edit of one account reaches the reverse list of the account
// it names, with a push to that account's session.
#pragma once

#include <QObject>
#include <QTcpServer>

#include <map>
#include <string>
#include <string_view>

#include "Accounts.h"
#include "Options.h"
#include "Tickets.h"

namespace velmora::devserver {

// The identity the client sends in "QRY", and the key it hashes with.
inline constexpr std::string_view kProductId = "SBHH3181N!63BIN6";
inline constexpr std::string_view kProductKey = "KH3RZ?WQDJ8NL%TB";

class Session;

class MessengerServer : public QObject {
 public:
  enum class Role { kDispatch, kNotification };

  MessengerServer(Role role, AccountBook& accounts, TicketStore& tickets, const Options& options);
  ~MessengerServer() override;

  bool Listen(quint16 port);
  quint16 Port() const { return server_.serverPort(); }
  // Where the dispatch server's "XFR" sends the client.
  void SetNotificationPort(quint16 port) { nsPort_ = port; }
  void SetDispatchPort(quint16 port) { dispatchPort_ = port; }

  Role GetRole() const { return role_; }
  const char* Name() const { return role_ == Role::kDispatch ? "dispatch" : "ns"; }
  AccountBook& Accounts() { return accounts_; }
  TicketStore& Tickets() { return tickets_; }
  const Options& Settings() const { return options_; }
  quint16 NotificationPort() const { return nsPort_; }
  quint16 DispatchPort() const { return dispatchPort_; }

  // Records session as the one signed in to account; returns the session
  // that was signed in to it until now, if any.
  Session* SignedIn(const Account& account, Session* session);
  // Forgets session, if it is still the one signed in to account.
  void SignedOut(const Account& account, const Session* session);
  // editor has just added contact to its forward list, or removed it: when
  // contact is an account, its reverse list follows, and its session, if it
  // is signed in here, is told.
  void ForwardListChanged(const Account& editor, std::string_view contact, bool added);

 private:
  void Accept();

  Role role_;
  AccountBook& accounts_;
  TicketStore& tickets_;
  const Options& options_;
  QTcpServer server_;
  quint16 nsPort_ = 0;
  quint16 dispatchPort_ = 0;
  int sessions_ = 0;
  unsigned notifications_ = 0;
  std::map<const Account*, Session*> signedIn_;
};

}  // namespace velmora::devserver
