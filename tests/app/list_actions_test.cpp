// The editing actions over real list views with a recording edit sender:
// what each action sends, in which order, and what it does to the views,
// including the cases where it must do nothing or stop half way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Exception.h"
#include "ListActions.h"
#include "ListView.h"
#include "TestNames.h"

namespace velmora {
namespace {

using Entries = std::vector<std::string>;

// One command as the recording sender saw it. The sender always records crlf as true, so every
// expected Sent must also say true. The defaulted == lets EXPECT_EQ compare whole vectors of them.
struct Sent {
  std::string command, params;
  bool crlf;
  bool operator==(const Sent&) const = default;
};

// Lets gtest print a Sent in failure messages, for example "REM [FL b@x] CRLF".
void PrintTo(const Sent& s, std::ostream* os) {
  *os << s.command << " [" << s.params << "]" << (s.crlf ? " CRLF" : "");
}

// Holds references, not copies, so an action that takes Views by value still changes the fixture's
// own three views.
struct Views {
  ListView& FL;
  ListView& AL;
  ListView& BL;
};

using Action = std::function<void(Views, const EditSender&, const LogWriter&)>;

// Each remove action passes its view with that view's list name and ignores the log writer.
const Action kRemoveFL = [](Views v, const EditSender& s, const LogWriter&) { RemoveSelected(v.FL, "FL", s); };
const Action kRemoveAL = [](Views v, const EditSender& s, const LogWriter&) { RemoveSelected(v.AL, "AL", s); };
const Action kRemoveBL = [](Views v, const EditSender& s, const LogWriter&) { RemoveSelected(v.BL, "BL", s); };
// As the cases show, this sends REM for AL and then ADD for BL, with the address repeated as the
// friendly name. It then appends the entry to BL under mark '1'.
const Action kMoveToBL = [](Views v, const EditSender& s, const LogWriter&) {
  MoveSelected(v.AL, "AL", v.BL, "BL", '1', s);
};
// This is the mirror of kMoveToBL: REM goes to BL, ADD goes to AL, and the entry lands in AL under
// mark '2'.
const Action kMoveToAL = [](Views v, const EditSender& s, const LogWriter&) {
  MoveSelected(v.BL, "BL", v.AL, "AL", '2', s);
};

// The lambda captures all three strings by value, so the action keeps them after Add returns. It
// ignores the views because AddContact is given none.
Action Add(std::string list, std::string address, std::string friendly) {
  return [=](Views, const EditSender& s, const LogWriter& log) { AddContact(list, address, friendly, s, log); };
}

// "uzun" plus 1,196 letters makes 1,200 characters, which is longer than the 999 that a move cuts
// an address to. kLong999 is that cut form.
const std::string kLong = "uzun" + std::string(1196, 'a');  // 1,200 characters
const std::string kLong999 = kLong.substr(0, 999);
// 64 Turkish letters of two UTF-8 bytes each encode to 384 bytes: with
// "abc" that is 387, the most the servers take.
std::string Letters(int count) {
  // Each "ı" is two bytes, so Letters(64) is 128 bytes of UTF-8.
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xC4\xB1";  // "ı"
  return text;
}
// Each letter is six bytes once percent-encoded, so 64 of them make the 384 bytes counted above.
std::string EncodedLetters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "%C4%B1";
  return text;
}

// One scenario: the three views before the action, the action itself, and what must have been
// sent, logged and left in each view.
struct ActionCase {
  const char* name;
  Entries fl, al, bl;
  // The row selected in each view before the action runs, with -1 meaning no selection.
  int flSelected, alSelected, blSelected;  // -1: none
  Action act;
  // An empty string means no send raises. The test expects the action to raise exactly when this
  // is non-empty.
  const char* failOn;  // a send whose parameters contain this raises
  // Only sends that returned are recorded, so a send that raised never shows up here.
  std::vector<Sent> sends;
  Entries flAfter, alAfter, blAfter;
  // This is what the sender returns for each command. In the false cases the commands are still
  // recorded, but the views must stay unchanged.
  bool connected = true;  // false: the sender finds no connection to take its commands
  Entries logged = {};
};

// Prints only the case name, so gtest output names the scenario and not its contents.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

// The sent parameters hold the entry without its first character. A mark alone therefore sends "FL
// " with an empty address, and blanks pass through untouched. failOn "AL" matches the REM of a
// move, so nothing is recorded. failOn "BL" matches only the ADD, so the REM stays recorded. In
// the over-limit case, 64 letters make 384 bytes, and "abcd" adds 4 for a total of 388, one over
// 387.
const ActionCase kCases[] = {
    {"remove FL", {"0a@x", "2b@x", "3c@x"}, {}, {}, 1, -1, -1, kRemoveFL, "",
     {{"REM", "FL b@x", true}}, {"0a@x", "3c@x"}, {}, {}},
    {"remove AL leaves FL alone", {"2b@x"}, {"2b@x"}, {}, -1, 0, -1, kRemoveAL, "",
     {{"REM", "AL b@x", true}}, {"2b@x"}, {}, {}},
    {"remove BL", {}, {}, {"1a@x", "3b@x"}, -1, -1, 0, kRemoveBL, "",
     {{"REM", "BL a@x", true}}, {}, {}, {"3b@x"}},
    {"remove without selection", {"0a@x"}, {"2b@x"}, {"1c@x"}, -1, -1, -1, kRemoveFL, "", {}, {"0a@x"}, {"2b@x"}, {"1c@x"}},
    {"remove a mark alone", {"0"}, {}, {}, 0, -1, -1, kRemoveFL, "", {{"REM", "FL ", true}}, {}, {}, {}},
    {"remove keeps blanks", {"0 a b "}, {}, {}, 0, -1, -1, kRemoveFL, "", {{"REM", "FL  a b ", true}}, {}, {}, {}},
    {"remove sends a long address whole", {}, {"2" + kLong}, {}, -1, 0, -1, kRemoveAL, "",
     {{"REM", "AL " + kLong, true}}, {}, {}, {}},
    {"remove that fails to send keeps the entry", {"0a@x"}, {}, {}, 0, -1, -1, kRemoveFL, "a@x", {}, {"0a@x"}, {}, {}},
    {"move AL to BL", {"2b@x"}, {"2a@x", "3b@x"}, {"1c@x"}, 0, 1, -1, kMoveToBL, "",
     {{"REM", "AL b@x", true}, {"ADD", "BL b@x b@x", true}}, {"2b@x"}, {"2a@x"}, {"1c@x", "1b@x"}},
    {"move BL to AL onto an address already there", {}, {"2c@x"}, {"3c@x"}, -1, -1, 0, kMoveToAL, "",
     {{"REM", "BL c@x", true}, {"ADD", "AL c@x c@x", true}}, {}, {"2c@x", "2c@x"}, {}},
    {"move without selection", {}, {"2a@x"}, {"1b@x"}, -1, -1, -1, kMoveToBL, "", {}, {}, {"2a@x"}, {"1b@x"}},
    {"move cuts the address to 999", {}, {"2" + kLong}, {}, -1, 0, -1, kMoveToBL, "",
     {{"REM", "AL " + kLong999, true}, {"ADD", "BL " + kLong999 + " " + kLong999, true}}, {}, {}, {"1" + kLong999}},
    {"move encodes the friendly name where ASCII would not carry it", {}, {"2a b\x01%\xC5\x9F@x"}, {}, -1, 0, -1,
     kMoveToBL, "", {{"REM", "AL a b\x01%\xC5\x9F@x", true}, {"ADD", "BL a b\x01%\xC5\x9F@x a%20b%01%25%C5%9F@x", true}},
     {}, {}, {"1a b\x01%\xC5\x9F@x"}},
    {"move whose REM fails changes nothing", {}, {"2a@x"}, {}, -1, 0, -1, kMoveToBL, "AL", {}, {}, {"2a@x"}, {}},
    {"move whose ADD fails has sent REM only", {}, {"2a@x"}, {}, -1, 0, -1, kMoveToBL, "BL",
     {{"REM", "AL a@x", true}}, {}, {"2a@x"}, {}},
    {"add with a friendly name", {"0a@x"}, {}, {}, 0, -1, -1, Add("RL", "n@x", "Ad Soyad"), "",
     {{"ADD", "RL n@x Ad%20Soyad", true}}, {"0a@x"}, {}, {}},
    {"add without a friendly name", {}, {}, {}, -1, -1, -1, Add("FL", "n@x", ""), "",
     {{"ADD", "FL n@x", true}}, {}, {}, {}},
    {"add before any list is chosen", {}, {}, {}, -1, -1, -1, Add("", "@example.com", "friendlyname"), "",
     {{"ADD", " @example.com friendlyname", true}}, {}, {}, {}},
    {"add with a name of blanks", {}, {}, {}, -1, -1, -1, Add("AL", "n@x", "  "), "",
     {{"ADD", "AL n@x %20%20", true}}, {}, {}, {}},
    {"add encodes a blank in the name", {}, {}, {}, -1, -1, -1, Add("FL", "m02@example.com", "Ali Veli"), "",
     {{"ADD", "FL m02@example.com Ali%20Veli", true}}, {}, {}, {}},
    {"add encodes Turkish letters as UTF-8", {}, {}, {}, -1, -1, -1, Add("FL", "irem@x", "\xC4\xB0rem \xC5\x9F" "en"), "",
     {{"ADD", "FL irem@x %C4%B0rem%20%C5%9Fen", true}}, {}, {}, {}},
    {"add keeps unreserved characters and escapes the rest", {}, {}, {}, -1, -1, -1,
     Add("AL", "n@x", "a-b.c_d~e!f%g+h@i"), "", {{"ADD", "AL n@x a-b.c_d~e%21f%25g%2Bh%40i", true}}, {}, {}, {}},
    {"add with a name at the servers' limit", {}, {}, {}, -1, -1, -1, Add("FL", "n@x", Letters(64) + "abc"), "",
     {{"ADD", "FL n@x " + EncodedLetters(64) + "abc", true}}, {}, {}, {}},
    {"add with a name over the limit sends nothing", {}, {}, {}, -1, -1, -1, Add("FL", "n@x", Letters(64) + "abcd"), "",
     {}, {}, {}, {}, true, {"Friendly name too long (388 bytes encoded, at most 387): ADD was not sent"}},
    {"remove without a connection keeps the entry", {"0a@x"}, {}, {}, 0, -1, -1, kRemoveFL, "",
     {{"REM", "FL a@x", true}}, {"0a@x"}, {}, {}, false},
    {"move without a connection changes no view", {}, {"2a@x"}, {"1b@x"}, -1, 0, -1, kMoveToBL, "",
     {{"REM", "AL a@x", true}, {"ADD", "BL a@x a@x", true}}, {}, {"2a@x"}, {"1b@x"}, false},
};

// Each case gets fresh views. Each view is built with its list name and a null parent.
class ListActionsTest : public ::testing::TestWithParam<ActionCase> {
 protected:
  ListActionsTest()
      : FL(QStringLiteral("FL"), nullptr), AL(QStringLiteral("AL"), nullptr), BL(QStringLiteral("BL"), nullptr) {}

  // Appends in order, then selects the given row, clearing any other selection. A negative index
  // leaves nothing selected.
  static void Fill(ListView& view, const Entries& entries, int selected) {
    for (const std::string& e : entries) view.Append(e);
    if (selected >= 0)
      view.selectionModel()->select(view.model()->index(selected, 0), QItemSelectionModel::ClearAndSelect);
  }

  // Reads back through EntryAt, so the expectations compare stored entries with their marks.
  static Entries Of(const ListView& view) {
    Entries entries;
    for (int i = 0; i < view.Count(); ++i) entries.push_back(view.EntryAt(i));
    return entries;
  }

  // Declared in the order of the initializer list above.
  ListView FL, AL, BL;
};

TEST_P(ListActionsTest, SendsItsCommandsThenChangesItsViews) {
  const ActionCase& c = GetParam();
  Fill(FL, c.fl, c.flSelected);
  Fill(AL, c.al, c.alSelected);
  Fill(BL, c.bl, c.blSelected);
  std::vector<Sent> sent;
  const std::string failOn = c.failOn;
  // Captures failOn and sent by reference. A send whose parameters contain failOn throws before
  // recording, which mimics a socket failure. Any other send is recorded and returns c.connected.
  const EditSender send = [&](const ListEdit& edit) {
    const std::string params = edit.Params();
    if (!failOn.empty() && params.find(failOn) != std::string::npos)
      throw Exception("Windows socket error: Broken pipe (32), on API 'send'");
    sent.push_back({edit.command, params, true});
    return c.connected;
  };
  Entries logged;
  bool raised = false;
  // The exception is caught so that the views and sends can still be checked after a half-finished
  // action.
  try {
    c.act(Views{FL, AL, BL}, send, [&](const std::string& line) { logged.push_back(line); });
  } catch (const Exception&) {
    raised = true;
  }
  // Every case that raises must have set failOn, and every case that set failOn must raise.
  EXPECT_EQ(raised, !failOn.empty());
  EXPECT_EQ(sent, c.sends);
  EXPECT_EQ(logged, c.logged);
  EXPECT_EQ(Of(FL), c.flAfter);
  EXPECT_EQ(Of(AL), c.alAfter);
  EXPECT_EQ(Of(BL), c.blAfter);
}

// Each instance is named from its case name through test::CaseName.
INSTANTIATE_TEST_SUITE_P(Actions, ListActionsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ActionCase>& info) { return test::CaseName(info.param.name); });

}  // namespace
}  // namespace velmora
