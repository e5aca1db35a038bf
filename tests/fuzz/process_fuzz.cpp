// Fuzz target: the processor's process call on arbitrary ProcessData.  The
// input sets up one processor (bus states, sample rate, activation, the
// host's denormal bits) and then describes up to eight blocks: any bus and
// channel counts, any numSamples the buffers hold (each channel is a heap
// block of exactly numSamples floats, so that a stray access is caught),
// null pointers where a host may pass them, input and output sharing a
// buffer, and parameter queues with any identifiers, offsets, point counts
// and values.
//
// Checked after every block: the call answers kResultOk; the host's denormal
// bits are as before; input channels are not written; when the engine runs,
// its output is finite and every other output channel is left alone; when
// it does not, every output channel is silent; the held state follows the
// queues' first points at offset 0 and last points after 0.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <xmmintrin.h>

#include <deque>
#include <memory>
#include <vector>

#include "host/denormal_bits.h"
#include "host/parameter_changes.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_reader.h"
#include "tests/fuzz/module_objects.h"
#include "tests/fuzz/scripted_stream.h"
#include "tests/fuzz/state_model.h"
#include "vst3/parameters.h"
#include "vst3/process_records.h"

using namespace vst3;
using namespace vdfuzz;

namespace {

using vdhost::kDaz;
using vdhost::kFtz;

constexpr int kMaxBlocks = 8;
constexpr int32_t kMaxSamples = 1024;
constexpr float kUnwritten = -12345.0f;  // what a channel holds before the call

// The last entry stands for any 32-bit float from the input: NaN,
// infinities, 0, negative, denormal and absurdly high rates included.
const double kSampleRates[] = {44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 8000.0, 1.0, 0.0};

// One channel: a heap block of exactly its sample count.
struct Channel {
  std::unique_ptr<float[]> samples;
  std::vector<float> before;
};

// The channel pointers of one bus; its record lives in BlockData's array.
struct Bus {
  std::vector<float*> pointers;
};

// Everything one block's ProcessData points to.
struct BlockData {
  ProcessData data{};
  std::deque<Channel> channels;
  std::vector<Bus> inputs;
  std::vector<Bus> outputs;
  std::vector<AudioBusBuffers> inputRecords;
  std::vector<AudioBusBuffers> outputRecords;
  std::unique_ptr<vdhost::ParameterChanges> changes;
  ProcessContext context{};
  float* sharedInput = nullptr;  // set when the first output channel is the first input channel
};

float* newChannel(BlockData& b, FuzzReader& in, int32_t n, bool fillFromInput) {
  Channel& c = b.channels.emplace_back();
  c.samples.reset(new float[static_cast<size_t>(n)]);
  for (int32_t i = 0; i < n; ++i) {
    c.samples[i] = fillFromInput ? static_cast<float>(in.value<int16_t>()) / 32768.0f : kUnwritten;
  }
  c.before.assign(c.samples.get(), c.samples.get() + n);
  return c.samples.get();
}

// Bus count -1..2, for each bus a channel count -1..2, the channel array or
// null, each channel a block or null.
void describeBuses(BlockData& b, FuzzReader& in, int32_t n, bool input, int32_t* count,
                   AudioBusBuffers** records) {
  const uint8_t shape = in.byte();
  *count = static_cast<int32_t>(shape & 3) - 1;
  std::vector<Bus>& buses = input ? b.inputs : b.outputs;
  std::vector<AudioBusBuffers>& recs = input ? b.inputRecords : b.outputRecords;
  const int32_t made = *count > 0 ? *count : 0;
  buses.resize(static_cast<size_t>(made));
  recs.resize(static_cast<size_t>(made));
  for (int32_t i = 0; i < made; ++i) {
    Bus& bus = buses[static_cast<size_t>(i)];
    AudioBusBuffers& record = recs[static_cast<size_t>(i)];
    const uint8_t bs = in.byte();
    record.numChannels = static_cast<int32_t>(bs & 3) - 1;
    record.silenceFlags = in.byte();
    const int32_t channels = record.numChannels > 0 ? record.numChannels : 0;
    for (int32_t c = 0; c < channels; ++c) {
      const bool nullChannel = ((bs >> (2 + c)) & 1) && (bs & 0x80);
      bus.pointers.push_back(nullChannel ? nullptr : newChannel(b, in, n, input));
    }
    // A bus without channels gets a null array or an empty one.
    if (bus.pointers.empty()) bus.pointers.reserve(1);
    const bool nullArray = (bs & 0x40) != 0;
    record.channelBuffers32 = nullArray ? nullptr : bus.pointers.data();
  }
  const bool nullRecords = (shape & 4) != 0;
  *records = nullRecords || recs.empty() ? nullptr : recs.data();
}

// The first channel of the first bus of one direction, as the processor finds it.
float* firstChannel(const AudioBusBuffers* buses, int32_t count) {
  if (count < 1 || !buses || buses[0].numChannels < 1 || !buses[0].channelBuffers32) return nullptr;
  return buses[0].channelBuffers32[0];
}

ParamID anyParamId(FuzzReader& in) {
  const uint32_t selector = in.below(5);
  return selector < 3 ? kParamIds[selector] : in.value<ParamID>();
}

int32_t anyOffset(FuzzReader& in, int32_t n) {
  switch (in.below(4)) {
    case 0: return 0;
    case 1: return n > 0 ? static_cast<int32_t>(in.value<uint16_t>() % n) : 0;
    case 2: return n > 0 ? n - 1 : 0;
    default: return in.value<int32_t>();
  }
}

void describeChanges(BlockData& b, FuzzReader& in, int32_t n) {
  const uint8_t shape = in.byte();
  if (shape & 1) return;  // no inputParameterChanges
  b.changes = std::make_unique<vdhost::ParameterChanges>();
  const int queues = (shape >> 1) & 7;
  for (int q = 0; q < queues; ++q) {
    const uint8_t qs = in.byte();
    if ((qs & 7) == 7) {
      b.changes->addNullSlot();
      continue;
    }
    vdhost::ParamValueQueue& queue = b.changes->addEmptyQueue(anyParamId(in));
    queue.failGetPoint = (qs & 8) != 0;
    const int points = (qs >> 4) & 7;
    for (int p = 0; p < points; ++p) {
      const int32_t offset = anyOffset(in, n);
      queue.points.push_back({queue.id, offset, in.value<double>()});
    }
  }
}

// The held state after one processParams pass over the block's queues.
void applyPass(StateValues& held, const vdhost::ParameterChanges* changes, bool atBlockStart) {
  if (!changes) return;
  for (const vdhost::ParamValueQueue* q : changes->slots) {
    if (!q || q->points.empty() || q->failGetPoint) continue;
    const vdhost::Point& p = atBlockStart ? q->points.front() : q->points.back();
    if (atBlockStart ? p.offset != 0 : !(p.offset > 0)) continue;
    if (isnan(p.value)) continue;  // a NaN point is refused
    const int position = vdchorus::parameterIndexById(q->id);
    if (position < 0) continue;  // an identifier that is not ours is skipped
    const uint64_t k = vdchorus::parameterInfoToDataIndex[position];
    const vdchorus::ParameterData& entry = vdchorus::parameterInData[k];
    const double plain =
        vdchorus::parameterAdjust(entry, vdchorus::parameterToPlain(entry, p.value));
    // A value equal to the one applied changes nothing; with denormals read
    // as zero, a denormal held value equals 0.
    if (plain == static_cast<double>(held[k])) continue;
    held[k] = static_cast<float>(plain);
  }
}

StateValues heldState(IComponent* c) {
  vdhost::MemoryStream out = scriptedStream({}, StreamFaults{});
  fuzzCheck(c->vtbl->getState(c, out.stream()) == kResultOk, "getState succeeds");
  return valuesOf(out.bytes);
}

void checkBlock(const BlockData& b, bool engineRuns) {
  const ProcessData& d = b.data;
  const int32_t n = d.numSamples > 0 ? d.numSamples : 0;
  float* in0 = firstChannel(d.inputs, d.numInputs);
  float* out0 = firstChannel(d.outputs, d.numOutputs);
  const bool ran = engineRuns && (n == 0 || (in0 && out0));
  // Which channels are outputs the processor may write.
  for (const Channel& c : b.channels) {
    // Reachable: an output channel the processor can find through the records.
    const bool reachable = [&] {
      if (!d.outputs) return false;
      for (int32_t i = 0; i < d.numOutputs; ++i) {
        const AudioBusBuffers& r = d.outputs[i];
        if (!r.channelBuffers32) continue;
        for (int32_t ch = 0; ch < r.numChannels; ++ch) {
          if (r.channelBuffers32[ch] == c.samples.get()) return true;
        }
      }
      return false;
    }();
    const bool first = c.samples.get() == out0;
    for (int32_t i = 0; i < n; ++i) {
      const float now = c.samples[i];
      if (ran && first) {
        fuzzCheck(isfinite(now) && fabsf(now) < 64.0f, "the engine's output is finite and bounded");
      } else if (!ran && reachable) {
        fuzzCheck(now == 0.0f && !signbit(now),
                  "an output channel is silent while the engine does not run");
      } else if (!(ran && c.samples.get() == b.sharedInput && b.sharedInput == out0)) {
        fuzzCheck(sameBits(now, c.before[static_cast<size_t>(i)]),
                  "a channel the processor does not own is untouched");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in(data, size);
  const uint8_t setup = in.byte();
  const TBool inputActive = in.byte();
  const TBool outputActive = in.byte();
  double rate = kSampleRates[setup & 7];
  if ((setup & 7) == 7) rate = static_cast<double>(in.value<float>());
  if (setup & 8)
    rate = 1.0 + static_cast<double>(in.value<uint16_t>()) * 6.0;  // up to about 393 kHz
  const bool activate = (setup & 0x30) != 0x30;
  const uint32_t hostBits = ((setup & 0x40) ? kFtz : 0) | ((setup & 0x80) ? kDaz : 0);

  Processor p = createProcessor();
  fuzzCheck(p.component->vtbl->initialize(p.component, hostContext()) == kResultOk, "initialize");
  fuzzCheck(
      p.component->vtbl->activateBus(p.component, kAudio, kInput, 0, inputActive) == kResultOk,
      "activateBus");
  fuzzCheck(
      p.component->vtbl->activateBus(p.component, kAudio, kOutput, 0, outputActive) == kResultOk,
      "activateBus");
  ProcessSetup ps{kRealtime, kSample32, kMaxSamples, rate};
  const tresult setupResult = p.audio->vtbl->setupProcessing(p.audio, &ps);
  if (rate >= 1.0 && rate <= 400000.0)
    fuzzCheck(setupResult == kResultOk, "setupProcessing accepts a usual sample rate");
  bool engineRuns = false;
  if (activate) {
    fuzzCheck(p.component->vtbl->setActive(p.component, 1) == kResultOk, "setActive(true)");
    engineRuns = inputActive != 0 && outputActive != 0;
  }

  StateValues held = kDefaultState;
  const uint32_t saved = _mm_getcsr();
  for (int block = 0; block < kMaxBlocks && !in.empty(); ++block) {
    BlockData b;
    const uint8_t shape = in.byte();
    int32_t n = static_cast<int32_t>(in.value<uint16_t>() % (kMaxSamples + 1));
    if (shape & 1) n = -n;  // a negative count: taken as no sample
    b.data.processMode = in.value<int32_t>();
    b.data.symbolicSampleSize = (shape & 2) ? in.value<int32_t>() : kSample32;
    b.data.numSamples = n;
    const int32_t held_n = n > 0 ? n : 0;
    describeBuses(b, in, held_n, true, &b.data.numInputs, &b.data.inputs);
    describeBuses(b, in, held_n, false, &b.data.numOutputs, &b.data.outputs);
    // In-place processing: the first output channel is the first input channel.
    if ((shape & 4) && !b.inputs.empty() && !b.inputs[0].pointers.empty() && !b.outputs.empty() &&
        !b.outputs[0].pointers.empty() && b.inputs[0].pointers[0]) {
      b.outputs[0].pointers[0] = b.inputs[0].pointers[0];
      b.sharedInput = b.inputs[0].pointers[0];
    }
    describeChanges(b, in, n);
    b.data.inputParameterChanges = b.changes ? b.changes->changes() : nullptr;
    b.data.processContext = (shape & 8) ? &b.context : nullptr;

    _mm_setcsr((saved & ~(kFtz | kDaz)) | hostBits);
    const tresult r = p.audio->vtbl->process(p.audio, &b.data);
    const uint32_t after = _mm_getcsr();
    _mm_setcsr(saved);
    fuzzCheck(r == kResultOk, "process answers kResultOk");
    fuzzCheck((after & (kFtz | kDaz)) == hostBits, "process restores the host's denormal bits");
    checkBlock(b, engineRuns);

    // The processor maps the points with denormal flushing on, so does the model.
    _mm_setcsr(saved | kFtz | kDaz);
    applyPass(held, b.changes.get(), true);
    applyPass(held, b.changes.get(), false);
    _mm_setcsr(saved);
    const StateValues now = heldState(p.component);
    for (int k = 0; k < 3; ++k) {
      if (!sameBits(now[k], held[k]))
        fprintf(stderr, "parameter %d holds %.9g, expected %.9g\n", k, now[k], held[k]);
      fuzzCheck(sameBits(now[k], held[k]), "the held state follows the block's points");
    }
  }

  if (activate) p.component->vtbl->setActive(p.component, 0);
  p.component->vtbl->terminate(p.component);
  releaseProcessor(p);
  return 0;
}
