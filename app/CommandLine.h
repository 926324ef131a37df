// The program's configuration: which dispatch server, Passport nexus and
// extra trusted certificate to use instead of the build's constants, from
// the settings files and then the command line, plus --help and --version.
// Arguments and files in, settings or a text out; nothing is printed or
// written here, and the settings files are only read.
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

// The build's constants: where the program signs in without settings or
// options.
CommandLine BuildDefaults();

// The settings files in the order they are read: the system's
// (/etc/xdg/velmora/velmora.conf; under each folder of XDG_CONFIG_DIRS
// instead when that is set, the first folder last) and then the user's
// ($XDG_CONFIG_HOME/velmora/velmora.conf, by default under ~/.config).
QStringList SettingsFilePaths();

// defaults overlaid with each file's settings in turn, so a later file's
// value replaces an earlier one's. The keys are the long options' names
// (server, nexus, ca-file) outside any section, their values checked as the
// options' are; a relative ca-file is taken from the file's folder. A missing
// file is skipped; a file that cannot be read, is not in the settings format,
// holds an unknown key or a bad value gives Outcome::kError with one line
// naming the file and the key. The files are only read, never written back.
CommandLine ReadSettingsFiles(const QStringList& paths, const CommandLine& defaults = BuildDefaults());

// arguments[0] is the program name; the toolkit's own options (-platform,
// -style ...) have been taken out already. The options replace what
// settings holds. Every value is checked here: a port outside 1..65535 or not
// a number, an empty host, a certificate file that cannot be read or holds no
// certificate, an unknown option or an extra argument give Outcome::kError.
CommandLine ParseCommandLine(const QStringList& arguments, const CommandLine& settings = BuildDefaults());

// What can be answered before the toolkit starts, from the arguments as the
// program got them, the toolkit's options still in: --help and --version,
// and a bad command line that holds no option of the toolkit's. They then
// need no display. Nothing otherwise; the rest waits for ParseCommandLine.
std::optional<CommandLine> AnswerBeforeToolkit(const QStringList& arguments);
std::optional<CommandLine> AnswerBeforeToolkit(int argc, char** argv);

}  // namespace velmora
