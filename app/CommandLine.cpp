#include "CommandLine.h"

#include <QCommandLineParser>
#include <QFile>

#include <cstdio>
#include <variant>

#include "ClientSocket.h"
#include "PemCertificate.h"
#include "velmora_config.h"

namespace velmora {
namespace {

constexpr const char* kUsage =
    "Usage: velmora [--server HOST[:PORT]] [--nexus HOST[:PORT]] [--ca-file FILE] [--help] [--version]";

struct Parser {
  QCommandLineParser parser;
  QCommandLineOption help{{"h", "help"}, "Show this help and exit."};
  QCommandLineOption version{{"v", "version"}, "Show the version and exit."};
  QCommandLineOption server{"server",
                            QString("Dispatch server to sign in at (default %1:%2). PORT defaults to %2.")
                                .arg(config::kDispatchHost)
                                .arg(config::kDispatchPort),
                            "HOST[:PORT]"};
  QCommandLineOption nexus{"nexus",
                           QString("Passport nexus, asked over HTTPS at https://HOST[:PORT]/rdr/pprdr.asp "
                                   "(default %1). PORT defaults to 443.")
                               .arg(config::kNexusHost),
                           "HOST[:PORT]"};
  QCommandLineOption caFile{"ca-file",
                            QString("PEM certificate trusted for Passport besides the system's authorities "
                                    "(default %1). An empty FILE trusts the system's authorities only.")
                                .arg(*config::kExtraCaFile ? config::kExtraCaFile : "none"),
                            "FILE"};

  Parser() {
    parser.setApplicationDescription(
        "Velmora signs in to an instant-messaging service and shows the account's\n"
        "four contact lists. The options choose the servers; the program reads no\n"
        "settings and writes no files. Qt's own options (-platform, -style ...)\n"
        "are understood as well.");
    // "-platform" and the other toolkit options are single-dash words: never
    // read them as bundles of one-letter options ("-reverse" is no "-v").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, version, server, nexus, caFile});
  }

  std::string HelpText() const {
    QString text = parser.helpText();
    // The generated first line names the program by its path and hides the options.
    text = QString::fromLatin1(kUsage) + text.mid(text.indexOf(u'\n'));
    return text.toStdString();
  }

  // Help or version when asked for, whatever else the arguments hold.
  std::optional<CommandLine> Answer() const {
    CommandLine answer;
    if (parser.isSet(help)) {
      answer.outcome = CommandLine::Outcome::kHelp;
      answer.text = HelpText();
    } else if (parser.isSet(version)) {
      answer.outcome = CommandLine::Outcome::kVersion;
      answer.text = std::string("velmora ") + config::kVersion + "\n";
    } else {
      return std::nullopt;
    }
    return answer;
  }
};

CommandLine Failure(const std::string& message) {
  CommandLine failed;
  failed.outcome = CommandLine::Outcome::kError;
  failed.text = "velmora: " + message;
  return failed;
}

// A host name or an IPv4 address: letters, digits, ".", "-" and "_". Anything
// else would reach the socket's name lookup or the nexus URL as something
// other than a host.
bool IsHostText(const QString& host) {
  if (host.isEmpty()) return false;
  for (const QChar c : host) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                    c == u'.' || c == u'-' || c == u'_';
    if (!ok) return false;
  }
  return true;
}

struct HostPort {
  QString host;
  std::optional<int> port;
};

// "HOST[:PORT]"; the error text when the value is not of that form.
std::variant<HostPort, std::string> SplitHostPort(const QString& option, const QString& value) {
  const qsizetype colon = value.indexOf(u':');
  HostPort result{colon < 0 ? value : value.left(colon), std::nullopt};
  const std::string where = "--" + option.toStdString() + ": ";
  if (result.host.isEmpty()) return where + "the host is empty in '" + value.toStdString() + "'";
  if (!IsHostText(result.host)) return where + "'" + result.host.toStdString() + "' is not a host name or address";
  if (colon >= 0) {
    const QString portText = value.mid(colon + 1);
    bool digitsOnly = !portText.isEmpty();
    for (const QChar c : portText) digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
    const int port = digitsOnly && portText.size() <= 5 ? portText.toInt() : 0;
    if (port < 1 || port > 65535)
      return where + "the port '" + portText.toStdString() + "' is not a number from 1 to 65535";
    result.port = port;
  }
  return result;
}

}  // namespace

void CommandLine::ApplyDispatch(TClientSocket& clientSocket1) const {
  clientSocket1.SetHost(dispatchHost);
  clientSocket1.SetPort(dispatchPort);
}

int CommandLine::Print() const {
  std::FILE* out = outcome == Outcome::kError ? stderr : stdout;
  std::fputs(text.c_str(), out);
  if (outcome == Outcome::kError) std::fputc('\n', out);
  std::fflush(out);
  return ExitCode();
}

std::optional<CommandLine> AnswerBeforeToolkit(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return AnswerBeforeToolkit(arguments);
}

std::optional<CommandLine> AnswerBeforeToolkit(const QStringList& arguments) {
  Parser p;
  // The toolkit's options are unknown here: they make the parse fail but
  // leave what was recognised in place.
  const bool onlyOurs = p.parser.parse(arguments);
  if (auto answer = p.Answer()) return answer;
  if (!onlyOurs) return std::nullopt;
  CommandLine line = ParseCommandLine(arguments);
  if (line.outcome == CommandLine::Outcome::kError) return line;
  return std::nullopt;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
  Parser p;
  if (!p.parser.parse(arguments)) return Failure(p.parser.errorText().toStdString());
  if (const auto answer = p.Answer()) return *answer;
  if (!p.parser.positionalArguments().isEmpty())
    return Failure("unexpected argument '" + p.parser.positionalArguments().first().toStdString() + "'");

  CommandLine run;
  run.dispatchHost = config::kDispatchHost;
  run.dispatchPort = config::kDispatchPort;
  run.passport = DefaultPassportSettings();
  if (p.parser.isSet(p.server)) {
    auto split = SplitHostPort("server", p.parser.value(p.server));
    if (auto* error = std::get_if<std::string>(&split)) return Failure(*error);
    const HostPort& server = std::get<HostPort>(split);
    run.dispatchHost = server.host.toStdString();
    run.dispatchPort = server.port.value_or(config::kDispatchPort);
  }
  if (p.parser.isSet(p.nexus)) {
    const QString value = p.parser.value(p.nexus);
    auto split = SplitHostPort("nexus", value);
    if (auto* error = std::get_if<std::string>(&split)) return Failure(*error);
    run.passport.NexusUrl = "https://" + value.toStdString() + "/rdr/pprdr.asp";
  }
  if (p.parser.isSet(p.caFile)) {
    const QString path = p.parser.value(p.caFile);
    if (!path.isEmpty()) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly))
        return Failure("--ca-file: cannot read '" + path.toStdString() + "': " + file.errorString().toStdString());
      // Read from the bytes alone: the TLS library is not opened at start.
      if (!HoldsPemCertificate(file.readAll().toStdString()))
        return Failure("--ca-file: '" + path.toStdString() + "' holds no PEM certificate");
    }
    run.passport.ExtraCaFile = path.toStdString();
  }
  return run;
}

}  // namespace velmora
