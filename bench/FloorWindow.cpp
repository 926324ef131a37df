/*
 * Builds and fills the reduced window. The constructor places the log and four list views, each
 * view owning its model, then shows the window until it is exposed and painted. Add and AddAtOnce
 * append the same log lines and entries, either line by line and row by row or in single
 * insertions.
 */
#include "FloorWindow.h"

#include <QScrollBar>
#include <QTextCursor>

#include "Look.h"
#include "ShowAndWait.h"

namespace velmora::bench {

void BareListModel::Append(const QString& row) {
  // With first and last both at the current size, one row is announced at the end; the begin call
  // must come before the push so views never see a count the model lacks.
  beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size()));
  rows_.push_back(row);
  endInsertRows();
}

void BareListModel::AppendAll(const QList<QString>& rows) {
  // An empty list would make last one less than first, an invalid range.
  if (rows.isEmpty()) return;
  // For example, 3 existing rows plus 2 new are announced as rows 3 to 4.
  beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size() + rows.size() - 1));
  rows_.append(rows);
  endInsertRows();
}

FloorWindow::FloorWindow(const QString& firstLogLine) {
  setFixedSize(547, 337);
  setFont(WindowFont());
  log = new QPlainTextEdit(this);
  log->setGeometry(16, 240, 513, 89);
  log->setReadOnly(true);
  log->setLineWrapMode(QPlainTextEdit::NoWrap);
  log->setUndoRedoEnabled(false);
  for (int i = 0; i < 4; ++i) {
    views[i] = new QListView(this);
    views[i]->setGeometry(24 + 128 * i, 64, 121, 97);
    views[i]->setFont(ListFont());
    views[i]->setUniformItemSizes(true);
    // Parented to its view, so it is destroyed along with it.
    models[i] = new BareListModel(views[i]);
    views[i]->setModel(models[i]);
  }
  if (!firstLogLine.isEmpty()) log->appendPlainText(firstLogLine);
  exposed = ShowExposed(*this);
}

void FloorWindow::Add(const QStringList& logLines, const ViewEntries& entries) {
  QTextCursor cursor(log->document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  // An empty log's first line goes into the block the document starts with.
  bool first = log->document()->isEmpty();
  for (const QString& line : logLines) {
    if (!first) cursor.insertBlock();
    first = false;
    cursor.insertText(line);
  }
  cursor.endEditBlock();
  log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
  for (int i = 0; i < 4; ++i)
    for (const QString& entry : entries[i]) models[i]->Append(entry);
}

void FloorWindow::AddAtOnce(const QStringList& logLines, const ViewEntries& entries) {
  QTextCursor cursor(log->document());
  cursor.movePosition(QTextCursor::End);
  const QString text = logLines.join(u'\n');
  // A newline is inserted only when the log already holds text, so an empty log's first line fills
  // its starting block, as in Add.
  cursor.insertText(log->document()->isEmpty() ? text : u'\n' + text);
  log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
  for (int i = 0; i < 4; ++i) models[i]->AppendAll(entries[i]);
}

}  // namespace velmora::bench
