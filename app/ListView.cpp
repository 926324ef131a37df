#include "ListView.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <array>

#include "Cp1254.h"
#include "Exception.h"
#include "Look.h"
#include "ShownText.h"

namespace velmora {
namespace {

// Indexed by the mark digit: 0 black, 1 red (blocked), 2 green (allowed),
// 3 blue (has not added the user). The green is half intensity.
constexpr std::array<QRgb, 4> kMarkColours = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)};
QColor WindowColour(const QWidget& view) { return view.palette().color(QPalette::Active, QPalette::Base); }

QColor RowBackground(const QWidget& view, RowState state) {
  return state.selected ? view.palette().color(QPalette::Active, QPalette::Highlight) : WindowColour(view);
}

// Steps the view takes around FLDrawItem: the view's font and background, the
// highlight for a selected row, the focus rectangle afterwards.
class EntryDelegate : public QStyledItemDelegate {
 public:
  explicit EntryDelegate(ListView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const RowState state{(option.state & QStyle::State_Selected) != 0, (option.state & QStyle::State_HasFocus) != 0};
    painter->save();
    painter->setFont(view_->font());
    RunGuarded([&] { FLDrawItem(*view_, index.row(), option.rect, state, *painter); });
    painter->restore();
    if (state.focused) DrawFocusRect(*painter, option.rect);
  }

  // Width 1: rows take the viewport's width and never widen the contents, so
  // there is nothing to scroll horizontally; the height ignores the font.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, kListRowHeight}; }

 private:
  ListView* view_;
};

}  // namespace

void FLDrawItem(const ListView& Control, int Index, const QRect& Rect, RowState State, QPainter& Canvas) {
  std::string_view text = Control.Entry(Index);
  const QColor background = RowBackground(Control, State);
  Canvas.fillRect(Rect, background);
  // Every entry the program makes starts with a mark; anything else is drawn
  // in the plain text colour rather than indexing outside the table.
  QColor colour = Control.palette().color(QPalette::Active, QPalette::Text);
  if (HasMark(text)) colour = QColor(kMarkColours[text[0] - '0']);
  if (!text.empty()) text.remove_prefix(1);
  Canvas.setPen(colour);
  Canvas.setBackground(background);
  Canvas.setBackgroundMode(Qt::OpaqueMode);
  Canvas.setClipRect(Rect, Qt::IntersectClip);
  // The row is cut at its right edge, long before kShownCharacters.
  Canvas.drawText(Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ServerTextPrefix(text, kShownCharacters));
}

void DrawFocusRect(QPainter& canvas, const QRect& rect) {
  if (rect.isEmpty()) return;
  canvas.save();
  canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  canvas.setPen(Qt::white);
  // Every other pixel along the edge, as a dotted focus rectangle is drawn.
  const auto dot = [&](int x, int y) {
    if (((x + y) & 1) == 0) canvas.drawPoint(x, y);
  };
  for (int x = rect.left(); x <= rect.right(); ++x) {
    dot(x, rect.top());
    if (rect.bottom() != rect.top()) dot(x, rect.bottom());
  }
  for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
    dot(rect.left(), y);
    if (rect.right() != rect.left()) dot(rect.right(), y);
  }
  canvas.restore();
}

ListView::ListView(const QString& name, QWidget* parent, int capacity)
    : QListView(parent), model_(new ListEntryModel(capacity, this)) {
  setObjectName(name);
  setModel(model_);
  setItemDelegate(new EntryDelegate(this));
  setFont(ListFont());
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setSpacing(0);
}

int ListView::Count() const { return model_->Count(); }

int ListView::SelectedIndex() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

std::string ListView::EntryAt(int index) const { return std::string(model_->At(index)); }

std::string ListView::FriendlyNameAt(int index) const { return std::string(model_->FriendlyNameAt(index)); }

std::string_view ListView::Entry(int index) const { return model_->At(index); }

void ListView::Append(const std::string& entry, const std::string& friendlyName) {
  model_->Append(entry, friendlyName);
}

void ListView::InsertAt(int index, const std::string& entry, const std::string& friendlyName) {
  model_->InsertAt(index, entry, friendlyName);
}

void ListView::ReplaceAt(int index, const std::string& entry) { model_->ReplaceAt(index, entry); }

// The view would select the row that moved up into the deleted one's place;
// a second press of the same button must not act on a row nobody chose.
void ListView::DeleteAt(int index) {
  model_->DeleteAt(index);
  selectionModel()->clearSelection();
}

void ListView::Clear() { model_->Clear(); }

QString ListView::HintAt(const QPoint& viewportPos) const {
  const QModelIndex index = indexAt(viewportPos);
  if (!index.isValid()) return toolTip();
  return RowHint(model_->At(index.row()), model_->FriendlyNameAt(index.row()), toolTip());
}

void ListView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // An empty view that has the focus still shows where its first row would be.
  if (model_->Count() == 0 && hasFocus()) {
    QPainter painter(viewport());
    DrawFocusRect(painter, QRect(0, 0, viewport()->width(), kListRowHeight));
  }
}

}  // namespace velmora
