#include "CommandLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
// Far more than three settings with comments take.
constexpr long kMaxSettingsFileBytes = 64 * 1024;

// The options that a settings file may set too, by their long names.
constexpr const char* kSettingNames[] = {"server", "nexus", "ca-file"};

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
        "four contact lists. The options, and the settings files below, choose the\n"
        "servers; the program writes no files. Qt's own options (-platform,\n"
        "-style ...) are understood as well.");
    // "-platform" and the other toolkit options are single-dash words: never
    // read them as bundles of one-letter options ("-reverse" is no "-v").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, version, server, nexus, caFile});
  }

  std::string HelpText() const {
    QString text = parser.helpText();
    // The generated first line names the program by its path and hides the options.
    text = QString::fromLatin1(kUsage) + text.mid(text.indexOf(u'\n'));
    return text.toStdString() + SettingsHelp();
  }

  static std::string SettingsHelp() {
    std::string text =
        "\nSettings files, read at start in this order, each replacing what the one\n"
        "before set, the options replacing both:\n";
    const QStringList paths = SettingsFilePaths();
    for (qsizetype i = 0; i < paths.size(); ++i)
      text += "  " + paths[i].toStdString() + (i + 1 == paths.size() ? "  (yours)\n" : "  (system-wide)\n");
    return text +
           "Their keys are the long options' names, outside any section, with the same\n"
           "values; Velmora never writes them. For example, to sign in at a server on\n"
           "another machine whose Passport servers a system authority vouches for:\n"
           "  server=messenger.example.net:1863\n"
           "  nexus=nexus.example.net\n"
           "  ca-file=\n";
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

// "HOST[:PORT]"; the error text, after where, when the value is not of that form.
std::variant<HostPort, std::string> SplitHostPort(const std::string& where, const QString& value) {
  const qsizetype colon = value.indexOf(u':');
  HostPort result{colon < 0 ? value : value.left(colon), std::nullopt};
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

// Opens file for reading when it is a regular file of at most maxBytes: a
// FIFO would wait for a writer, and a huge file would be read whole. The
// problem, naming the file, otherwise.
std::string OpenSmallFile(QFile& file, long maxBytes) {
  const std::string quoted = "'" + file.fileName().toStdString() + "'";
  struct stat status {};
  if (::stat(QFile::encodeName(file.fileName()).constData(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return quoted + " is not a regular file";
    if (status.st_size > maxBytes) return quoted + " is larger than " + std::to_string(maxBytes) + " bytes";
  }
  if (!file.open(QIODevice::ReadOnly)) return "cannot read " + quoted + ": " + file.errorString().toStdString();
  return {};
}

// Sets the option or settings key name (one of kSettingNames) to value in
// run, checked the same way wherever it comes from; the error text, starting
// with where, when the value is bad. A relative certificate path is taken
// from folder when one is given.
std::optional<std::string> ApplySetting(CommandLine& run, const QString& name, const QString& value,
                                        const std::string& where, const QString& folder = {}) {
  if (name == QLatin1String("server")) {
    auto split = SplitHostPort(where, value);
    if (auto* error = std::get_if<std::string>(&split)) return *error;
    const HostPort& server = std::get<HostPort>(split);
    run.dispatchHost = server.host.toStdString();
    run.dispatchPort = server.port.value_or(config::kDispatchPort);
  } else if (name == QLatin1String("nexus")) {
    auto split = SplitHostPort(where, value);
    if (auto* error = std::get_if<std::string>(&split)) return *error;
    run.passport.NexusUrl = "https://" + value.toStdString() + "/rdr/pprdr.asp";
  } else {
    const QString path = value.isEmpty() || folder.isEmpty() ? value : QDir(folder).absoluteFilePath(value);
    if (!path.isEmpty()) {
      QFile file(path);
      if (const std::string problem = OpenSmallFile(file, kMaxCaFileBytes); !problem.empty()) return where + problem;
      // Read from the bytes alone: the TLS library is not opened at start.
      const std::string problem = PemCertificateProblem(file.readAll().toStdString());
      if (!problem.empty()) return where + "'" + path.toStdString() + "' " + problem;
    }
    run.passport.ExtraCaFile = path.toStdString();
  }
  return std::nullopt;
}

// One settings file's values into run; a missing file sets nothing. The
// problem, naming the file and the key, otherwise.
std::optional<std::string> ReadSettingsFile(CommandLine& run, const QString& path) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return std::nullopt;
  {
    // Opened once here for a reason the toolkit's reader would not give.
    QFile file(path);
    if (const std::string problem = OpenSmallFile(file, kMaxSettingsFileBytes); !problem.empty()) return problem;
  }
  const std::string where = path.toStdString() + ": ";
  // Const, so nothing can be set: with nothing changed, the object has
  // nothing to write back to the file when it goes.
  const QSettings settings(path, QSettings::IniFormat);
  if (settings.status() == QSettings::AccessError) return "cannot read '" + path.toStdString() + "'";
  if (settings.status() == QSettings::FormatError)
    return where + "not in the settings format (key=value lines, a section heading in [ ])";
  QStringList keys = settings.allKeys();
  keys.sort();
  for (const QString& key : keys) {
    const bool known = std::any_of(std::begin(kSettingNames), std::end(kSettingNames),
                                   [&](const char* name) { return key == QLatin1String(name); });
    if (!known)
      return where + key.toStdString() + ": unknown key; the keys are server, nexus and ca-file, outside any section";
  }
  for (const char* name : kSettingNames) {
    const QString key = QString::fromLatin1(name);
    if (!settings.contains(key)) continue;
    const QVariant value = settings.value(key);
    const std::string at = where + name + ": ";
    // The format reads an unquoted comma as a list and "@Type(...)" as a value of that type.
    if (value.typeId() == QMetaType::QStringList)
      return at + "'" + value.toStringList().join(QStringLiteral(", ")).toStdString() +
             "' is a list; put a value that holds a comma in double quotes";
    if (value.typeId() != QMetaType::QString) return at + "not a plain text value";
    if (auto problem = ApplySetting(run, key, value.toString(), at, QFileInfo(path).absolutePath())) return problem;
  }
  return std::nullopt;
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

CommandLine BuildDefaults() {
  CommandLine run;
  run.dispatchHost = config::kDispatchHost;
  run.dispatchPort = config::kDispatchPort;
  run.passport = DefaultPassportSettings();
  return run;
}

QStringList SettingsFilePaths() {
  // The user's folder first, then the system's folders, most important first.
  QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  std::reverse(folders.begin(), folders.end());
  QStringList paths;
  for (const QString& folder : folders) paths.append(folder + QStringLiteral("/velmora/velmora.conf"));
  return paths;
}

CommandLine ReadSettingsFiles(const QStringList& paths, const CommandLine& defaults) {
  CommandLine run = defaults;
  for (const QString& path : paths) {
    if (const auto problem = ReadSettingsFile(run, path)) return Failure(*problem);
  }
  return run;
}

CommandLine ParseCommandLine(const QStringList& arguments, const CommandLine& settings) {
  Parser p;
  if (!p.parser.parse(arguments)) return Failure(p.parser.errorText().toStdString());
  if (const auto answer = p.Answer()) return *answer;
  if (!p.parser.positionalArguments().isEmpty())
    return Failure("unexpected argument '" + p.parser.positionalArguments().first().toStdString() + "'");

  CommandLine run = settings;
  for (const QCommandLineOption* option : {&p.server, &p.nexus, &p.caFile}) {
    if (!p.parser.isSet(*option)) continue;
    const QString name = option->names().first();
    if (auto problem = ApplySetting(run, name, p.parser.value(*option), "--" + name.toStdString() + ": "))
      return Failure(*problem);
  }
  return run;
}

}  // namespace velmora
