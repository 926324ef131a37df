// A window without widgets for driving the protocol code in tests: records
// the status log, holds the credential texts and four vector-backed views.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ClientWindow.h"
#include "Exception.h"

namespace velmora::test {

// Keeps two parallel vectors, entries and names, which every append, insert, delete and clear
// changes together, so index i names entry i; ReplaceAt changes only the entry and keeps its name.
class FakeListView : public IListView {
 public:
  int Count() const override { return static_cast<int>(entries.size()); }
  int SelectedIndex() const override { return selected; }
  std::string EntryAt(int index) const override {
    Check(index);
    return entries[static_cast<size_t>(index)];
  }
  std::string FriendlyNameAt(int index) const override {
    Check(index);
    return names[static_cast<size_t>(index)];
  }
  using IListView::Append;
  void Append(const std::string& entry, const std::string& name) override {
    entries.push_back(entry);
    names.push_back(name);
  }
  void InsertAt(int index, const std::string& entry, const std::string& name) override {
    // An index equal to Count() is allowed and inserts at the end: with 2 entries, InsertAt(2, …)
    // appends and InsertAt(3, …) throws.
    if (index != Count()) Check(index);
    entries.insert(entries.begin() + index, entry);
    names.insert(names.begin() + index, name);
  }
  void ReplaceAt(int index, const std::string& entry) override {
    Check(index);
    entries[static_cast<size_t>(index)] = entry;
  }
  void DeleteAt(int index) override {
    Check(index);
    entries.erase(entries.begin() + index);
    names.erase(names.begin() + index);
  }
  void Clear() override {
    entries.clear();
    names.clear();
    // Counts the calls, so a test can see how often the view was emptied.
    ++clears;
  }

  std::vector<std::string> entries;
  std::vector<std::string> names;  // the friendly name of each entry
  // -1 means no row is selected; no method changes it, so tests set it directly.
  int selected = -1;
  int clears = 0;

 private:
  // Throws for negative or too-large indexes, so no read or edit touches the vectors out of range.
  void Check(int index) const {
    if (index < 0 || index >= Count())
      throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
};

class FakeWindow : public IClientWindow {
 public:
  std::string AddressText() const override { return address; }
  std::string PasswordText() const override { return password; }
  // Received lines get an "IN: " prefix, so one log holds status lines and received lines in the
  // order they arrived.
  void AppendLog(std::string_view line) override { log.emplace_back(line); }
  void AppendReceived(std::string_view line) override { log.push_back("IN: " + std::string(line)); }
  void SetSignInEnabled(bool enabled) override { signInEnabled = enabled; }
  void SelectFirstListChoice() override { listChoice = "FL"; }
  IListView& View(ListName name) override { return views[static_cast<size_t>(name)]; }
  // busyDepth goes back to zero once each BeginBusy has its EndBusy; busyCount only grows and
  // counts busy periods begun.
  void BeginBusy() override { ++busyDepth; ++busyCount; }
  void EndBusy() override { --busyDepth; }
  void ShowOwnName(std::string_view name) override { ownName = name; }
  void SetSessionOpen(bool open) override { sessionOpen = open; }

  // Same array as View(), but returns the concrete type, so tests can read entries, names and
  // clears.
  FakeListView& view(ListName name) { return views[static_cast<size_t>(name)]; }

  // Defaults that the sign-in reads as the account address and password.
  std::string address = "demo@example.com";
  std::string password = "secret";
  std::vector<std::string> log;
  bool signInEnabled = true;
  std::string listChoice;
  int busyDepth = 0;
  int busyCount = 0;
  std::string ownName;
  bool sessionOpen = false;
  std::array<FakeListView, 4> views;
};

}  // namespace velmora::test
