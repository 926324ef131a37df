#include "ListView.h"

#include <QPainter>
#include <array>

#include "Cp1254.h"
#include "Exception.h"
#include "Look.h"

namespace velmora {
namespace {

// Indexed by the mark digit: 0 black, 1 red (blocked), 2 green (allowed),
// 3 blue (has not added the user). The green is half intensity.
constexpr std::array<QRgb, 4> kMarkColours = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)};
// What a screen reader says after the address, in the colours' stead.
constexpr std::array<const char*, 4> kMarkStandings = {"sizi eklemiş", "engellenmiş", "izin verilmiş",
                                                       "sizi eklememiş"};

// A row shows, and a screen reader reads, at most this many bytes of an
// entry, far more than a row's width holds: an entry a server made a million
// bytes long would otherwise be converted and laid out whole at every paint.
// The entry itself stays whole for the editing actions.
constexpr std::size_t kShownBytes = 256;

bool HasMark(std::string_view entry) { return !entry.empty() && entry[0] >= '0' && entry[0] <= '3'; }

// What of an entry (or of an address) is shown: its first kShownBytes bytes,
// then an ellipsis when there is more.
QString ShownText(std::string_view bytes) {
  QString text = Cp1254ToText(bytes.substr(0, kShownBytes));
  if (bytes.size() > kShownBytes) text += QChar(0x2026);
  return text;
}

// The address and its standing, "ali@example.com, izin verilmiş"; never the
// mark digit, which only picks a colour.
QString SpokenEntry(std::string_view entry) {
  if (!HasMark(entry)) return ShownText(entry);
  const QString standing = QString::fromUtf8(kMarkStandings[entry[0] - '0']);
  const QString address = ShownText(entry.substr(1));
  return address.isEmpty() ? standing : address + QStringLiteral(", ") + standing;
}

[[noreturn]] void RaiseOutOfBounds(int index) {
  throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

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
  // The row is cut at its right edge, long before this.
  text = text.substr(0, kShownBytes);
  Canvas.setPen(colour);
  Canvas.setBackground(background);
  Canvas.setBackgroundMode(Qt::OpaqueMode);
  Canvas.setClipRect(Rect, Qt::IntersectClip);
  Canvas.drawText(Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                  Cp1254ToText(text));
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

ListEntryModel::ListEntryModel(int capacity, QObject* parent) : QAbstractListModel(parent), capacity_(capacity) {
  settle_.setSingleShot(true);
  settle_.setInterval(0);
  connect(&settle_, &QTimer::timeout, this, [this] { SettleTick(); });
}

int ListEntryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QVariant ListEntryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  if (role == Qt::DisplayRole) return ShownText(entries_[index.row()]);
  if (role == Qt::AccessibleTextRole) return SpokenEntry(entries_[index.row()]);
  return {};
}

const std::string& ListEntryModel::At(int index) const {
  if (index < 0 || index >= Count()) RaiseOutOfBounds(index);
  return entries_[index];
}

void ListEntryModel::Append(const std::string& entry) {
  if (Count() >= capacity_) throw Exception("Unable to insert a line");
  entries_.push_back(entry);
  if (shown_ < kRowsAnnouncedAtOnce || (Count() - shown_) * kGrowthDivisor >= shown_) {
    ShowPending();
    return;
  }
  appendedSinceTick_ = true;
  if (!settle_.isActive()) settle_.start();
}

// Runs once per turn of the event loop while entries wait; a turn without an
// append means the burst is over.
void ListEntryModel::SettleTick() {
  if (appendedSinceTick_) {
    appendedSinceTick_ = false;
    settle_.start();
    return;
  }
  ShowPending();
}

void ListEntryModel::ShowPending() {
  settle_.stop();
  appendedSinceTick_ = false;
  if (shown_ == Count()) return;
  beginInsertRows(QModelIndex(), shown_, Count() - 1);
  shown_ = Count();
  endInsertRows();
}

void ListEntryModel::DeleteAt(int index) {
  if (index < 0 || index >= Count()) RaiseOutOfBounds(index);
  // An entry the view has not been told of goes without a word to it.
  if (index >= shown_) {
    entries_.erase(entries_.begin() + index);
    return;
  }
  beginRemoveRows(QModelIndex(), index, index);
  entries_.erase(entries_.begin() + index);
  --shown_;
  endRemoveRows();
}

void ListEntryModel::Clear() {
  settle_.stop();
  appendedSinceTick_ = false;
  beginResetModel();
  entries_.clear();
  shown_ = 0;
  endResetModel();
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

std::string ListView::EntryAt(int index) const { return model_->At(index); }

const std::string& ListView::Entry(int index) const { return model_->At(index); }

void ListView::Append(const std::string& entry) { model_->Append(entry); }

// The view would select the row that moved up into the deleted one's place;
// a second press of the same button must not act on a row nobody chose.
void ListView::DeleteAt(int index) {
  model_->DeleteAt(index);
  selectionModel()->clearSelection();
}

void ListView::Clear() { model_->Clear(); }

void ListView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // An empty view that has the focus still shows where its first row would be.
  if (model_->Count() == 0 && hasFocus()) {
    QPainter painter(viewport());
    DrawFocusRect(painter, QRect(0, 0, viewport()->width(), kListRowHeight));
  }
}

}  // namespace velmora
