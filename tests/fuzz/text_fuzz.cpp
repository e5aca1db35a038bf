// Fuzz target: TCharToD and the controller's getParamValueByString on
// arbitrary UTF-16 text.  The input is a parameter selector (one byte: 0-2
// the three parameters, 3 an identifier from the next four bytes) followed
// by the text's code units, little-endian; the text is terminated right
// after the input, in a heap block of exactly that size, so that a read
// past the terminator is caught.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_reader.h"
#include "tests/fuzz/module_objects.h"
#include "tests/fuzz/state_model.h"
#include "vst3/parameters.h"
#include "vst3/value_text.h"

using namespace vst3;
using namespace vdfuzz;

namespace {

bool isDigit(TChar c) { return c >= u'0' && c <= u'9'; }

// True when the text starts with something TCharToD reads as a number.
bool startsWithNumber(const TChar* t) {
  if (*t == u'-') ++t;
  return isDigit(t[0]) || (t[0] == u'.' && isDigit(t[1]));
}

constexpr uint64_t kUntouchedBits = 0x7FF4DEADBEEF0001u;  // a signalling NaN with a payload

double untouched() {
  double d;
  memcpy(&d, &kUntouchedBits, sizeof d);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in(data, size);
  const uint32_t selector = in.below(4);
  const ParamID id = selector < 3 ? kParamIds[selector] : in.value<ParamID>();

  const size_t units = in.left() / 2;
  std::unique_ptr<TChar[]> text(new TChar[units + 1]);
  for (size_t i = 0; i < units; ++i) text[i] = in.value<TChar>();
  text[units] = 0;
  const std::vector<TChar> original(text.get(), text.get() + units + 1);

  double v = untouched();
  TCharToD(text.get(), &v);
  fuzzCheck(!isnan(v), "TCharToD never reads a NaN");
  fuzzCheck(static_cast<bool>(signbit(v)) == (text[0] == u'-'), "the sign follows a leading minus");
  if (!startsWithNumber(text.get()))
    fuzzCheck(v == 0.0, "text without a leading number reads as 0");
  fuzzCheck(memcmp(original.data(), text.get(), (units + 1) * sizeof(TChar)) == 0,
            "TCharToD leaves the text alone");

  IEditController* c = createController();
  double out = untouched();
  const tresult r = c->vtbl->getParamValueByString(c, id, text.get(), &out);
  const int position = vdchorus::parameterIndexById(id);
  if (position < 0) {
    fuzzCheck(r == kResultFalse, "an unknown identifier gives kResultFalse");
    fuzzCheck(sameBits(out, untouched()), "an unknown identifier writes no value");
  } else {
    fuzzCheck(r == kResultOk, "a known identifier gives kResultOk");
    const int k = static_cast<int>(vdchorus::parameterInfoToDataIndex[position]);
    fuzzCheck(sameBits(out, normalizedOf(k, v)),
              "the value read is the normalized form of TCharToD's number");
    fuzzCheck(sameBits(out, c->vtbl->plainParamToNormalized(c, id, v)),
              "the value read agrees with plainParamToNormalized");
  }
  fuzzCheck(memcmp(original.data(), text.get(), (units + 1) * sizeof(TChar)) == 0,
            "getParamValueByString leaves the text alone");
  releaseController(c);
  return 0;
}
