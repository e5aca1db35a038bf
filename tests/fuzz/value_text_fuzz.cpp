// Fuzz target: the controller's getParamStringByValue on arbitrary doubles
// (infinities, NaN, huge, tiny, negative zero).  The input is a sequence of up
// to eight records: a parameter selector (one byte: 0-2 the three parameters, 3 an
// identifier from the next four bytes) and the normalized value (eight
// bytes).  The text goes into a heap block of exactly 128 units, so that a
// write past it is caught; it must be terminated within them, and the units
// after the terminator must stay as they were.  A plain value whose digits
// fit must show as [-]digits.dd, and one of moderate size must read back,
// through TCharToD, to the value cut to hundredths.
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_reader.h"
#include "tests/fuzz/module_objects.h"
#include "tests/fuzz/state_model.h"
#include "vst3/parameters.h"
#include "vst3/value_text.h"

using namespace vst3;
using namespace vdfuzz;

namespace {

constexpr int kUnits = 128;
constexpr int kMaxRecords = 8;  // per input: keeps every input cheap
constexpr TChar kUntouched = 0xBEEF;
// Below this magnitude the integer digits fit the buffer with sign, point,
// decimals and terminator: the text is [-]digits.dd.
constexpr double kDecimalMagnitude = 1e122;
// Below this one every integer digit and both decimals are exact enough in
// double precision to be read back.
constexpr double kCheckedMagnitude = 1e15;

bool isDigit(TChar c) { return c >= u'0' && c <= u'9'; }

// [-]digits.dd followed by the terminator at `end`.
bool decimalShape(const TChar* t, int end) {
  int i = t[0] == u'-' ? 1 : 0;
  const int digitsStart = i;
  while (i < end && isDigit(t[i])) ++i;
  if (i == digitsStart || i + 3 != end) return false;
  return t[i] == u'.' && isDigit(t[i + 1]) && isDigit(t[i + 2]);
}

void checkOne(IEditController* c, ParamID id, double normalized) {
  std::unique_ptr<TChar[]> text(new TChar[kUnits]);
  for (int i = 0; i < kUnits; ++i) text[i] = kUntouched;
  const tresult r = c->vtbl->getParamStringByValue(c, id, normalized, text.get());
  const int position = vdchorus::parameterIndexById(id);
  if (position < 0) {
    fuzzCheck(r == kResultFalse, "an unknown identifier gives kResultFalse");
    for (int i = 0; i < kUnits; ++i)
      fuzzCheck(text[i] == kUntouched, "an unknown identifier writes no text");
    return;
  }
  fuzzCheck(r == kResultOk, "a known identifier gives kResultOk");
  int end = 0;
  while (end < kUnits && text[end] != 0) ++end;
  fuzzCheck(end < kUnits, "the text is terminated within 128 units");
  for (int i = end + 1; i < kUnits; ++i)
    fuzzCheck(text[i] == kUntouched, "nothing is written after the terminator");

  const int k = static_cast<int>(vdchorus::parameterInfoToDataIndex[position]);
  const double plain = vdchorus::parameterToPlain(vdchorus::parameterInData[k], normalized);
  fuzzCheck(sameBits(plain, c->vtbl->normalizedParamToPlain(c, id, normalized)),
            "normalizedParamToPlain agrees with the parameter mapping");
  if (!(fabs(plain) < kDecimalMagnitude))
    return;  // NaN, infinities and huge values: only the bounds

  fuzzCheck(decimalShape(text.get(), end), "a value whose digits fit shows as [-]digits.dd");
  fuzzCheck((text[0] == u'-') == (plain < 0.0), "a minus sign exactly for values below 0");
  if (!(fabs(plain) < kCheckedMagnitude)) return;
  double back = 0.0;
  TCharToD(text.get(), &back);
  const double cut = fabs(plain) - fabs(back);
  const double slack = 1e-9 * (1.0 + fabs(plain));
  fuzzCheck(cut > -slack && cut < 0.02 + slack,
            "the text reads back as the value cut to hundredths");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in(data, size);
  IEditController* c = createController();
  int records = 0;
  do {
    const uint32_t selector = in.below(4);
    const ParamID id = selector < 3 ? kParamIds[selector] : in.value<ParamID>();
    checkOne(c, id, in.value<double>());
  } while (!in.empty() && ++records < kMaxRecords);
  releaseController(c);
  return 0;
}
