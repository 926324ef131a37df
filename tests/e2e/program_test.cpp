// The built program as a user starts it: its command line or its settings
// files name the emulator's ports and certificate, and it signs in there
// (the credentials typed by a preloaded helper, SignInOnShow.cpp). Help,
// version and bad values end the process with their exit codes and texts,
// without a display; a bad settings file shows in a box too where there is
// one (reported by ReportBox.cpp).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <map>
#include <utility>
#include <vector>

#include "DevServerProcess.h"
#include "EventLoop.h"
#include "../app/TestNames.h"

namespace velmora::e2e {
namespace {

// Settings texts, arguments and expected lines are written with "{dispatch}"
// and "{https}" for the emulator's ports, "{nowhere}" for a port where no
// server listens, "{cert}" for the certificate's path and "{user}" for the
// user's settings file.
using Marks = std::vector<std::pair<QString, QString>>;

QString Filled(QString text, const Marks& marks) {
  for (const auto& [mark, value] : marks) text.replace(mark, value);
  return text;
}

QStringList Filled(QStringList texts, const Marks& marks) {
  for (QString& text : texts) text = Filled(text, marks);
  return texts;
}

// The program's environment: no display and no platform chosen, unless the
// test asks for one, and settings folders of its own, so that no settings
// file of this machine's is read. A runtime folder of its own keeps the
// toolkit from warning about a missing one on standard error.
class ProgramEnvironment {
 public:
  ProgramEnvironment() {
    QDir(dir_.path()).mkpath(QStringLiteral("user/velmora"));
    QDir(dir_.path()).mkpath(QStringLiteral("system/velmora"));
    QDir(dir_.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    variables_ = QProcessEnvironment::systemEnvironment();
    variables_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("runtime")));
    variables_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("user")));
    variables_.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir_.filePath(QStringLiteral("system")));
    variables_.remove(QStringLiteral("DISPLAY"));
    variables_.remove(QStringLiteral("WAYLAND_DISPLAY"));
    variables_.remove(QStringLiteral("QT_QPA_PLATFORM"));
  }

  QString UserFile() const { return dir_.filePath(QStringLiteral("user/velmora/velmora.conf")); }
  QString SystemFile() const { return dir_.filePath(QStringLiteral("system/velmora/velmora.conf")); }
  // Writes text to path; nullptr leaves no file there.
  static void Write(const QString& path, const char* text, const Marks& marks) {
    if (text == nullptr) return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(Filled(QString::fromUtf8(text), marks).toUtf8());
  }
  // Every file in the settings folders with its bytes.
  std::map<QString, QByteArray> SettingsFiles() const {
    std::map<QString, QByteArray> files;
    for (const char* folder : {"user", "system"}) {
      QDirIterator it(dir_.filePath(QString::fromLatin1(folder)), QDir::Files | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        QFile file(it.next());
        files[file.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
      }
    }
    return files;
  }

  QProcessEnvironment& Variables() { return variables_; }

 private:
  QTemporaryDir dir_;
  QProcessEnvironment variables_;
};

const QStringList kEmulatorOptions = {"-platform", "offscreen",   "--server",  "127.0.0.1:{dispatch}",
                                      "--nexus",   "127.0.0.1:{https}", "--ca-file", "{cert}"};
const char* const kEmulatorSettings = "server=127.0.0.1:{dispatch}\nnexus=127.0.0.1:{https}\nca-file={cert}\n";
const char* const kElsewhereSettings = "server=127.0.0.1:{nowhere}\nnexus=127.0.0.1:{https}\nca-file={cert}\n";

struct SignInCase {
  const char* name;
  QStringList arguments;
  const char* systemFile;  // nullptr: none
  const char* userFile;
  const char* certificate;  // copied to {cert}
  const char* shows;        // in the emulator's output
  bool ticketIssued;
};

void PrintTo(const SignInCase& c, std::ostream* os) { *os << c.name; }

const SignInCase kSignInCases[] = {
    {"the command line names the emulator", kEmulatorOptions, nullptr, nullptr, VELMORA_DEVSERVER_CERT,
     "[ns#1] <- SYN 8 0\n", true},
    // Another certificate replaces the build's: the emulator is not trusted,
    // no ticket comes, and the server refuses the empty one.
    {"another certificate is not trusted", kEmulatorOptions, nullptr, nullptr, VELMORA_OTHER_CERT,
     "[ns#1] -> 911 7\n", false},
    // As the menu starts it: no options at all.
    {"the user's settings file alone", {}, nullptr, kEmulatorSettings, VELMORA_DEVSERVER_CERT, "[ns#1] <- SYN 8 0\n",
     true},
    {"the system's settings file, its server replaced by the user's", {}, kElsewhereSettings,
     "server=127.0.0.1:{dispatch}\n", VELMORA_DEVSERVER_CERT, "[ns#1] <- SYN 8 0\n", true},
    {"the command line replacing a settings file's server", {"--server", "127.0.0.1:{dispatch}"}, nullptr,
     kElsewhereSettings, VELMORA_DEVSERVER_CERT, "[ns#1] <- SYN 8 0\n", true},
};

class ProgramSignIn : public ::testing::TestWithParam<SignInCase> {};

TEST_P(ProgramSignIn, ReachesTheServersItIsPointedAt) {
  const SignInCase& c = GetParam();
  DevServerProcess server;
  ASSERT_TRUE(server.Started()) << server.ErrorOutput();
  // A copy in a folder of its own: nothing of the build's defaults is used.
  const QString certificate = server.PathFor(QStringLiteral("ca.pem"));
  ASSERT_TRUE(QFile::copy(QString::fromLatin1(c.certificate), certificate));
  // Port 1 (tcpmux) has no server on any machine these tests run on.
  const Marks marks = {{"{dispatch}", QString::number(server.DispatchPort())},
                       {"{https}", QString::number(server.HttpsPort())},
                       {"{nowhere}", QStringLiteral("1")},
                       {"{cert}", certificate}};
  ProgramEnvironment environment;
  ProgramEnvironment::Write(environment.SystemFile(), c.systemFile, marks);
  ProgramEnvironment::Write(environment.UserFile(), c.userFile, marks);
  const auto settingsBefore = environment.SettingsFiles();

  QProcess program;
  environment.Variables().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.Variables().insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_SIGN_IN_PRELOAD));
  environment.Variables().insert(QStringLiteral("VELMORA_TEST_ADDRESS"), QStringLiteral("demo@example.com"));
  environment.Variables().insert(QStringLiteral("VELMORA_TEST_PASSWORD"), QStringLiteral("velmora"));
  program.setProcessEnvironment(environment.Variables());
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QStringLiteral(VELMORA_PROGRAM), Filled(c.arguments, marks));
  ASSERT_TRUE(program.waitForStarted(10000));

  EXPECT_TRUE(server.WaitForOutput(c.shows, 30000)) << server.Output();
  const std::vector<std::string> dispatch = server.Lines("dispatch", "<-");
  ASSERT_FALSE(dispatch.empty());
  EXPECT_EQ(dispatch.front(), "VER 1 MSNP8 CVR0");
  // Refused at the TLS handshake, an untrusted client never gets to ask.
  EXPECT_EQ(server.Output().find("[https] GET /rdr/pprdr.asp: nexus request") != std::string::npos, c.ticketIssued);
  EXPECT_EQ(server.Output().find("ticket issued for demo@example.com") != std::string::npos, c.ticketIssued);
  if (c.ticketIssued) {
    EXPECT_TRUE(server.WaitForOutput("[ns#1] -> LST ayse.yilmaz@example.com "));
  }
  EXPECT_EQ(program.state(), QProcess::Running) << "the program ended early";

  program.terminate();
  program.waitForFinished(10000);
  // The settings files are read, never written: nothing new beside them.
  EXPECT_EQ(environment.SettingsFiles(), settingsBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramSignIn, ::testing::ValuesIn(kSignInCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

struct ExitCase {
  const char* name;
  QStringList arguments;
  int exitCode;
  const char* standardOutputStart;
  const char* standardError;
  const char* userFile = nullptr;  // the user's settings file; nullptr: none
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

const ExitCase kExitCases[] = {
    {"help", {"--help"}, 0, "Usage: velmora [--server HOST[:PORT]] [--nexus HOST[:PORT]] [--ca-file FILE]", ""},
    {"version", {"--version"}, 0, "velmora ", ""},
    {"help among the toolkit's options", {"-style", "Fusion", "-h"}, 0, "Usage: velmora ", ""},
    {"bad port", {"--server", "127.0.0.1:65536"}, 2, "",
     "velmora: --server: the port '65536' is not a number from 1 to 65535\n"},
    {"empty host", {"--nexus", ":8443"}, 2, "", "velmora: --nexus: the host is empty in ':8443'\n"},
    {"unreadable certificate", {"--ca-file", "/nonexistent.pem"}, 2, "",
     "velmora: --ca-file: cannot read '/nonexistent.pem': No such file or directory\n"},
    // Told apart from the toolkit's own options before the toolkit starts:
    // no display is needed to report them.
    {"unknown option", {"-platform", "offscreen", "--port", "1863"}, 2, "",
     "velmora: Unknown option 'port'.\n"},
    {"unknown option alone", {"--bogus"}, 2, "", "velmora: Unknown option 'bogus'.\n"},
    {"option without its value", {"--server"}, 2, "", "velmora: Missing value after '--server'.\n"},
    {"IPv6 address", {"--server", "[::1]:1863"}, 2, "",
     "velmora: --server: '[::1]:1863' is an IPv6 address; only host names and IPv4 addresses are supported\n"},
    {"bad port in the settings file", {}, 2, "",
     "velmora: {user}: server: the port '0' is not a number from 1 to 65535\n", "server=127.0.0.1:0\n"},
    {"unknown key in the settings file", {}, 2, "",
     "velmora: {user}: port: unknown key; the keys are server, nexus and ca-file, outside any section\n",
     "port=1863\n"},
    {"help whatever the settings file holds", {"--help"}, 0, "Usage: velmora ", "", "port=1863\n"},
};

class ProgramExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProgramExit, PrintsAndEndsWithItsCode) {
  const ExitCase& c = GetParam();
  ProgramEnvironment environment;
  const Marks marks = {{"{user}", environment.UserFile()}};
  ProgramEnvironment::Write(environment.UserFile(), c.userFile, marks);
  QProcess program;
  program.setProcessEnvironment(environment.Variables());
  program.start(QStringLiteral(VELMORA_PROGRAM), c.arguments);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), c.exitCode);
  EXPECT_TRUE(program.readAllStandardOutput().startsWith(c.standardOutputStart));
  EXPECT_EQ(program.readAllStandardError(), Filled(QString::fromUtf8(c.standardError), marks).toUtf8());
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramExit, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

// A bad settings file from the menu: no terminal shows the line, so a box
// does where there is a display. The program's exit code and its one line on
// standard error stay as they are whether the box can show or not.
struct BoxCase {
  const char* name;
  bool virtualDisplay;   // run inside xvfb-run
  const char* display;   // DISPLAY otherwise; nullptr: none
  const char* platform;  // QT_QPA_PLATFORM; nullptr: the toolkit's choice
  bool boxShown;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

const BoxCase kBoxCases[] = {
    {"a display shows the line in a box", true, nullptr, nullptr, true},
    // Display 987 has no server: the toolkit cannot start and ends its process.
    {"a display that cannot be opened", false, ":987", nullptr, false},
    {"off-screen nobody could close a box", false, ":987", "offscreen", false},
};

class ProgramSettingsError : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ProgramSettingsError, ShowsWhereItCanBeSeen) {
  const BoxCase& c = GetParam();
  if (c.virtualDisplay && QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
    GTEST_SKIP() << "xvfb-run is not installed";
  ProgramEnvironment environment;
  ProgramEnvironment::Write(environment.UserFile(), "nexus=nexus.example.net:0\n", {});
  const QString line = QStringLiteral("velmora: %1: nexus: the port '0' is not a number from 1 to 65535")
                           .arg(environment.UserFile());
  QTemporaryDir reportDir;
  const QString report = reportDir.filePath(QStringLiteral("box"));
  environment.Variables().insert(QStringLiteral("VELMORA_TEST_BOX_REPORT"), report);
  if (c.display) environment.Variables().insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
  if (c.platform) environment.Variables().insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform));

  QProcess program;
  // Killed, xvfb-run would leave its X server and the program running: they
  // get a process group of their own, which goes whole if the test fails.
  program.setChildProcessModifier([] { ::setpgid(0, 0); });
  const auto endGroup = qScopeGuard([&] {
    if (program.state() == QProcess::NotRunning) return;
    ::kill(-static_cast<pid_t>(program.processId()), SIGKILL);
    program.waitForFinished(10000);
  });
  const QString preload = QStringLiteral("LD_PRELOAD=" VELMORA_REPORT_BOX_PRELOAD);
  if (c.virtualDisplay) {
    program.setProcessEnvironment(environment.Variables());
    program.start(QStringLiteral("xvfb-run"), {"-a", "-s", "-screen 0 800x600x24", "env", preload, VELMORA_PROGRAM});
  } else {
    environment.Variables().insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_REPORT_BOX_PRELOAD));
    program.setProcessEnvironment(environment.Variables());
    program.start(QStringLiteral(VELMORA_PROGRAM), {});
  }
  // Generous: the virtual display takes a while to start.
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 2);
  EXPECT_EQ(program.readAllStandardError().toStdString(), line.toStdString() + "\n");
  QFile shown(report);
  if (c.boxShown) {
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly)) << "no box was shown";
    EXPECT_EQ(QString::fromUtf8(shown.readAll()), QStringLiteral("Velmora\ncritical\n") + line);
  } else {
    EXPECT_FALSE(shown.exists());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramSettingsError, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

}  // namespace
}  // namespace velmora::e2e
