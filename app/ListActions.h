// The list editing actions behind the "Sil", "Ekle", "---->", "<----" and
// buttons, written against the list views and the command sender only, so
// that they run without widgets. Entries are the received Windows-1254 bytes;
// what the user typed comes as UTF-8.
#pragma once

#include <functional>
#include <string>

#include "ClientWindow.h"
#include "ListEdits.h"

namespace velmora {

// Sends one list edit with the next transaction id, to be answered by the
// server. False when no connection took it (the id is used up all the same).
using EditSender = std::function<bool(const ListEdit& edit)>;
// Appends one line to the status log.
using LogWriter = std::function<void(const std::string& line)>;

// "REM <list> <address>" for the selected entry, then deletes it from the
// view once the command went out; a refusal puts it back.
void RemoveSelected(IListView& view, const std::string& listName, const EditSender& send);

// "ADD <list> <address>[ <friendly name>]", the name percent-encoded; changes
// no view. A name whose encoding is longer than the servers take is not sent:
// log says so.
void AddContact(const std::string& listName, const std::string& address, const std::string& friendlyName,
                const EditSender& send, const LogWriter& log);

// "REM <from> <address>", "ADD <to> <address> <address>" (the second
// address as a friendly name, EncodeAddressAsName), then, once both went
// out, moves the entry to the end of the other view with the given mark. A
// refusal of either command undoes its half.
void MoveSelected(IListView& from, const std::string& fromName, IListView& to, const std::string& toName,
                  char mark, const EditSender& send);

}  // namespace velmora
