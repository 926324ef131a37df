/*
 * Turns the command line into an Options value: QCommandLineParser declares every flag with its
 * default, then each value is checked, converted and copied, and the first bad one throws
 * std::runtime_error naming its flag. With --help the function returns early with only showHelp
 * set. Variants are checked against kVariants and applied last, overriding the challenge interval
 * and the ticket lifetime. Plays and Matches are the lookups the servers call while running.
 */
#include "Options.h"

#include <QCommandLineParser>

#include <algorithm>
#include <stdexcept>

#include "DevText.h"

namespace velmora::devserver {

// Exact, case-sensitive comparison against the names given with --variant; a name given twice
// changes nothing.
bool Options::Plays(std::string_view variant) const {
  return std::find(variants.begin(), variants.end(), variant) != variants.end();
}

namespace {

// One line per kVariants entry under the flag's help, each ending in a full stop.
std::string VariantHelp() {
  std::string help = "Play a server variant; repeatable. NAME is one of:";
  for (const VariantInfo& v : kVariants) help += std::string("\n") + v.name + ": " + v.description + ".";
  return help;
}

// The whole value must be unsigned decimal from 0 to max; defaults such as "1863" go through the
// same check. With max 65535, "70000", "-1" and an empty value all throw, so the quint16 casts of
// the callers never wrap.
std::uint64_t Whole(const QCommandLineParser& parser, const QString& name, std::uint64_t max) {
  std::string text = parser.value(name).toStdString();
  std::optional<std::uint64_t> value = ParseDecimal(text);
  if (!value || *value > max) {
    throw std::runtime_error("--" + name.toStdString() + ": '" + text +
                             "' is not a whole number from 0 to " + std::to_string(max));
  }
  return *value;
}

// A host name or IPv4 address that can stand in a URL and in a
// comma-separated header field as it is.
std::string HostName(const std::string& text) {
  // Up to 253 bytes of letters, digits, '.' and '-': no colon, comma, slash or blank, so neither a
  // port nor an IPv6 address gets through. The text is escaped in the message since it may hold
  // any byte.
  const bool plain = !text.empty() && text.size() <= 253 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  if (!plain) {
    throw std::runtime_error("--login-host: '" + EscapeForLog(text) +
                             "' is not a host name or IPv4 address (letters, digits, '.' and '-')");
  }
  return text;
}

std::string CheckedServer(const std::string& server, std::initializer_list<const char*> allowed,
                          const QString& flag) {
  // Names must match exactly; the message lists the allowed ones, for example "(one of dispatch,
  // ns)".
  if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return server == a; })) {
    std::string names;
    for (const char* a : allowed) names += std::string(names.empty() ? "" : ", ") + a;
    throw std::runtime_error("--" + flag.toStdString() + ": unknown server '" + server +
                             "' (one of " + names + ")");
  }
  return server;
}

// "ns:USR" gives server "ns" and command "USR"; "ns" and "ns:" both give an empty command, which
// Matches treats as matching any command. The server part is checked and the command is not, and
// text after a second colon stays in the command.
std::vector<FaultTrigger> Triggers(const QCommandLineParser& parser, const QString& flag,
                                   std::initializer_list<const char*> servers) {
  std::vector<FaultTrigger> out;
  for (const QString& value : parser.values(flag)) {
    std::string text = value.toStdString();
    std::size_t colon = text.find(':');
    std::string server = CheckedServer(text.substr(0, colon), servers, flag);
    std::string command = colon == std::string::npos ? "" : text.substr(colon + 1);
    out.push_back(FaultTrigger{server, command});
  }
  return out;
}

}  // namespace

Options ParseOptions(const QStringList& arguments, QString* helpText) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Local emulator of the messenger's dispatch and notification servers and of the "
      "Passport nexus and login servers. Listens on 127.0.0.1 only; the first line on "
      "standard output names the ports. Port 0 picks a free port.");
  QCommandLineOption help({"h", "help"}, "Show this help.");
  parser.addOptions({
      help,
      {"dispatch-port", "Dispatch server TCP port (default 1863).", "port", "1863"},
      {"ns-port", "Notification server TCP port (default 1864).", "port", "1864"},
      {"https-port", "Passport nexus and login HTTPS port (default 8443).", "port", "8443"},
      {"advertise-ns-port", "Notification server port named in XFR, for a proxy in front of it "
                            "(default 0: the one listened on).", "port", "0"},
      {"advertise-https-port", "HTTPS port named in DALogin= and in redirects, for a proxy in front "
                               "of it (default 0: the one listened on).", "port", "0"},
      {"login-host", "Host named in DALogin= and in redirects (default localhost); the certificate names "
                     "localhost and 127.0.0.1.", "host", "localhost"},
      {"no-profile", "Send no profile message (MSG Hotmail Hotmail and its body) after USR ... OK, for a "
                     "client that cannot read message bodies yet."},
      {"accounts", "Accounts file (JSON).", "file", VELMORA_DEVSERVER_ACCOUNTS},
      {"cert", "TLS certificate (PEM).", "file", VELMORA_DEVSERVER_CERT},
      {"key", "TLS private key (PEM).", "file", VELMORA_DEVSERVER_KEY},
      {"challenge-interval", "Milliseconds between CHL challenges after sign-in; 0 sends none "
                             "(default 60000).", "ms", "60000"},
      {"ticket-lifetime", "Seconds a Passport ticket stays valid (default 120).", "s", "120"},
      {"login-redirect", "The login server first answers with a redirect to a second login path."},
      {"dalogin-scheme", "The nexus writes \"https://\" into DALogin=."},
      {"refuse", "Fault: connections to this server are refused (dispatch, ns, https). "
                 "Repeatable.", "server"},
      {"close-at", "Fault: close the connection when COMMAND arrives (no COMMAND: the first "
                   "line); SERVER is dispatch or ns. Repeatable.", "server[:command]"},
      {"reset-at", "Fault: reset the connection (RST) when COMMAND arrives. Repeatable.",
       "server[:command]"},
      {"silent-at", "Fault: never answer again once COMMAND arrives; SERVER is dispatch, ns, "
                    "nexus or login (the HTTPS ones never answer the request). Repeatable.",
       "server[:command]"},
      {"trickle", "Fault: send every byte of the TCP servers in a write of its own."},
      {"burst", "Fault: add N generated contacts to every account's lists.", "n", "0"},
      {"long-line", "Fault: add a contact whose list line is N bytes long.", "n", "0"},
      {"garbage", "Fault: add a contact whose list line holds NUL and bytes that Windows-1254 "
                  "has no character for."},
      {"variant", QString::fromStdString(VariantHelp()), "name"},
  });
  // Unknown flags and flags missing their value fail here.
  if (!parser.parse(arguments)) throw std::runtime_error(parser.errorText().toStdString());
  if (!parser.positionalArguments().isEmpty()) {
    throw std::runtime_error("unexpected argument '" +
                             parser.positionalArguments().first().toStdString() + "'");
  }
  Options o;
  // Help is handled before any value is checked, so --help works even beside bad values.
  if (parser.isSet(help)) {
    o.showHelp = true;
    if (helpText) *helpText = parser.helpText();
    return o;
  }
  // Whole bounds each port at 65535 before the cast.
  o.dispatchPort = static_cast<quint16>(Whole(parser, "dispatch-port", 65535));
  o.nsPort = static_cast<quint16>(Whole(parser, "ns-port", 65535));
  o.httpsPort = static_cast<quint16>(Whole(parser, "https-port", 65535));
  o.advertisedNsPort = static_cast<quint16>(Whole(parser, "advertise-ns-port", 65535));
  o.advertisedHttpsPort = static_cast<quint16>(Whole(parser, "advertise-https-port", 65535));
  o.loginHost = HostName(parser.value("login-host").toStdString());
  o.noProfile = parser.isSet("no-profile");
  o.accountsFile = parser.value("accounts");
  o.certFile = parser.value("cert");
  o.keyFile = parser.value("key");
  // 86400000 ms is one day and fits an int.
  o.challengeIntervalMs = static_cast<int>(Whole(parser, "challenge-interval", 86400000));
  o.ticketLifetimeSeconds = static_cast<int>(Whole(parser, "ticket-lifetime", 86400));
  o.loginRedirect = parser.isSet("login-redirect");
  o.daLoginScheme = parser.isSet("dalogin-scheme");
  for (const QString& server : parser.values("refuse")) {
    o.refuse.push_back(CheckedServer(server.toStdString(), {"dispatch", "ns", "https"}, "refuse"));
  }
  o.closeAt = Triggers(parser, "close-at", {"dispatch", "ns"});
  o.resetAt = Triggers(parser, "reset-at", {"dispatch", "ns"});
  // Only silent-at accepts the HTTPS servers nexus and login.
  o.silentAt = Triggers(parser, "silent-at", {"dispatch", "ns", "nexus", "login"});
  o.trickle = parser.isSet("trickle");
  o.burst = Whole(parser, "burst", 1000000);
  o.longLine = Whole(parser, "long-line", 100000000);
  o.garbage = parser.isSet("garbage");
  // Unknown names throw; repeated ones are kept.
  for (const QString& value : parser.values("variant")) {
    const std::string name = value.toStdString();
    if (std::none_of(std::begin(kVariants), std::end(kVariants), [&](const VariantInfo& v) { return name == v.name; }))
      throw std::runtime_error("--variant: unknown variant '" + name + "' (see --help)");
    o.variants.push_back(name);
  }
  // These run after every flag, so no-challenge beats --challenge-interval and one-time-ticket
  // sets 30 seconds whatever --ticket-lifetime said.
  if (o.Plays("no-challenge")) o.challengeIntervalMs = 0;
  if (o.Plays("one-time-ticket")) o.ticketLifetimeSeconds = 30;
  return o;
}

bool Matches(const std::vector<FaultTrigger>& triggers, std::string_view server,
             std::string_view command) {
  // A trigger matches when its server equals the server name exactly and its command is empty or
  // equals the command; "ns:USR" fires on USR lines of the notification server only.
  return std::any_of(triggers.begin(), triggers.end(), [&](const FaultTrigger& t) {
    return t.server == server && (t.command.empty() || t.command == command);
  });
}

}  // namespace velmora::devserver
