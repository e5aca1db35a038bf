// Benchmark binary of the project.  Runs every registered benchmark, then
// prints the cost of the engine at block 64 relative to the floor measured in
// the same run (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cstdio>
#include <string>

#include "floor_ratio_reporter.h"

namespace {

constexpr double floorRatioGoal = 1.5;

// The plug-in's process call runs with flush-to-zero and denormals-are-zero;
// so do the benchmarks.
void flushDenormals() {
  _mm_setcsr(_mm_getcsr() | 0x8040u);  // FTZ (bit 15) and DAZ (bit 6)
}

void printFloorRatios(const vdbench::FloorRatioReporter& reporter) {
  bool header = false;
  for (int rate : {1, 20}) {
    const std::string rateArgs = "rate:" + std::to_string(rate) + "/block:64";
    const double floor = reporter.nsPerSample("floor/" + rateArgs);
    for (int type : {1, 2}) {
      const double engine =
          reporter.nsPerSample("engine/type:" + std::to_string(type) + "/" + rateArgs);
      if (floor <= 0.0 || engine <= 0.0) continue;
      if (!header) {
        std::printf("\nengine / floor at block 64 (goal <= %.1f)\n", floorRatioGoal);
        header = true;
      }
      const double ratio = engine / floor;
      std::printf("  type %d rate %2d Hz: engine %.3f ns/sample, floor %.3f ns/sample, "
                  "ratio %.2f%s\n",
                  type, rate, engine, floor, ratio, ratio <= floorRatioGoal ? "" : "  ABOVE GOAL");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  flushDenormals();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vdbench::FloorRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printFloorRatios(reporter);
  return 0;
}
