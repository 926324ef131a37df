// The one error shape of the program: an exception carrying a fixed message
// text (Windows-1254 bytes) formatted from a template with placeholders.
// Errors are never returned as codes; they leave the event handler in which
// they arose and are shown once, by the application's error handler.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace velmora {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The application-wide error handler receives the message of an error that
// left an event handler. The window installs one that shows the error box;
// until then (and in tools) the message goes to standard error.
using ApplicationErrorHandler = std::function<void(const std::string& message)>;
void SetApplicationErrorHandler(ApplicationErrorHandler handler);

// Call from inside a catch block: hands the current exception's message to
// the application error handler. Never throws.
void HandleCurrentException() noexcept;

// Runs an event handler so that no exception leaves it into Qt's event loop.
template <class F>
void RunGuarded(F&& handler) noexcept {
  try {
    handler();
  } catch (...) {
    HandleCurrentException();
  }
}

}  // namespace velmora
