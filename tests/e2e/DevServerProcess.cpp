// Starting, reading and stopping the emulator process.
#include "DevServerProcess.h"

#include <QFile>
#include <QRegularExpression>

#include "EventLoop.h"

namespace velmora::e2e {

// Port 0 for each of the three servers lets the emulator pick free ports, which it reports on its
// first output line; both streams go to files in the temporary folder, not pipes.
DevServerProcess::DevServerProcess(const QStringList& flags) {
  process_.setStandardOutputFile(dir_.filePath(QStringLiteral("stdout.log")));
  process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr.log")));
  process_.start(QStringLiteral(VELMORA_DEVSERVER_PROGRAM),
                 QStringList{"--dispatch-port", "0", "--ns-port", "0", "--https-port", "0"} + flags);
  // If the program does not start within 10 seconds, the ports stay 0 and Started() is false.
  if (!process_.waitForStarted(10000)) return;
  // The trailing newline keeps a half-written first line, such as one ending in "https=44", from
  // being read with a cut-off port number.
  static const QRegularExpression kFirstLine(
      QStringLiteral("^velmora-devserver listening dispatch=(\\d+) ns=(\\d+) https=(\\d+)\n"));
  QRegularExpressionMatch match;
  // Polls the growing stdout file and stops early once the process has exited, so a crash does not
  // cost the full 10 seconds.
  test::WaitUntil(
      [&] {
        match = kFirstLine.match(QString::fromStdString(Output()));
        return match.hasMatch() || process_.state() == QProcess::NotRunning;
      },
      10000);
  if (!match.hasMatch()) return;
  dispatchPort_ = static_cast<quint16>(match.captured(1).toUInt());
  nsPort_ = static_cast<quint16>(match.captured(2).toUInt());
  httpsPort_ = static_cast<quint16>(match.captured(3).toUInt());
}

DevServerProcess::~DevServerProcess() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(5000);
}

std::string DevServerProcess::NexusUrl(std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(httpsPort_) + "/rdr/pprdr.asp";
}

// Reopens the file on each call, reads only the bytes past readUpTo_ and appends them to output_.
// The returned reference may not survive the next call, because appending can reallocate. If the
// file cannot be opened or seeked, the text read so far comes back unchanged.
const std::string& DevServerProcess::Output() {
  QFile file(dir_.filePath(QStringLiteral("stdout.log")));
  if (file.open(QIODevice::ReadOnly) && file.seek(readUpTo_)) {
    QByteArray more = file.readAll();
    readUpTo_ += more.size();
    output_.append(more.constData(), static_cast<std::size_t>(more.size()));
  }
  return output_;
}

std::string DevServerProcess::ErrorOutput() const {
  QFile file(dir_.filePath(QStringLiteral("stderr.log")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// Rescans all output from the start on every call, so a later call returns the earlier lines again
// plus any new ones.
std::vector<std::string> DevServerProcess::Lines(std::string_view server, std::string_view arrow) {
  std::vector<std::string> lines;
  std::string_view rest = Output();
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    // A line still being written is left for the next call.
    if (end == std::string_view::npos) break;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    std::size_t close = line.find("] ");
    std::size_t hash = line.find('#');
    // A line counts only if it begins with "[" and has a "#" before the first "] ". A missing "#"
    // gives npos, which is larger than close, so that line is skipped too.
    if (line.empty() || line[0] != '[' || close == std::string_view::npos || hash > close) continue;
    std::string_view name = line.substr(1, hash - 1);
    // HTTPS lines are dropped even when server is empty, so "" means the two TCP servers only.
    if (name == "https") continue;
    if (!server.empty() && name != server) continue;
    std::string_view body = line.substr(close + 2);
    // With arrow "<-", the body "<- SYN 1" yields the payload "SYN 1".
    if (body.substr(0, arrow.size() + 1) != std::string(arrow) + " ") continue;
    lines.push_back(UnescapeLogText(body.substr(arrow.size() + 1)));
  }
  return lines;
}

bool DevServerProcess::WaitForOutput(std::string_view needle, int timeoutMs) {
  // Each poll searches the whole accumulated text, so a needle printed before the call also
  // counts.
  return test::WaitUntil([&] { return Output().find(needle) != std::string::npos; }, timeoutMs);
}

std::string UnescapeLogText(std::string_view text) {
  // Any character above '9' is read as an uppercase A to F.
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // All four characters of "\xNN" must be present; a shorter tail is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out.push_back(static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3])));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace velmora::e2e
