// The hosts of the process-call benchmarks: the built vdchorus module loaded
// as a VST 3 host loads it, driven block by block through its IAudioProcessor
// table; and LADSPA chorus peers loaded from their shared objects beside it.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_signal.h"
#include "host/denormal_bits.h"
#include "host/module.h"
#include "host/mono_process_data.h"
#include "host/parameter_changes.h"
#include "vst3/iaudio_processor.h"
#include "vst3/icomponent.h"
#include "vst3/uid.h"

#if __has_include(<ladspa.h>)
#include <ladspa.h>
#define VDBENCH_HAVE_LADSPA 1
#endif

namespace vdbench {

constexpr vst3::ParamID rateId = 0x6840F1E0;   // "Rate"
constexpr vst3::ParamID depthId = 0x1B205D23;  // "Depth"
constexpr vst3::ParamID typeId = 0x511C067A;   // "Type"

// The bundle to measure: VDCHORUS_BENCH_BUNDLE from the environment when set
// (to compare two builds of the module in one sitting), else the bundle of
// this build tree.
inline std::string benchBundle() {
  const char* path = std::getenv("VDCHORUS_BENCH_BUNDLE");
  return path && *path ? std::string(path) : std::string(VDCHORUS_BENCH_BUNDLE);
}

// A processor of a bundle (benchBundle() unless named), initialized, both
// buses active, set up at the benchmark rate and active.
struct LoadedProcessor {
  std::unique_ptr<vdhost::Module> module;
  vst3::IComponent* component = nullptr;
  vst3::IAudioProcessor* processor = nullptr;
  std::string error;

  explicit LoadedProcessor(const std::string& bundle = benchBundle()) {
    using namespace vst3;
    module = vdhost::Module::open(bundle, &error);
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
    ProcessSetup setup{kRealtime, kSample32, 4096, benchSampleRate};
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
  LoadedProcessor(const LoadedProcessor&) = delete;
  LoadedProcessor& operator=(const LoadedProcessor&) = delete;
  bool ok() const { return module && component && processor && error.empty(); }

  // Hands normalized values to the processor the way a host flushes
  // parameters: one call with no samples whose queues carry points at 0.
  void setNormalized(const std::vector<vdhost::Point>& points) {
    vdhost::ParameterChanges changes(points);
    vst3::ProcessData data{};
    data.processMode = vst3::kRealtime;
    data.symbolicSampleSize = vst3::kSample32;
    data.inputParameterChanges = changes.changes();
    processor->vtbl->process(processor, &data);
  }
};

// The host's flush-to-zero and denormals-are-zero bits, both on or both
// off, for a vdhost::MxcsrScope.
inline uint32_t hostBits(bool flush) { return flush ? vdhost::kFtz | vdhost::kDaz : 0u; }

// The block loop of a host around the processor: consecutive blocks of the
// benchmark signal, optionally with a Depth point at offset 0 in every block
// (40 % and 60 % in turn, so that each one is a change).
struct ProcessLoop {
  std::vector<float> x = benchSignal();
  std::vector<float> y = std::vector<float>(x.size());
  vdhost::ParameterChanges changes;
  vdhost::ParamValueQueue* queue = &changes.add({depthId, 0, 0.4});
  vdhost::MonoProcessData block;
  vst3::tresult (*process)(void*, vst3::ProcessData*) = nullptr;
  vst3::IAudioProcessor* self = nullptr;
  int32_t samples;
  size_t offset = 0;
  bool flip = false;
  bool change;

  ProcessLoop(vst3::IAudioProcessor* processor, int32_t blockSize, bool withChange)
      : block(x.data(), y.data(), blockSize, withChange ? changes.changes() : nullptr),
        process(processor->vtbl->process),
        self(processor),
        samples(blockSize),
        change(withChange) {}
  ProcessLoop(const ProcessLoop&) = delete;
  ProcessLoop& operator=(const ProcessLoop&) = delete;
  void step() {
    block.setBlock(x.data() + offset, y.data() + offset, samples);
    if (change) {
      queue->points[0].value = flip ? 0.6 : 0.4;
      flip = !flip;
    }
    process(self, &block.data);
    benchmark::ClobberMemory();
    offset += static_cast<size_t>(samples);
    if (offset + static_cast<size_t>(samples) > x.size()) offset = 0;
  }
};

#if defined(VDBENCH_HAVE_LADSPA)

// One LADSPA plug-in instance found by label in a shared object, its control
// ports at their default values (from the port hints) unless overridden by
// name, run block by block over the benchmark signal.
class LadspaPeer {
 public:
  struct Control {
    const char* portName;
    float value;
  };

  LadspaPeer(const std::string& file, const char* label, const std::vector<Control>& overrides) {
    library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
      const char* why = dlerror();
      error_ = "cannot load " + file + (why ? std::string(" (") + why + ")" : std::string());
      return;
    }
    const auto descriptorOf =
        reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library_, "ladspa_descriptor"));
    if (!descriptorOf) {
      error_ = file + " has no ladspa_descriptor";
      return;
    }
    for (unsigned long i = 0; const LADSPA_Descriptor* d = descriptorOf(i); ++i) {
      if (std::string(d->Label) == label) {
        descriptor_ = d;
        break;
      }
    }
    if (!descriptor_) {
      error_ = std::string("no plug-in labelled ") + label + " in " + file;
      return;
    }
    handle_ = descriptor_->instantiate(descriptor_, static_cast<unsigned long>(benchSampleRate));
    if (!handle_) {
      error_ = std::string("instantiate failed for ") + label;
      return;
    }
    for (const Control& c : overrides) {
      bool found = false;
      for (unsigned long p = 0; p < descriptor_->PortCount; ++p) {
        found = found || std::string(descriptor_->PortNames[p]) == c.portName;
      }
      if (!found) {
        error_ = std::string(label) + " has no port named \"" + c.portName + "\"";
        return;
      }
    }
    controls_.assign(descriptor_->PortCount, 0.0f);
    bool haveIn = false, haveOut = false, mono = true;
    for (unsigned long p = 0; p < descriptor_->PortCount; ++p) {
      const LADSPA_PortDescriptor kind = descriptor_->PortDescriptors[p];
      if (LADSPA_IS_PORT_CONTROL(kind)) {
        controls_[p] = defaultValue(descriptor_->PortRangeHints[p]);
        for (const Control& c : overrides) {
          if (std::string(descriptor_->PortNames[p]) == c.portName) controls_[p] = c.value;
        }
        descriptor_->connect_port(handle_, p, &controls_[p]);
      } else if (LADSPA_IS_PORT_INPUT(kind)) {
        if (haveIn) mono = false;
        inPort_ = p;
        haveIn = true;
      } else {
        if (haveOut) mono = false;
        outPort_ = p;
        haveOut = true;
      }
    }
    // Every port must be connected before run; only one audio input and one
    // audio output are.
    if (!haveIn || !haveOut || !mono) {
      error_ = std::string(label) + " is not a mono effect (one audio input, one output)";
      return;
    }
    if (descriptor_->activate) descriptor_->activate(handle_);
    active_ = true;
  }
  ~LadspaPeer() {
    if (handle_) {
      if (active_ && descriptor_->deactivate) descriptor_->deactivate(handle_);
      descriptor_->cleanup(handle_);
    }
    if (library_) dlclose(library_);
  }
  LadspaPeer(const LadspaPeer&) = delete;
  LadspaPeer& operator=(const LadspaPeer&) = delete;

  bool ok() const { return active_; }
  const std::string& error() const { return error_; }

  // One block of `n` samples: the ports are connected anew for every block,
  // as a host that hands out fresh buffers does.
  void step(unsigned long n) {
    descriptor_->connect_port(handle_, inPort_, x_.data() + offset_);
    descriptor_->connect_port(handle_, outPort_, y_.data() + offset_);
    descriptor_->run(handle_, n);
    benchmark::ClobberMemory();
    offset_ += n;
    if (offset_ + n > x_.size()) offset_ = 0;
  }

 private:
  // The default a LADSPA host derives from a port's range hints.
  static float defaultValue(const LADSPA_PortRangeHint& hint) {
    const LADSPA_PortRangeHintDescriptor h = hint.HintDescriptor;
    const float lo = hint.LowerBound, hi = hint.UpperBound;
    const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(h) && lo > 0.0f && hi > 0.0f;
    auto between = [&](float weightHi) {
      return logarithmic ? std::exp(std::log(lo) * (1.0f - weightHi) + std::log(hi) * weightHi)
                         : lo * (1.0f - weightHi) + hi * weightHi;
    };
    float v = 0.0f;
    switch (h & LADSPA_HINT_DEFAULT_MASK) {
      case LADSPA_HINT_DEFAULT_MINIMUM: v = lo; break;
      case LADSPA_HINT_DEFAULT_LOW: v = between(0.25f); break;
      case LADSPA_HINT_DEFAULT_MIDDLE: v = between(0.5f); break;
      case LADSPA_HINT_DEFAULT_HIGH: v = between(0.75f); break;
      case LADSPA_HINT_DEFAULT_MAXIMUM: v = hi; break;
      case LADSPA_HINT_DEFAULT_0: v = 0.0f; break;
      case LADSPA_HINT_DEFAULT_1: v = 1.0f; break;
      case LADSPA_HINT_DEFAULT_100: v = 100.0f; break;
      case LADSPA_HINT_DEFAULT_440: v = 440.0f; break;
      default: v = LADSPA_IS_HINT_BOUNDED_BELOW(h) ? lo : 0.0f; break;
    }
    if (LADSPA_IS_HINT_SAMPLE_RATE(h)) v *= benchSampleRate;
    if (LADSPA_IS_HINT_INTEGER(h)) v = std::round(v);
    return v;
  }

  void* library_ = nullptr;
  const LADSPA_Descriptor* descriptor_ = nullptr;
  LADSPA_Handle handle_ = nullptr;
  std::vector<LADSPA_Data> controls_;
  unsigned long inPort_ = 0, outPort_ = 0;
  bool active_ = false;
  std::string error_;
  std::vector<float> x_ = benchSignal();
  std::vector<float> y_ = std::vector<float>(x_.size());
  size_t offset_ = 0;
};

#endif

}  // namespace vdbench
