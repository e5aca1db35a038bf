#include "tools/automation.h"

#include <algorithm>

namespace vdrender {

Automation::Automation(const std::vector<vdhost::Point>& start, std::vector<TimedPoint> timed,
                       int32_t blockSize, int64_t totalFrames, std::vector<std::string>* warnings) {
  for (const vdhost::Point& p : start) place(0, p);
  std::stable_sort(timed.begin(), timed.end(),
                   [](const TimedPoint& a, const TimedPoint& b) { return a.sample < b.sample; });
  for (const TimedPoint& t : timed) {
    // The first boundary at or after the time, without the overflow of
    // rounding up by adding: a time may be as large as int64_t holds.
    const int64_t block = t.sample / blockSize + (t.sample % blockSize != 0 ? 1 : 0);
    // The boundary lies at or past the end when block * blockSize >=
    // totalFrames, compared without the product.
    const bool pastTheEnd = totalFrames >= 0 && t.sample > 0 &&
                            (t.sample >= totalFrames || block > (totalFrames - 1) / blockSize);
    if (pastTheEnd) {
      if (warnings)
        warnings->push_back(t.origin +
                            ": no block of the audio starts at or after that time; ignored");
      continue;
    }
    place(block, t.point);
  }
}

void Automation::place(int64_t block, const vdhost::Point& point) {
  std::vector<vdhost::Point>& points = blocks_[block];
  auto same = std::find_if(points.begin(), points.end(),
                           [&](const vdhost::Point& p) { return p.id == point.id; });
  vdhost::Point p = point;
  p.offset = 0;
  if (same != points.end()) {
    *same = p;
  } else {
    points.push_back(p);
  }
}

const std::vector<vdhost::Point>& Automation::pointsOfBlock(int64_t index) const {
  auto it = blocks_.find(index);
  return it == blocks_.end() ? none_ : it->second;
}

}  // namespace vdrender
