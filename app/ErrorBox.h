// The application's error box: every error that leaves an event handler ends
// here and is shown once, in a modal box captioned with the application title.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Exception.h"

namespace velmora {

inline constexpr const char* kApplicationTitle = "Velmora";

// The text the box shows for a message, both bytes as the error holds them:
// the message and one "." when its last byte codes above "." (0x2E), so
// that "failed" and "code 10061" end in a period and "closed." or "(x)" are
// left alone. The box reads the bytes as the status log does.
std::string ErrorBoxText(std::string_view message);

// Shows the box and returns when the user presses OK. Runs a nested event
// loop: socket notifications go on meanwhile.
void ShowErrorBox(const std::string& message);

// Writes one line at the end of the status log.
using StatusLogLine = std::function<void(std::string_view line)>;

// An application error handler that keeps one box open at a time: an error
// raised while show runs (in the box's nested loop) goes to log instead, as
// the text the box would have shown (the log cuts a long one as the box
// does), so nothing is lost and no boxes pile up. Without a log such an
// error goes to standard error.
ApplicationErrorHandler OneBoxAtATime(std::function<void(const std::string&)> show, StatusLogLine log);

// Makes ShowErrorBox, one box at a time, the application error handler;
// errors raised while a box is open go to log.
void InstallErrorBox(StatusLogLine log = {});

}  // namespace velmora
