// Console reporter that also remembers the ns per sample of every run, so
// that the benchmark binary can print the engine's cost relative to the floor.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vdbench {

class FloorRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("ns/sample");
      if (it != run.counters.end()) nsPerSample_[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // ns per sample of a run by its full name, or a negative value if it did
  // not run.
  double nsPerSample(const std::string& name) const {
    const auto it = nsPerSample_.find(name);
    return it == nsPerSample_.end() ? -1.0 : it->second;
  }

 private:
  std::map<std::string, double> nsPerSample_;
};

}  // namespace vdbench
