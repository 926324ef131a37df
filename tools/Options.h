// The devserver's command line: ports, files, timing and the fault modes
// that tests switch on.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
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
  std::size_t burst = 0;
  std::size_t longLine = 0;
  bool garbage = false;
};

// arguments[0] is the program name. Throws std::runtime_error with a text
// for the user on a bad flag or value. With --help, showHelp is set and
// helpText filled.
Options ParseOptions(const QStringList& arguments, QString* helpText);

bool Matches(const std::vector<FaultTrigger>& triggers, std::string_view server,
             std::string_view command);

}  // namespace velmora::devserver
