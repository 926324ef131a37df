// The list editing actions behind the "Sil", "Ekle", "---->", "<----" and
// "Chg" buttons, written against the list views and the command sender only,
// so that they run without widgets. Texts are Windows-1254 bytes.
#pragma once

#include <functional>
#include <string>

#include "ClientWindow.h"

namespace velmora {

// Sends one command with the next transaction id: name, parameter text, CR LF flag.
using CommandSender = std::function<void(const std::string& command, const std::string& params, bool crlf)>;

// "REM <list> <address>" for the selected entry, then deletes it from the view.
void RemoveSelected(IListView& view, const std::string& listName, const CommandSender& send);

// "ADD <list> <address>[ <friendly name>]"; changes no view.
void AddContact(const std::string& listName, const std::string& address, const std::string& friendlyName,
                const CommandSender& send);

// "REM <from> <address>", "ADD <to> <address> <address>", then moves the
// entry to the end of the other view with the given mark.
void MoveSelected(IListView& from, const std::string& fromName, IListView& to, const std::string& toName,
                  char mark, const CommandSender& send);

// "REA <own address> <new friendly name>".
void RenameSelf(const std::string& ownAddress, const std::string& friendlyName, const CommandSender& send);

}  // namespace velmora
