// The program's start-up and run, shared by the executable's main and the
// start-up probe of the benchmarks, so both time exactly the same road.
#pragma once

#include <functional>

class QWidget;

namespace velmora {

// Initialises the application, creates and shows the main window, calls
// afterShow (when set) with the shown window, and runs the event loop until
// it ends. Returns the loop's exit code.
int RunVelmora(int argc, char** argv, const std::function<void(QWidget&)>& afterShow = {});

}  // namespace velmora
