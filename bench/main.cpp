// Benchmark binary of the project.  Runs every registered benchmark, then
// prints the cost of the engine at block 64 relative to the floor (goal: at
// most 1.25), from the interleaved measurement and from the separate runs.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cstdio>
#include <string>

#include "bench_counters.h"
#include "floor_ratio_reporter.h"
#include "host/denormal_bits.h"

namespace {

constexpr double floorRatioGoal = 1.25;

// The plug-in's process call runs with flush-to-zero and denormals-are-zero;
// so do the benchmarks.
void flushDenormals() { _mm_setcsr(_mm_getcsr() | vdhost::kFtz | vdhost::kDaz); }

void printRatio(const char* how, int type, int rate, double engine, double floor) {
  const double ratio = engine / floor;
  std::printf(
      "  %-11s type %d rate %2d Hz: engine %.3f ns/sample, floor %.3f ns/sample, "
      "ratio %.2f%s\n",
      how, type, rate, engine, floor, ratio, ratio <= floorRatioGoal ? "" : "  ABOVE GOAL");
}

void printFloorRatios(const vdbench::FloorRatioReporter& reporter) {
  bool header = false;
  auto printHeader = [&header]() {
    if (!header) std::printf("\nengine / floor at block 64 (goal <= %.2f)\n", floorRatioGoal);
    header = true;
  };
  for (int rate : {1, 20}) {
    for (int type : {1, 2}) {
      const std::string args = "type:" + std::to_string(type) + "/rate:" + std::to_string(rate);
      const double engine = reporter.counter("engine_vs_floor/" + args, "engine_ns");
      const double floor = reporter.counter("engine_vs_floor/" + args, "floor_ns");
      if (engine > 0.0 && floor > 0.0) {
        printHeader();
        printRatio("interleaved", type, rate, engine, floor);
      }
    }
  }
  for (int rate : {1, 20}) {
    const std::string rateArgs = "rate:" + std::to_string(rate) + "/block:64";
    const double floor = reporter.counter("floor/" + rateArgs, vdbench::timePerSampleCounter) * 1e9;
    for (int type : {1, 2}) {
      const double engine = reporter.counter("engine/type:" + std::to_string(type) + "/" + rateArgs,
                                             vdbench::timePerSampleCounter) *
                            1e9;
      if (engine > 0.0 && floor > 0.0) {
        printHeader();
        printRatio("separate", type, rate, engine, floor);
      }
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
