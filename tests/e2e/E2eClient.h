// The real main window, pointed at a DevServerProcess: the Passport settings
// name the emulator's nexus, the first socket its dispatch port. Errors that
// would open the error box are collected instead. Helpers type, click and
// wait on the event loop the way a person and the window's timers would.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "DevServerProcess.h"
#include "Passport.h"
#include "Unit1.h"

namespace velmora::e2e {

inline constexpr const char* kDemoAddress = "demo@example.com";
inline constexpr const char* kDemoPassword = "velmora";

// Where the generated certificate lives; it is also the extra CA to trust.
inline constexpr const char* kDevCertificate = VELMORA_DEVSERVER_CERT;

struct ClientOptions {
  std::string nexusHost = "localhost";
  bool trustDevCertificate = true;
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 10000;
};

class E2eClient {
  std::unique_ptr<TForm1> owned_;

 public:
  E2eClient(DevServerProcess& server, const ClientOptions& options = {});
  ~E2eClient();
  E2eClient(const E2eClient&) = delete;
  E2eClient& operator=(const E2eClient&) = delete;

  // Types the credentials and presses "Oturum Aç".
  void SignIn(const std::string& address = kDemoAddress, const std::string& password = kDemoPassword);
  // SignIn, then WaitForLists.
  bool SignInAndSync(const std::string& address = kDemoAddress,
                     const std::string& password = kDemoPassword);
  // Waits until the client asks for the lists and they are in (false when
  // the emulator never saw a new "SYN" or the lists did not follow).
  bool WaitForLists();
  // Sends a probe on the current connection and waits for its answer in the
  // status log: every line the server sent before it has then been handled.
  bool Sync(int timeoutMs = 10000);

  // The status log, one element per line.
  std::vector<std::string> LogLines() const;
  int CountInLog(const std::string& line) const;
  // What the emulator sent over both TCP servers, as the log must show it.
  std::vector<std::string> ExpectedLogFromServer();
  static std::vector<std::string> Entries(const ListView& view);
  void Select(ListView& view, int row);

  TForm1& form;
  std::vector<std::string> errors;

 private:
  DevServerProcess& server_;
  std::size_t synsSeen_ = 0;  // "SYN" commands the emulator had received, from any window
};

// The four views' entries.
struct Lists {
  std::vector<std::string> fl, rl, al, bl;
};
// Adds a contact's entries: one per list bit of mask (FL 1, AL 2, BL 4,
// RL 8), with the marks of a table written out by hand.
void AddContact(Lists& lists, const std::string& address, unsigned mask);
// The demo account of the emulator's accounts file, as the window must show it.
extern const Lists kDemoLists;
// The lists as the window must show them after these lines from the server:
// each "SYN" answer starts over, each "LST" line adds its contact.
Lists ListsFromServerLines(const std::vector<std::string>& lines);
void ExpectViews(const TForm1& form, const Lists& lists);

PassportSettings SettingsFor(const DevServerProcess& server, const ClientOptions& options);

// One emulator and one window per test; the window goes first.
class E2eTest : public ::testing::Test {
 protected:
  void Start(const QStringList& flags = {}, const ClientOptions& options = {}) {
    server = std::make_unique<DevServerProcess>(flags);
    ASSERT_TRUE(server->Started()) << server->ErrorOutput();
    client = std::make_unique<E2eClient>(*server, options);
  }
  // The received lines of the status log ("IN: ..."), without the client's
  // own notes ("Connected", "Disconnected", why no ticket came, ...).
  std::vector<std::string> ReceivedInLog() const;
  // The status log holds every line the emulator sent, in order; only
  // challenges sent since the last probe may still be on their way.
  void ExpectLogHoldsAllSent();

  std::unique_ptr<DevServerProcess> server;
  std::unique_ptr<E2eClient> client;
};

}  // namespace velmora::e2e
