#include "Startup.h"

#include <QApplication>
#include <QMessageBox>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ClientSocket.h"
#include "CommandLine.h"
#include "ErrorBox.h"
#include "Unit1.h"

namespace velmora {

void HardenProcess() {
  // A core file would hold the password and the Authorization header built
  // from it: none is written, and the limit cannot be raised again.
  const rlimit noCoreFile{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCoreFile);
  // A core handler that ignores the limit, or a debugger of the same user,
  // could still read the memory: a process that is not dumpable allows
  // neither.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

namespace {

// Started from a desktop's menu, the program has no terminal for its error
// line: where a display is available, the line shows in a box as well. The
// box runs in a child process, so that a display that cannot be opened (the
// toolkit then ends the process) leaves the exit code as it is, and with
// the child's standard error closed, so that the line stays the only one.
void ShowWhereSeen(int argc, char** argv, const std::string& line) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) ::dup2(devNull, STDERR_FILENO);
    {
      QApplication app(argc, argv);
      // Asked to run off-screen, nobody would see the box or close it.
      const QString platform = QGuiApplication::platformName();
      if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), QString::fromStdString(line),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
      }
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int RunVelmora(int argc, char** argv, const std::function<void(QWidget&)>& afterShow) {
  HardenProcess();
  if (const auto answer = AnswerBeforeToolkit(argc, argv)) return answer->Print();
  // Read before the toolkit starts, as the options are checked: a bad file is
  // reported without a display.
  const CommandLine settings = ReadSettingsFiles(SettingsFilePaths());
  if (settings.outcome == CommandLine::Outcome::kError) {
    const int code = settings.Print();
    ShowWhereSeen(argc, argv, settings.text);
    return code;
  }
  QApplication app(argc, argv);
  // The toolkit has taken its own options out of the arguments by now.
  const CommandLine commandLine = ParseCommandLine(QApplication::arguments(), settings);
  if (commandLine.outcome != CommandLine::Outcome::kRun) return commandLine.Print();
  const QString title = QString::fromLatin1(kApplicationTitle);
  QApplication::setApplicationName(title);
  // Qt appends the display name to captions that do not already end with it:
  // with the title as display name, the error box's caption stays the title.
  QApplication::setApplicationDisplayName(title);
  InstallErrorBox();
  TForm1 form(commandLine.passport);
  commandLine.ApplyDispatch(form.Channel());
  InstallErrorBox([&form](std::string_view line) { form.AppendLog(line); });
  form.show();
  if (afterShow) afterShow(form);
  const int code = QApplication::exec();
  // Errors while the window goes away must not reach its log.
  InstallErrorBox();
  return code;
}

}  // namespace velmora
