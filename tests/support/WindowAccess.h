// Reach into the main window's status log: the fuzzer empties it between
// inputs, as a new window has it.
#pragma once

#include "StatusLog.h"
#include "Unit1.h"

namespace velmora {

struct WindowAccess {
  // No text and nothing waiting to be shown: the next line logged starts the
  // text, without a line break before it.
  static void ClearLog(TForm1& form) { form.statusLog_->Clear(); }
};

}  // namespace velmora
