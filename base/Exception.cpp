#include "Exception.h"

#include <cstdio>

namespace velmora {
namespace {
ApplicationErrorHandler& Handler() {
  static ApplicationErrorHandler handler;
  return handler;
}
}  // namespace

void SetApplicationErrorHandler(ApplicationErrorHandler handler) { Handler() = std::move(handler); }

void HandleCurrentException() noexcept {
  std::string message;
  try {
    throw;
  } catch (const Exception& e) {
    message = e.Message();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  try {
    if (Handler()) {
      Handler()(message);
      return;
    }
  } catch (...) {
    // An error box that fails must not take the event loop down with it.
  }
  std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace velmora
