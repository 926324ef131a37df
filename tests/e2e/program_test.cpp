// The built program as a user starts it: its command line names the
// emulator's ports and certificate, and it signs in there (the credentials
// typed by a preloaded helper, SignInOnShow.cpp). Help, version and bad
// values end the process with their exit codes and texts, without a display.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "DevServerProcess.h"
#include "EventLoop.h"
#include "../app/TestNames.h"

namespace velmora::e2e {
namespace {

// The program's environment: no display and no platform chosen, unless the
// command line asks for one. A runtime folder of its own keeps the toolkit
// from warning about a missing one on standard error.
QProcessEnvironment BareEnvironment() {
  static QTemporaryDir runtime;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return environment;
}

struct CertificateCase {
  const char* name;
  const char* certificate;  // given to --ca-file
  const char* shows;        // in the emulator's output
  bool ticketIssued;
};

void PrintTo(const CertificateCase& c, std::ostream* os) { *os << c.name; }

const CertificateCase kCertificateCases[] = {
    {"the emulator's certificate signs in", VELMORA_DEVSERVER_CERT, "[ns#1] <- SYN 8 0\n", true},
    // Another certificate replaces the build's: the emulator is not trusted,
    // no ticket comes, and the server refuses the empty one.
    {"another certificate is not trusted", VELMORA_OTHER_CERT, "[ns#1] -> 911 7\n", false},
};

class ProgramSignIn : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(ProgramSignIn, ReachesTheServersTheCommandLineNames) {
  const CertificateCase& c = GetParam();
  DevServerProcess server;
  ASSERT_TRUE(server.Started()) << server.ErrorOutput();
  // A copy in a folder of its own: nothing of the build's defaults is used.
  const QString certificate = server.PathFor(QStringLiteral("ca.pem"));
  ASSERT_TRUE(QFile::copy(QString::fromLatin1(c.certificate), certificate));

  QProcess program;
  QProcessEnvironment environment = BareEnvironment();
  environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMORA_SIGN_IN_PRELOAD));
  environment.insert(QStringLiteral("VELMORA_TEST_ADDRESS"), QStringLiteral("demo@example.com"));
  environment.insert(QStringLiteral("VELMORA_TEST_PASSWORD"), QStringLiteral("velmora"));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QStringLiteral(VELMORA_PROGRAM),
                {"-platform", "offscreen", "--server", QStringLiteral("127.0.0.1:%1").arg(server.DispatchPort()),
                 "--nexus", QStringLiteral("127.0.0.1:%1").arg(server.HttpsPort()), "--ca-file", certificate});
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
}

INSTANTIATE_TEST_SUITE_P(Certificates, ProgramSignIn, ::testing::ValuesIn(kCertificateCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

struct ExitCase {
  const char* name;
  QStringList arguments;
  int exitCode;
  const char* standardOutputStart;
  const char* standardError;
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
};

class ProgramExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProgramExit, PrintsAndEndsWithItsCode) {
  const ExitCase& c = GetParam();
  QProcess program;
  program.setProcessEnvironment(BareEnvironment());
  program.start(QStringLiteral(VELMORA_PROGRAM), c.arguments);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), c.exitCode);
  EXPECT_TRUE(program.readAllStandardOutput().startsWith(c.standardOutputStart));
  EXPECT_EQ(program.readAllStandardError().toStdString(), c.standardError);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramExit, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

}  // namespace
}  // namespace velmora::e2e
