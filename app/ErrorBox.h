// The application's error box: every error that leaves an event handler ends
// here and is shown once, in a modal box captioned with the application title.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

inline constexpr const char* kApplicationTitle = "Velmora";

// The text the box shows for a message (both Windows-1254): the message and
// one "." when its last byte codes above "." (0x2E), so that "failed" and
// "code 10061" end in a period and "closed." or "(x)" are left alone.
std::string ErrorBoxText(std::string_view message);

// Shows the box and returns when the user presses OK. Runs a nested event
// loop: socket notifications go on meanwhile.
void ShowErrorBox(const std::string& message);

// Makes ShowErrorBox the application error handler.
void InstallErrorBox();

}  // namespace velmora
