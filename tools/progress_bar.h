// A one-line progress bar on the terminal for renders that take a while;
// nothing at all when standard error is not a terminal.
#pragma once

#include <stdint.h>

#include <chrono>
#include <string>

namespace vdrender {

class ProgressBar {
 public:
  // Shown only when `enabled` and standard error is a terminal, and only
  // once the work has taken longer than a moment.
  explicit ProgressBar(bool enabled);
  ~ProgressBar();  // clears the line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `label` follows the bar ("12/100 files").
  void update(int64_t done, int64_t total, const std::string& label = "");
  void finish();

 private:
  bool enabled_;
  bool shown_ = false;
  size_t width_ = 0;  // of the line last drawn
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace vdrender
