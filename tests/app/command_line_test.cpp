// The command line and the settings files: the defaults are the build's
// constants, each file and then each option replaces its own, every bad
// value is one error line naming where it stands, and help and version are
// answered even with the toolkit's options still in the arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CommandLine.h"
#include "TestNames.h"
#include "velmora_config.h"

namespace velmora {
namespace {

using Outcome = CommandLine::Outcome;

// The emulator's certificate and key paths come from the build. The good cases use the certificate
// as a readable CA file, and the bad ones use the key as a PEM file holding no certificate.
const std::string kCert = VELMORA_DEVSERVER_CERT;
const std::string kKey = VELMORA_DEVSERVER_KEY;
// This is the nexus URL expected when nothing names one: the build's nexus host with the same
// fixed path that "--nexus" values get.
const std::string kDefaultNexus = std::string("https://") + config::kNexusHost + "/rdr/pprdr.asp";

// Files of the error cases, written once for the whole table.
class TestFiles {
 public:
  // Each file serves one row of the tables below. All of them live in one temporary folder that
  // lasts as long as this object.
  TestFiles() {
    Write("empty.pem", "");
    Write("text.pem", "not a certificate\n");
    Write("bad-base64.pem", "-----BEGIN CERTIFICATE-----\nMIIB*not base64*\n-----END CERTIFICATE-----\n");
    // Good base64, but the bytes are no certificate's structure.
    Write("not-der.pem", "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n");
    // The begin marker and the base64 body with no end marker, so the block never closes.
    Write("unended.pem", "-----BEGIN CERTIFICATE-----\n" + Body(kCert));
    Write("trusted.pem", "-----BEGIN TRUSTED CERTIFICATE-----\n" + Body(kCert) + "-----END TRUSTED CERTIFICATE-----\n");
    // The loader takes none of a file's certificates once one block is broken.
    Write("good-then-broken.pem", Whole(kCert) + "-----BEGIN CERTIFICATE-----\nMIIB*x*\n-----END CERTIFICATE-----\n");
    // A FIFO would make the check wait for a writer for ever.
    ::mkfifo(Path("fifo.pem").c_str(), 0600);
    // One byte more than the largest file the check reads.
    QFile huge(QString::fromStdString(Path("huge.pem")));
    // 4 * 1024 * 1024 + 1 = 4194305 bytes, one past the 4194304 named in the too-large error.
    // Resize sets the length without any content being written.
    if (huge.open(QIODevice::WriteOnly)) huge.resize(4 * 1024 * 1024 + 1);
    // "X509 CERTIFICATE" is one more label that a good case expects the check to accept.
    Write("x509.pem", "-----BEGIN X509 CERTIFICATE-----\n" + Body(kCert) + "-----END X509 CERTIFICATE-----\n");
    // Trust settings (an empty SEQUENCE here) follow the certificate.
    Write("trusted-settings.pem", "-----BEGIN TRUSTED CERTIFICATE-----\n" + Reencoded(kCert, 0, "\x30\x00") +
                                      "\n-----END TRUSTED CERTIFICATE-----\n");
    // The signature's last bytes missing: the outer length runs past the end.
    Write("truncated.pem", "-----BEGIN CERTIFICATE-----\n" + Reencoded(kCert, 4, "") + "\n-----END CERTIFICATE-----\n");
  }
  static long LineCount(const std::string& path) {
    const std::string text = Whole(path);
    return std::count(text.begin(), text.end(), '\n');
  }
  // A full path inside the temporary folder, used both for writing and in the expected error
  // texts.
  std::string Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }

 private:
  // A failed open is silent here, and no file is written.
  void Write(const char* name, const std::string& text) {
    QFile file(dir_.filePath(QString::fromLatin1(name)));
    if (file.open(QIODevice::WriteOnly)) file.write(text.data(), static_cast<qint64>(text.size()));
  }
  // The file's whole contents, or an empty string when it cannot be opened.
  static std::string Whole(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }
  // The base64 lines between a PEM file's markers.
  static std::string Body(const std::string& pemPath) {
    QFile file(QString::fromStdString(pemPath));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    // Without a newline indexOf gives -1, so start becomes 0 and the body is taken from the file's
    // beginning.
    const qsizetype start = all.indexOf('\n') + 1;
    // The length runs up to the first "-----END", so the end marker is left out and the body's
    // last newline is kept. That is why callers append a marker directly.
    return all.mid(start, all.indexOf("-----END") - start).toStdString();
  }
  // The certificate's DER with its last cut bytes dropped and tail added, in base64.
  static std::string Reencoded(const std::string& pemPath, int cut, const std::string& tail) {
    // Decodes to DER so that cutting and appending act on the certificate's bytes rather than on
    // base64 text. For example, cut 4 with an empty tail drops the last four bytes.
    QByteArray der = QByteArray::fromBase64(QByteArray::fromStdString(Body(pemPath)));
    der.chop(cut);
    der.append(tail.data(), static_cast<qsizetype>(tail.size()));
    // The result is one base64 line without breaks, which is why the callers add a newline before
    // the end marker.
    return der.toBase64().toStdString();
  }
  // Holds every file written above, and the folder is removed with the object.
  QTemporaryDir dir_;
};

// A function-local static, built on the first call. That call comes while the case tables below
// are initialised, so the files stay until the program ends and all cases share them.
const TestFiles& Files() {
  static const TestFiles files;
  return files;
}

// The first entry stands where argv puts the program itself, so a case's own arguments start at
// the second.
CommandLine Parse(std::vector<std::string> arguments) {
  QStringList list{QStringLiteral("velmora")};
  for (const std::string& a : arguments) list.append(QString::fromStdString(a));
  return ParseCommandLine(list);
}

// One accepted argument list and the settings it must give: dispatch host and port, nexus URL and
// extra CA file.
struct GoodCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string host;
  int port;
  std::string nexusUrl;
  std::string caFile;
};

// Lets gtest print a failing case by its name instead of dumping its fields as bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

const std::string kDefaultHost = config::kDispatchHost;
// Each row that names no setting expects the build's value for it. In the last row the repeated
// "--server" keeps c:3, while nexus b:2 and the certificate stay as given.
const GoodCase kGoodCases[] = {
    {"no options: the build constants", {}, kDefaultHost, config::kDispatchPort, kDefaultNexus, config::kExtraCaFile},
    {"server with port", {"--server", "127.0.0.1:4000"}, "127.0.0.1", 4000, kDefaultNexus, config::kExtraCaFile},
    {"server without port keeps the default port", {"--server", "messenger.example.net"}, "messenger.example.net",
     config::kDispatchPort, kDefaultNexus, config::kExtraCaFile},
    {"server in one argument", {"--server=ns-1.example.net:1"}, "ns-1.example.net", 1, kDefaultNexus,
     config::kExtraCaFile},
    {"highest port", {"--server", "h:65535"}, "h", 65535, kDefaultNexus, config::kExtraCaFile},
    {"nexus with port", {"--nexus", "127.0.0.1:9443"}, kDefaultHost, config::kDispatchPort,
     "https://127.0.0.1:9443/rdr/pprdr.asp", config::kExtraCaFile},
    {"nexus without port", {"--nexus", "nexus.example.net"}, kDefaultHost, config::kDispatchPort,
     "https://nexus.example.net/rdr/pprdr.asp", config::kExtraCaFile},
    {"certificate file", {"--ca-file", kCert}, kDefaultHost, config::kDispatchPort, kDefaultNexus, kCert},
    {"trusted certificate file", {"--ca-file", Files().Path("trusted.pem")}, kDefaultHost, config::kDispatchPort,
     kDefaultNexus, Files().Path("trusted.pem")},
    {"certificate labelled X509", {"--ca-file", Files().Path("x509.pem")}, kDefaultHost, config::kDispatchPort,
     kDefaultNexus, Files().Path("x509.pem")},
    {"trusted certificate with its trust settings", {"--ca-file", Files().Path("trusted-settings.pem")}, kDefaultHost,
     config::kDispatchPort, kDefaultNexus, Files().Path("trusted-settings.pem")},
    {"empty certificate file name: system store only", {"--ca-file", ""}, kDefaultHost, config::kDispatchPort,
     kDefaultNexus, ""},
    {"all three, the last of a repeated option wins",
     {"--server", "a:1", "--nexus", "b:2", "--ca-file", kCert, "--server", "c:3"}, "c", 3,
     "https://b:2/rdr/pprdr.asp", kCert},
};

class GoodCommandLine : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLine, GivesTheSettings) {
  const GoodCase& c = GetParam();
  const CommandLine line = Parse(c.arguments);
  // ASSERT ends the case at a wrong outcome, so the fields of a failed parse are never compared.
  // The streamed text shows the parser's error.
  ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
  EXPECT_EQ(line.dispatchHost, c.host);
  EXPECT_EQ(line.dispatchPort, c.port);
  EXPECT_EQ(line.passport.NexusUrl, c.nexusUrl);
  EXPECT_EQ(line.passport.ExtraCaFile, c.caFile);
  // What the options do not name stays the build's.
  EXPECT_EQ(line.passport.Site, DefaultPassportSettings().Site);
  // A run outcome gives exit code 0, as help and version do below.
  EXPECT_EQ(line.ExitCode(), 0);
}

// Names each instance after its description through CaseName, so a failure reads as the row it
// came from.
INSTANTIATE_TEST_SUITE_P(Table, GoodCommandLine, ::testing::ValuesIn(kGoodCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

struct BadCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string error;  // the whole line on standard error
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Each row is one wrong argument list and the exact error line. "99999999999" does not even fit in
// 32 bits, yet it must give the same range message as 65536.
const BadCase kBadCases[] = {
    {"port 0", {"--server", "h:0"}, "velmora: --server: the port '0' is not a number from 1 to 65535"},
    {"port above 65535", {"--server", "h:65536"}, "velmora: --server: the port '65536' is not a number from 1 to 65535"},
    {"port far above", {"--nexus", "h:99999999999"},
     "velmora: --nexus: the port '99999999999' is not a number from 1 to 65535"},
    {"port not a number", {"--server", "h:12a"}, "velmora: --server: the port '12a' is not a number from 1 to 65535"},
    {"port with sign", {"--server", "h:+80"}, "velmora: --server: the port '+80' is not a number from 1 to 65535"},
    {"port empty", {"--nexus", "h:"}, "velmora: --nexus: the port '' is not a number from 1 to 65535"},
    {"host empty", {"--server", ":1863"}, "velmora: --server: the host is empty in ':1863'"},
    {"value empty", {"--nexus", ""}, "velmora: --nexus: the host is empty in ''"},
    {"host with a path", {"--nexus", "evil.example/x?"}, "velmora: --nexus: 'evil.example/x?' is not a host name or address"},
    {"host with a blank", {"--server", "a b:1"}, "velmora: --server: 'a b' is not a host name or address"},
    {"value missing", {"--server"}, "velmora: Missing value after '--server'."},
    {"unknown option", {"--bogus"}, "velmora: Unknown option 'bogus'."},
    {"unknown single-dash option", {"-platformx", "offscreen"}, "velmora: Unknown option 'platformx'."},
    {"extra argument", {"demo@example.com"}, "velmora: unexpected argument 'demo@example.com'"},
    {"certificate file missing", {"--ca-file", "/nonexistent/ca.pem"},
     "velmora: --ca-file: cannot read '/nonexistent/ca.pem': No such file or directory"},
    {"certificate file empty", {"--ca-file", Files().Path("empty.pem")},
     "velmora: --ca-file: '" + Files().Path("empty.pem") + "' holds no PEM certificate"},
    {"certificate file of text", {"--ca-file", Files().Path("text.pem")},
     "velmora: --ca-file: '" + Files().Path("text.pem") + "' holds no PEM certificate"},
    {"certificate with bad base64", {"--ca-file", Files().Path("bad-base64.pem")},
     "velmora: --ca-file: '" + Files().Path("bad-base64.pem") + "' has a broken certificate in PEM block 1 (line 1)"},
    {"certificate that is no DER certificate", {"--ca-file", Files().Path("not-der.pem")},
     "velmora: --ca-file: '" + Files().Path("not-der.pem") + "' has a broken certificate in PEM block 1 (line 1)"},
    {"certificate never ended", {"--ca-file", Files().Path("unended.pem")},
     "velmora: --ca-file: '" + Files().Path("unended.pem") + "' has a broken certificate in PEM block 1 (line 1)"},
    {"certificate cut short", {"--ca-file", Files().Path("truncated.pem")},
     "velmora: --ca-file: '" + Files().Path("truncated.pem") + "' has a broken certificate in PEM block 1 (line 1)"},
    {"a private key instead", {"--ca-file", kKey}, "velmora: --ca-file: '" + kKey + "' holds no PEM certificate"},
    {"a good certificate, then a broken one", {"--ca-file", Files().Path("good-then-broken.pem")},
     "velmora: --ca-file: '" + Files().Path("good-then-broken.pem") +
         "' has a broken certificate in PEM block 2 (line " +
         std::to_string(1 + Files().LineCount(kCert)) + ")"},
    {"certificate file that is a FIFO", {"--ca-file", Files().Path("fifo.pem")},
     "velmora: --ca-file: '" + Files().Path("fifo.pem") + "' is not a regular file"},
    {"certificate file that is a folder", {"--ca-file", "/tmp"}, "velmora: --ca-file: '/tmp' is not a regular file"},
    {"certificate file too large", {"--ca-file", Files().Path("huge.pem")},
     "velmora: --ca-file: '" + Files().Path("huge.pem") + "' is larger than 4194304 bytes"},
    {"IPv6 address in brackets", {"--server", "[::1]:1863"},
     "velmora: --server: '[::1]:1863' is an IPv6 address; only host names and IPv4 addresses are supported"},
    {"IPv6 address bare", {"--nexus", "::1"},
     "velmora: --nexus: '::1' is an IPv6 address; only host names and IPv4 addresses are supported"},
    {"a line break in a value stays on one line", {"--server", "a\nb:1"},
     "velmora: --server: 'a\\x0Ab' is not a host name or address"},
};

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLine, IsOneErrorLineAndExitCode2) {
  const BadCase& c = GetParam();
  const CommandLine line = Parse(c.arguments);
  // EXPECT rather than ASSERT, so the text and the exit code are still checked when the outcome
  // differs.
  EXPECT_EQ(line.outcome, Outcome::kError);
  EXPECT_EQ(line.text, c.error);
  // An error gives exit code 2, set apart from the 0 of every other outcome.
  EXPECT_EQ(line.ExitCode(), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, BadCommandLine, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

TEST(CommandLineAnswers, HelpAndVersionGoToStandardOutputWithExitCode0) {
  // The version answer is the program name, a blank, the build's version and a newline.
  const std::string version = std::string("velmora ") + config::kVersion + "\n";
  for (const char* flag : {"--version", "-v"}) {
    const CommandLine line = Parse({flag});
    EXPECT_EQ(line.outcome, Outcome::kVersion) << flag;
    EXPECT_EQ(line.text, version) << flag;
    EXPECT_EQ(line.ExitCode(), 0);
  }
  for (const char* flag : {"--help", "-h"}) {
    // A valid "--server h:1" comes before the flag, so help must still be the answer after other
    // options.
    const CommandLine line = Parse({"--server", "h:1", flag});
    EXPECT_EQ(line.outcome, Outcome::kHelp) << flag;
    // rfind with position 0 can only match at the start, so the usage line must open the help
    // text.
    EXPECT_EQ(line.text.rfind("Usage: velmora [--server HOST[:PORT]] [--nexus HOST[:PORT]] [--ca-file FILE] "
                              "[--help] [--version]\n",
                              0),
              0u)
        << line.text;
    for (const char* option : {"--server <HOST[:PORT]>", "--nexus <HOST[:PORT]>", "--ca-file <FILE>", "--version"})
      EXPECT_NE(line.text.find(option), std::string::npos) << option;
    // Where the settings files are, and one that reaches another machine.
    for (const QString& path : SettingsFilePaths()) EXPECT_NE(line.text.find(path.toStdString()), std::string::npos);
    EXPECT_NE(line.text.find("  server=messenger.example.net:1863\n"), std::string::npos) << line.text;
    EXPECT_EQ(line.ExitCode(), 0);
  }
}

TEST(CommandLineAnswers, BeforeTheToolkitHasTakenItsOptions) {
  // Builds the list as Parse does, with the program in front. No answer means the toolkit is to
  // start, counted here as kRun.
  auto answer = [](std::vector<std::string> arguments) {
    QStringList list{QStringLiteral("velmora")};
    for (const std::string& a : arguments) list.append(QString::fromStdString(a));
    const auto line = AnswerBeforeToolkit(list);
    return line ? line->outcome : Outcome::kRun;
  };
  // The toolkit's "-platform" and "-style" take a value each, and the help or version flag after
  // them is still found.
  EXPECT_EQ(answer({"-platform", "offscreen", "--help"}), Outcome::kHelp);
  EXPECT_EQ(answer({"-style", "Fusion", "--version"}), Outcome::kVersion);
  // The toolkit's word options are not bundles of letters: "-reverse" holds a "v".
  EXPECT_EQ(answer({"-reverse", "-platform", "offscreen"}), Outcome::kRun);
  // A good option alone needs no early answer.
  EXPECT_EQ(answer({"--server", "h:1"}), Outcome::kRun);
  // A bad command line needs no display to be reported: the toolkit's own
  // options, with their values, are told apart from ours beforehand.
  EXPECT_EQ(answer({"--server", "h:0"}), Outcome::kError);
  // A stray argument, an unknown option and an option without its value are all reported before
  // the toolkit starts.
  EXPECT_EQ(answer({"stray"}), Outcome::kError);
  EXPECT_EQ(answer({"--bogus"}), Outcome::kError);
  EXPECT_EQ(answer({"--server"}), Outcome::kError);
  EXPECT_EQ(answer({"-platform", "offscreen", "--server", "h:0"}), Outcome::kError);
  // Toolkit options in both dash forms, with "=" or a separate value, are passed over, and the
  // option after them is still checked.
  EXPECT_EQ(answer({"--platform", "offscreen", "-style=Fusion", "-reverse", "-qwindowtitle", "T", "--server", "h:1"}),
            Outcome::kRun);
  EXPECT_EQ(answer({"-reverse=1"}), Outcome::kError);  // takes no value
}

// Settings files in a folder of their own: the system's, the user's, and
// what else a case needs beside them.
class SettingsFolders {
 public:
  // Creates the system and user folders, each with its velmora subfolder, so a case only writes
  // velmora.conf.
  SettingsFolders() {
    QDir(dir_.path()).mkpath(QStringLiteral("system/velmora"));
    QDir(dir_.path()).mkpath(QStringLiteral("user/velmora"));
  }
  QString System() const { return dir_.filePath(QStringLiteral("system/velmora/velmora.conf")); }
  QString User() const { return dir_.filePath(QStringLiteral("user/velmora/velmora.conf")); }
  QString UserFolder() const { return dir_.filePath(QStringLiteral("user/velmora")); }
  // Writes text to path; nullptr leaves no file there.
  static void Write(const QString& path, const char* text) {
    if (text == nullptr) return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text);
  }

 private:
  QTemporaryDir dir_;
};

// "{cert}" in a settings text stands for the emulator's certificate.
std::string WithCertificate(std::string text) {
  const std::string mark = "{cert}";
  // Each pass searches again from the start and replaces one "{cert}" at a time until none is
  // left.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
    text.replace(at, mark.size(), kCert);
  return text;
}

struct SettingsCase {
  const char* name;
  const char* systemFile;  // nullptr: no such file
  const char* userFile;
  std::vector<std::string> arguments;
  std::string host;
  int port;
  std::string nexusUrl;
  std::string caFile;  // "{user}/" stands for the user's settings folder
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// Later sources replace only the keys they set. In the fourth row the user's server
// c.example.net:3 beats the system's, while the system's nexus b.example.net:2 survives.
const SettingsCase kSettingsCases[] = {
    {"no files: the build constants", nullptr, nullptr, {}, kDefaultHost, config::kDispatchPort, kDefaultNexus,
     config::kExtraCaFile},
    {"the user's file alone", nullptr, "server=127.0.0.1:4000\nnexus=127.0.0.1:4443\nca-file={cert}\n", {},
     "127.0.0.1", 4000, "https://127.0.0.1:4443/rdr/pprdr.asp", kCert},
    {"the system's file alone", "server=messenger.example.net\nnexus=nexus.example.net\nca-file=\n", nullptr, {},
     "messenger.example.net", config::kDispatchPort, "https://nexus.example.net/rdr/pprdr.asp", ""},
    {"the user's file wins key by key", "server=a.example.net:1\nnexus=b.example.net:2\n", "server=c.example.net:3\n",
     {}, "c.example.net", 3, "https://b.example.net:2/rdr/pprdr.asp", config::kExtraCaFile},
    {"the command line wins over both", "server=a.example.net:1\n", "server=c.example.net:3\nnexus=n.example.net\n",
     {"--server", "d.example.net:4"}, "d.example.net", 4, "https://n.example.net/rdr/pprdr.asp",
     config::kExtraCaFile},
    {"a relative certificate is taken from the file's folder", nullptr, "ca-file=ca.pem\n", {}, kDefaultHost,
     config::kDispatchPort, kDefaultNexus, "{user}/ca.pem"},
    {"the General section is outside any section", nullptr, "[General]\nserver=g.example.net:5\n", {},
     "g.example.net", 5, kDefaultNexus, config::kExtraCaFile},
    {"comments and blank lines", nullptr, "; the office's server\n# and a comment\n\nserver=h.example.net:6\n", {},
     "h.example.net", 6, kDefaultNexus, config::kExtraCaFile},
};

class SettingsFiles : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFiles, GiveTheSettingsTheCommandLineReplaces) {
  const SettingsCase& c = GetParam();
  // A fresh pair of folders per case, so no file from an earlier case is read.
  SettingsFolders folders;
  // The temporary string from WithCertificate lives until the end of the full expression, so
  // c_str() stays valid during the Write call.
  SettingsFolders::Write(folders.System(), c.systemFile ? WithCertificate(c.systemFile).c_str() : nullptr);
  SettingsFolders::Write(folders.User(), c.userFile ? WithCertificate(c.userFile).c_str() : nullptr);
  // Copied for the row whose relative "ca-file=ca.pem" is resolved against the user's folder. The
  // other rows never read it.
  QFile::copy(QString::fromStdString(kCert), folders.UserFolder() + QStringLiteral("/ca.pem"));

  // The system's file is listed first and the user's second, so the user's values replace the
  // system's key by key.
  const CommandLine settings = ReadSettingsFiles({folders.System(), folders.User()});
  ASSERT_EQ(settings.outcome, Outcome::kRun) << settings.text;
  QStringList arguments{QStringLiteral("velmora")};
  for (const std::string& a : c.arguments) arguments.append(QString::fromStdString(a));
  // The files' result is the base the command line starts from, and the options replace only what
  // they name.
  const CommandLine line = ParseCommandLine(arguments, settings);
  ASSERT_EQ(line.outcome, Outcome::kRun) << line.text;
  EXPECT_EQ(line.dispatchHost, c.host);
  EXPECT_EQ(line.dispatchPort, c.port);
  EXPECT_EQ(line.passport.NexusUrl, c.nexusUrl);
  std::string caFile = c.caFile;
  // "{user}/" is seven characters and six are replaced, so the slash stays: "{user}/ca.pem"
  // becomes the folder followed by "/ca.pem".
  if (caFile.rfind("{user}/", 0) == 0) caFile.replace(0, 6, folders.UserFolder().toStdString());
  EXPECT_EQ(line.passport.ExtraCaFile, caFile);
  EXPECT_EQ(line.passport.Site, DefaultPassportSettings().Site);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsFiles, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

struct BadSettingsCase {
  const char* name;
  const char* systemFile;
  const char* userFile;
  // The line on standard error after "velmora: "; "{system}" and "{user}"
  // stand for the files' paths, "{folder}" for the user's folder.
  std::string error;
};

void PrintTo(const BadSettingsCase& c, std::ostream* os) { *os << c.name; }

// Errors name the file, then the key as read, so a key inside a section shows as "velmora/server"
// and keys match only in their exact case.
const BadSettingsCase kBadSettingsCases[] = {
    {"unknown key", nullptr, "server=h\nport=1863\n",
     "{user}: port: unknown key; the keys are server, nexus and ca-file, outside any section"},
    {"a key inside a section", nullptr, "[velmora]\nserver=h\n",
     "{user}: velmora/server: unknown key; the keys are server, nexus and ca-file, outside any section"},
    {"a key in another case", nullptr, "Server=h\n",
     "{user}: Server: unknown key; the keys are server, nexus and ca-file, outside any section"},
    {"bad port", nullptr, "server=h:0\n", "{user}: server: the port '0' is not a number from 1 to 65535"},
    {"empty host", nullptr, "nexus=:8443\n", "{user}: nexus: the host is empty in ':8443'"},
    {"IPv6 address", nullptr, "server=\"[::1]:1863\"\n",
     "{user}: server: '[::1]:1863' is an IPv6 address; only host names and IPv4 addresses are supported"},
    {"an unquoted comma makes a list", nullptr, "server=a,b\n",
     "{user}: server: 'a, b' is a list; put a value that holds a comma in double quotes"},
    {"a value of another type", nullptr, "nexus=@ByteArray(h)\n", "{user}: nexus: not a plain text value"},
    {"a line break in a value stays on one line", nullptr, "server=a\\nb\n",
     "{user}: server: 'a\\x0Ab' is not a host name or address"},
    {"a heading never closed", nullptr, "[General\nserver=h\n",
     "{user}: not in the settings format (key=value lines, a section heading in [ ])"},
    {"a certificate that is not there", nullptr, "ca-file=missing.pem\n",
     "{user}: ca-file: cannot read '{folder}/missing.pem': No such file or directory"},
    {"a certificate file of text", nullptr, "ca-file=text.pem\n",
     "{user}: ca-file: '{folder}/text.pem' holds no PEM certificate"},
    {"the system's file is checked where the user's replaces its value", "server=h:99999\n", "server=h:1\n",
     "{system}: server: the port '99999' is not a number from 1 to 65535"},
};

class BadSettingsFiles : public ::testing::TestWithParam<BadSettingsCase> {};

TEST_P(BadSettingsFiles, AreOneErrorLineNamingTheFileAndKey) {
  const BadSettingsCase& c = GetParam();
  SettingsFolders folders;
  SettingsFolders::Write(folders.System(), c.systemFile);
  SettingsFolders::Write(folders.User(), c.userFile);
  // A text file beside the user's settings, for the row whose relative ca-file names it.
  SettingsFolders::Write(folders.UserFolder() + QStringLiteral("/text.pem"), "not a certificate\n");

  const CommandLine settings = ReadSettingsFiles({folders.System(), folders.User()});
  std::string error = "velmora: " + c.error;
  // Each placeholder is replaced wherever it occurs. std::string(mark) is needed because mark is
  // deduced as a const char*, which has no size.
  for (const auto& [mark, value] : {std::pair{"{system}", folders.System()}, std::pair{"{user}", folders.User()},
                                    std::pair{"{folder}", folders.UserFolder()}}) {
    const std::string text = value.toStdString();
    for (std::size_t at = error.find(mark); at != std::string::npos; at = error.find(mark))
      error.replace(at, std::string(mark).size(), text);
  }
  EXPECT_EQ(settings.outcome, Outcome::kError);
  EXPECT_EQ(settings.text, error);
  // Bad settings files share the command line's exit code 2.
  EXPECT_EQ(settings.ExitCode(), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, BadSettingsFiles, ::testing::ValuesIn(kBadSettingsCases),
                         [](const auto& info) { return test::CaseName(info.param.name); });

// What stands where a settings file should be, other than a file that can be read.
TEST(SettingsFileThatCannotBeRead, IsOneErrorLineNamingIt) {
  SettingsFolders folders;
  const std::string path = folders.User().toStdString();
  auto error = [&] { return ReadSettingsFiles({folders.User()}).text; };

  // A folder stands where the file belongs.
  ASSERT_TRUE(QDir().mkpath(folders.User()));
  EXPECT_EQ(error(), "velmora: '" + path + "' is not a regular file");
  // Removed so that the same path can become a FIFO next.
  ASSERT_TRUE(QDir().rmdir(folders.User()));
  // A FIFO would make the read wait for a writer for ever.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(error(), "velmora: '" + path + "' is not a regular file");
  ASSERT_TRUE(QFile::remove(folders.User()));
  QFile huge(folders.User());
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  // 64 * 1024 + 1 = 65537 bytes, one past the 65536-byte limit for settings files, which is far
  // below the 4194304 bytes allowed for certificate files.
  huge.resize(64 * 1024 + 1);
  huge.close();
  EXPECT_EQ(error(), "velmora: '" + path + "' is larger than 65536 bytes");
  // A missing file is no error, and neither is a file where a folder on the
  // way should be.
  ASSERT_TRUE(QFile::remove(folders.User()));
  // With nothing at the path, reading succeeds and only the defaults remain.
  EXPECT_EQ(ReadSettingsFiles({folders.User()}).outcome, Outcome::kRun);
  SettingsFolders::Write(folders.User(), "server=h\n");
  // folders.User() is now a file, so no path below it can exist. That counts as missing, not as an
  // error.
  EXPECT_EQ(ReadSettingsFiles({folders.User() + QStringLiteral("/velmora/velmora.conf")}).outcome, Outcome::kRun);
}

// Where the files are looked for, as desktop programs keep them.
TEST(SettingsFilePaths, FollowTheUsersAndTheSystemsConfigurationFolders) {
  // Holds one variable's saved state. wasSet tells unset apart from set-but-empty, which qgetenv
  // alone cannot.
  struct Variable {
    const char* name;
    QByteArray saved;
    bool wasSet;
  };
  Variable variables[] = {{"HOME", {}, false}, {"XDG_CONFIG_HOME", {}, false}, {"XDG_CONFIG_DIRS", {}, false}};
  for (Variable& v : variables) {
    v.wasSet = qEnvironmentVariableIsSet(v.name);
    v.saved = qgetenv(v.name);
  }
  // With both XDG variables unset, the system folder falls back to /etc/xdg and the user's folder
  // to ".config" under HOME.
  qputenv("HOME", "/home/ayse");
  qunsetenv("XDG_CONFIG_HOME");
  qunsetenv("XDG_CONFIG_DIRS");
  // System paths come before the user's, so the user's file is read last and its keys win.
  EXPECT_EQ(SettingsFilePaths(),
            QStringList({"/etc/xdg/velmora/velmora.conf", "/home/ayse/.config/velmora/velmora.conf"}));
  qputenv("XDG_CONFIG_HOME", "/home/ayse/conf");
  // The user's folder now comes from XDG_CONFIG_HOME, and the system folders from the
  // colon-separated list.
  qputenv("XDG_CONFIG_DIRS", "/opt/site/xdg:/etc/xdg");
  // The first of the system's folders matters most, so it is read last of them.
  EXPECT_EQ(SettingsFilePaths(), QStringList({"/etc/xdg/velmora/velmora.conf", "/opt/site/xdg/velmora/velmora.conf",
                                              "/home/ayse/conf/velmora/velmora.conf"}));
  // EXPECT never ends the test early, so this restore always runs and later tests see the
  // environment as it was.
  for (const Variable& v : variables) {
    if (v.wasSet)
      qputenv(v.name, v.saved);
    else
      qunsetenv(v.name);
  }
}

}  // namespace
}  // namespace velmora
