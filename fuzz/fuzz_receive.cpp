// The whole receive path on arbitrary bytes: the input is cut into chunks
// (each chunk's length taken from a byte of the input) and fed through the
// real shared buffer, framing, echo to the status log, switch-over and line
// handler into the real window's views, as read notifications would. The
// sockets never connect: a switch-over's activation is stopped before any
// packet leaves, so commands are formed and dropped. The Passport exchange
// answers from canned header blocks. Errors go to a silent error handler.
#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ChannelAccess.h"
#include "ClientSocket.h"
#include "CommandChannel.h"
#include "Exception.h"
#include "Unit1.h"

namespace {

QApplication* g_app;
velmora::TForm1* g_form;

void NoConnects(velmora::TCustomSocket*, velmora::TCustomWinSocket*) {
  throw velmora::Exception("connects are off while fuzzing");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  g_app = new QApplication(*argc, *argv);
  velmora::SetApplicationErrorHandler([](const std::string&) {});
  g_form = new velmora::TForm1();
  g_form->show();
  g_form->ClientSocket1->OnLookup = NoConnects;
  g_form->ClientSocket2->OnLookup = NoConnects;
  g_form->PassportLogin().SetHeaderFetch([](const std::string&, const std::string& authorization) -> std::string {
    if (authorization.empty())
      return "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=login.example.com/login2.srf,\r\n\r\n";
    return "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,from-PP='t=A&p=B',\r\n\r\n";
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::CommandChannel& channel = g_form->Channel();
  size_t offset = 0;
  while (offset < size) {
    size_t chunk = 1 + data[offset] % 64;
    ++offset;
    std::string bytes(reinterpret_cast<const char*>(data) + offset, std::min(chunk, size - offset));
    offset += bytes.size();
    velmora::RunGuarded([&] { channel.HandleReceived(bytes); });
  }
  // Let the views and the log paint what arrived.
  QApplication::processEvents();
  // Start every input from the same state: the log and views would otherwise
  // grow across millions of inputs.
  velmora::CommandChannelAccess::RecvBuffer(channel).clear();
  g_form->Memo1->clear();
  for (velmora::ListName name :
       {velmora::ListName::FL, velmora::ListName::RL, velmora::ListName::AL, velmora::ListName::BL})
    g_form->View(name).Clear();
  return 0;
}
