// The parameter points of a render, by block: the starting values at the
// first block, and each timed value at the first block boundary at or
// after its time, as a host hands automation to a processor that applies
// changes between blocks.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "host/parameter_changes.h"

namespace vdrender {

struct TimedPoint {
  int64_t sample;  // where the value starts
  vdhost::Point point;
  std::string origin;  // the option, for warnings
};

class Automation {
 public:
  // `start` at block 0; `timed` in time order (the command line's order for
  // equal times).  Of several values for one parameter at one boundary the
  // last wins.  Points at or past `totalFrames` (when known, 0 or above) are
  // dropped with a warning.
  Automation(const std::vector<vdhost::Point>& start, std::vector<TimedPoint> timed,
             int32_t blockSize, int64_t totalFrames, std::vector<std::string>* warnings);

  // The points of block `index`, each at offset 0; empty for most blocks.
  const std::vector<vdhost::Point>& pointsOfBlock(int64_t index) const;

 private:
  void place(int64_t block, const vdhost::Point& point);
  std::map<int64_t, std::vector<vdhost::Point>> blocks_;
  std::vector<vdhost::Point> none_;
};

}  // namespace vdrender
