// The contact list views FL, RL, AL and BL. Each entry is a Windows-1254 byte
// string: a status mark digit followed by the contact's address. The view
// never shows the mark; it draws the address in the mark's colour, one fixed
// 11-pixel row per entry, in the order the entries were appended.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "ClientWindow.h"

class QPainter;

namespace velmora {

inline constexpr int kListRowHeight = 11;
// Qt counts rows in int; one below its maximum keeps every row count and
// index (count included) representable.
inline constexpr int kMaxListEntries = INT_MAX - 1;

class ListView;

struct RowState {
  bool selected = false;
  bool focused = false;
};

// Draws the row of entry Index into Rect: background, the address (entry less
// its mark) in the mark's colour at the row's top-left, cut at the right edge.
// The focus rectangle is the view's part, drawn after this.
void FLDrawItem(const ListView& Control, int Index, const QRect& Rect, RowState State, QPainter& Canvas);

// A dotted rectangle drawn by inverting pixels: drawing it twice removes it.
void DrawFocusRect(QPainter& canvas, const QRect& rect);

// The entries of one view. The view lays out every row again whenever rows
// are inserted, so a download announcing each of its entries as it comes
// would cost the whole list once per read notification. Appended entries are
// therefore announced in bursts: at once while the view is short, then
// whenever they have grown the shown rows by a quarter, and the rest once the
// event loop has turned without a further append. The layout work of a
// download stays a small multiple of its length, and the rows still grow
// while it runs. Count and At always see every entry; the view sees the
// announced ones.
class ListEntryModel : public QAbstractListModel {
 public:
  // Rows announced one by one: a view holds eight; far more than a screen.
  static constexpr int kRowsAnnouncedAtOnce = 256;
  // Entries wait until they are at least 1/kGrowthDivisor of the shown rows.
  static constexpr int kGrowthDivisor = 4;

  ListEntryModel(int capacity, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  int Count() const { return static_cast<int>(entries_.size()); }
  int ShownCount() const { return shown_; }
  const std::string& At(int index) const;  // raises for an index out of bounds
  void Append(const std::string& entry);
  void DeleteAt(int index);
  void Clear();
  // Announces every waiting entry to the view now.
  void ShowPending();

 private:
  void SettleTick();

  std::vector<std::string> entries_;
  int capacity_;
  int shown_ = 0;  // entries the view has been told of, the first ones
  bool appendedSinceTick_ = false;
  QTimer settle_;
};

class ListView : public QListView, public IListView {
 public:
  // capacity: how many entries the view takes before Append raises.
  ListView(const QString& name, QWidget* parent, int capacity = kMaxListEntries);

  int Count() const override;
  int SelectedIndex() const override;
  std::string EntryAt(int index) const override;
  // The entry itself, without a copy; raises as EntryAt does.
  const std::string& Entry(int index) const;
  void Append(const std::string& entry) override;
  void DeleteAt(int index) override;
  void Clear() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ListEntryModel* model_;
};

}  // namespace velmora
