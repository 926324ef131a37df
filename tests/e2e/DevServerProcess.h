// The real velmora-devserver as a child process of the test, on free ports,
// with the flags a test asks for. Its standard output goes to a file that is
// read as it grows: a pipe that nobody drains while the client sits in the
// synchronous Passport exchange would stall the emulator's HTTPS thread.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <string_view>
#include <vector>

namespace velmora::e2e {

class DevServerProcess {
 public:
  // Starts the emulator with the three ports 0 plus flags; Started() tells
  // whether its first line arrived.
  explicit DevServerProcess(const QStringList& flags = {});
  ~DevServerProcess();
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  bool Started() const { return dispatchPort_ != 0; }
  quint16 DispatchPort() const { return dispatchPort_; }
  quint16 NsPort() const { return nsPort_; }
  quint16 HttpsPort() const { return httpsPort_; }
  std::string NexusUrl(std::string_view host = "localhost") const;
  // A file in the emulator's private folder, for accounts files and the like.
  QString PathFor(const QString& name) const { return dir_.filePath(name); }

  // Everything the emulator printed so far on standard output, or on
  // standard error.
  const std::string& Output();
  std::string ErrorOutput() const;

  // The payload of every log line "[<server>#<n>] <arrow> <payload>", in
  // order, with the emulator's \xNN escapes undone. server "" takes both
  // TCP servers; arrow is "<-" (received) or "->" (sent).
  std::vector<std::string> Lines(std::string_view server, std::string_view arrow);

  // Runs the event loop until the output holds needle.
  bool WaitForOutput(std::string_view needle, int timeoutMs = 10000);

  // The emulator's answer to a line the client sent after everything else:
  // once it is in, all that came before it is too.
  static constexpr std::string_view kPingReply = "QNG 50";

 private:
  QTemporaryDir dir_;
  QProcess process_;
  std::string output_;
  qint64 readUpTo_ = 0;
  quint16 dispatchPort_ = 0;
  quint16 nsPort_ = 0;
  quint16 httpsPort_ = 0;
};

// "\x41" back to "A"; everything else stays as it is.
std::string UnescapeLogText(std::string_view text);

}  // namespace velmora::e2e
