// Fuzz target: random call sequences over the whole life cycle of one
// processor and one controller, as a host could make them, checked against
// a small model of what each call may change: initialization, reference
// counts, bus states, activation, the held state, the controller's values,
// the component handler it holds and the module's entry count; the
// factory's and the processor's fixed answers are checked on the way.
// Each input byte picks the next call; the bytes after it are its
// arguments.  The sequence ends as a host ends it (deactivate and terminate,
// unless a call said to skip them, then release every reference), after
// which every count must be back where it started and nothing may have
// leaked.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#include <memory>
#include <vector>

#include "host/component_handler.h"
#include "host/denormal_bits.h"
#include "host/mono_process_data.h"
#include "host/parameter_changes.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_reader.h"
#include "tests/fuzz/module_objects.h"
#include "tests/fuzz/scripted_stream.h"
#include "tests/fuzz/state_model.h"
#include "vst3/bus_records.h"
#include "vst3/imidi_mapping.h"
#include "vst3/iprocess_context_requirements.h"
#include "vst3/parameters.h"
#include "vst3/process_records.h"

extern "C" bool ModuleEntry(void* sharedLibraryHandle);
extern "C" bool ModuleExit();

using namespace vst3;
using namespace vdfuzz;

namespace {

using vdhost::kDaz;
using vdhost::kFtz;

// Bounds the work one input can cause; bytes left over after this many calls are ignored.
constexpr int kMaxCalls = 64;

// Tells which reference count and which interface table a pointer belongs to.
enum class Object { processor, controller };

// An interface pointer with the object it belongs to.
struct Reference {
  void* pointer;
  Object object;
};

// What the objects should hold at this moment, kept apart from the objects themselves. The call
// functions compare an answer first and then carry over the effect; a refused call must leave the
// model as it was.
struct Model {
  // Processor.
  uint32_t processorRefs = 0;
  // Set only by an initialize with a non-null context. After one with a null context the processor
  // still accepts another initialize.
  bool processorInitialized = false;
  bool active = false;      // activated, and not deactivated, terminated or re-initialized since
  bool engineRuns = false;  // both buses were active at the last activation
  // Kept as the raw byte the host passed, so any nonzero value means active.
  TBool inputBus = 0;
  TBool outputBus = 0;
  StateValues held = kDefaultState;
  // Controller.
  uint32_t controllerRefs = 0;
  bool controllerInitialized = false;
  // Plain values, not normalized ones, in the order of parameterInData.
  double values[3] = {1.0, 50.0, 1.0};
  int handler = -1;  // index of the handler held, or -1
  // Module.
  int entries = 0;  // module entries not yet matched by an exit
};

// The host's side of one run. It holds two references on the processor, through component and
// audio, and one on the controller; whatever the calls add beyond that is recorded in extra, so
// teardown can give back exactly what was taken.
struct Host {
  Processor processor;
  void* contextRequirements = nullptr;  // fetched on demand, kept in `extra`
  IEditController* controller = nullptr;
  vdhost::ComponentHandler handlers[2];
  std::vector<Reference> extra;  // references taken by queryInterface and addRef
  Model m;
  // How the host ends: a host may release its objects without deactivating
  // or terminating them first, and nothing may leak then either.
  bool endActive = false;
  bool endInitialized = false;
};

const Uid kKnownIids[] = {
    Steinberg_FUnknown_iid,
    Steinberg_IPluginBase_iid,
    Steinberg_IPluginFactory_iid,
    Steinberg_IPluginFactory2_iid,
    Steinberg_IPluginFactory3_iid,
    Steinberg_Vst_IComponent_iid,
    Steinberg_Vst_IAudioProcessor_iid,
    Steinberg_Vst_IProcessContextRequirements_iid,
    Steinberg_Vst_IEditController_iid,
    Steinberg_Vst_IMidiMapping_iid,
    Steinberg_IBStream_iid,
    Steinberg_Vst_IComponentHandler_iid,
    // The other platform's byte order is a different identifier.
    makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802, !kComCompatibleUids),
    makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D, !kComCompatibleUids),
};
constexpr uint32_t kKnownIidCount = sizeof(kKnownIids) / sizeof(kKnownIids[0]);

// One byte picks the entry and its top bit decides whether to damage it: 0x83 is 131, and 131 % 14
// selects entry 5 with one byte altered. The mask has its lowest bit set, so it is never 0 and the
// identifier really changes.
Uid anyIid(FuzzReader& in) {
  const uint8_t pick = in.byte();
  Uid u = kKnownIids[pick % kKnownIidCount];
  if (pick & 0x80) u.bytes[in.below(16)] ^= static_cast<uint8_t>(in.byte() | 1);  // one byte off
  return u;
}

// Selectors 0 to 2 give known identifiers, 3 and 4 take raw bytes. Raw bytes can still hit a known
// identifier, so callers look the result up instead of assuming it is unknown.
ParamID anyParamId(FuzzReader& in) {
  const uint32_t selector = in.below(5);
  return selector < 3 ? kParamIds[selector] : in.value<ParamID>();
}

// The interface a known identifier gives on an object, or null.
void* expectedAnswer(Host& h, Object o, const Uid& iid) {
  auto is = [&iid](const Uid& u) { return memcmp(iid.bytes, u.bytes, 16) == 0; };
  if (o == Object::processor) {
    // The interfaces sit in consecutive pointer-sized slots at the start of the record, so with
    // 8-byte pointers IAudioProcessor is at offset 8 and IProcessContextRequirements at 16.
    char* base = reinterpret_cast<char*>(h.processor.component);
    if (is(Steinberg_FUnknown_iid) || is(Steinberg_IPluginBase_iid) ||
        is(Steinberg_Vst_IComponent_iid))
      return base;
    if (is(Steinberg_Vst_IAudioProcessor_iid)) return base + sizeof(void*);
    if (is(Steinberg_Vst_IProcessContextRequirements_iid)) return base + 2 * sizeof(void*);
    // Identifiers of the factory, the stream, the handler and the controller end here too: real
    // interfaces, but not this object's.
    return nullptr;
  }
  char* base = reinterpret_cast<char*>(h.controller);
  if (is(Steinberg_FUnknown_iid) || is(Steinberg_IPluginBase_iid) ||
      is(Steinberg_Vst_IEditController_iid))
    return base;
  if (is(Steinberg_Vst_IMidiMapping_iid)) return base + sizeof(void*);
  return nullptr;
}

// An object has one count, whichever of its interfaces a reference was taken through.
uint32_t& refsOf(Host& h, Object o) {
  return o == Object::processor ? h.m.processorRefs : h.m.controllerRefs;
}

// Any interface pointer the host holds a reference through.
Reference anyReference(Host& h, FuzzReader& in) {
  // The first three references stay with the host until teardown, so the list is never empty and
  // its pointers belong to live objects.
  std::vector<Reference> all = {{h.processor.component, Object::processor},
                                {h.processor.audio, Object::processor},
                                {h.controller, Object::controller}};
  all.insert(all.end(), h.extra.begin(), h.extra.end());
  return all[in.byte() % all.size()];
}

FUnknown* unknownOf(void* p) { return static_cast<FUnknown*>(p); }

void callQueryInterface(Host& h, FuzzReader& in) {
  const Reference r = anyReference(h, in);
  const Uid iid = anyIid(in);
  // The value 1 is neither null nor an interface, so a refusal passes the check below only if it
  // really wrote null.
  void* obj = reinterpret_cast<void*>(uintptr_t{1});
  const tresult result = unknownOf(r.pointer)->vtbl->queryInterface(r.pointer, uidBytes(iid), &obj);
  void* expected = expectedAnswer(h, r.object, iid);
  fuzzCheck(obj == expected, "queryInterface answers the interface of the table");
  if (!expected) {
    fuzzCheck(result == kNoInterface, "an identifier the object does not know gives kNoInterface");
    return;
  }
  fuzzCheck(result == kResultOk, "a known identifier gives kResultOk");
  // Only a successful query takes a reference, so the count and extra change after the refusal has
  // returned.
  ++refsOf(h, r.object);
  h.extra.push_back({obj, r.object});
}

void callAddRef(Host& h, FuzzReader& in) {
  const Reference r = anyReference(h, in);
  const uint32_t count = unknownOf(r.pointer)->vtbl->addRef(r.pointer);
  // The model's count goes up inside the comparison, so it moves together with the object's.
  fuzzCheck(count == ++refsOf(h, r.object), "addRef answers the new count");
  h.extra.push_back(r);
}

void callRelease(Host& h, FuzzReader& in) {
  // Just the references in extra are released here. The host's own remain, so no object can end
  // before teardown.
  if (h.extra.empty()) return;
  const size_t i = in.byte() % h.extra.size();
  const Reference r = h.extra[i];
  // The entry leaves the list before the release, so the same reference cannot be given back
  // twice.
  h.extra.erase(h.extra.begin() + static_cast<ptrdiff_t>(i));
  const uint32_t count = unknownOf(r.pointer)->vtbl->release(r.pointer);
  fuzzCheck(count == --refsOf(h, r.object), "release answers the new count");
}

// An accepted initialize starts from scratch: inactive, both buses off, the default state held.
void resetProcessorModel(Model& m) {
  m.active = false;
  m.engineRuns = false;
  m.inputBus = 0;
  m.outputBus = 0;
  m.held = kDefaultState;
}

void callInitialize(Host& h, FuzzReader& in) {
  // A byte whose two low bits are 0 gives a null context, so about a quarter of the byte values
  // do.
  FUnknown* context = (in.byte() & 3) ? hostContext() : nullptr;
  IComponent* c = h.processor.component;
  const tresult r = c->vtbl->initialize(c, context);
  if (h.m.processorInitialized) {
    fuzzCheck(r == kResultFalse, "a second initialize gives kResultFalse");
    // Returning before the reset matters: a refused initialize must not disturb the buses, the
    // activation or the held state.
    return;
  }
  fuzzCheck(r == kResultOk, "initialize gives kResultOk");
  // A null context is accepted but does not count as initialized, so the next initialize is
  // expected to succeed and reset again.
  h.m.processorInitialized = context != nullptr;
  resetProcessorModel(h.m);
}

void callTerminate(Host& h) {
  IComponent* c = h.processor.component;
  fuzzCheck(c->vtbl->terminate(c) == kResultOk, "terminate gives kResultOk");
  h.m.processorInitialized = false;
  // Bus states and the held state survive terminate. engineRuns is left as it was, which is why
  // callProcess tests active along with it.
  h.m.active = false;
}

void callActivateBus(Host& h, FuzzReader& in) {
  const MediaType type = static_cast<MediaType>(in.below(3));
  const BusDirection dir = static_cast<BusDirection>(in.below(3));
  // The index runs from -1 to 1, so values on both sides of the single valid bus are tried.
  const int32_t index = static_cast<int32_t>(in.below(3)) - 1;
  const TBool state = in.byte();
  IComponent* c = h.processor.component;
  const tresult r = c->vtbl->activateBus(c, type, dir, index, state);
  const bool valid = type == kAudio && index == 0 && (dir == kInput || dir == kOutput);
  fuzzCheck(r == (valid ? kResultOk : kInvalidArgument), "activateBus answers by the bus model");
  // The new bus state does not touch engineRuns: it counts from the next setActive on.
  if (valid) (dir == kInput ? h.m.inputBus : h.m.outputBus) = state;
}

void callBusQueries(Host& h, FuzzReader& in) {
  const MediaType type = static_cast<MediaType>(in.below(3));
  const BusDirection dir = static_cast<BusDirection>(in.below(3));
  const int32_t index = static_cast<int32_t>(in.below(4)) - 1;
  const bool valid = type == kAudio && index == 0 && (dir == kInput || dir == kOutput);
  IComponent* c = h.processor.component;
  // getBusCount takes no index, so its expectation leaves the index out, unlike valid.
  fuzzCheck(c->vtbl->getBusCount(c, type, dir) ==
                ((type == kAudio && (dir == kInput || dir == kOutput)) ? 1 : 0),
            "getBusCount answers by the bus model");
  BusInfo info;
  // The fill pattern makes a stray write visible when getBusInfo refuses.
  memset(&info, 0xA5, sizeof info);
  const tresult r = c->vtbl->getBusInfo(c, type, dir, index, &info);
  fuzzCheck(r == (valid ? kResultOk : kInvalidArgument), "getBusInfo answers by the bus model");
  if (valid) {
    fuzzCheck(info.direction == dir && info.channelCount == 1 && info.busType == kMain,
              "getBusInfo fills the record");
  } else {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
    for (size_t i = 0; i < sizeof info; ++i)
      fuzzCheck(bytes[i] == 0xA5, "a refused getBusInfo writes nothing");
  }
  IAudioProcessor* a = h.processor.audio;
  SpeakerArrangement arr = 0x5A5A;
  const tresult ra = a->vtbl->getBusArrangement(a, dir, index, &arr);
  // getBusArrangement is not told a media type, so an event type drawn above must not affect the
  // answer.
  const bool validArr = index == 0 && (dir == kInput || dir == kOutput);
  fuzzCheck(ra == (validArr ? kResultOk : kInvalidArgument),
            "getBusArrangement answers by the bus model");
  fuzzCheck(arr == (validArr ? kSpeakerArrMono : 0x5A5A),
            "getBusArrangement writes mono or nothing");
  // The arrays have two entries because the counts below run from -1 to 2; a count of 2 then still
  // describes real elements.
  SpeakerArrangement ins[2] = {in.byte() & 1 ? kSpeakerArrMono : kSpeakerArrStereo,
                               kSpeakerArrMono};
  SpeakerArrangement outs[2] = {in.byte() & 1 ? kSpeakerArrMono : kSpeakerArrStereo,
                                kSpeakerArrMono};
  const int32_t numIns = static_cast<int32_t>(in.below(4)) - 1;
  const int32_t numOuts = static_cast<int32_t>(in.below(4)) - 1;
  const tresult rs = a->vtbl->setBusArrangements(a, ins, numIns, outs, numOuts);
  tresult expected = kResultFalse;
  // Negative counts are judged first: -1 inputs with one good mono output gives kInvalidArgument,
  // not kResultFalse.
  if (numIns < 0 || numOuts < 0) {
    expected = kInvalidArgument;
  } else if (numIns == 1 && numOuts == 1 && ins[0] == kSpeakerArrMono &&
             outs[0] == kSpeakerArrMono) {
    expected = kResultOk;
  }
  fuzzCheck(rs == expected, "setBusArrangements accepts one mono input and one mono output only");
}

void callSetupProcessing(Host& h, FuzzReader& in) {
  static const double kGood[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
  // Rates that are zero, negative, not finite or absurdly large. Whether they are refused is left
  // open.
  static const double kBad[] = {0.0, -44100.0, NAN, INFINITY, -INFINITY, 1e300};
  const uint8_t pick = in.byte();
  const bool good = (pick & 0x80) == 0;
  ProcessSetup s{kRealtime, kSample32, 512, good ? kGood[pick % 6] : kBad[pick % 6]};
  const tresult r = h.processor.audio->vtbl->setupProcessing(h.processor.audio, &s);
  // For a bad rate either answer passes; should the processor then run, callProcess still demands
  // finite, bounded output.
  if (good) fuzzCheck(r == kResultOk, "setupProcessing accepts a usual sample rate");
}

void callSetActive(Host& h, FuzzReader& in) {
  const TBool state = in.byte() & 1;
  IComponent* c = h.processor.component;
  fuzzCheck(c->vtbl->setActive(c, state) == kResultOk, "setActive gives kResultOk");
  h.m.active = state != 0;
  // The bus states are sampled at this moment. Activating with one bus off and switching it on
  // afterwards leaves the engine stopped until the next setActive(true).
  h.m.engineRuns = h.m.active && h.m.inputBus != 0 && h.m.outputBus != 0;
}

// The held state after one processParams pass; the processor maps points
// with denormal flushing on.
void applyPass(StateValues& held, const vdhost::ParameterChanges& changes, bool atBlockStart) {
  const uint32_t saved = _mm_getcsr();
  // The model has to map in the same floating-point mode as the processor, or a tiny value would
  // come out with different bits. The saved mode returns at the end because the rest of the target
  // runs without flushing.
  _mm_setcsr(saved | kFtz | kDaz);
  for (const vdhost::ParamValueQueue* q : changes.slots) {
    if (!q || q->points.empty()) continue;
    // A queue contributes its first point to the pass at block start and its last point to the
    // later pass. With 0.2 at offset 0 and 0.8 at offset 300 the passes apply 0.2, then 0.8.
    const vdhost::Point& p = atBlockStart ? q->points.front() : q->points.back();
    // The offset test keeps a point out of the wrong pass: a lone point at offset 0 counts once,
    // in the first pass. A NaN changes nothing.
    if ((atBlockStart ? p.offset != 0 : !(p.offset > 0)) || isnan(p.value)) continue;
    const int position = vdchorus::parameterIndexById(q->id);
    if (position < 0) continue;
    // Positions in the parameter list and indices in the held state are different orders, so the
    // table has to translate.
    const uint64_t k = vdchorus::parameterInfoToDataIndex[position];
    const vdchorus::ParameterData& entry = vdchorus::parameterInData[k];
    const double plain =
        vdchorus::parameterAdjust(entry, vdchorus::parameterToPlain(entry, p.value));
    // A value equal to the one applied changes nothing; with denormals read
    // as zero, a denormal held value equals 0.
    if (plain == static_cast<double>(held[k])) continue;
    held[k] = static_cast<float>(plain);
  }
  _mm_setcsr(saved);
}

void callProcess(Host& h, FuzzReader& in) {
  // Blocks have 0 to 512 samples, within the 512 that callSetupProcessing announces. 0 is a case
  // worth keeping: parameters may change without audio.
  const int32_t n = static_cast<int32_t>(in.value<uint16_t>() % 513);
  std::unique_ptr<float[]> input(new float[static_cast<size_t>(n) + 1]);
  std::unique_ptr<float[]> output(new float[static_cast<size_t>(n) + 1]);
  for (int32_t i = 0; i < n; ++i) {
    input[i] = sinf(static_cast<float>(i) * 0.05f) * 0.5f;
    // -7 is not silence, so an inactive processor that leaves the output alone fails the check
    // below.
    output[i] = -7.0f;
  }
  vdhost::ParameterChanges changes;
  const int queues = in.below(4);
  for (int q = 0; q < queues; ++q) {
    const ParamID id = anyParamId(in);
    const int points = 1 + in.below(3);
    for (int p = 0; p < points; ++p) {
      // Offsets reach 599 and can lie past the end of the block. applyPass takes such a point like
      // any other later one.
      const int32_t offset = (in.byte() & 1) ? 0 : static_cast<int32_t>(in.value<uint16_t>() % 600);
      // The value is a raw double, so NaN, infinities and numbers outside 0 to 1 occur.
      changes.add({id, offset, in.value<double>()});
    }
  }
  // Without queues a further byte decides between an empty change list and a null pointer; both
  // must leave the parameters alone.
  vdhost::MonoProcessData block(input.get(), output.get(), n,
                                queues > 0 || (in.byte() & 1) ? changes.changes() : nullptr);
  fuzzCheck(h.processor.audio->vtbl->process(h.processor.audio, &block.data) == kResultOk,
            "process gives kResultOk");
  // Both flags are needed, because terminate clears active but not engineRuns.
  const bool runs = h.m.active && h.m.engineRuns;
  for (int32_t i = 0; i < n; ++i) {
    if (runs) {
      fuzzCheck(isfinite(output[i]) && fabsf(output[i]) < 64.0f,
                "the engine's output is finite and bounded");
    } else {
      fuzzCheck(output[i] == 0.0f, "an inactive processor writes silence");
    }
    fuzzCheck(input[i] == sinf(static_cast<float>(i) * 0.05f) * 0.5f, "the input is not written");
  }
  // Changes count even while the processor is inactive, so the model applies them whatever runs
  // says. The start pass comes first so that a later point wins.
  applyPass(h.m.held, changes, true);
  applyPass(h.m.held, changes, false);
}

void callGetState(Host& h, FuzzReader& in) {
  IComponent* c = h.processor.component;
  const uint8_t how = in.byte();
  if ((how & 7) == 7) {
    fuzzCheck(c->vtbl->getState(c, nullptr) == kResultFalse,
              "getState on a null stream gives kResultFalse");
    return;
  }
  StreamFaults f;
  // The limit is 0 to 15 bytes and the state needs 12: a byte of 0xB8 allows 11 and must fail,
  // 0xC8 allows 12 and must succeed.
  if (how & 8) f.writeLimit = how >> 4;
  vdhost::MemoryStream s = scriptedStream({}, f);
  const tresult r = c->vtbl->getState(c, s.stream());
  // A negative limit stands for a stream without one.
  const bool fits = f.writeLimit < 0 || f.writeLimit >= 12;
  fuzzCheck(r == (fits ? kResultOk : kResultFalse),
            "getState reports whether the 12 bytes were written");
  // The remaining reference is the stream's own; a higher count would mean getState kept one.
  fuzzCheck(s.refs == 1, "getState keeps no reference on the stream");
  if (fits) {
    const StateValues got = valuesOf(s.bytes);
    for (int k = 0; k < 3; ++k) {
      // Prints both values before the check aborts, because its message does not say which
      // parameter differs.
      if (!sameBits(got[k], h.m.held[k]))
        fprintf(stderr, "parameter %d holds %.9g, expected %.9g\n", k, got[k], h.m.held[k]);
      fuzzCheck(sameBits(got[k], h.m.held[k]), "getState writes the held state");
    }
  }
}

// Two low bits of 0 give the processor's current state, an odd byte asks for 12 bytes of input,
// and 2 asks for 0 to 19. Input that runs out shortens the result, so truncated states turn up as
// well.
std::vector<uint8_t> anyStateBytes(Host& h, FuzzReader& in) {
  const uint8_t how = in.byte();
  std::vector<uint8_t> bytes(12);
  if ((how & 3) == 0) {
    memcpy(bytes.data(), h.m.held.data(), 12);  // the processor's own state, as a host carries it
  } else {
    bytes = in.bytes(how & 1 ? 12 : in.below(20));
  }
  return bytes;
}

void callSetState(Host& h, FuzzReader& in) {
  IComponent* c = h.processor.component;
  if ((in.byte() & 15) == 15) {
    fuzzCheck(c->vtbl->setState(c, nullptr) == kResultFalse,
              "setState on a null stream gives kResultFalse");
    return;
  }
  const std::vector<uint8_t> bytes = anyStateBytes(h, in);
  vdhost::MemoryStream s = scriptedStream(bytes, StreamFaults{});
  const tresult r = c->vtbl->setState(c, s.stream());
  // The size is tested first, so valuesOf sees complete states only. The processor wants exactly
  // 12 bytes, where the controller also takes more.
  const bool acceptable = bytes.size() == 12 && !anyNan(valuesOf(bytes));
  fuzzCheck(r == (acceptable ? kResultOk : kResultFalse),
            "setState accepts 12 bytes without a NaN only");
  // An accepted state is held after adjustment, not as it was sent; a refused one leaves the
  // previous state in place.
  if (acceptable) h.m.held = processorAdjusted(valuesOf(bytes));
}

// Run after calls that succeed and calls that are refused alike, so it also catches a refusal that
// changed a value. Two NaNs count as equal whatever their bits.
void checkControllerValues(Host& h) {
  IEditController* c = h.controller;
  for (int k = 0; k < 3; ++k) {
    const double got = c->vtbl->getParamNormalized(c, kParamIds[k]);
    const double want = normalizedOf(k, h.m.values[k]);
    fuzzCheck(sameBits(got, want) || (isnan(got) && isnan(want)),
              "getParamNormalized follows the stored values");
  }
}

void callSetComponentState(Host& h, FuzzReader& in) {
  IEditController* c = h.controller;
  if ((in.byte() & 15) == 15) {
    fuzzCheck(c->vtbl->setComponentState(c, nullptr) == kResultFalse,
              "setComponentState on null gives kResultFalse");
    return;
  }
  const std::vector<uint8_t> bytes = anyStateBytes(h, in);
  vdhost::MemoryStream s = scriptedStream(bytes, StreamFaults{});
  const tresult r = c->vtbl->setComponentState(c, s.stream());
  // Longer input is accepted here, so a 19-byte state counts by its values and the surplus does
  // not matter.
  const bool acceptable = bytes.size() >= 12 && !anyNan(valuesOf(bytes));
  fuzzCheck(r == (acceptable ? kResultOk : kResultFalse),
            "setComponentState accepts 12 bytes or more without a NaN");
  if (acceptable) {
    const StateValues v = valuesOf(bytes);
    // The controller has its own adjustment, so its values are modelled apart from the processor's
    // held state.
    for (int k = 0; k < 3; ++k) h.m.values[k] = controllerAdjusted(k, v[k]);
  }
  checkControllerValues(h);
}

void callControllerInitialize(Host& h, FuzzReader& in) {
  FUnknown* context = (in.byte() & 3) ? hostContext() : nullptr;
  IEditController* c = h.controller;
  const tresult r = c->vtbl->initialize(c, context);
  if (h.m.controllerInitialized) {
    fuzzCheck(r == kResultFalse, "a second controller initialize gives kResultFalse");
  } else {
    fuzzCheck(r == kResultOk, "controller initialize gives kResultOk");
    h.m.controllerInitialized = context != nullptr;
    // Defaults come back even with a null context, although the controller then does not count as
    // initialized.
    for (int k = 0; k < 3; ++k) h.m.values[k] = vdchorus::parameterInData[k].def;
  }
  checkControllerValues(h);
}

void callControllerTerminate(Host& h) {
  fuzzCheck(h.controller->vtbl->terminate(h.controller) == kResultOk,
            "controller terminate gives kResultOk");
  // Terminating must leave the values readable and unchanged, which the check that follows
  // confirms. The handler stays in the model too.
  h.m.controllerInitialized = false;
  checkControllerValues(h);
}

void callSetParamNormalized(Host& h, FuzzReader& in) {
  const ParamID id = anyParamId(in);
  const double value = in.value<double>();
  IEditController* c = h.controller;
  const tresult r = c->vtbl->setParamNormalized(c, id, value);
  const int position = vdchorus::parameterIndexById(id);
  // A NaN may be stored as it maps, or refused with kInvalidArgument.
  const bool refusedNan = position >= 0 && isnan(value) && r == kInvalidArgument;
  // The identifier decides the answer; the value matters only for a NaN, where a refusal is
  // allowed as well.
  fuzzCheck(r == (position < 0 ? kResultFalse : kResultOk) || refusedNan,
            "setParamNormalized answers by the identifier");
  if (position >= 0 && !refusedNan) {
    const uint64_t k = vdchorus::parameterInfoToDataIndex[position];
    const vdchorus::ParameterData& entry = vdchorus::parameterInData[k];
    // The adjusted plain value is stored, so reading it back need not give the number that was
    // set. An unknown identifier skips this and must change nothing.
    h.m.values[k] = vdchorus::parameterAdjust(entry, vdchorus::parameterToPlain(entry, value));
  }
  checkControllerValues(h);
}

void callSetComponentHandler(Host& h, FuzzReader& in) {
  // -1 clears the handler, 0 and 1 choose one of two, so replacing a handler and setting the same
  // one again both occur.
  const int pick = static_cast<int>(in.below(3)) - 1;
  IComponentHandler* handler = pick < 0 ? nullptr : h.handlers[pick].handler();
  fuzzCheck(h.controller->vtbl->setComponentHandler(h.controller, handler) == kResultOk,
            "setComponentHandler gives kResultOk");
  h.m.handler = pick;
  for (int i = 0; i < 2; ++i) {
    // A handler starts with one reference of its own. The held one must show 2 even after being
    // set twice, and a replaced one must be back at 1.
    fuzzCheck(h.handlers[i].refs == (h.m.handler == i ? 2u : 1u),
              "the controller holds one reference on its handler");
  }
}

void callControllerQueries(Host& h, FuzzReader& in) {
  IEditController* c = h.controller;
  fuzzCheck(c->vtbl->getParameterCount(c) == 3, "three parameters");
  // A signed byte gives indices from -128 to 127, so negative positions are tried too.
  const int32_t index = in.value<int8_t>();
  ParameterInfo info;
  memset(&info, 0xA5, sizeof info);
  const tresult r = c->vtbl->getParameterInfo(c, index, &info);
  const bool valid = index >= 0 && index < 3;
  fuzzCheck(r == (valid ? kResultOk : kResultFalse), "getParameterInfo answers positions 0 to 2");
  if (valid) {
    fuzzCheck(memcmp(&info, &vdchorus::parameterInfo[index], sizeof info) == 0,
              "getParameterInfo copies the record");
  }
  void* mapping = nullptr;
  if (c->vtbl->queryInterface(c, uidBytes(Steinberg_Vst_IMidiMapping_iid), &mapping) == kResultOk) {
    auto* m = static_cast<IMidiMapping*>(mapping);
    // A recognizable value, so the check notices if the refused call writes an assignment.
    ParamID out = 0xABCD;
    const tresult rm = m->vtbl->getMidiControllerAssignment(
        m, in.value<int8_t>(), in.value<int8_t>(), in.value<int16_t>(), &out);
    fuzzCheck(rm == kInvalidArgument && out == 0xABCD, "no MIDI controller is assigned");
    // The query's reference goes straight back, so the model's count needs no change.
    m->vtbl->release(m);
  }
  char name[8] = {'e', 'd', 'i', 't', 'o', 'r', 0, 0};
  // The answer must be null both for the usual view name and for a null name.
  fuzzCheck(c->vtbl->createView(c, (in.byte() & 1) ? name : nullptr) == nullptr,
            "there is no editor view");
}

void callModuleEntry(Host& h) {
  fuzzCheck(ModuleEntry(nullptr), "ModuleEntry answers true");
  ++h.m.entries;
}

void callModuleExit(Host& h) {
  // An exit without a matching entry is allowed and must answer false. The model's count then
  // stays at 0.
  fuzzCheck(ModuleExit() == (h.m.entries > 0),
            "ModuleExit answers true exactly for a matched entry");
  if (h.m.entries > 0) --h.m.entries;
}

// The class identifiers the factory knows, one of them a byte off, or an
// interface identifier in their place.
Uid anyCid(FuzzReader& in) {
  const uint8_t pick = in.byte();
  Uid u = (pick & 3) == 0 ? processorClassId() : (pick & 3) == 1 ? controllerClassId() : anyIid(in);
  // Only the two class identifiers are damaged here; anyIid may already have altered an interface
  // identifier.
  if ((pick & 0x80) && (pick & 3) < 2) u.bytes[in.below(16)] ^= static_cast<uint8_t>(in.byte() | 1);
  return u;
}

// The two low bits of the first byte choose the subject: 0 queries the factory's interfaces, 1
// creates an object, 2 and 3 read the class descriptions.
void callFactory(FuzzReader& in) {
  IPluginFactory* f = pluginFactory();
  const uint8_t what = in.byte();
  auto is = [](const Uid& a, const Uid& b) { return memcmp(a.bytes, b.bytes, 16) == 0; };
  if ((what & 3) == 0) {
    const Uid iid = anyIid(in);
    void* obj = reinterpret_cast<void*>(uintptr_t{1});
    const tresult r = f->vtbl->queryInterface(f, uidBytes(iid), &obj);
    const bool known = is(iid, Steinberg_FUnknown_iid) || is(iid, Steinberg_IPluginFactory_iid) ||
                       is(iid, Steinberg_IPluginFactory2_iid) ||
                       is(iid, Steinberg_IPluginFactory3_iid);
    fuzzCheck(r == (known ? kResultOk : kNoInterface) && obj == (known ? f : nullptr),
              "the factory answers its three interfaces and FUnknown");
    // Because addRef and release both answer 1, the reference from the query above does not have
    // to be returned.
    fuzzCheck(f->vtbl->addRef(f) == 1 && f->vtbl->release(f) == 1, "the factory counts nothing");
    return;
  }
  if ((what & 3) == 1) {
    const Uid cid = anyCid(in);
    const Uid iid = anyIid(in);
    void* const untouched = reinterpret_cast<void*>(uintptr_t{1});
    void* obj = untouched;
    const tresult r = f->vtbl->createInstance(f, uidBytes(cid), uidBytes(iid), &obj);
    const bool processor = is(cid, processorClassId());
    const bool controller = is(cid, controllerClassId());
    size_t offset = 0;
    bool accepted = false;
    if (processor) {
      accepted = is(iid, Steinberg_FUnknown_iid) || is(iid, Steinberg_IPluginBase_iid) ||
                 is(iid, Steinberg_Vst_IComponent_iid) ||
                 is(iid, Steinberg_Vst_IAudioProcessor_iid) ||
                 is(iid, Steinberg_Vst_IProcessContextRequirements_iid);
      // The offset of the requested interface inside the record, needed below to get from the
      // returned pointer back to the start.
      offset = is(iid, Steinberg_Vst_IAudioProcessor_iid)               ? sizeof(void*)
               : is(iid, Steinberg_Vst_IProcessContextRequirements_iid) ? 2 * sizeof(void*)
                                                                        : 0;
    } else if (controller) {
      // IMidiMapping is missing on purpose of the check: createInstance must refuse it although
      // the finished controller answers it in queryInterface.
      accepted = is(iid, Steinberg_FUnknown_iid) || is(iid, Steinberg_IPluginBase_iid) ||
                 is(iid, Steinberg_Vst_IEditController_iid);
    }
    if (!accepted) {
      fuzzCheck(r == kNoInterface, "createInstance refuses what it does not make");
      // Two kinds of refusal differ in what they write: a known class with an unsuitable interface
      // leaves obj at 1, an unknown class sets it to null.
      fuzzCheck(obj == ((processor || controller) ? untouched : nullptr),
                "a refused known class leaves obj alone, an unknown one nulls it");
      return;
    }
    fuzzCheck(r == kResultOk && obj != nullptr, "createInstance makes the object");
    // The new object answers for its record start and holds one reference.
    void* start = static_cast<char*>(obj) - offset;
    void* again = nullptr;
    const Uid& main = processor ? Steinberg_Vst_IComponent_iid : Steinberg_Vst_IEditController_iid;
    // The main interface lies at offset 0, so it must equal the computed start even if the object
    // was asked for through IAudioProcessor.
    fuzzCheck(unknownOf(obj)->vtbl->queryInterface(obj, uidBytes(main), &again) == kResultOk &&
                  again == start,
              "the new object's interfaces belong to one record");
    // The query made two references, so 1 after this release shows that creation itself gave
    // exactly one.
    fuzzCheck(unknownOf(again)->vtbl->release(again) == 1, "the new object holds one reference");
    // Objects made here are not part of the model, so they have to end before the function
    // returns.
    fuzzCheck(unknownOf(obj)->vtbl->release(obj) == 0, "its last release ends it");
    return;
  }
  const int32_t index = in.value<int8_t>();
  const bool valid = index == 0 || index == 1;
  fuzzCheck(f->vtbl->countClasses(f) == 2, "two classes");
  PClassInfo info;
  PClassInfo2 info2;
  PClassInfoW infoW;
  memset(&info, 0xA5, sizeof info);
  memset(&info2, 0xA5, sizeof info2);
  memset(&infoW, 0xA5, sizeof infoW);
  const tresult r1 = f->vtbl->getClassInfo(f, index, &info);
  const tresult r2 = f->vtbl->getClassInfo2(f, index, &info2);
  const tresult r3 = f->vtbl->getClassInfoUnicode(f, index, &infoW);
  const tresult expected = valid ? kResultOk : kInvalidArgument;
  // The three kinds of description must agree on which indices exist.
  fuzzCheck(r1 == expected && r2 == expected && r3 == expected,
            "class descriptions exist for 0 and 1 only");
  if (valid) {
    const Uid cid = index == 0 ? processorClassId() : controllerClassId();
    fuzzCheck(memcmp(info.cid, cid.bytes, 16) == 0 && memcmp(info2.cid, cid.bytes, 16) == 0 &&
                  memcmp(infoW.cid, cid.bytes, 16) == 0,
              "each description names its class");
  } else {
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&info);
    for (size_t i = 0; i < sizeof info; ++i)
      fuzzCheck(a[i] == 0xA5, "a refused description writes nothing");
  }
}

void callProcessorMisc(Host& h, FuzzReader& in) {
  IComponent* c = h.processor.component;
  IAudioProcessor* a = h.processor.audio;
  fuzzCheck(c->vtbl->setIoMode(c, in.value<int32_t>()) == kNotImplemented,
            "setIoMode is not implemented");
  RoutingInfo ri{}, ro{};
  fuzzCheck(c->vtbl->getRoutingInfo(c, &ri, &ro) == kNotImplemented,
            "getRoutingInfo is not implemented");
  char cid[16] = {};
  fuzzCheck(c->vtbl->getControllerClassId(c, cid) == kResultOk &&
                memcmp(cid, controllerClassId().bytes, 16) == 0,
            "getControllerClassId names the controller");
  fuzzCheck(c->vtbl->getControllerClassId(c, nullptr) == kResultFalse,
            "getControllerClassId on null gives kResultFalse");
  const int32_t size = in.value<int32_t>();
  fuzzCheck(
      a->vtbl->canProcessSampleSize(a, size) == (size == kSample32 ? kResultOk : kNotImplemented),
      "32-bit samples only");
  fuzzCheck(a->vtbl->getLatencySamples(a) == 0 && a->vtbl->getTailSamples(a) == 0,
            "no latency, no tail");
  fuzzCheck(a->vtbl->setProcessing(a, in.byte()) == kNotImplemented,
            "setProcessing is not implemented");
  void* pcr = nullptr;
  fuzzCheck(c->vtbl->queryInterface(c, uidBytes(Steinberg_Vst_IProcessContextRequirements_iid),
                                    &pcr) == kResultOk,
            "IProcessContextRequirements");
  auto* r = static_cast<IProcessContextRequirements*>(pcr);
  // The mask is 0 whatever state the processor is in.
  fuzzCheck(r->vtbl->getProcessContextRequirements(r) == 0,
            "no process context field is asked for");
  // The query took the count one above the model's, so after this release the two must match again
  // and the model stays untouched.
  fuzzCheck(r->vtbl->release(r) == h.m.processorRefs, "the query's reference goes back");
  // The controller's conversions agree with the parameter mapping.
  const ParamID id = anyParamId(in);
  const double v = in.value<double>();
  const int position = vdchorus::parameterIndexById(id);
  if (position >= 0) {
    const vdchorus::ParameterData& entry =
        vdchorus::parameterInData[vdchorus::parameterInfoToDataIndex[position]];
    // The same raw double goes through both directions, so each conversion also sees input outside
    // its usual range.
    const double plain = h.controller->vtbl->normalizedParamToPlain(h.controller, id, v);
    const double normalized = h.controller->vtbl->plainParamToNormalized(h.controller, id, v);
    const double wantPlain = vdchorus::parameterToPlain(entry, v);
    const double wantNormalized = vdchorus::parameterToNormalized(entry, v);
    fuzzCheck(sameBits(plain, wantPlain) || (isnan(plain) && isnan(wantPlain)),
              "normalizedParamToPlain maps");
    fuzzCheck(sameBits(normalized, wantNormalized) || (isnan(normalized) && isnan(wantNormalized)),
              "plainParamToNormalized maps");
  } else {
    // What these answer for an unknown identifier is the controller's
    // choice; they must only not fail.
    (void)h.controller->vtbl->normalizedParamToPlain(h.controller, id, v);
    (void)h.controller->vtbl->plainParamToNormalized(h.controller, id, v);
    (void)h.controller->vtbl->getParamNormalized(h.controller, id);
  }
}

// Ends the run in a fixed order. The references in extra go first, so the counts of the host's own
// are known numbers: 2, 1, 0 for the processor and 1, 0 for the controller.
void teardown(Host& h) {
  while (!h.extra.empty()) {
    const Reference r = h.extra.back();
    h.extra.pop_back();
    fuzzCheck(unknownOf(r.pointer)->vtbl->release(r.pointer) == --refsOf(h, r.object),
              "release answers the new count");
  }
  IComponent* c = h.processor.component;
  // The flags leave out the orderly steps, so the releases below also have to clean up an object
  // that is still active or initialized.
  if (!h.endActive) fuzzCheck(c->vtbl->setActive(c, 0) == kResultOk, "setActive(false)");
  if (!h.endInitialized) fuzzCheck(c->vtbl->terminate(c) == kResultOk, "terminate");
  // Both pointers belong to one object, so releasing audio leaves 1 and releasing the component
  // leaves 0.
  fuzzCheck(h.processor.audio->vtbl->release(h.processor.audio) == 1,
            "the processor's second reference");
  fuzzCheck(c->vtbl->release(c) == 0, "the processor's last reference");
  if (!h.endInitialized) h.controller->vtbl->terminate(h.controller);
  fuzzCheck(h.controller->vtbl->release(h.controller) == 0, "the controller's last reference");
  // This can be checked only after the controller's last release, which is when it must have
  // dropped a handler it still held.
  for (const vdhost::ComponentHandler& handler : h.handlers) {
    fuzzCheck(handler.refs == 1, "the controller gives its handler back when it ends");
  }
  while (h.m.entries > 0) callModuleExit(h);
  // Entries are used up at this point, so one more exit shows that the module's count really is
  // back at zero and the next input starts level.
  fuzzCheck(!ModuleExit(), "an exit after the last one answers false");
}

}  // namespace

// Runs one input from creation to teardown. Host and model are built anew for each input, and the
// module's entry count is brought back by teardown, so results do not depend on earlier inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in(data, size);
  Host h;
  h.processor = createProcessor();
  // The host starts with both the component and the audio pointer, and each carries a reference.
  h.m.processorRefs = 2;
  h.controller = createController();
  h.m.controllerRefs = 1;
  // VDFUZZ_TRACE=1 prints the calls while an input replays.
  static const bool trace = getenv("VDFUZZ_TRACE") != nullptr;
  // An empty input makes no calls at all and goes straight to teardown. Once a call has started,
  // missing argument bytes read as 0.
  for (int call = 0; call < kMaxCalls && !in.empty(); ++call) {
    const uint8_t op = in.byte();
    if (trace) {
      fprintf(stderr, "call %d: op %d; held %.9g %.9g %.9g; active %d runs %d\n", call, op % 25,
              h.m.held[0], h.m.held[1], h.m.held[2], h.m.active, h.m.engineRuns);
    }
    // 25 operations share the byte values. Processing has two of them, 6 and 7, which gives it
    // twice the share of the others.
    switch (op % 25) {
      case 0: callInitialize(h, in); break;
      case 1: callTerminate(h); break;
      case 2: callActivateBus(h, in); break;
      case 3: callBusQueries(h, in); break;
      case 4: callSetupProcessing(h, in); break;
      case 5: callSetActive(h, in); break;
      case 6:
      case 7: callProcess(h, in); break;
      case 8: callGetState(h, in); break;
      case 9: callSetState(h, in); break;
      case 10: callQueryInterface(h, in); break;
      case 11: callAddRef(h, in); break;
      case 12: callRelease(h, in); break;
      case 20: callModuleEntry(h); break;
      case 21: callModuleExit(h); break;
      case 22: callFactory(in); break;
      case 23: callProcessorMisc(h, in); break;
      // Calls nothing, but fixes how teardown will end. If it occurs more than once, the last one
      // counts.
      case 24: {
        const uint8_t how = in.byte();
        h.endActive = how & 1;
        h.endInitialized = how & 2;
        break;
      }
      // Operations 13 to 19 concern the controller. 18 and 19 both end in the inner default, the
      // queries.
      default:
        switch (op % 25) {
          case 13: callSetComponentState(h, in); break;
          case 14: callControllerInitialize(h, in); break;
          case 15: callControllerTerminate(h); break;
          case 16: callSetParamNormalized(h, in); break;
          case 17: callSetComponentHandler(h, in); break;
          default: callControllerQueries(h, in); break;
        }
    }
  }
  // Reached after any sequence of calls, so the final counts are checked for each input that got
  // this far.
  teardown(h);
  return 0;
}
