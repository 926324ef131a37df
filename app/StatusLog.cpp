#include "StatusLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "LogText.h"

namespace velmora {

void StatusLog::Append(std::string_view prefix, std::string_view line) {
  pending_.append(LogLineText(prefix, line));
  if (batchDepth_ == 0) Flush();
}

void StatusLog::EndBatch() {
  if (batchDepth_ > 0) --batchDepth_;
  Flush();
}

void StatusLog::Clear() {
  pending_.clear();
  memo_->clear();
  empty_ = true;
}

void StatusLog::Flush() {
  if (pending_.isEmpty()) return;
  // One insertion for the whole batch: the document splits it into lines at
  // the "\n"s, far faster than a block per line. Logged text holds no line
  // breaks of its own (LogLineText makes them visible).
  QString text = pending_.join(u'\n');
  if (!empty_) text.prepend(u'\n');
  empty_ = false;
  pending_.clear();
  QTextCursor cursor(memo_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  KeepWithinBudget();
  QScrollBar* bar = memo_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

// Over budget, the oldest lines go down to seven eighths of it at once, so
// that the removal, which moves the whole document, is rare and each append
// stays cheap. The newest line always stays, however long.
void StatusLog::KeepWithinBudget() {
  QTextDocument* document = memo_->document();
  const int lines = document->blockCount();
  const qsizetype characters = document->characterCount();
  if (lines <= budget_.lines && characters <= budget_.characters) return;
  const int keepLines = std::max(1, budget_.lines - budget_.lines / 8);
  const qsizetype keepCharacters = std::max<qsizetype>(1, budget_.characters - budget_.characters / 8);
  // The first line to keep: late enough for both budgets.
  QTextBlock first = document->findBlockByNumber(std::max(0, lines - keepLines));
  const QTextBlock byCharacters = document->findBlock(static_cast<int>(std::max<qsizetype>(0, characters - keepCharacters)));
  if (byCharacters.blockNumber() > first.blockNumber()) {
    // The block holding the cut point would run over; keep from the next one.
    first = byCharacters.next().isValid() ? byCharacters.next() : byCharacters;
  }
  if (first.blockNumber() <= 0) return;
  QTextCursor cursor(document);
  cursor.setPosition(0);
  cursor.setPosition(first.position(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

}  // namespace velmora
