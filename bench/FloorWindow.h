// The client's window reduced to what a sign-in or a list download shows:
// the same size, the same places and fonts for the status log and the four
// list views, bare Qt widgets and the cheapest list model the toolkit
// allows. The floors of the download and of the sign-in show their lines
// and entries in it.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>
#include <array>

namespace velmora::bench {

// Strings in a vector, each append announced as one inserted row.
class BareListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole ? QVariant(rows_[index.row()]) : QVariant();
  }
  void Append(const QString& row);
  // All rows announced as one insertion.
  void AppendAll(const QList<QString>& rows);

 private:
  QList<QString> rows_;
};

// Entries per view, in the order FL, RL, AL, BL.
using ViewEntries = std::array<QStringList, 4>;

class FloorWindow : public QWidget {
 public:
  // Shown, exposed and painted, its log holding firstLogLine (none when
  // empty), as the client's window is before the measured work.
  explicit FloorWindow(const QString& firstLogLine = QStringLiteral("Connected"));

  // The lines and entries added the plain way: one block per log line in one
  // edit block, one inserted row per entry; the log scrolled to its newest
  // line. Painted on a later turn of the event loop, as the client's are.
  void Add(const QStringList& logLines, const ViewEntries& entries);
  // The same final picture the cheapest way: all log lines in one
  // insertion, all of a view's rows in one.
  void AddAtOnce(const QStringList& logLines, const ViewEntries& entries);

  QPlainTextEdit* log;
  std::array<QListView*, 4> views;
  std::array<BareListModel*, 4> models;
  bool exposed = false;
};

}  // namespace velmora::bench
