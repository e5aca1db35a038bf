// Timing in interleaved batches, for the benchmarks that rotate between
// contenders in one process so that a drifting load on the machine reaches
// all of them alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "peer_host.h"

namespace vdbench {

// The median of the times (sorting them), or 0 for none.
inline double median(std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  return times.empty() ? 0.0 : times[times.size() / 2];
}

// Times a batch of 8 steps of a loop, per step, into `times`, with the
// calling thread's flush bits set as a host with `hostFlush` would have them.
template <typename Loop>
void timeBatch(Loop& loop, bool hostFlush, std::vector<double>& times) {
  constexpr int batch = 8;
  using clock = std::chrono::steady_clock;
  const vdhost::MxcsrScope host(hostBits(hostFlush));
  const auto t0 = clock::now();
  for (int i = 0; i < batch; ++i) loop.step();
  const auto t1 = clock::now();
  times.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
}

}  // namespace vdbench
