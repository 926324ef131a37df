#include "SyncData.h"

#include "Parsing.h"

namespace velmora::bench {
namespace {

const char* const kFirst[] = {"ayse",   "mehmet", "fatma", "ali",   "zeynep", "mustafa", "elif", "emre",
                              "hatice", "can",    "selin", "burak", "deniz",  "ozan",    "gul",  "kerem"};
const char* const kLast[] = {"yilmaz", "kaya",  "demir", "sahin", "celik", "yildiz", "aydin", "ozturk",
                             "arslan", "dogan", "kilic", "aslan", "cetin", "kara",   "koc",   "kurt"};
const char* const kDomains[] = {"example.com", "example.net", "example.com.tr", "mail.example.org", "example.org"};
// Display names arrive percent-encoded UTF-8.
const char* const kNames[] = {"Ay%C5%9Fe%20Y%C4%B1lmaz", "Mehmet",  "Fatma%20%3A%29",       "Ali%20K.",
                              "Zeynep%20%C3%87elik",     "Mustafa", "Elif%20-%20i%C5%9Fte", "Emre"};
// Out of twenty contacts: most are on both sides and allowed, a few wait to
// be added back or have not added the user, one is blocked, one is on all.
const int kMasks[] = {11, 11, 11, 11, 11, 11, 11, 10, 11, 11, 13, 11, 3, 11, 11, 10, 11, 3, 15, 11};

}  // namespace

int SyncDownload::EntryCount() const {
  int count = 0;
  for (const QStringList& view : entries) count += static_cast<int>(view.size());
  return count;
}

SyncDownload MakeSyncDownload(int contacts) {
  SyncDownload sync;
  const auto line = [&](const std::string& text) {
    sync.bytes += text + "\r\n";
    sync.logLines.append(QStringLiteral("IN: ") + QString::fromStdString(text));
  };
  line("SYN 5 1042 " + std::to_string(contacts) + " 4");
  for (int i = 0; i < contacts; ++i) {
    const std::string address =
        std::string(kFirst[i % 16]) + "." + kLast[(i / 16) % 16] + std::to_string(i) + "@" + kDomains[i % 5];
    const int mask = kMasks[i % 20];
    std::string text = "LST " + address + " " + kNames[i % 8] + " " + std::to_string(mask);
    // Group ids come with forward-list contacts only.
    if (mask & 1) text += i % 3 == 0 ? " 0,2" : " 0";
    line(text);
    for (const MarkedList& marked : MarksForMask(mask))
      sync.entries[static_cast<int>(marked.list)].append(QString(QChar::fromLatin1(marked.mark)) +
                                                         QString::fromStdString(address));
  }
  return sync;
}

}  // namespace velmora::bench
