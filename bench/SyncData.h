// A contact list download as a server sends it: the "SYN" answer and one
// "LST" line per contact, with addresses, encoded display names, masks and
// group ids in the proportions of an ordinary account; and the log lines and
// view entries that a client shows for it.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <string>

namespace velmora::bench {

struct SyncDownload {
  std::string bytes;                   // everything the server sends, CR LF line ends
  QStringList logLines;                // "IN: " + every received line
  std::array<QStringList, 4> entries;  // mark + address, per view in the order FL, RL, AL, BL
  int EntryCount() const;
};

// The same contacts for the same count, every time.
SyncDownload MakeSyncDownload(int contacts);

}  // namespace velmora::bench
