// The entries of a contact list view and what of them is shown. Each entry
// is a byte string as received: a status mark digit followed by the
// contact's address; beside it the contact's friendly name, when the server
// gave one.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QTimer>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Qt counts rows in int; one below its maximum keeps every row count and
// index (count included) representable.
inline constexpr int kMaxListEntries = INT_MAX - 1;

// A row shows, and a screen reader reads, at most this many characters of an
// entry, far more than a row's width holds: an entry a server made a million
// bytes long would otherwise be converted and laid out whole at every paint.
// The entry itself stays whole for the editing actions.
inline constexpr qsizetype kShownCharacters = 256;

// Whether the entry starts with one of the four marks "0" to "3".
inline bool HasMark(std::string_view entry) { return !entry.empty() && entry[0] >= '0' && entry[0] <= '3'; }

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
  std::string_view At(int index) const;  // raises for an index out of bounds
  // The friendly name stored with the entry at index, empty for none;
  // raises as At does.
  std::string_view FriendlyNameAt(int index) const;
  void Append(const std::string& entry, const std::string& friendlyName = {});
  void InsertAt(int index, const std::string& entry, const std::string& friendlyName);
  void ReplaceAt(int index, const std::string& entry);
  void DeleteAt(int index);
  void Clear();
  // Announces every waiting entry to the view now.
  void ShowPending();

 private:
  void SettleTick();

  // One string per entry, its name behind it: a second string each would
  // cost a list of 100,000 contacts several megabytes, mostly for names
  // that only a hint ever shows.
  struct Entry {
    std::string bytes;       // mark and address, then the friendly name (escapes decoded)
    std::size_t nameStart;   // where the name begins in bytes
  };
  std::vector<Entry> entries_;
  int capacity_;
  int shown_ = 0;  // entries the view has been told of, the first ones
  bool appendedSinceTick_ = false;
  QTimer settle_;
};

}  // namespace velmora
