// The whole process call of the loaded module, through its IAudioProcessor
// table, at 48 kHz over blocks of 32, 64 and 512 samples, without and with
// one parameter change (a Depth point at offset 0) per block; and, under the
// same names with the prefix process_engine, engineProcess alone doing the
// same work (with engineSetParameter for the change).  The difference is the
// processor's overhead: the MXCSR steps, two lock exchanges, the parameter
// queue calls and the mapping.  Goal: process at most 10 % above
// process_engine at block 64, at most 2 % at block 512.
//
// host_flush says whether the calling thread already runs with flush-to-zero
// and denormals-are-zero (1, what main.cpp sets) or with both off (0), in
// which case the process call has to switch both on and back off.
//
// process_overhead measures the same two calls interleaved, in batches of 8
// calls each, and reports the medians and their ratio as counters
// (process_ns, engine_ns, overhead_%): on a shared machine that figure is far
// steadier than two separate runs.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_counters.h"
#include "bench_signal.h"
#include "engine/engine.h"
#include "host/module.h"
#include "host/parameter_changes.h"
#include "vst3/iaudio_processor.h"
#include "vst3/icomponent.h"
#include "vst3/uid.h"

namespace {

using namespace vst3;

constexpr ParamID depthId = 0x1B205D23;  // "Depth"

// A processor of the built bundle, initialized, both buses active, set up at
// the benchmark rate and active.
struct LoadedProcessor {
  std::unique_ptr<vdhost::Module> module;
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  std::string error;

  LoadedProcessor() {
    module = vdhost::Module::open(VDCHORUS_BENCH_BUNDLE, &error);
    if (!module) return;
    IPluginFactory* factory = module->factory();
    const Uid cid = makeUid(0xBB03F4B1, 0x6EAF3C95, 0xDC6B6346, 0xC4BAF134);
    void* obj = nullptr;
    if (!factory ||
        factory->vtbl->createInstance(
            factory, reinterpret_cast<const char*>(cid.bytes),
            reinterpret_cast<const char*>(Steinberg_Vst_IComponent_iid.bytes), &obj) != kResultOk) {
      error = "createInstance failed";
      return;
    }
    component = static_cast<IComponent*>(obj);
    component->vtbl->queryInterface(
        component, reinterpret_cast<const char*>(Steinberg_Vst_IAudioProcessor_iid.bytes), &obj);
    processor = static_cast<IAudioProcessor*>(obj);
    static FUnknownVtbl contextVtbl = {[](void*, const char*, void** o) -> tresult {
                                         *o = nullptr;
                                         return kNoInterface;
                                       },
                                       [](void*) -> uint32_t { return 1; },
                                       [](void*) -> uint32_t { return 1; }};
    static FUnknown context{&contextVtbl};
    component->vtbl->initialize(component, &context);
    component->vtbl->activateBus(component, kAudio, kInput, 0, 1);
    component->vtbl->activateBus(component, kAudio, kOutput, 0, 1);
    ProcessSetup setup{kRealtime, kSample32, 4096, vdbench::benchSampleRate};
    processor->vtbl->setupProcessing(processor, &setup);
    if (component->vtbl->setActive(component, 1) != kResultOk) error = "setActive failed";
  }
  ~LoadedProcessor() {
    if (component) {
      component->vtbl->setActive(component, 0);
      component->vtbl->terminate(component);
      processor->vtbl->release(processor);
      component->vtbl->release(component);
    }
  }
  bool ok() const { return module && component && processor && error.empty(); }
};

// The host's denormal mode for the lifetime of the object.
class HostFlush {
 public:
  explicit HostFlush(bool on) : saved_(_mm_getcsr()) {
    _mm_setcsr(on ? (saved_ | 0x8040u) : (saved_ & ~0x8040u));
  }
  ~HostFlush() { _mm_setcsr(saved_); }

 private:
  uint32_t saved_;
};

// The block loop of a host around the processor.
struct ProcessLoop {
  std::vector<float> x = vdbench::benchSignal();
  std::vector<float> y = std::vector<float>(x.size());
  float* in[1] = {x.data()};
  float* out[1] = {y.data()};
  AudioBusBuffers inBus{}, outBus{};
  vdhost::ParameterChanges changes;
  vdhost::ParamValueQueue* queue = &changes.add({depthId, 0, 0.4});
  ProcessData data{};
  tresult (*process)(void*, ProcessData*) = nullptr;
  IAudioProcessor* self = nullptr;
  size_t offset = 0;
  bool flip = false;

  ProcessLoop(IAudioProcessor* processor, int32_t block, bool change)
      : process(processor->vtbl->process), self(processor) {
    inBus.numChannels = 1;
    inBus.channelBuffers32 = in;
    outBus.numChannels = 1;
    outBus.channelBuffers32 = out;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = block;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = change ? changes.changes() : nullptr;
  }
  void step() {
    in[0] = x.data() + offset;
    out[0] = y.data() + offset;
    queue->points[0].value = flip ? 0.6 : 0.4;  // Depth 60 % or 40 %: a change every block
    flip = !flip;
    process(self, &data);
    benchmark::ClobberMemory();
    offset += static_cast<size_t>(data.numSamples);
    if (offset + static_cast<size_t>(data.numSamples) > x.size()) offset = 0;
  }
};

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
  const HostFlush host(state.range(2) != 0);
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
  const HostFlush host(true);  // the engine always runs with both bits on
  EngineLoop loop(block, state.range(1) != 0);
  for (auto _ : state) loop.step();
  benchmark::DoNotOptimize(loop.y.data());
  vdbench::setSampleCounters(state, block);
}

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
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
      const HostFlush host(hostFlush);
      const auto t0 = clock::now();
      for (int i = 0; i < batch; ++i) processLoop.step();
      const auto t1 = clock::now();
      processTimes.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
    }
    {
      const HostFlush host(true);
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

BENCHMARK(BM_process)
    ->Name("process")
    ->ArgNames({"block", "change", "host_flush"})
    ->ArgsProduct({{32, 64, 512}, {0, 1}, {0, 1}});
BENCHMARK(BM_process_engine)
    ->Name("process_engine")
    ->ArgNames({"block", "change"})
    ->ArgsProduct({{32, 64, 512}, {0, 1}});
BENCHMARK(BM_process_overhead)
    ->Name("process_overhead")
    ->ArgNames({"block", "change", "host_flush"})
    ->ArgsProduct({{32, 64, 512}, {0, 1}, {0, 1}})
    ->Iterations(20000);

}  // namespace
