// The devserver's command line: ports, files, timing and the fault modes
// that tests switch on.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::devserver {

// Where a fault strikes: a server ("dispatch", "ns", "nexus", "login") and,
// for the TCP servers, the command whose arrival sets it off (empty: the
// first line received).
struct FaultTrigger {
  std::string server;
  std::string command;
};

struct Options {
  bool showHelp = false;
  quint16 dispatchPort = 1863;
  quint16 nsPort = 1864;
  quint16 httpsPort = 8443;
  // The ports named to clients instead of the listening ones (0: those), for
  // a proxy in front: the notification server's in XFR, the HTTPS one in
  // DALogin and redirects.
  quint16 advertisedNsPort = 0;
  quint16 advertisedHttpsPort = 0;
  // The host the nexus names in DALogin= and the login server in its
  // redirects: another name than the one the client reached the nexus by
  // makes the login request a second TLS origin.
  std::string loginHost = "localhost";
  // The notification server sends its profile message after "USR ... OK"
  // unless this is set.
  bool noProfile = false;
  QString accountsFile;
  QString certFile;
  QString keyFile;
  int challengeIntervalMs = 60000;  // 0: never
  int ticketLifetimeSeconds = 120;
  bool loginRedirect = false;
  bool daLoginScheme = false;
  std::vector<std::string> refuse;  // "dispatch", "ns", "https"
  std::vector<FaultTrigger> closeAt;
  std::vector<FaultTrigger> resetAt;
  std::vector<FaultTrigger> silentAt;
  bool trickle = false;
  // Each HTTPS connection's request head must have arrived this long after
  // its TLS handshake ended, and at most this many connections are served
  // at once. Not flags: tests shorten them.
  int httpsHeadLimitMs = 5000;
  int httpsConnectionLimit = 256;
  std::size_t burst = 0;
  std::size_t longLine = 0;
  bool garbage = false;
  // Ways in which real servers differ from the emulator's default (kVariants).
  std::vector<std::string> variants;

  bool Plays(std::string_view variant) const;
};

// The server variants --variant accepts, with what each one changes.
struct VariantInfo {
  const char* name;
  const char* description;
};
inline constexpr VariantInfo kVariants[] = {
    {"direct", "the dispatch server signs the client in itself: no XFR, no notification server step"},
    {"dalogin-only", "the nexus header holds only DALogin=https://host:port/path, no field after it"},
    {"lf-only", "the TCP servers end every line with LF alone"},
    {"versions", "other CVR versions and addresses; every LST line has a group field and the address as "
                 "its display name; ADD of a bad address answers 205"},
    {"no-challenge", "no CHL ever (overrides --challenge-interval)"},
    {"one-time-ticket", "a ticket signs in once, and only within 30 s of its issue"},
    {"out-echo", "OUT is answered with OUT, then the server closes"},
    {"push-no-version", "the reverse-list push of an addition has no version field (ADD 0 RL address name); "
                        "a removal is not pushed at all"},
};

// arguments[0] is the program name. Throws std::runtime_error with a text
// for the user on a bad flag or value. With --help, showHelp is set and
// helpText filled.
Options ParseOptions(const QStringList& arguments, QString* helpText);

bool Matches(const std::vector<FaultTrigger>& triggers, std::string_view server,
             std::string_view command);

}  // namespace velmora::devserver
