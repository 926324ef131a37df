// Runs the Qt event loop in tests until a condition holds or time runs out.
#pragma once

#include <functional>

namespace velmora::test {

// Processes events until done() is true; false when timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Processes events for the given time.
void Pump(int ms);

}  // namespace velmora::test
