// Console reporter that also remembers the ns per sample of every run, so
// that the benchmark binary can print the engine's cost relative to the floor.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench_counters.h"

namespace vdbench {

class FloorRatioReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the median of the repetitions counts;
  // otherwise the single run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const auto it = run.counters.find(timePerSampleCounter);
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.str();
      if (median || medians_.count(name) == 0) nsPerSample_[name] = it->second.value * 1e9;
      if (median) medians_[name] = true;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // ns per sample of a benchmark by its full name, or a negative value if it
  // did not run.
  double nsPerSample(const std::string& name) const {
    const auto it = nsPerSample_.find(name);
    return it == nsPerSample_.end() ? -1.0 : it->second;
  }

 private:
  std::map<std::string, double> nsPerSample_;
  std::map<std::string, bool> medians_;
};

}  // namespace vdbench
