// Errors of vdchorus-render: a message for the user and the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace vdrender {

inline constexpr int kExitFailure = 1;  // a file, the plug-in or a preset could not be used
inline constexpr int kExitUsage = 2;    // the command line asks for something that cannot be done
inline constexpr int kExitInterrupted = 130;

class ToolError : public std::runtime_error {
 public:
  ToolError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

[[noreturn]] inline void usageError(const std::string& message) {
  throw ToolError(kExitUsage, message);
}
[[noreturn]] inline void failure(const std::string& message) {
  throw ToolError(kExitFailure, message);
}

}  // namespace vdrender
