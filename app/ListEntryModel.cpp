#include "ListEntryModel.h"

#include <array>

#include "Cp1254.h"
#include "Exception.h"

namespace velmora {
namespace {

// What a screen reader says after the address, in the colours' stead.
constexpr std::array<const char*, 4> kMarkStandings = {"sizi eklemiş", "engellenmiş", "izin verilmiş",
                                                       "sizi eklememiş"};

// The address and its standing, "ali@example.com, izin verilmiş"; never the
// mark digit, which only picks a colour.
QString SpokenEntry(std::string_view entry) {
  if (!HasMark(entry)) return ServerTextCut(entry, kShownCharacters);
  const QString standing = QString::fromUtf8(kMarkStandings[entry[0] - '0']);
  const QString address = ServerTextCut(entry.substr(1), kShownCharacters);
  return address.isEmpty() ? standing : address + QStringLiteral(", ") + standing;
}

[[noreturn]] void RaiseOutOfBounds(int index) {
  throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

ListEntryModel::ListEntryModel(int capacity, QObject* parent) : QAbstractListModel(parent), capacity_(capacity) {
  settle_.setSingleShot(true);
  settle_.setInterval(0);
  connect(&settle_, &QTimer::timeout, this, [this] { SettleTick(); });
}

int ListEntryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QVariant ListEntryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  if (role == Qt::DisplayRole) return ServerTextCut(At(index.row()), kShownCharacters);
  if (role == Qt::AccessibleTextRole) return SpokenEntry(At(index.row()));
  return {};
}

std::string_view ListEntryModel::At(int index) const {
  if (index < 0 || index >= Count()) RaiseOutOfBounds(index);
  const Entry& stored = entries_[index];
  return std::string_view(stored.bytes).substr(0, stored.nameStart);
}

std::string_view ListEntryModel::FriendlyNameAt(int index) const {
  if (index < 0 || index >= Count()) RaiseOutOfBounds(index);
  const Entry& stored = entries_[index];
  return std::string_view(stored.bytes).substr(stored.nameStart);
}

void ListEntryModel::Append(const std::string& entry, const std::string& friendlyName) {
  if (Count() >= capacity_) throw Exception("Unable to insert a line");
  entries_.push_back({entry + friendlyName, entry.size()});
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

void ListEntryModel::InsertAt(int index, const std::string& entry, const std::string& friendlyName) {
  if (index < 0 || index > Count()) RaiseOutOfBounds(index);
  if (Count() >= capacity_) throw Exception("Unable to insert a line");
  // Among the entries the view has not been told of, it goes without a word.
  if (index > shown_) {
    entries_.insert(entries_.begin() + index, {entry + friendlyName, entry.size()});
    return;
  }
  beginInsertRows(QModelIndex(), index, index);
  entries_.insert(entries_.begin() + index, {entry + friendlyName, entry.size()});
  ++shown_;
  endInsertRows();
}

void ListEntryModel::ReplaceAt(int index, const std::string& entry) {
  if (index < 0 || index >= Count()) RaiseOutOfBounds(index);
  Entry& stored = entries_[index];
  stored.bytes.replace(0, stored.nameStart, entry);
  stored.nameStart = entry.size();
  if (index < shown_) emit dataChanged(this->index(index), this->index(index));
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

}  // namespace velmora
