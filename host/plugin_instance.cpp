/*
 * Builds a processor and its controller from a factory, drives them through their lifecycle and
 * passes audio, parameter changes and state between them. create runs setUp, which records its
 * progress in pointers and flags; the destructor uses these to undo just the steps that succeeded.
 * activate must succeed before blocks are processed, and process then feeds the same points to
 * both objects. Most methods turn a refused call into a message through failed.
 */
#include "host/plugin_instance.h"

#include <string.h>
#include <strings.h>

#include "host/memory_stream.h"
#include "host/result_text.h"
#include "host/text.h"
#include "vst3/factory_records.h"

namespace vdhost {

using namespace vst3;

namespace {

const char* bytesOf(const Uid& u) { return reinterpret_cast<const char*>(u.bytes); }

constexpr char kAudioModuleClass[] = "Audio Module Class";

// The arrangement a host offers for a bus of `channels` channels.
SpeakerArrangement arrangementFor(int32_t channels) {
  // Mono has a constant of its own and must not reach the formula below, which would give 1, the
  // lowest speaker bit.
  if (channels == 1) return kSpeakerArrMono;
  if (channels <= 0) return kSpeakerArrEmpty;
  // Shifting a 64-bit value by 64 or more is undefined, so large counts take all bits instead.
  if (channels >= 64) return ~SpeakerArrangement{0};
  // Sets one bit per channel from the lowest up: 2 channels give 4 - 1 = 3, and 6 give 64 - 1 =
  // 63.
  return (SpeakerArrangement{1} << channels) - 1;
}

// Returns false in all cases so that a caller can report and leave in one return statement. A null
// error drops the text.
bool failed(std::string* error, const std::string& what, tresult result) {
  if (error) *error = what + " answered " + resultText(result);
  return false;
}

}  // namespace

bool findProcessorClass(IPluginFactory* factory, Uid* cid, std::string* name) {
  if (!factory) return false;
  const int32_t count = factory->vtbl->countClasses(factory);
  for (int32_t i = 0; i < count; ++i) {
    PClassInfo info{};
    if (factory->vtbl->getClassInfo(factory, i, &info) != kResultOk) continue;
    // The comparison is bounded by the field size because a fixed-size record field may be full
    // and have no terminating zero. The name is measured with strnlen for the same reason.
    if (strncmp(info.category, kAudioModuleClass, sizeof info.category) != 0) continue;
    // The outputs are written only on a match, so they keep their old contents when the function
    // returns false.
    memcpy(cid->bytes, info.cid, 16);
    if (name) *name = std::string(info.name, strnlen(info.name, sizeof info.name));
    return true;
  }
  return false;
}

PluginInstance::PluginInstance() : host_("vdchorus host") {}

std::unique_ptr<PluginInstance> PluginInstance::create(IPluginFactory* factory,
                                                       const Uid& processorCid,
                                                       std::string* error) {
  std::unique_ptr<PluginInstance> instance(new PluginInstance());
  instance->processorCid_ = processorCid;
  // On failure the unique_ptr destroys the half-built instance, and its destructor releases
  // whatever setUp had obtained.
  if (!instance->setUp(factory, error)) return nullptr;
  return instance;
}

// The order matters: both objects are initialized before buses or state are touched, and the
// controller can be created only once the processor has named its class. Each acquired pointer
// goes into its member at once, so an early return leaves nothing unowned.
bool PluginInstance::setUp(IPluginFactory* factory, std::string* error) {
  if (!factory) {
    if (error) *error = "the module has no factory";
    return false;
  }
  void* obj = nullptr;
  tresult r = factory->vtbl->createInstance(factory, bytesOf(processorCid_),
                                            bytesOf(Steinberg_Vst_IComponent_iid), &obj);
  // A null object counts as a refusal even when the result is kResultOk, because the next step
  // calls through the pointer.
  if (r != kResultOk || !obj) return failed(error, "creating the processor (IComponent)", r);
  component_ = static_cast<IComponent*>(obj);

  obj = nullptr;
  // The processor interface is asked of the same component, not created separately. A successful
  // queryInterface adds a reference, which the destructor gives back apart from that of
  // component_.
  r = component_->vtbl->queryInterface(component_, bytesOf(Steinberg_Vst_IAudioProcessor_iid),
                                       &obj);
  if (r != kResultOk || !obj)
    return failed(error, "the processor's queryInterface(IAudioProcessor)", r);
  processor_ = static_cast<IAudioProcessor*>(obj);

  r = component_->vtbl->initialize(component_, host_.context());
  if (r != kResultOk) return failed(error, "the processor's initialize", r);
  // Set only after success, so that terminate is not called on a component whose initialize was
  // refused.
  componentInitialized_ = true;

  char controllerCid[16] = {};
  r = component_->vtbl->getControllerClassId(component_, controllerCid);
  if (r != kResultOk) return failed(error, "the processor's getControllerClassId", r);
  memcpy(controllerCid_.bytes, controllerCid, 16);
  obj = nullptr;
  r = factory->vtbl->createInstance(factory, controllerCid,
                                    bytesOf(Steinberg_Vst_IEditController_iid), &obj);
  if (r != kResultOk || !obj) return failed(error, "creating the controller (IEditController)", r);
  controller_ = static_cast<IEditController*>(obj);
  r = controller_->vtbl->initialize(controller_, host_.context());
  if (r != kResultOk) return failed(error, "the controller's initialize", r);
  controllerInitialized_ = true;
  // The handler is a member of this object, so the controller must let go of it before this object
  // dies; handlerSet_ tells the destructor to clear it.
  r = controller_->vtbl->setComponentHandler(controller_, handler_.handler());
  if (r != kResultOk) return failed(error, "the controller's setComponentHandler", r);
  handlerSet_ = true;

  // Buses: describe, activate, and agree on the arrangement of the first bus
  // of each direction.
  std::vector<SpeakerArrangement> arrangements[2];
  // The direction also indexes arrangements, which relies on kInput and kOutput being 0 and 1. A
  // negative bus count is stored as 0 and the inner loop does not run.
  for (BusDirection dir : {kInput, kOutput}) {
    const int32_t count = component_->vtbl->getBusCount(component_, kAudio, dir);
    (dir == kInput ? inputBuses_ : outputBuses_) = count < 0 ? 0 : count;
    for (int32_t i = 0; i < count; ++i) {
      BusInfo info{};
      r = component_->vtbl->getBusInfo(component_, kAudio, dir, i, &info);
      if (r != kResultOk) return failed(error, "the processor's getBusInfo", r);
      buses_.push_back({dir, info.channelCount, toUtf8(info.name), info.busType, info.flags});
      if (i == 0) (dir == kInput ? inputChannels_ : outputChannels_) = info.channelCount;
      // Later buses are offered as empty, since process gives them no channels. With two stereo
      // inputs, the input list is {3, empty}.
      arrangements[dir].push_back(arrangementFor(i == 0 ? info.channelCount : 0));
      r = component_->vtbl->activateBus(component_, kAudio, dir, i, 1);
      if (r != kResultOk) return failed(error, "the processor's activateBus", r);
    }
  }
  // This comes after the loop because the call needs the complete list for both directions at
  // once.
  r = processor_->vtbl->setBusArrangements(
      processor_, arrangements[kInput].data(), static_cast<int32_t>(arrangements[kInput].size()),
      arrangements[kOutput].data(), static_cast<int32_t>(arrangements[kOutput].size()));
  if (r != kResultOk)
    return failed(error, "the processor's setBusArrangements (its own bus layout)", r);
  // Catches a missing output bus as well as a first output bus with no channels, since
  // outputChannels_ starts at 0.
  if (outputChannels_ < 1) {
    if (error) *error = "the processor has no audio output";
    return false;
  }

  // The controller starts from the processor's state, as in a host.
  std::vector<uint8_t> state;
  if (!processorState(&state, error)) return false;
  MemoryStream stream(state);
  r = controller_->vtbl->setComponentState(controller_, stream.stream());
  if (r != kResultOk) return failed(error, "the controller's setComponentState", r);

  // Comes last because the descriptions are read through the controller, which by now is
  // initialized and holds the processor's state.
  readParameters();
  return true;
}

void PluginInstance::readParameters() {
  const int32_t count = controller_->vtbl->getParameterCount(controller_);
  for (int32_t i = 0; i < count; ++i) {
    ParameterInfo info{};
    // A parameter whose information is refused is skipped, so positions in parameters_ can differ
    // from the controller's indexes. Use the id to address a parameter.
    if (controller_->vtbl->getParameterInfo(controller_, i, &info) != kResultOk) continue;
    ParameterDescription p;
    p.id = info.id;
    p.title = toUtf8(info.title);
    p.shortTitle = toUtf8(info.shortTitle);
    p.units = toUtf8(info.units);
    p.stepCount = info.stepCount;
    p.defaultNormalized = info.defaultNormalizedValue;
    p.flags = info.flags;
    // The range is measured at the two ends instead of computed, so it follows whatever mapping
    // the controller applies.
    p.minPlain = normalizedToPlain(info.id, 0.0);
    p.maxPlain = normalizedToPlain(info.id, 1.0);
    p.defaultPlain = normalizedToPlain(info.id, info.defaultNormalizedValue);
    p.defaultText = textFromValue(info.id, info.defaultNormalizedValue);
    parameters_.push_back(std::move(p));
  }
}

// Undoes setUp in an order the objects can bear: processing stops, the handler is withdrawn, both
// objects are terminated, and only then are references released. The null checks and flags let it
// run after setUp stopped at any step. The host context and handler are members, so they outlive
// this body.
PluginInstance::~PluginInstance() {
  deactivate();
  if (controller_) {
    if (handlerSet_) controller_->vtbl->setComponentHandler(controller_, nullptr);
    if (controllerInitialized_) controller_->vtbl->terminate(controller_);
  }
  if (component_ && componentInitialized_) component_->vtbl->terminate(component_);
  if (processor_) processor_->vtbl->release(processor_);
  if (component_) component_->vtbl->release(component_);
  if (controller_) controller_->vtbl->release(controller_);
}

bool PluginInstance::activate(const ProcessSettings& settings, std::string* error) {
  // Setup may change only while the component is inactive, so calling activate again first stops
  // the running session.
  deactivate();
  tresult r = processor_->vtbl->canProcessSampleSize(processor_, kSample32);
  if (r != kResultOk) return failed(error, "the processor's canProcessSampleSize(32-bit)", r);
  ProcessSetup setup{};
  setup.processMode = settings.processMode;
  setup.symbolicSampleSize = kSample32;
  setup.maxSamplesPerBlock = settings.maxBlockSize;
  setup.sampleRate = settings.sampleRate;
  r = processor_->vtbl->setupProcessing(processor_, &setup);
  if (r != kResultOk) return failed(error, "the processor's setupProcessing", r);
  r = component_->vtbl->setActive(component_, 1);
  if (r != kResultOk) return failed(error, "the processor's setActive(true)", r);
  // Marked here and not earlier, so that deactivate does nothing after a refused setup. The answer
  // to setProcessing is not checked and does not affect success.
  active_ = true;
  processor_->vtbl->setProcessing(processor_, 1);  // a processor may answer kNotImplemented
  return true;
}

void PluginInstance::deactivate() {
  if (!active_) return;
  // Reverses activate: processing ends before the component becomes inactive.
  processor_->vtbl->setProcessing(processor_, 0);
  component_->vtbl->setActive(component_, 0);
  active_ = false;
}

tresult PluginInstance::process(const float* const* inputs, float* const* outputs,
                                int32_t numSamples, const std::vector<Point>& points) {
  // Drops the previous block's queues, so pointers to them must not be kept across calls.
  changes_.clear();
  for (const Point& p : points) changes_.add(p);
  // The controller has no notion of sample offsets, so it gets only the last point listed for each
  // id. Points (7, 0, 0.2) and (7, 64, 0.8) reach the processor as one queue of two, and the
  // controller receives 0.8.
  for (const ParamValueQueue& q : changes_.queues) {
    if (!q.points.empty())
      controller_->vtbl->setParamNormalized(controller_, q.id, q.points.back().value);
  }

  AudioBusBuffers in[1] = {};
  AudioBusBuffers out[1] = {};
  in[0].numChannels = inputChannels_;
  in[0].channelBuffers32 = const_cast<float**>(inputs);
  out[0].numChannels = outputChannels_;
  out[0].channelBuffers32 = const_cast<float**>(outputs);
  // Buses after the first get no channels.
  std::vector<AudioBusBuffers> inBuses(static_cast<size_t>(inputBuses_));
  // Value-initialized elements have zero channels and null pointers, which is what buses beyond
  // the first need.
  std::vector<AudioBusBuffers> outBuses(static_cast<size_t>(outputBuses_));
  if (!inBuses.empty()) inBuses[0] = in[0];
  if (!outBuses.empty()) outBuses[0] = out[0];

  ProcessData data{};
  data.processMode = kOffline;
  data.symbolicSampleSize = kSample32;
  data.numSamples = numSamples;
  data.numInputs = inputBuses_;
  data.numOutputs = outputBuses_;
  // Passes null for a direction without buses instead of relying on what data() returns for an
  // empty vector.
  data.inputs = inBuses.empty() ? nullptr : inBuses.data();
  data.outputs = outBuses.empty() ? nullptr : outBuses.data();
  // A block without points gets no changes object at all, so the processor must accept null here.
  data.inputParameterChanges = changes_.slots.empty() ? nullptr : changes_.changes();
  return processor_->vtbl->process(processor_, &data);
}

// Two passes make a full title win over a short one. If one parameter is shortened to "Mix" and a
// later one is titled "mix", a search for "MIX" finds the later one. The result points into
// parameters_ and lives as long as this instance.
const ParameterDescription* PluginInstance::findParameter(const std::string& name) const {
  for (const ParameterDescription& p : parameters_) {
    if (strcasecmp(p.title.c_str(), name.c_str()) == 0) return &p;
  }
  for (const ParameterDescription& p : parameters_) {
    // Empty short titles are skipped, so an empty name cannot match a parameter that merely lacks
    // one.
    if (!p.shortTitle.empty() && strcasecmp(p.shortTitle.c_str(), name.c_str()) == 0) return &p;
  }
  return nullptr;
}

bool PluginInstance::valueFromText(ParamID id, const std::string& text, double* normalized,
                                   std::string* error) {
  // The interface takes a writable, zero-terminated string, so the text is converted into a local
  // buffer it can point at. *normalized stays unchanged on a refusal.
  std::u16string wide = toUtf16(text);
  double value = 0;
  const tresult r = controller_->vtbl->getParamValueByString(controller_, id, wide.data(), &value);
  if (r != kResultOk) return failed(error, "the controller's getParamValueByString", r);
  *normalized = value;
  return true;
}

std::string PluginInstance::textFromValue(ParamID id, double normalized) {
  // Zero-filled, so the text still ends properly if the controller writes only its characters. A
  // refusal gives an empty string, not an error.
  String128 text = {};
  if (controller_->vtbl->getParamStringByValue(controller_, id, normalized, text) != kResultOk)
    return "";
  return toUtf8(text);
}

double PluginInstance::normalizedToPlain(ParamID id, double normalized) {
  return controller_->vtbl->normalizedParamToPlain(controller_, id, normalized);
}

bool PluginInstance::processorState(std::vector<uint8_t>* bytes, std::string* error) {
  MemoryStream stream;
  const tresult r = component_->vtbl->getState(component_, stream.stream());
  if (r != kResultOk) return failed(error, "the processor's getState", r);
  *bytes = std::move(stream.bytes);
  return true;
}

bool PluginInstance::setProcessorState(const std::vector<uint8_t>& bytes, std::string* error) {
  MemoryStream forProcessor(bytes);
  tresult r = component_->vtbl->setState(component_, forProcessor.stream());
  if (r != kResultOk) return failed(error, "the processor's setState", r);
  // A second stream over the same bytes lets the controller read from the start, wherever the
  // processor stopped reading.
  MemoryStream forController(bytes);
  r = controller_->vtbl->setComponentState(controller_, forController.stream());
  if (r != kResultOk) return failed(error, "the controller's setComponentState", r);
  return true;
}

bool PluginInstance::controllerState(std::vector<uint8_t>* bytes, std::string* error) {
  MemoryStream stream;
  const tresult r = controller_->vtbl->getState(controller_, stream.stream());
  // Must be tested before the general check, which would report it as an error. Clearing removes
  // whatever the caller's vector held before.
  if (r == kNotImplemented) {
    bytes->clear();
    return true;
  }
  if (r != kResultOk) return failed(error, "the controller's getState", r);
  *bytes = std::move(stream.bytes);
  return true;
}

bool PluginInstance::setControllerState(const std::vector<uint8_t>& bytes, std::string* error) {
  MemoryStream stream(bytes);
  const tresult r = controller_->vtbl->setState(controller_, stream.stream());
  // Mirrors controllerState, so the empty state saved from a controller without one can be
  // restored without an error.
  if (r != kResultOk && r != kNotImplemented) return failed(error, "the controller's setState", r);
  return true;
}

uint32_t PluginInstance::latencySamples() {
  return processor_->vtbl->getLatencySamples(processor_);
}
uint32_t PluginInstance::tailSamples() { return processor_->vtbl->getTailSamples(processor_); }

}  // namespace vdhost
