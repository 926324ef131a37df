// The window under test, its expected lists and the log comparison.
#include "E2eClient.h"

#include <QItemSelectionModel>
#include <QTextBlock>

#include <algorithm>

#include "CommandChannel.h"
#include "ClientSocket.h"
#include "EventLoop.h"
#include "Exception.h"
#include "LogText.h"
#include "Parsing.h"

namespace velmora::e2e {

namespace {

// The marks in FL, RL, AL and BL of a contact with each mask; "-": no entry.
constexpr const char* kMarksByMask[16] = {
    "----", "3---", "--3-", "3-3-", "---3", "3--3", "--33", "3-33",
    "-0--", "00--", "-22-", "222-", "-1-1", "11-1", "-221", "2221",
};

}  // namespace

// Only the low four bits of mask index the table. Each view whose mark is not "-" gets that mark
// character in front of the address. For mask 11 (FL 1 + AL 2 + RL 8) the marks are "222-", so FL,
// RL and AL each get "2" plus the address, and BL gets nothing.
void AddContact(Lists& lists, const std::string& address, unsigned mask) {
  const char* marks = kMarksByMask[mask & 15];
  std::vector<std::string>* views[] = {&lists.fl, &lists.rl, &lists.al, &lists.bl};
  for (int view = 0; view < 4; ++view)
    if (marks[view] != '-') views[view]->push_back(marks[view] + address);
}

// The four groups are FL, RL, AL and BL, in the order of the fields of Lists. Each entry already
// carries the mark that AddContact would prefix.
const Lists kDemoLists = {
    {"2ayse.yilmaz@example.com", "0mehmet@example.com", "3zeynep@example.com", "3can.demir@example.com",
     "3spam.sender@example.com", "1ex.friend@example.com", "2undecided@example.com", "21984orwell@example.com",
     "042answers@example.com", "2a.very.long.address.for.the.list.view.width@subdomain.example.com",
     "2elif@example.com", "0burak@example.com", "3selin@example.com", "3emre@example.com", "2deniz@example.com",
     "1irem@example.com", "2kaan@example.com", "3merve@example.com", "2sevgi@example.com"},
    {"2ayse.yilmaz@example.com", "0mehmet@example.com", "0stranger@example.com", "2colleague@example.com",
     "1ex.friend@example.com", "2undecided@example.com", "21984orwell@example.com", "042answers@example.com",
     "2a.very.long.address.for.the.list.view.width@subdomain.example.com", "2elif@example.com",
     "0burak@example.com", "2deniz@example.com", "0oguz@example.com", "1irem@example.com", "2kaan@example.com",
     "2tolga@example.com", "2sevgi@example.com"},
    {"2ayse.yilmaz@example.com", "3can.demir@example.com", "2colleague@example.com", "2undecided@example.com",
     "21984orwell@example.com", "2a.very.long.address.for.the.list.view.width@subdomain.example.com",
     "2elif@example.com", "3emre@example.com", "2deniz@example.com", "2kaan@example.com", "2tolga@example.com",
     "2sevgi@example.com"},
    {"3spam.sender@example.com", "1ex.friend@example.com", "1undecided@example.com", "1irem@example.com",
     "1kaan@example.com", "3merve@example.com"},
};

Lists ListsFromServerLines(const std::vector<std::string>& lines) {
  Lists lists;
  for (const std::string& line : lines) {
    // A new "SYN" answer throws away all lists built so far, so only the last sync counts.
    if (line.rfind("SYN ", 0) == 0) lists = Lists{};
    if (line.rfind("LST ", 0) != 0) continue;
    const std::size_t addressEnd = line.find(' ', 4);
    const std::size_t maskStart = line.find(' ', addressEnd + 1) + 1;
    const std::string mask = line.substr(maskStart, line.find(' ', maskStart) - maskStart);
    AddContact(lists, line.substr(4, addressEnd - 4), static_cast<unsigned>(std::stoul(mask)));
  }
  return lists;
}

void ExpectViews(const TForm1& form, const Lists& lists) {
  EXPECT_EQ(E2eClient::Entries(*form.FL), lists.fl);
  EXPECT_EQ(E2eClient::Entries(*form.RL), lists.rl);
  EXPECT_EQ(E2eClient::Entries(*form.AL), lists.al);
  EXPECT_EQ(E2eClient::Entries(*form.BL), lists.bl);
}

// Starts from the defaults and changes only the nexus URL, the extra CA file and the two timeouts;
// with trustDevCertificate false, the extra CA file is empty.
PassportSettings SettingsFor(const DevServerProcess& server, const ClientOptions& options) {
  PassportSettings settings = DefaultPassportSettings();
  settings.NexusUrl = server.NexusUrl(options.nexusHost);
  settings.ExtraCaFile = options.trustDevCertificate ? kDevCertificate : "";
  settings.ConnectTimeoutMs = options.connectTimeoutMs;
  settings.TotalTimeoutMs = options.totalTimeoutMs;
  return settings;
}

E2eClient::E2eClient(DevServerProcess& server, const ClientOptions& options)
    : owned_(std::make_unique<TForm1>(SettingsFor(server, options))), form(*owned_), server_(server) {
  // The window's first connection goes to the emulator's dispatch port on the loopback address.
  form.Channel().SetDispatchServer("127.0.0.1", server.DispatchPort());
  // The handler captures this, which is why the destructor clears it.
  SetApplicationErrorHandler([this](const std::string& message) { errors.push_back(message); });
  // Counts the "SYN" commands the emulator has already received, from earlier windows too, so that
  // WaitForLists waits only for one sent after this point.
  for (const std::string& line : server.Lines("", "<-")) synsSeen_ += line.rfind("SYN ", 0) == 0 ? 1 : 0;
}

E2eClient::~E2eClient() {
  // Cleared first, so that no error raised while the window is torn down reaches this object.
  SetApplicationErrorHandler(nullptr);
  // The window is destroyed before test::Pump runs, and form refers to it from here on only as a
  // dangling reference.
  owned_.reset();
  // Deferred deletions of the window's objects run before the next test.
  test::Pump(0);
}

void E2eClient::SignIn(const std::string& address, const std::string& password) {
  form.Edit1->setText(QString::fromStdString(address));
  form.Edit2->setText(QString::fromStdString(password));
  form.Button1->click();
}

bool E2eClient::SignInAndSync(const std::string& address, const std::string& password) {
  SignIn(address, password);
  return WaitForLists();
}

bool E2eClient::WaitForLists() {
  const std::size_t before = synsSeen_;
  // The emulator answers "SYN" with the lists in one go, so a probe sent
  // after it has arrived comes back behind the last list line.
  if (!test::WaitUntil(
          [&] {
            std::vector<std::string> received = server_.Lines("", "<-");
            // Recounted from the whole log on each poll, not incremented, because Lines returns
            // every received line again.
            synsSeen_ = static_cast<std::size_t>(std::count_if(
                received.begin(), received.end(), [](const std::string& l) { return l.rfind("SYN ", 0) == 0; }));
            return synsSeen_ > before;
          },
          15000))
    return false;
  // A new "SYN" at the emulator only shows that the request arrived. The probe confirms that the
  // lists sent back have been handled.
  return Sync();
}

bool E2eClient::Sync(int timeoutMs) {
  const std::string reply = "IN: " + std::string(DevServerProcess::kPingReply);
  // Earlier replies are counted first, because the reply to an earlier probe is already in the log
  // and would end the wait at once.
  const int before = CountInLog(reply);
  form.Channel().SendCommand("PNG", "", true);
  return test::WaitUntil([&] { return CountInLog(reply) > before; }, timeoutMs);
}

std::vector<std::string> E2eClient::LogLines() const {
  std::vector<std::string> lines;
  // Block texts, not toPlainText(): that one turns a no-break space into a blank.
  for (QTextBlock block = form.Memo1->document()->begin(); block.isValid(); block = block.next())
    lines.push_back(block.text().toStdString());
  // An empty document still has one empty block; it becomes an empty list here.
  if (lines.size() == 1 && lines[0].empty()) lines.clear();
  return lines;
}

int E2eClient::CountInLog(const std::string& line) const {
  int count = 0;
  for (const std::string& l : LogLines()) count += l == line ? 1 : 0;
  return count;
}

std::vector<std::string> E2eClient::ExpectedLogFromServer() {
  std::vector<std::string> expected;
  for (const std::string& sent : server_.Lines("", "->")) {
    // A command's body is not lines: the log shows the command alone.
    if (sent.rfind("(", 0) == 0 && sent.find(" body bytes) ") != std::string::npos) continue;
    // Formats each sent line the way the window's log prints a received one.
    expected.push_back(LogLineText("IN: ", sent).toStdString());
  }
  return expected;
}

std::vector<std::string> E2eClient::Entries(const ListView& view) {
  std::vector<std::string> entries;
  for (int i = 0; i < view.Count(); ++i) entries.push_back(view.EntryAt(i));
  return entries;
}

void E2eClient::Select(ListView& view, int row) {
  // ClearAndSelect drops any earlier selection, leaving only this row, column 0, selected.
  view.selectionModel()->select(view.model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

std::vector<std::string> E2eTest::ReceivedInLog() const {
  std::vector<std::string> lines;
  for (std::string& line : client->LogLines())
    if (line.rfind("IN: ", 0) == 0) lines.push_back(std::move(line));
  return lines;
}

void E2eTest::ExpectLogHoldsAllSent() {
  // The emulator logs a line before it writes it to the socket, so what the
  // window shows is in the emulator's log by the time that is read.
  const std::vector<std::string> logged = ReceivedInLog();
  const std::vector<std::string> sent = client->ExpectedLogFromServer();
  // The log can lag behind the emulator but never run ahead of it, so it may only be shorter.
  ASSERT_LE(logged.size(), sent.size());
  // What the log holds must be an exact prefix of what was sent.
  EXPECT_EQ(logged, std::vector<std::string>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(logged.size())));
  for (std::size_t i = logged.size(); i < sent.size(); ++i)
    EXPECT_EQ(sent[i].rfind("IN: CHL ", 0), 0u) << "missing from the log: " << sent[i];
}

}  // namespace velmora::e2e
