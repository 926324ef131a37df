// The contact list views FL, RL, AL and BL. Each entry is a byte string as
// received: a status mark digit followed by the contact's address. The view
// never shows the mark; it draws the address in the mark's colour, one fixed
// 11-pixel row per entry, in the order the entries were appended. The hint
// over a row shows its whole address and the contact's friendly name.
#pragma once

#include <QListView>
#include <climits>
#include <string>
#include <string_view>

#include "ClientWindow.h"
#include "ListEntryModel.h"

class QPainter;

namespace velmora {

inline constexpr int kListRowHeight = 11;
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

class ListView : public QListView, public IListView {
 public:
  // capacity: how many entries the view takes before Append raises.
  ListView(const QString& name, QWidget* parent, int capacity = kMaxListEntries);

  int Count() const override;
  int SelectedIndex() const override;
  std::string EntryAt(int index) const override;
  std::string FriendlyNameAt(int index) const override;
  // The entry itself, without a copy; raises as EntryAt does.
  std::string_view Entry(int index) const;
  using IListView::Append;
  void Append(const std::string& entry, const std::string& friendlyName) override;
  void InsertAt(int index, const std::string& entry, const std::string& friendlyName) override;
  void ReplaceAt(int index, const std::string& entry) override;
  void DeleteAt(int index) override;
  void Clear() override;

  // The hint at a point of the viewport: over a row, RowHint of its entry
  // and friendly name with the view's hint (its tool tip); elsewhere the
  // view's hint alone.
  QString HintAt(const QPoint& viewportPos) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ListEntryModel* model_;
};

}  // namespace velmora
