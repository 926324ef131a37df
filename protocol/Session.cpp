/*
 * Watches one sign-in for silence with a single-shot timer. Each heard line restarts the timer and
 * the ticket pause stops it. A timeout reports a stall only while watching and while the pump is
 * not stopped.
 */
#include "Session.h"

#include <utility>

namespace velmora {

Session::Session(LinePump::Handlers handlers, std::chrono::milliseconds stallLimit, std::function<void()> stalled)
    : pump(std::move(handlers)) {
  stall_.setSingleShot(true);
  stall_.setInterval(stallLimit);
  QObject::connect(&stall_, &QTimer::timeout, this, [this, stalled = std::move(stalled)] {
    if (watching_ && !pump.Stopped()) stalled();
  });
  stall_.start();
}

void Session::Heard() {
  if (watching_) stall_.start();
}

void Session::StopWatching() {
  watching_ = false;
  stall_.stop();
}

void Session::PauseForTicket() {
  pump.Hold();
  stall_.stop();
}

void Session::ResumeAfterTicket() {
  pump.Release();
  // This restarts only while watching, so a ticket resumed after StopWatching starts no new stall
  // wait.
  if (watching_ && !pump.Stopped()) stall_.start();
}

void Session::Stop() {
  pump.Stop();
  StopWatching();
}

}  // namespace velmora
