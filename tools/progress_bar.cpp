/*
 * Draws one line on standard error and redraws it in place with a carriage return. update() may be
 * called as often as the caller likes, because it drops calls that come too early or too close
 * together; finish() blanks the line so that other messages can follow, and a later update() may
 * draw it again.
 */
#include "tools/progress_bar.h"

#include <stdio.h>
#include <unistd.h>

namespace vdrender {

namespace {
constexpr auto kDelay = std::chrono::milliseconds(300);
constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kWidth = 40;
}  // namespace

ProgressBar::ProgressBar(bool enabled)
    : enabled_(enabled && isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int64_t done, int64_t total, const std::string& label) {
  if (!enabled_ || total <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kDelay || (shown_ && now - last_ < kInterval)) return;
  last_ = now;
  shown_ = true;
  const double fraction =
      done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const int filled = static_cast<int>(fraction * kWidth);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kWidth] = 0;
  const int n = fprintf(stderr, "\r[%s] %3d%%%s%s", bar, static_cast<int>(fraction * 100),
                        label.empty() ? "" : "  ", label.c_str());
  // The widest line so far is remembered, so finish() overwrites leftovers of a longer label too.
  if (n > 0 && static_cast<size_t>(n) > width_) width_ = static_cast<size_t>(n);
  fflush(stderr);
}

void ProgressBar::finish() {
  if (!shown_) return;
  shown_ = false;
  fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
  fflush(stderr);
}

}  // namespace vdrender
