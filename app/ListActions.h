// The list editing actions behind the "Sil", "Ekle", "---->", "<----" and
// buttons, written against the list views and the command sender only, so
// that they run without widgets. Entries are the received Windows-1254 bytes;
// what the user typed comes as UTF-8.
#pragma once

#include <functional>
#include <string>

#include "ClientWindow.h"

namespace velmora {

// Sends one command with the next transaction id: name, parameter text, CR LF
// flag. False when no connection took it (the id is used up all the same).
using CommandSender = std::function<bool(const std::string& command, const std::string& params, bool crlf)>;
// Appends one line to the status log.
using LogWriter = std::function<void(const std::string& line)>;

// "REM <list> <address>" for the selected entry, then deletes it from the
// view once the command went out.
void RemoveSelected(IListView& view, const std::string& listName, const CommandSender& send);

// "ADD <list> <address>[ <friendly name>]", the name percent-encoded; changes
// no view. A name whose encoding is longer than the servers take is not sent:
// log says so.
void AddContact(const std::string& listName, const std::string& address, const std::string& friendlyName,
                const CommandSender& send, const LogWriter& log);

// "REM <from> <address>", "ADD <to> <address> <address>", then, once both
// went out, moves the entry to the end of the other view with the given mark.
void MoveSelected(IListView& from, const std::string& fromName, IListView& to, const std::string& toName,
                  char mark, const CommandSender& send);

}  // namespace velmora
