// The program's command line: which dispatch server, Passport nexus and
// extra trusted certificate to use instead of the build's constants, plus
// --help and --version. Arguments in, settings or a text out; the only file
// read is the certificate file, to check it, and nothing is printed or
// written here.
#pragma once

#include <QStringList>

#include <iosfwd>
#include <optional>
#include <string>

#include "Passport.h"

namespace velmora {

class CommandChannel;

struct CommandLine {
  enum class Outcome { kRun, kHelp, kVersion, kError };
  Outcome outcome = Outcome::kRun;
  // The help or version text for standard output, or the one error line
  // (without line end) for standard error.
  std::string text;

  std::string dispatchHost;
  int dispatchPort = 0;
  PassportSettings passport;

  // 0 for help and version, 2 for a bad command line.
  int ExitCode() const { return outcome == Outcome::kError ? 2 : 0; }
  // Help and version go to standard output, the error line to standard
  // error; returns ExitCode().
  int Print() const;
  // Makes the chosen dispatch server the one every sign-in starts at.
  void ApplyDispatch(CommandChannel& channel) const;
};

// The outcome by name, for test failures.
std::ostream& operator<<(std::ostream& out, CommandLine::Outcome outcome);

// arguments[0] is the program name; the toolkit's own options (-platform,
// -style ...) have been taken out already. Every value is checked here: a
// port outside 1..65535 or not a number, an empty host, a certificate file
// that cannot be read or holds no certificate, an unknown option or an extra
// argument give Outcome::kError.
CommandLine ParseCommandLine(const QStringList& arguments);

// What can be answered before the toolkit starts, from the arguments as the
// program got them, the toolkit's options still in: --help and --version,
// and a bad command line that holds no option of the toolkit's. They then
// need no display. Nothing otherwise; the rest waits for ParseCommandLine.
std::optional<CommandLine> AnswerBeforeToolkit(const QStringList& arguments);
std::optional<CommandLine> AnswerBeforeToolkit(int argc, char** argv);

}  // namespace velmora
