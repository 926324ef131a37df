// The started program itself: what it sets up for its own process before
// the window shows.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "EventLoop.h"
#include "Startup.h"

namespace velmora {
namespace {

// The soft core-file limit from /proc/<pid>/limits; empty when unreadable.
std::string SoftCoreLimit(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/limits").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::istringstream limits(file.readAll().toStdString());
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max core file size").size()));
    std::string soft;
    fields >> soft;
    return soft;
  }
  return {};
}

TEST(Startup, CoreFilesAreTurnedOff) {
  // Started with core files allowed, the program must turn them off itself.
  rlimit ours{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &ours), 0);
  const rlimit saved = ours;
  if (ours.rlim_max != RLIM_INFINITY && ours.rlim_max < 4096) GTEST_SKIP() << "core files cannot be allowed here";
  ours.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &ours), 0);

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(VELMORA_PROGRAM), {});
  ::setrlimit(RLIMIT_CORE, &saved);
  ASSERT_TRUE(program.waitForStarted());
  EXPECT_TRUE(test::WaitUntil([&] { return SoftCoreLimit(program.processId()) == "0"; }, 10000))
      << SoftCoreLimit(program.processId());
  program.kill();
  program.waitForFinished();
}

// In a child, so the test process itself stays as it was: afterwards the
// process may not be dumped or attached to without privileges.
TEST(Startup, TheProcessIsNotDumpable) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int before = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    HardenProcess();
    ::_exit(before == 1 && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velmora
