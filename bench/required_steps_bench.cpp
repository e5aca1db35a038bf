// What the steps the process call cannot leave out cost, in place around the
// real engine, one Depth change per block at 48 kHz.  Cumulative variants of
// one block's work, each a function of its own, timed in one process in
// rotating batches of 8 calls (the order shifts by one every round, so that
// no variant always follows the same one), medians over the rounds:
//
//   v0  engineSetParameter (Depth, 40 and 60 in turn) + engineProcess: the
//       reference, what process_engine in process_bench.cpp times;
//   v1  + the MXCSR steps as the call makes them (vst3/denormals.h): one
//       read and, when the host's flush bits are off, one write before the
//       work; at the end one read and, bits off, one write that puts the
//       host's two bits back and keeps every other bit as it is then;
//   v2  + the lock (vst3/state_lock.h): one exchange to try it, the check
//       for a state call to reconcile with, a release store to give it back;
//   v3  + the parameter change the way a host delivers it: the five calls
//       into the host layer's IParameterChanges and IParamValueQueue objects
//       for one queue with one point at offset 0 (count, queue, point count,
//       point, identifier), the identifier lookup and the normalized-to-
//       plain mapping of vst3/parameters.h and params/parameters.h, the
//       value stored for the state calls and handed to the engine, in place
//       of v0's fixed value; with the host's bits on, the read of MXCSR
//       after the last host call that lets the end of the call skip its
//       read (denormalsAfterHostCalls);
//   process  the module's real process call through the loaded bundle's
//       IAudioProcessor table (ProcessLoop of peer_host.h), for comparison.
//
// And, interleaved with them, level 3 in other shapes with the same outcome:
//   v3lock   the lock tried before MXCSR is read and written;
//   v3host   the host's calls first, then the lock, MXCSR and the mapping:
//            with the host's bits on one MXCSR read serves the whole call
//            (the host's objects then run with the host's own bits);
//   v3call   level 3 reached through a function pointer with a ProcessData
//            record, with the call's checks of the record, the sample count,
//            the buses and the point after the block (CallShapedLoop);
//   v3early  the same with the sample count and buffers checked first.
//
// v0 always runs with flush-to-zero and denormals-are-zero on, as the engine
// does inside the call; the others run with the host's bits as the argument
// host_flush says.  Counters: each variant's median in ns, each increment
// over the one before (d1_ns, d2_ns, d3_ns, process_vs_v3_ns) and the
// overhead of each over v0 in % (v1_%, ..., process_%).  Goals for
// the real call: at block 64 with the host's bits off, at most 5 % over v0;
// a one-sample block at most 25 ns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "batch_timing.h"
#include "engine/engine.h"
#include "engine_setup.h"
#include "host/denormal_bits.h"
#include "host/parameter_changes.h"
#include "params/parameters.h"
#include "peer_host.h"
#include "vst3/denormals.h"
#include "vst3/iparam_value_queue.h"
#include "vst3/iparameter_changes.h"
#include "vst3/parameters.h"
#include "vst3/state_lock.h"

namespace {

using vdbench::median;
using vdbench::timeBatch;

using vdbench::hostBits;
using vdhost::MxcsrScope;

// The block's work at one level of the list above.  The members beside the
// engine stand for the processor's own: the lock byte, the flags of the
// handshake with the state calls and the two copies of the plain values.
// `order` rearranges the steps of level 3 (see the orders below).
enum class Order {
  asTheCall,  // MXCSR, lock, host calls with mapping, MXCSR read (bits on)
  lockFirst,  // the lock tried before MXCSR is read and written
  hostFirst,  // host calls, then the lock, then MXCSR, then the mapping
};

// The block's one Depth point, at offset 0; its value alternates.
constexpr vdhost::Point depthPoint{vdbench::depthId, 0, 0.4};

template <int Level, Order order = Order::asTheCall>
struct StepsLoop {
  vdbench::BenchEngine engine;
  vdhost::ParameterChanges host;
  vdhost::ParamValueQueue* queue = &host.add(depthPoint);
  vst3::IParameterChanges* changes = host.changes();
  uint8_t lock = 0;
  uint8_t stateInSync = 1;
  uint8_t stateLoaded = 0;
  float parameters[vdchorus::kParameterCount] = {1.0f, vdbench::benchDepth, 1.0f};
  float stateParameters[vdchorus::kParameterCount] = {1.0f, vdbench::benchDepth, 1.0f};
  bool flip = false;

  // The points at offset 0 read from the host's queues, per data index, for
  // the order that calls the host before anything else.
  struct Gathered {
    double normalized[vdchorus::kParameterCount];
    uint32_t present;  // bit k: normalized[k] holds a point
  };

  explicit StepsLoop(uint64_t block) : engine(1.0f, 1.0f, block) {}
  StepsLoop(const StepsLoop&) = delete;
  StepsLoop& operator=(const StepsLoop&) = delete;

  // Maps one point, stores it for the state calls and, with the lock held,
  // hands it to the engine.
  void apply(uint64_t k, double normalized, bool held) {
    const vdchorus::ParameterData& entry = vdchorus::parameterInData[k];
    const float plain = static_cast<float>(
        vdchorus::parameterAdjust(entry, vdchorus::parameterToPlain(entry, normalized)));
    parameters[k] = plain;
    if (held) {
      stateParameters[k] = plain;
      engineSetParameter(&engine.e, entry.index, plain);
    }
  }

  // The walk over the host's queues: every point at offset 0 with a usable
  // value, for one of the three identifiers, applied at once, or kept in
  // `gathered` when it is given.
  void walk(bool held, Gathered* gathered) {
    const int32_t count = changes->vtbl->getParameterCount(changes);
    for (int32_t i = 0; i < count; ++i) {
      vst3::IParamValueQueue* q = changes->vtbl->getParameterData(changes, i);
      if (!q) continue;
      if (q->vtbl->getPointCount(q) < 1) continue;
      int32_t offset = -1;
      double value = 0.0;
      if (q->vtbl->getPoint(q, 0, &offset, &value) != vst3::kResultOk) continue;
      if (offset != 0 || std::isnan(value)) continue;
      const int position = vdchorus::parameterIndexById(q->vtbl->getParameterId(q));
      if (position < 0) continue;
      const uint64_t k = vdchorus::parameterInfoToDataIndex[position];
      if (gathered) {
        gathered->normalized[k] = value;
        gathered->present |= 1u << k;
      } else {
        apply(k, value, held);
      }
    }
  }

  bool tryLock() {
    const bool held = vdchorus::stateLockTry(&lock);
    if (held) {
      // A state call in between would be reconciled here; none is made.
      if (!stateInSync) benchmark::DoNotOptimize(stateParameters);
      stateInSync = 1;
      stateLoaded = 0;
    }
    return held;
  }

  [[gnu::noinline]] void step() {
    if constexpr (Level >= 3) queue->points[0].value = flip ? 0.6 : 0.4;
    const float depth = flip ? 60.0f : 40.0f;
    flip = !flip;
    vdchorus::DenormalState denormals{};
    bool held = true;
    if constexpr (order == Order::hostFirst) {
      static_assert(Level == 3);
      Gathered gathered{{}, 0};
      walk(false, &gathered);
      held = tryLock();
      // Read after the last host call: with the host's bits on nothing is
      // left to check at the end.
      denormals = vdchorus::denormalsFlushOn();
      for (uint64_t k = 0; k < vdchorus::kParameterCount; ++k) {
        if (gathered.present & (1u << k)) apply(k, gathered.normalized[k], held);
      }
      if (held) vdchorus::stateLockRelease(&lock);
    } else {
      if constexpr (order == Order::lockFirst) held = tryLock();
      if constexpr (Level >= 1) denormals = vdchorus::denormalsFlushOn();
      if constexpr (Level >= 2 && order == Order::asTheCall) held = tryLock();
      if constexpr (Level >= 3) {
        walk(held, nullptr);
      } else {
        if (held) engineSetParameter(&engine.e, engineParamDepth, depth);
      }
      if constexpr (Level >= 2) {
        if (held) vdchorus::stateLockRelease(&lock);
      }
      if constexpr (Level >= 3) denormals = vdchorus::denormalsAfterHostCalls(denormals);
    }
    engine.step();
    if constexpr (Level >= 1) vdchorus::denormalsRestore(denormals);
  }
};

// Level 3 shaped as a process call: reached through a function pointer
// with a ProcessData record that a host's block loop fills
// (vdhost::MonoProcessData), and making the checks the call makes on what
// the host passed (the record, the sample count, the buses and their first
// channels, the point after the block a one-point queue may hold) beside the
// required steps.  Tells the call's own checks apart from the steps.  With
// `buffersFirst` the checks of the sample count and the buffers come before
// the MXCSR steps, whose waits then overlap those loads, instead of after
// the parameter work.
template <bool buffersFirst>
struct CallShapedLoop {
  StepsLoop<3> steps;
  vdhost::MonoProcessData block;
  vst3::tresult (*process)(void*, vst3::ProcessData*) = &call;
  int32_t samples;
  uint64_t offset = 0;
  uint8_t allBusesActive = 1;
  uint8_t engineReady = 1;
  float* inputBuffers[1] = {nullptr};
  float* outputBuffers[1] = {nullptr};
  uint64_t count = 0;  // samples the engine runs
  bool run = false;

  explicit CallShapedLoop(int32_t n)
      : steps(static_cast<uint64_t>(n)),
        block(steps.engine.x.data(), steps.engine.y.data(), n, steps.changes),
        samples(n) {}
  CallShapedLoop(const CallShapedLoop&) = delete;
  CallShapedLoop& operator=(const CallShapedLoop&) = delete;

  static float* firstChannel(const vst3::AudioBusBuffers* buses, int32_t count) {
    if (count < 1 || !buses || buses[0].numChannels < 1 || !buses[0].channelBuffers32)
      return nullptr;
    return buses[0].channelBuffers32[0];
  }

  // The sample count and the channels the engine runs on, and whether it
  // runs.
  static void prepare(CallShapedLoop* loop, const vst3::ProcessData* data) {
    loop->count = data->numSamples > 0 ? static_cast<uint64_t>(data->numSamples) : 0u;
    loop->run = false;
    if (loop->allBusesActive && loop->engineReady) {
      loop->inputBuffers[0] = firstChannel(data->inputs, data->numInputs);
      loop->outputBuffers[0] = firstChannel(data->outputs, data->numOutputs);
      loop->run = loop->count == 0 || (loop->inputBuffers[0] && loop->outputBuffers[0]);
    }
  }

  [[gnu::noinline]] static vst3::tresult call(void* self, vst3::ProcessData* data) {
    CallShapedLoop* loop = static_cast<CallShapedLoop*>(self);
    StepsLoop<3>& p = loop->steps;
    if (!data) return vst3::kResultOk;
    if constexpr (buffersFirst) prepare(loop, data);
    vdchorus::DenormalState denormals = vdchorus::denormalsFlushOn();
    uint32_t afterPresent = 0;
    const bool held = p.tryLock();
    if (vst3::IParameterChanges* changes = data->inputParameterChanges) {
      const int32_t count = changes->vtbl->getParameterCount(changes);
      for (int32_t i = 0; i < count; ++i) {
        vst3::IParamValueQueue* q = changes->vtbl->getParameterData(changes, i);
        if (!q) continue;
        const int32_t points = q->vtbl->getPointCount(q);
        if (points < 1) continue;
        int32_t firstOffset = -1;
        double value = 0.0;
        const bool read = q->vtbl->getPoint(q, 0, &firstOffset, &value) == vst3::kResultOk;
        const bool atStart = read && firstOffset == 0 && !std::isnan(value);
        const bool atEnd = points == 1 && read && firstOffset > 0 && !std::isnan(value);
        if (!atStart && !atEnd) continue;
        const int position = vdchorus::parameterIndexById(q->vtbl->getParameterId(q));
        if (position < 0) continue;
        const uint64_t k = vdchorus::parameterInfoToDataIndex[position];
        if (atEnd) afterPresent |= 1u << k;
        const vdchorus::ParameterData& entry = vdchorus::parameterInData[k];
        const double plain =
            vdchorus::parameterAdjust(entry, vdchorus::parameterToPlain(entry, value));
        if (atStart && !(plain == static_cast<double>(p.parameters[k]))) {
          p.apply(k, value, held);
        }
      }
    }
    if (held) vdchorus::stateLockRelease(&p.lock);
    if (data->inputParameterChanges) denormals = vdchorus::denormalsAfterHostCalls(denormals);
    if constexpr (!buffersFirst) prepare(loop, data);
    if (loop->run)
      engineProcess(&p.engine.e, loop->inputBuffers[0], loop->outputBuffers[0], loop->count);
    // No point lies after the block here; the pass after it would run only
    // for one.
    if (afterPresent) benchmark::DoNotOptimize(afterPresent);
    vdchorus::denormalsRestore(denormals);
    return vst3::kResultOk;
  }

  void step() {
    std::vector<float>& x = steps.engine.x;
    std::vector<float>& y = steps.engine.y;
    block.setBlock(x.data() + offset, y.data() + offset, samples);
    steps.queue->points[0].value = steps.flip ? 0.6 : 0.4;
    steps.flip = !steps.flip;
    process(this, &block.data);
    benchmark::ClobberMemory();
    offset += static_cast<uint64_t>(samples);
    if (offset + static_cast<uint64_t>(samples) > x.size()) offset = 0;
  }
};

void BM_required_steps(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  const bool hostFlush = state.range(1) != 0;
  const uint64_t n = static_cast<uint64_t>(block);
  vdbench::LoadedProcessor p;
  if (!p.ok()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  vdbench::ProcessLoop process(p.processor, block, true);
  StepsLoop<0> v0(n);
  StepsLoop<1> v1(n);
  StepsLoop<2> v2(n);
  StepsLoop<3> v3(n);
  StepsLoop<3, Order::lockFirst> v3LockFirst(n);
  StepsLoop<3, Order::hostFirst> v3HostFirst(n);
  CallShapedLoop<false> v3Call(block);
  CallShapedLoop<true> v3CallEarly(block);
  constexpr int variants = 9;
  std::vector<double> times[variants];
  int first = 0;
  for (auto _ : state) {
    for (int i = 0; i < variants; ++i) {
      switch ((first + i) % variants) {
        case 0: timeBatch(v0, true, times[0]); break;
        case 1: timeBatch(v1, hostFlush, times[1]); break;
        case 2: timeBatch(v2, hostFlush, times[2]); break;
        case 3: timeBatch(v3, hostFlush, times[3]); break;
        case 4: timeBatch(process, hostFlush, times[4]); break;
        case 5: timeBatch(v3LockFirst, hostFlush, times[5]); break;
        case 6: timeBatch(v3HostFirst, hostFlush, times[6]); break;
        case 7: timeBatch(v3Call, hostFlush, times[7]); break;
        default: timeBatch(v3CallEarly, hostFlush, times[8]); break;
      }
    }
    first = (first + 1) % variants;
  }
  benchmark::DoNotOptimize(v0.engine.y.data());
  benchmark::DoNotOptimize(v1.engine.y.data());
  benchmark::DoNotOptimize(v2.engine.y.data());
  benchmark::DoNotOptimize(v3.engine.y.data());
  benchmark::DoNotOptimize(v3LockFirst.engine.y.data());
  benchmark::DoNotOptimize(v3HostFirst.engine.y.data());
  benchmark::DoNotOptimize(v3Call.steps.engine.y.data());
  benchmark::DoNotOptimize(v3CallEarly.steps.engine.y.data());
  benchmark::DoNotOptimize(process.y.data());
  double ns[variants];
  for (int i = 0; i < variants; ++i) ns[i] = median(times[i]);
  const char* names[variants] = {"v0",     "v1",     "v2",     "v3",     "process",
                                 "v3lock", "v3host", "v3call", "v3early"};
  for (int i = 0; i < variants; ++i) {
    state.counters[std::string(names[i]) + "_ns"] = ns[i];
    if (i > 0) {
      state.counters[std::string(names[i]) + "_%"] =
          ns[0] > 0.0 ? (ns[i] / ns[0] - 1.0) * 100.0 : 0.0;
    }
  }
  state.counters["d1_ns"] = ns[1] - ns[0];
  state.counters["d2_ns"] = ns[2] - ns[1];
  state.counters["d3_ns"] = ns[3] - ns[2];
  state.counters["process_vs_v3_ns"] = ns[4] - ns[3];
}

BENCHMARK(BM_required_steps)
    ->Name("required_steps")
    ->ArgNames({"block", "host_flush"})
    ->ArgsProduct({{64, 1}, {0, 1}})
    ->Iterations(20000);

}  // namespace
