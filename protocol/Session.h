// One sign-in, from the press of the sign-in button until it ends, however
// it ends: everything that belongs to it lives here and goes with it. The
// command channel creates it at the press and ends it through one routine
// that closes both connections; the next sign-in starts from nothing.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "LinePump.h"
#include "ListEdits.h"

namespace velmora {

class Session : public QObject {
 public:
  // The Passport ticket of the current connection's sign-in: asked for once
  // "USR TWN I" went out on it, fetched at most once per connection.
  enum class TicketState { kNotAsked, kAwaited, kFetched };

  // stalled runs when the sign-in has heard nothing for stallLimit.
  Session(LinePump::Handlers handlers, std::chrono::milliseconds stallLimit, std::function<void()> stalled);

  // The received text of the session's connections, as lines.
  LinePump pump;
  // Which socket is the current connection: the first one (the dispatch
  // server) at the start, flipped by each switch-over.
  bool useFirstSocket = true;
  TicketState ticket = TicketState::kNotAsked;
  // Transaction id of a "REA" whose answer has not come yet.
  std::optional<uint16_t> renameId;
  // The server accepted the sign-in ("USR ... OK").
  bool accepted = false;
  // The display name as the server confirmed it last, still encoded.
  std::string displayName;
  // Each contact's lists since the download, as the server's answers and
  // changes of its own have it.
  ContactBook contacts;
  // The edits sent and not answered yet, by transaction id.
  std::map<uint16_t, ListEdit> pendingEdits;

  // A line came: the sign-in is not stalled. Until the list download starts
  // (StopWatching), silence for the stall limit ends the session.
  void Heard();
  void StopWatching();
  // The Passport exchange has limits of its own: while it runs, nothing of
  // the session's runs (no posted line, no stall), and afterwards the wait
  // for the server starts afresh.
  void PauseForTicket();
  void ResumeAfterTicket();
  // The session has ended: no line is handed out and no stall reported any
  // more, also by calls already on the stack.
  void Stop();

 private:
  QTimer stall_;
  bool watching_ = true;
};

}  // namespace velmora
