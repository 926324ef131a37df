#include "Startup.h"

#include <QApplication>

#include <sys/prctl.h>
#include <sys/resource.h>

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

int RunVelmora(int argc, char** argv, const std::function<void(QWidget&)>& afterShow) {
  HardenProcess();
  if (const auto answer = AnswerBeforeToolkit(argc, argv)) return answer->Print();
  QApplication app(argc, argv);
  // The toolkit has taken its own options out of the arguments by now.
  const CommandLine commandLine = ParseCommandLine(QApplication::arguments());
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
