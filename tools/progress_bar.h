// A one-line progress bar on the terminal for renders that take a while;
// nothing at all when standard error is not a terminal.
#pragma once

#include <stdint.h>

#include <chrono>

namespace vdrender {

class ProgressBar {
 public:
  // Shown only when `enabled` and standard error is a terminal, and only
  // once the work has taken longer than a moment.
  explicit ProgressBar(bool enabled);
  ~ProgressBar();  // clears the line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(int64_t done, int64_t total);
  void finish();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace vdrender
