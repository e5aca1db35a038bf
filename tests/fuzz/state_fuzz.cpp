// Fuzz target: the processor's setState and the controller's
// setComponentState on arbitrary streams.  The input is five bytes of
// stream faults (see StreamFaults) followed by the stream's content.  The
// processor must accept exactly the streams that deliver 12 bytes without a
// NaN and then hold their adjusted values; the controller must accept
// streams of 12 bytes or more; anything refused changes nothing.  getState
// writes through a stream that may stop accepting bytes.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_reader.h"
#include "tests/fuzz/module_objects.h"
#include "tests/fuzz/scripted_stream.h"
#include "tests/fuzz/state_model.h"

using namespace vst3;
using namespace vdfuzz;

namespace {

StateValues processorState(IComponent* c) {
  vdhost::MemoryStream out = scriptedStream({}, StreamFaults{});
  fuzzCheck(c->vtbl->getState(c, out.stream()) == kResultOk, "getState on a good stream succeeds");
  fuzzCheck(out.bytes.size() == 12, "getState writes 12 bytes");
  return valuesOf(out.bytes);
}

void fuzzProcessor(const std::vector<uint8_t>& content, const StreamFaults& faults) {
  Processor p = createProcessor();
  fuzzCheck(p.component->vtbl->initialize(p.component, hostContext()) == kResultOk, "initialize");
  const StateValues before = processorState(p.component);

  vdhost::MemoryStream in = scriptedStream(content, faults);
  const tresult r = p.component->vtbl->setState(p.component, in.stream());
  fuzzCheck(r == kResultOk || r == kResultFalse, "setState answers kResultOk or kResultFalse");
  fuzzCheck(in.refs == 1, "setState keeps no reference on the stream");
  const StateValues after = processorState(p.component);

  const ExpectedRead e = expectedStateRead(content, faults);
  if (e.ok && e.length == 12 && e.dataKnown) {
    const StateValues loaded = valuesOf(e.data);
    if (anyNan(loaded)) {
      fuzzCheck(r == kResultFalse, "a state with a NaN is refused");
    } else {
      fuzzCheck(r == kResultOk, "a 12-byte state without a NaN is accepted");
      const StateValues expected = processorAdjusted(loaded);
      for (int k = 0; k < 3; ++k)
        fuzzCheck(sameBits(after[k], expected[k]), "the loaded state is adjusted");
    }
  } else if (!e.ok || e.length != 12) {
    fuzzCheck(r == kResultFalse, "a stream that does not deliver exactly 12 bytes is refused");
  }
  if (r == kResultOk) {
    fuzzCheck(inRange(after), "an accepted state lies within the ranges");
  } else {
    for (int k = 0; k < 3; ++k)
      fuzzCheck(sameBits(after[k], before[k]), "a refused state changes nothing");
  }

  // getState through the same kind of stream: a write limit below 12 bytes
  // must be reported, and the bytes written are the state's own.
  vdhost::MemoryStream save = scriptedStream({}, faults);
  save.position = 0;
  const tresult w = p.component->vtbl->getState(p.component, save.stream());
  const bool fits = faults.writeLimit < 0 || faults.writeLimit >= 12;
  fuzzCheck(w == (fits ? kResultOk : kResultFalse), "getState reports a short write");
  fuzzCheck(save.writeCalls == 1, "getState writes once");
  fuzzCheck(save.refs == 1, "getState keeps no reference on the stream");
  if (fits) {
    const StateValues saved = valuesOf(save.bytes);
    for (int k = 0; k < 3; ++k)
      fuzzCheck(sameBits(saved[k], after[k]), "getState writes the held state");
  }

  p.component->vtbl->terminate(p.component);
  releaseProcessor(p);
}

void fuzzController(const std::vector<uint8_t>& content, const StreamFaults& faults) {
  IEditController* c = createController();
  fuzzCheck(c->vtbl->initialize(c, hostContext()) == kResultOk, "controller initialize");
  double before[3];
  for (int k = 0; k < 3; ++k) before[k] = c->vtbl->getParamNormalized(c, kParamIds[k]);

  vdhost::MemoryStream in = scriptedStream(content, faults);
  const tresult r = c->vtbl->setComponentState(c, in.stream());
  fuzzCheck(r == kResultOk || r == kResultFalse,
            "setComponentState answers kResultOk or kResultFalse");
  fuzzCheck(in.refs == 1, "setComponentState keeps no reference on the stream");
  double after[3];
  for (int k = 0; k < 3; ++k) after[k] = c->vtbl->getParamNormalized(c, kParamIds[k]);

  const ExpectedRead e = expectedStateRead(content, faults);
  if (e.ok && e.length >= 12 && e.dataKnown) {
    const StateValues loaded = valuesOf(e.data);
    if (anyNan(loaded)) {
      fuzzCheck(r == kResultFalse, "a component state with a NaN is refused");
    } else {
      fuzzCheck(r == kResultOk, "a component state of 12 bytes or more without a NaN is accepted");
      for (int k = 0; k < 3; ++k) {
        fuzzCheck(sameBits(after[k], normalizedOf(k, controllerAdjusted(k, loaded[k]))),
                  "the controller holds the adjusted component state");
      }
    }
  } else if (!e.ok || e.length < 12) {
    fuzzCheck(r == kResultFalse, "a component state shorter than 12 bytes is refused");
  }
  if (r == kResultOk) {
    for (int k = 0; k < 3; ++k)
      fuzzCheck(after[k] >= 0.0 && after[k] <= 1.0, "accepted values lie within 0..1");
  } else {
    for (int k = 0; k < 3; ++k)
      fuzzCheck(sameBits(after[k], before[k]), "a refused component state changes nothing");
  }

  // The controller keeps no state of its own: its setState and getState
  // leave the stream alone.
  vdhost::MemoryStream own = scriptedStream(content, faults);
  fuzzCheck(c->vtbl->setState(c, own.stream()) == kNotImplemented,
            "controller setState is not implemented");
  fuzzCheck(c->vtbl->getState(c, own.stream()) == kNotImplemented,
            "controller getState is not implemented");
  fuzzCheck(own.readCalls == 0 && own.writeCalls == 0,
            "the controller's own state calls touch no stream");

  c->vtbl->terminate(c);
  releaseController(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in(data, size);
  const StreamFaults faults = StreamFaults::read(in);
  const std::vector<uint8_t> content = in.rest();
  fuzzProcessor(content, faults);
  fuzzController(content, faults);
  return 0;
}
