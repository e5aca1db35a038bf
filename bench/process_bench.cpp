// The whole process call of the loaded module, through its IAudioProcessor
// table, at 48 kHz over blocks of 1, 32, 64 and 512 samples, without and with
// one parameter change (a Depth point at offset 0) per block; and, under the
// same names with the prefix process_engine, engineProcess alone doing the
// same work (with engineSetParameter for the change).  The difference is the
// processor's overhead: the MXCSR steps (one read at each end, and a write at
// each end when the host's bits are off; with them on, the second read comes
// right after the walk over the host's queues, and only when there is one),
// the lock (one exchange to try it, a store to give it back; a second try
// only for a point after the block), the calls into the host's parameter
// objects and the mapping.
// process_host_calls times the host's share alone: the five calls the walk
// makes for one queue with one point, with no module code.  Goals: at
// block 64, with the host's bits off and one change per block, process at
// most 5 % above process_engine; a one-sample block at most 25 ns for the
// whole call.
//
// host_flush says whether the calling thread already runs with flush-to-zero
// and denormals-are-zero (1, what main.cpp sets) or with both off (0), in
// which case the process call has to switch both on and back off.
//
// process_overhead measures the same two calls interleaved, in batches of 8
// calls each, and reports the medians and their ratio as counters
// (process_ns, engine_ns, overhead_%): on a shared machine that figure is far
// steadier than two separate runs.  VDCHORUS_BENCH_BUNDLE in the environment
// names another bundle to measure (peer_host.h), e.g. a copy of an older build.
//
// process_compare, registered only when VDCHORUS_BENCH_COMPARE lists bundles
// (separated by ':'), loads all of them and the engine alone in one process
// and interleaves their batches the same way: the before/after figure of a
// change to the process call, unaffected by the load drifting between runs.
// The overhead with the host's bits off has a slow mode about 35 ns higher
// that comes and goes with code placement (bench/RESULTS.md): compare two
// builds in both load orders and each alone, and take the lower figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "batch_timing.h"
#include "bench_counters.h"
#include "bench_signal.h"
#include "engine/engine.h"
#include "peer_host.h"

namespace {

using vdbench::median;
using vdbench::timeBatch;

using namespace vst3;
using vdbench::hostBits;
using vdbench::LoadedProcessor;
using vdbench::ProcessLoop;
using vdhost::MxcsrScope;

// engineProcess alone doing the same work.
struct EngineLoop {
  Engine e;
  std::vector<float> memory;
  std::vector<float> x = vdbench::benchSignal();
  std::vector<float> y = std::vector<float>(x.size());
  uint64_t block;
  bool change;
  uint64_t offset = 0;
  bool flip = false;

  EngineLoop(uint64_t n, bool withChange) : block(n), change(withChange) {
    engineInit(&e);
    engineSetParameter(&e, engineParamRate, 1.0f);
    engineSetParameter(&e, engineParamDepth, 50.0f);
    engineSetParameter(&e, engineParamType, 1.0f);
    engineSetSampleRate(&e, vdbench::benchSampleRate);
    memory.assign(engineMemReq(&e) / sizeof(float), 0.0f);
    engineMemSet(&e, memory.data());
    engineReset(&e);
  }
  void step() {
    if (change) {
      engineSetParameter(&e, engineParamDepth, flip ? 60.0f : 40.0f);
      flip = !flip;
    }
    engineProcess(&e, x.data() + offset, y.data() + offset, block);
    benchmark::ClobberMemory();
    offset += block;
    if (offset + block > x.size()) offset = 0;
  }
};

void BM_process(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  const bool change = state.range(1) != 0;
  const MxcsrScope host(hostBits(state.range(2) != 0));
  LoadedProcessor p;
  if (!p.ok()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  ProcessLoop loop(p.processor, block, change);
  for (auto _ : state) loop.step();
  benchmark::DoNotOptimize(loop.y.data());
  vdbench::setSampleCounters(state, static_cast<uint64_t>(block));
}

void BM_process_engine(benchmark::State& state) {
  const uint64_t block = static_cast<uint64_t>(state.range(0));
  const MxcsrScope host(hostBits(true));  // the engine always runs with both bits on
  EngineLoop loop(block, state.range(1) != 0);
  for (auto _ : state) loop.step();
  benchmark::DoNotOptimize(loop.y.data());
  vdbench::setSampleCounters(state, block);
}

void BM_process_overhead(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  const bool change = state.range(1) != 0;
  const bool hostFlush = state.range(2) != 0;
  LoadedProcessor p;
  if (!p.ok()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  ProcessLoop processLoop(p.processor, block, change);
  EngineLoop engineLoop(static_cast<uint64_t>(block), change);
  constexpr int batch = 8;
  std::vector<double> processTimes, engineTimes;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    {
      const MxcsrScope host(hostBits(hostFlush));
      const auto t0 = clock::now();
      for (int i = 0; i < batch; ++i) processLoop.step();
      const auto t1 = clock::now();
      processTimes.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
    }
    {
      const MxcsrScope host(hostBits(true));
      const auto t0 = clock::now();
      for (int i = 0; i < batch; ++i) engineLoop.step();
      const auto t1 = clock::now();
      engineTimes.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
    }
  }
  benchmark::DoNotOptimize(processLoop.y.data());
  benchmark::DoNotOptimize(engineLoop.y.data());
  const double processNs = median(processTimes), engineNs = median(engineTimes);
  state.counters["process_ns"] = processNs;
  state.counters["engine_ns"] = engineNs;
  state.counters["overhead_ns"] = processNs - engineNs;
  state.counters["overhead_%"] = engineNs > 0.0 ? (processNs / engineNs - 1.0) * 100.0 : 0.0;
}

// The calls the walk over the host's queues makes for one Depth queue with
// one point at offset 0, through the tables of the host's objects and in the
// walk's order: the parameter count, the queue, its point count, the point,
// its identifier.  The point's value alternates as in ProcessLoop.  Batches
// of walks alternate with batches that only change the value, and the
// counter is the difference of the medians: the clock reads and the loop
// are not counted.
void BM_process_host_calls(benchmark::State& state) {
  vdhost::ParameterChanges host;
  vdhost::ParamValueQueue* queue = &host.add({vdbench::depthId, 0, 0.4});
  IParameterChanges* changes = host.changes();
  bool flip = false;
  auto change = [&] {
    queue->points[0].value = flip ? 0.6 : 0.4;
    flip = !flip;
    benchmark::ClobberMemory();
  };
  auto walk = [&] {
    change();
    const int32_t count = changes->vtbl->getParameterCount(changes);
    for (int32_t i = 0; i < count; ++i) {
      IParamValueQueue* q = changes->vtbl->getParameterData(changes, i);
      const int32_t n = q->vtbl->getPointCount(q);
      int32_t offset = -1;
      double value = 0.0;
      const tresult got = q->vtbl->getPoint(q, 0, &offset, &value);
      const ParamID id = q->vtbl->getParameterId(q);
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(got);
      benchmark::DoNotOptimize(offset);
      benchmark::DoNotOptimize(value);
      benchmark::DoNotOptimize(id);
    }
  };
  constexpr int batch = 8;
  std::vector<double> walkTimes, changeTimes;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = clock::now();
    for (int i = 0; i < batch; ++i) walk();
    auto t1 = clock::now();
    walkTimes.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
    t0 = clock::now();
    for (int i = 0; i < batch; ++i) change();
    t1 = clock::now();
    changeTimes.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
  }
  state.counters["host_calls_ns"] = median(walkTimes) - median(changeTimes);
}

void BM_process_compare(benchmark::State& state, std::vector<std::string> bundles) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  const bool change = state.range(1) != 0;
  const bool hostFlush = state.range(2) != 0;
  std::vector<std::unique_ptr<LoadedProcessor>> processors;
  std::vector<std::unique_ptr<ProcessLoop>> loops;
  for (const std::string& bundle : bundles) {
    processors.push_back(std::make_unique<LoadedProcessor>(bundle));
    if (!processors.back()->ok()) {
      state.SkipWithError((bundle + ": " + processors.back()->error).c_str());
      return;
    }
    loops.push_back(std::make_unique<ProcessLoop>(processors.back()->processor, block, change));
  }
  EngineLoop engineLoop(static_cast<uint64_t>(block), change);
  std::vector<std::vector<double>> times(loops.size());
  std::vector<double> engineTimes;
  // The order rotates from round to round, so that no bundle always runs
  // right after the engine or right after another bundle.
  size_t first = 0;
  for (auto _ : state) {
    for (size_t i = 0; i <= loops.size(); ++i) {
      const size_t b = (first + i) % (loops.size() + 1);
      if (b == loops.size()) {
        timeBatch(engineLoop, true, engineTimes);
      } else {
        timeBatch(*loops[b], hostFlush, times[b]);
      }
    }
    first = (first + 1) % (loops.size() + 1);
  }
  const double engineNs = median(engineTimes);
  state.counters["engine_ns"] = engineNs;
  for (size_t b = 0; b < loops.size(); ++b) {
    const double processNs = median(times[b]);
    const std::string tag = std::to_string(b);
    state.counters["process" + tag + "_ns"] = processNs;
    state.counters["overhead" + tag + "_ns"] = processNs - engineNs;
  }
}

// process_compare: the bundles' counters are numbered in the order listed.
[[maybe_unused]] const bool compareRegistered = [] {
  const char* list = std::getenv("VDCHORUS_BENCH_COMPARE");
  if (!list || !*list) return false;
  std::vector<std::string> bundles;
  std::string all(list);
  for (size_t start = 0; start <= all.size();) {
    const size_t end = std::min(all.find(':', start), all.size());
    if (end > start) bundles.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  benchmark::RegisterBenchmark("process_compare", BM_process_compare, bundles)
      ->ArgNames({"block", "change", "host_flush"})
      ->ArgsProduct({{1, 64}, {0, 1}, {0, 1}})
      ->Iterations(20000);
  return true;
}();

BENCHMARK(BM_process)
    ->Name("process")
    ->ArgNames({"block", "change", "host_flush"})
    ->ArgsProduct({{1, 32, 64, 512}, {0, 1}, {0, 1}});
BENCHMARK(BM_process_engine)
    ->Name("process_engine")
    ->ArgNames({"block", "change"})
    ->ArgsProduct({{1, 32, 64, 512}, {0, 1}});
BENCHMARK(BM_process_host_calls)->Name("process_host_calls")->Iterations(20000);
BENCHMARK(BM_process_overhead)
    ->Name("process_overhead")
    ->ArgNames({"block", "change", "host_flush"})
    ->ArgsProduct({{1, 32, 64, 512}, {0, 1}, {0, 1}})
    ->Iterations(20000);

}  // namespace
