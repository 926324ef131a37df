// The account book: the shipped accounts file, the list edits with their
// numeric errors, the list lines, tickets, and the generated fault contacts.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <set>

#include "Accounts.h"
#include "Tickets.h"

namespace velmora::devserver {
namespace {

// Version 10 is the base: a successful edit is expected to yield 11, and an error to leave 10. foe
// is on the block list only, friend is on forward, allow and reverse with group 1, and fan is on
// reverse only.
Account Sample() {
  Account a;
  a.address = "me@example.com";
  a.listVersion = 10;
  a.groups = {{0, "Other%20Contacts"}, {1, "Ailem"}};
  a.contacts = {{"foe@example.com", "Foe", kBlock, {}},
                {"friend@example.com", "Friend", kForward | kAllow | kReverse, {1}},
                {"fan@example.com", "Fan", kReverse, {}}};
  return a;
}

TEST(ShippedAccounts, DemoAccountCoversEveryListShapeAndTheAwkwardEntries) {
  // Find is handed the address in upper case, so the match ignores case.
  AccountBook book = AccountBook::Load(VELMORA_DEVSERVER_ACCOUNTS);
  Account* demo = book.Find("DEMO@example.com");
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->password, "velmora");
  std::set<unsigned> masks;
  bool digitFirst = false, wide = false, encodedName = false;
  for (const Contact& c : demo->contacts) {
    masks.insert(c.mask);
    // Records the awkward shapes: an address that begins with a digit, one of 40 bytes or more,
    // and a percent-encoded display name.
    digitFirst |= std::isdigit(static_cast<unsigned char>(c.address[0])) != 0;
    wide |= c.address.size() >= 40;
    encodedName |= c.displayName.find('%') != std::string::npos;
    EXPECT_EQ(c.address.find(' '), std::string::npos);
  }
  EXPECT_EQ(masks, (std::set<unsigned>{1, 3, 5, 8, 9, 10, 11, 13, 15}));
  EXPECT_GE(demo->contacts.size(), 20u);
  EXPECT_TRUE(digitFirst && wide && encodedName);
  EXPECT_GE(book.Accounts().size(), 2u);
}

TEST(AccountFile, BadFilesAreRefusedWithTheFileNamed) {
  // Each text breaks one rule: not JSON, an empty account list, no display name, a name with a raw
  // blank, a name with an escape the book refuses, a list mask of 16, and a negative mask.
  const char* files[] = {
      "not json",
      R"({"accounts": []})",
      R"({"accounts": [{"address": "a@b.c", "password": "p"}]})",
      R"({"accounts": [{"address": "a@b.c", "password": "p", "displayName": "Two words"}]})",
      R"({"accounts": [{"address": "a@b.c", "password": "p", "displayName": "%DEifre"}]})",
      R"({"accounts": [{"address": "a@b.c", "password": "p", "displayName": "A",
          "contacts": [{"address": "x@b.c", "displayName": "X", "lists": 16}]}]})",
      R"({"accounts": [{"address": "a@b.c", "password": "p", "displayName": "A",
          "contacts": [{"address": "x@b.c", "displayName": "X", "lists": -1}]}]})",
  };
  QTemporaryDir dir;
  QString path = dir.filePath("accounts.json");
  for (const char* text : files) {
    // The temporary ofstream flushes and closes at the end of this statement, before Load opens
    // the file.
    std::ofstream(path.toStdString()) << text;
    try {
      AccountBook::Load(path);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(AccountBook::Load(dir.filePath("missing.json")), std::runtime_error);
}

TEST(ListEdits, ErrorsLeaveTheListsAndTheirVersionAlone) {
  struct Case {
    bool add;
    const char* list;
    const char* address;
    std::optional<std::string_view> group;
    int error;
    // friendly defaults to a name that passes, so only the cases that set it test name errors.
    const char* friendly = "Name";
  } cases[] = {
      {true, "FL", "friend@example.com", {}, kErrorAlreadyInList},
      {true, "AL", "FRIEND@example.com", {}, kErrorAlreadyInList},
      {false, "BL", "friend@example.com", {}, kErrorNotInList},
      {false, "FL", "nobody@example.com", {}, kErrorNotInList},
      {false, "FL", "", {}, kErrorNotInList},
      {true, "BL", "no-at-sign", {}, kErrorInvalidAddress},
      {true, "BL", "two@@example.com", {}, kErrorInvalidAddress},
      {true, "BL", "blank @example.com", {}, kErrorInvalidAddress},
      {true, "BL", "x@nodot", {}, kErrorInvalidAddress},
      {true, "BL", "friend@example.com", {}, kErrorInOppositeList},
      {true, "AL", "Foe@example.com", {}, kErrorInOppositeList},
      {true, "RL", "new@example.com", {}, kErrorInvalidParameter},
      {true, "RL", "no-at-sign", {}, kErrorInvalidParameter},
      {false, "RL", "fan@example.com", {}, kErrorInvalidParameter},
      {true, "", "new@example.com", {}, kErrorInvalidParameter},
      {true, "fl", "new@example.com", {}, kErrorInvalidParameter},
      {true, "FL", "new@example.com", "7", kErrorInvalidGroup},
      {true, "FL", "new@example.com", "x", kErrorInvalidGroup},
      {true, "AL", "new@example.com", "0", kErrorInvalidGroup},
      {true, "FL", "new@example.com", {}, kErrorInvalidFriendlyName, "100%"},
      {true, "FL", "fan@example.com", "1", kErrorInvalidFriendlyName, "%DEifre"},
      {true, "AL", "new@example.com", {}, kErrorInvalidFriendlyName, "%00"},
  };
  // A fresh Sample per case keeps one case's edit out of the next. The unchanged version and sync
  // lines show that a refused edit touched nothing.
  for (const Case& c : cases) {
    Account a = Sample();
    ListReply reply = c.add ? AddToList(a, c.list, c.address, c.friendly, c.group)
                            : RemoveFromList(a, c.list, c.address);
    EXPECT_EQ(reply.error, c.error) << c.list << " " << c.address;
    EXPECT_EQ(a.listVersion, 10u);
    EXPECT_EQ(SyncLines(a), SyncLines(Sample()));
  }
}

TEST(ListEdits, ChangesShowInTheNextListDownload) {
  Account a = Sample();
  // Each success raises the version by one and returns it. Version 11 takes friend off the allow
  // list, and only then does the block list take it at 12; the error cases refuse that same add as
  // being in the opposite list.
  EXPECT_EQ(RemoveFromList(a, "AL", "friend@example.com").version, 11u);
  EXPECT_EQ(AddToList(a, "BL", "friend@example.com", "", {}).version, 12u);
  EXPECT_EQ(AddToList(a, "FL", "fan@example.com", "Fan%20Two", "1").version, 13u);
  EXPECT_EQ(AddToList(a, "AL", "new@example.com", "", {}).version, 14u);
  // Out of every list: the contact is gone from the download.
  EXPECT_EQ(RemoveFromList(a, "AL", "new@example.com").version, 15u);
  EXPECT_EQ(RemoveFromList(a, "FL", "friend@example.com").version, 16u);
  std::vector<std::string> lines = SyncLines(a);
  std::vector<std::string> lists(lines.end() - 2, lines.end());
  // The number sums the lists, with forward 1, allow 2, block 4 and reverse 8. friend is block
  // plus reverse, 12, and no longer carries group 1 once off the forward list. fan is forward plus
  // reverse, 9, in group 1.
  EXPECT_EQ(lists, (std::vector<std::string>{"LST friend@example.com Friend 12",
                                             "LST fan@example.com Fan%20Two 9 1"}));
}

// Another account adds the sample account to its forward list, or removes
// it: the sample's reverse list follows.
TEST(ListEdits, ReverseListFollowsTheOtherAccount) {
  struct Case {
    bool added;
    const char* other;
    std::optional<unsigned> version;  // nothing: no change
    const char* line;                 // the other's list line afterwards; nullptr: none
  } cases[] = {
      {true, "new@example.com", 11, "LST new@example.com New 8"},
      // Joins the lists it is in, under the name it has there.
      {true, "FOE@example.com", 11, "LST foe@example.com Foe 12"},
      {true, "fan@example.com", std::nullopt, "LST fan@example.com Fan 8"},
      {false, "fan@example.com", 11, nullptr},
      {false, "Friend@example.com", 11, "LST friend@example.com Friend 3 1"},
      {false, "foe@example.com", std::nullopt, "LST foe@example.com Foe 4"},
      {false, "new@example.com", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    Account a = Sample();
    Account other;
    other.address = c.other;
    // This name is used only for a contact new to the lists; FOE keeps the name Foe.
    other.displayName = "New";
    // Both return the new version, or nothing when the reverse list already holds the other
    // account on adding, or does not hold it on removing.
    EXPECT_EQ(c.added ? AddToReverseList(a, other) : RemoveFromReverseList(a, c.other), c.version) << c.other;
    EXPECT_EQ(a.listVersion, c.version.value_or(10u)) << c.other;
    std::vector<std::string> lines;
    for (const std::string& line : SyncLines(a)) {
      if (LowerAscii(line).find(LowerAscii(c.other)) != std::string::npos) lines.push_back(line);
    }
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.other;
  }
}

TEST(ListLines, GroupIdsOnlyForForwardListContacts) {
  // Groups are printed only when the mask holds the forward bit 1: 15 and 9 carry them, 10 does
  // not.
  EXPECT_EQ(ListLine({"a@b.c", "A", 15, {1, 2}}), "LST a@b.c A 15 1,2");
  EXPECT_EQ(ListLine({"a@b.c", "A", 9, {}}), "LST a@b.c A 9");
  EXPECT_EQ(ListLine({"a@b.c", "A", 10, {1}}), "LST a@b.c A 10");
  std::vector<std::string> lines = SyncLines(Sample());
  EXPECT_EQ(lines[0], "GTC A");
  EXPECT_EQ(lines[1], "BLP AL");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "LSG 1 Ailem 0"), lines.end());
}

TEST(FaultContacts, LongLineHasExactlyTheAskedLength) {
  // Neighbouring sizes such as 22222 and 22223 make an off-by-one in the built line's length show.
  for (std::size_t bytes : {30u, 999u, 1000u, 22222u, 22223u, 100000u}) {
    Account a;
    AddLongLineContact(a, bytes);
    EXPECT_EQ(ListLine(a.contacts.back()).size(), bytes);
  }
}

TEST(FaultContacts, GarbageAndBurstContacts) {
  Account a;
  AddGarbageContact(a);
  std::string line = ListLine(a.contacts.back());
  EXPECT_NE(line.find('\0'), std::string::npos);
  EXPECT_NE(line.find('\x81'), std::string::npos);
  // Searching for a blank from position 4 skips the "LST " prefix, so the blank found ends the
  // address field.
  EXPECT_LT(line.find('\0'), line.find(' ', 4));  // inside the address field
  AddBurst(a, 500);
  EXPECT_EQ(a.contacts.size(), 501u);
  EXPECT_EQ(a.contacts.back().address, "burst500@example.com");
}

TEST(Tickets, GoodOnceForTheirOwnAccountWhileFresh) {
  TicketStore store{std::chrono::seconds(60)};
  std::string ticket = store.Issue("Demo@example.com");
  // With no quote or blank, the ticket fits between the quotes of from-PP='...' and in one
  // protocol field.
  EXPECT_EQ(ticket.find_first_of("' "), std::string::npos);
  EXPECT_EQ(ticket.rfind("t=", 0), 0u);
  EXPECT_NE(ticket.find("&p="), std::string::npos);
  // Address case is ignored, and the ticket works only once, so the repeat fails.
  EXPECT_TRUE(store.Redeem(ticket, "demo@EXAMPLE.com"));
  EXPECT_FALSE(store.Redeem(ticket, "demo@example.com"));

  std::string other = store.Issue("demo@example.com");
  // After a try for the wrong account, the ticket no longer works for its own account either.
  EXPECT_FALSE(store.Redeem(other, "test@example.com"));
  EXPECT_FALSE(store.Redeem(other, "demo@example.com"));
  EXPECT_FALSE(store.Redeem("", "demo@example.com"));

  // A zero-second lifetime makes a ticket stale as soon as it is issued.
  TicketStore stale{std::chrono::seconds(0)};
  EXPECT_FALSE(stale.Redeem(stale.Issue("demo@example.com"), "demo@example.com"));
}

}  // namespace
}  // namespace velmora::devserver
