// The status log: lines appended at the end of Memo1, newest in view. Lines
// appended inside a batch (one read notification's worth) are shown together
// at its end. The log keeps the newest lines within a budget of lines and
// characters, dropping the oldest in blocks, so a server that floods it
// cannot take the memory without bound.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <string_view>

class QPlainTextEdit;

namespace velmora {

// What the status log keeps at most; the default holds a 100,000-contact list
// download whole, with room to spare.
struct LogBudget {
  int lines = 200'000;
  qsizetype characters = 32 * 1024 * 1024;
};

class StatusLog {
 public:
  explicit StatusLog(QPlainTextEdit* memo, LogBudget budget = {}) : memo_(memo), budget_(budget) {}

  // Appends one received line or note, shown as LogLineText shows it: read
  // as UTF-8 (Windows-1254 where it is not), controls made visible, a long
  // line cut.
  void Append(std::string_view line) { Append({}, line); }
  // The same with prefix ("IN: ") in front of line.
  void Append(std::string_view prefix, std::string_view line);
  void BeginBatch() { ++batchDepth_; }
  // Shows what the batch held. Shows at every end, nested or not: an error
  // box opened inside a batch must not hide lines that already arrived.
  void EndBatch();
  // No text and nothing waiting: the next line starts the text afresh.
  void Clear();

 private:
  void Flush();
  void KeepWithinBudget();

  QPlainTextEdit* memo_;
  LogBudget budget_;
  QStringList pending_;
  int batchDepth_ = 0;
  bool empty_ = true;
};

}  // namespace velmora
