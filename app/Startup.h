// The program's start-up and run, shared by the executable's main and the
// start-up probe of the benchmarks, so both time exactly the same road.
#pragma once

#include <functional>

class QWidget;

namespace velmora {

// Keeps the password out of reach of other processes of the same user and of
// crash handlers: no core file (the limit cannot be raised again) and no
// dumping or attaching a debugger without privileges.
void HardenProcess();

// Hardens the process, reads the settings files and the command line,
// initialises the application, creates and shows the main window, calls
// afterShow (when set) with the shown window, and runs the event loop until
// it ends. Returns the loop's exit code.
int RunVelmora(int argc, char** argv, const std::function<void(QWidget&)>& afterShow = {});

}  // namespace velmora
