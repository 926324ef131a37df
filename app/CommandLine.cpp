#include "CommandLine.h"

#include <QCommandLineParser>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <variant>

#include "CommandChannel.h"
#include "PemCertificate.h"
#include "TextCuts.h"
#include "velmora_config.h"

namespace velmora {
namespace {

// Far more than a certificate, or a bundle of a few hundred, takes.
constexpr long kMaxCaFileBytes = 4 * 1024 * 1024;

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

// The error line quotes what was typed; a control character in it (a line
// break in a value) is shown as "\xNN", so the message stays one line.
std::string Visible(const std::string& text) {
  return EscapeBytes(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; }, "\\x");
}

CommandLine Failure(const std::string& message) {
  CommandLine failed;
  failed.outcome = CommandLine::Outcome::kError;
  failed.text = "velmora: " + Visible(message);
  return failed;
}

// The toolkit's own options, as QApplication takes them out of the arguments
// (with one dash or two), and whether each takes a value. Known before the
// toolkit starts, a bad command line is answered without a display.
struct ToolkitOption {
  const char* name;
  bool takesValue;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},  {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"reverse", false},
    {"session", true},   {"display", true},  {"geometry", true}, {"style", true}, {"stylesheet", true},
    {"widgetcount", false}, {"name", true},  {"title", true},    {"visual", true}, {"ncols", true},
    {"cmap", false},     {"sync", false},    {"nograb", false},  {"dograb", false}, {"fn", true},
    {"font", true},      {"bg", true},       {"background", true}, {"fg", true}, {"foreground", true},
    {"btn", true},       {"button", true},   {"im", true},       {"inputstyle", true}, {"testability", false},
    {"qmljsdebugger", true},
};

// The arguments less the toolkit's options and their values.
QStringList WithoutToolkitOptions(const QStringList& arguments) {
  QStringList ours;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString word = arguments[i];
    if (i == 0 || !word.startsWith(u'-') || word == QStringLiteral("--")) {
      ours.append(word);
      continue;
    }
    word.remove(0, word.startsWith(QStringLiteral("--")) ? 2 : 1);
    // "-style=Fusion" carries its value in the same argument.
    const qsizetype equals = word.indexOf(u'=');
    const QString name = equals < 0 ? word : word.left(equals);
    const auto known = std::find_if(std::begin(kToolkitOptions), std::end(kToolkitOptions),
                                    [&](const ToolkitOption& o) { return name == QLatin1String(o.name); });
    if (known == std::end(kToolkitOptions) || (equals >= 0 && !known->takesValue)) {
      ours.append(arguments[i]);
      continue;
    }
    if (known->takesValue && equals < 0) ++i;  // the value follows
  }
  return ours;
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
  // The sockets are IPv4 only.
  if (value.startsWith(u'[') || value.count(u':') > 1)
    return where + "'" + value.toStdString() + "' is an IPv6 address; only host names and IPv4 addresses are supported";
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

std::ostream& operator<<(std::ostream& out, CommandLine::Outcome outcome) {
  static constexpr const char* kNames[] = {"run", "help", "version", "error"};
  return out << kNames[static_cast<int>(outcome)];
}

void CommandLine::ApplyDispatch(CommandChannel& channel) const { channel.SetDispatchServer(dispatchHost, dispatchPort); }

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
  CommandLine line = ParseCommandLine(WithoutToolkitOptions(arguments));
  if (line.outcome == CommandLine::Outcome::kRun) return std::nullopt;
  return line;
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
      // Opening a FIFO would wait for a writer, and a huge file would be read
      // whole: only a regular file of a certificate's size is opened.
      struct stat status {};
      const QByteArray local = QFile::encodeName(path);
      if (::stat(local.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return Failure("--ca-file: '" + path.toStdString() + "' is not a regular file");
      if (::stat(local.constData(), &status) == 0 && status.st_size > kMaxCaFileBytes)
        return Failure("--ca-file: '" + path.toStdString() + "' is larger than " + std::to_string(kMaxCaFileBytes) +
                       " bytes");
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly))
        return Failure("--ca-file: cannot read '" + path.toStdString() + "': " + file.errorString().toStdString());
      // Read from the bytes alone: the TLS library is not opened at start.
      const std::string problem = PemCertificateProblem(file.readAll().toStdString());
      if (!problem.empty()) return Failure("--ca-file: '" + path.toStdString() + "' " + problem);
    }
    run.passport.ExtraCaFile = path.toStdString();
  }
  return run;
}

}  // namespace velmora
