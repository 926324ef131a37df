// The whole receive path on arbitrary bytes: the input is cut into chunks
// and fed through the real shared buffer, framing, echo to the status log,
// switch-over and line handler into the real window's views, as read
// notifications would. Each input is a sign-in of its own, to a server in
// this process that drops what it receives; a switch-over's activation is
// stopped before any packet leaves, and ends the session.
// The Passport exchange answers from canned header blocks.
//
// Each chunk starts with a header byte h: 1 + (h & 0x3F) bytes follow, with
// 64 times the next byte more when h & 0x40 is set (up to 16 KiB); when
// h & 0x80 is set, a further byte r repeats the chunk 2^(r % 16) times, so
// that short inputs make lines past 64 KiB and unended text past 1 MiB.
//
// Errors go through the application's one-box-at-a-time handler with a
// recording box: while it is "open" the next chunk arrives (a read
// notification inside the box's loop) and posted events run, so errors
// raised meanwhile take the way to the status log. Once the input is fed,
// every complete line must have been handled without more bytes arriving.
// The next input ends the session and starts another, as a user's next
// sign-in does.
#include <QApplication>
#include <QEvent>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChannelAccess.h"
#include "ClientSocket.h"
#include "CommandChannel.h"
#include "ErrorBox.h"
#include "Exception.h"
#include "PassportAccess.h"
#include "Unit1.h"
#include "WindowAccess.h"

namespace {

QApplication* g_app;
velmora::TForm1* g_form;

// All chunks of one input expand to at most this much, and repeats stop at
// this many lines: the status log's layout of tens of thousands of lines
// would take more than an input's time limit under the sanitizers.
constexpr std::size_t kMaxExpanded = 3u << 19;
constexpr std::size_t kMaxRepeatedLines = 2048;

std::vector<std::string> g_chunks;
std::size_t g_next = 0;
std::size_t g_boxes = 0;

void FeedNextChunk() {
  if (g_next >= g_chunks.size()) return;
  const std::string& bytes = g_chunks[g_next++];
  velmora::RunGuarded([&] { g_form->Channel().HandleReceived(bytes); });
}

// Stands in for the modal box: its nested loop lets a read notification and
// posted events in.
void RecordingBox(const std::string& message) {
  if (message.empty()) std::abort();
  ++g_boxes;
  FeedNextChunk();
  QApplication::processEvents();
}

// The dispatch server of every input's sign-in: a listener in this process
// that takes what the client sends and drops it.
QTcpServer* g_dispatch;

void StartDispatchServer() {
  g_dispatch = new QTcpServer();
  if (!g_dispatch->listen(QHostAddress::LocalHost, 0)) std::abort();
  QObject::connect(g_dispatch, &QTcpServer::newConnection, [] {
    while (QTcpSocket* connection = g_dispatch->nextPendingConnection()) {
      QObject::connect(connection, &QTcpSocket::readyRead, connection, [connection] { connection->readAll(); });
      QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    }
  });
}

// Only the sign-in reaches a server, the one in this process; a switch-over's
// activation is stopped before any packet leaves, which ends the session.
void DispatchOnly(velmora::TCustomSocket* sender, velmora::TCustomWinSocket*) {
  if (sender->Host() != "127.0.0.1" || sender->Port() != g_dispatch->serverPort())
    throw velmora::Exception("connects are off while fuzzing");
}

// Every input is a sign-in of its own: the real end of the session before
// (its buffer, its posted calls, its sockets, the transaction id) and a new
// one. What is the window's, not the session's, goes back to how the window
// began: the Passport's login address, the views and the status log. The
// window and its widgets are built once, for every input.
void StartAfresh() {
  g_form->Channel().SignIn();
  velmora::PassportAccess::LoginUrl(g_form->PassportLogin()).clear();
  for (velmora::ListName name :
       {velmora::ListName::FL, velmora::ListName::RL, velmora::ListName::AL, velmora::ListName::BL})
    g_form->View(name).Clear();
  velmora::WindowAccess::ClearLog(*g_form);
  // What is still posted runs now; the ended session goes, which events
  // processed outside any event loop never do.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::vector<std::string> Chunks(const uint8_t* data, size_t size) {
  std::vector<std::string> chunks;
  std::size_t expanded = 0, lines = 0;
  size_t offset = 0;
  auto next = [&]() -> uint8_t { return offset < size ? data[offset++] : 0; };
  while (offset < size && expanded < kMaxExpanded) {
    const uint8_t header = next();
    size_t length = 1 + (header & 0x3F);
    if (header & 0x40) length += 64u * next();
    const size_t repeat = header & 0x80 ? size_t(1) << (next() % 16) : 1;
    std::string piece(reinterpret_cast<const char*>(data) + offset, std::min(length, size - offset));
    offset += piece.size();
    const size_t pieceLines = static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
    std::string chunk;
    for (size_t i = 0; i < repeat && expanded + chunk.size() + piece.size() <= kMaxExpanded &&
                       (i == 0 || lines + pieceLines <= kMaxRepeatedLines);
         ++i) {
      chunk += piece;
      lines += pieceLines;
    }
    if (chunk.empty()) break;
    expanded += chunk.size();
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

}  // namespace

// Freed blocks wait in the sanitizer's quarantine so that late uses are
// caught. One input's log and views can free a few hundred megabytes of
// text and layout; the default quarantine (256 MB) kept that much beside the
// working set. 64 MB still holds everything freed within a typical input.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  g_app = new QApplication(*argc, *argv);
  g_form = new velmora::TForm1();
  velmora::SetApplicationErrorHandler(
      velmora::OneBoxAtATime(RecordingBox, [](std::string_view line) { g_form->AppendLog(line); }));
  g_form->show();
  StartDispatchServer();
  g_form->Channel().SetDispatchServer("127.0.0.1", g_dispatch->serverPort());
  g_form->ClientSocket1->OnLookup = DispatchOnly;
  g_form->ClientSocket2->OnLookup = DispatchOnly;
  g_form->PassportLogin().SetHeaderFetch([](const std::string&, const std::string& authorization) -> std::string {
    if (authorization.empty())
      return "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=login.example.com/login2.srf,\r\n\r\n";
    return "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,from-PP='t=A&p=B',\r\n\r\n";
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartAfresh();
  // The session may end during the input (a switch-over, a "911", an "OUT");
  // it is gone once the event loop has deleted it.
  const QPointer<velmora::Session> session = velmora::CommandChannelAccess::CurrentSession(g_form->Channel());
  g_chunks = Chunks(data, size);
  g_next = 0;
  while (g_next < g_chunks.size()) FeedNextChunk();
  // Lines behind a failing line, and unended text beyond the limit behind
  // it, are dealt with from the event loop; each round of events handles at
  // least one line or drops the text.
  auto waiting = [&] {
    if (!session || session->pump.Stopped()) return false;
    const velmora::ReceiveBuffer& received = session->pump.Buffer();
    return received.Unhandled().find('\n') != std::string_view::npos || received.UnendedOverCap();
  };
  std::size_t lines = 0;
  if (session) {
    const std::string_view left = session->pump.Buffer().Unhandled();
    lines = static_cast<std::size_t>(std::count(left.begin(), left.end(), '\n'));
  }
  for (std::size_t rounds = 0; waiting(); ++rounds) {
    if (rounds > lines + 2) std::abort();  // left waiting for bytes that never come
    QApplication::processEvents();
  }
  // Let the views and the log paint what arrived.
  QApplication::processEvents();
  return 0;
}
