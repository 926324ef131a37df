// The narrow view of the main window that the protocol code works through:
// status log, credential fields, sign-in button, list chooser and the four
// list views. The window implements it; tests implement it without widgets.
// Received texts are byte strings as the servers sent them (UTF-8, or
// Windows-1254 from a legacy server); what the user typed comes as UTF-8.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "Credentials.h"
#include "ListName.h"

namespace velmora {

// One contact list view. Entries are a status mark digit followed by an address.
class IListView {
 public:
  virtual ~IListView() = default;
  virtual int Count() const = 0;
  // Index of the selected entry (a selected row, not merely the focused one), or -1.
  virtual int SelectedIndex() const = 0;
  // Raises "List index out of bounds (%d)" for an index that does not exist.
  virtual std::string EntryAt(int index) const = 0;
  // The friendly name stored with the entry at index (escapes decoded),
  // empty for none; raises as EntryAt does.
  virtual std::string FriendlyNameAt(int index) const = 0;
  // Adds after the last entry; raises "Unable to insert a line" when full.
  // friendlyName: the contact's friendly name as the server gave it, escapes
  // decoded (DecodeName), empty for none; the view shows it in the row's hint.
  virtual void Append(const std::string& entry, const std::string& friendlyName) = 0;
  void Append(const std::string& entry) { Append(entry, {}); }
  // Puts entry before the one at index (at the end for index Count()); raises
  // "List index out of bounds (%d)" for another index that does not exist.
  virtual void InsertAt(int index, const std::string& entry, const std::string& friendlyName) = 0;
  // The entry at index becomes entry (its mark changed), keeping its
  // friendly name; raises as DeleteAt does.
  virtual void ReplaceAt(int index, const std::string& entry) = 0;
  // Raises "List index out of bounds (%d)" for an index that does not exist.
  virtual void DeleteAt(int index) = 0;
  virtual void Clear() = 0;
};

class IClientWindow : public ICredentialSource {
 public:
  // Status log: append one line at the end. The window may hold appends made
  // between BeginLogBatch and EndLogBatch and show them together at the end.
  virtual void AppendLog(std::string_view line) = 0;
  // Echoes a received line: "IN: " and the line. The window may show a very
  // long one cut short.
  virtual void AppendReceived(std::string_view line) = 0;
  virtual void BeginLogBatch() {}
  virtual void EndLogBatch() {}
  virtual void SetSignInEnabled(bool enabled) = 0;  // Button1
  virtual void SelectFirstListChoice() = 0;         // ComboBox1 -> "FL"
  virtual IListView& View(ListName name) = 0;
  // Busy (wait) cursor while the blocking Passport exchange runs.
  virtual void BeginBusy() {}
  virtual void EndBusy() {}
  // The user's display name as the server confirmed it, escapes decoded:
  // shown in the name field and remembered as the confirmed one.
  virtual void ShowOwnName(std::string_view) {}
  // The server refused a new name: the field shows the confirmed one again.
  virtual void RestoreOwnName() {}
  // Signed in, or the session ended: the name can be changed only while open.
  virtual void SetSessionOpen(bool) {}
  // Runs job, the Passport exchange, to its end before returning. A window
  // may run it on another thread and repaint meanwhile, provided nothing
  // else runs: no socket record, no posted call, no user input. job works on
  // the values it captured and touches nothing of the window. The window
  // raises abandon when the exchange is no longer wanted (it is closing).
  virtual void RunBlocking(const std::function<void(const std::atomic<bool>& abandon)>& job) {
    const std::atomic<bool> wanted = false;
    job(wanted);
  }
};

}  // namespace velmora
