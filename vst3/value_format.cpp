#include "vst3/value_format.h"

#include <float.h>
#include <math.h>

namespace vdchorus {

using vst3::TChar;

namespace {

// The second decimal is found with the double product 0.1 x 0.1, one unit in
// the last place above the double nearest to 0.01; the texts depend on it.
constexpr double kTenth = 0.1;
constexpr double kHundredth = 0.010000000000000002;

// Appends units to the host's buffer; the callers never pass more than its room.
struct TextWriter {
  TChar* out;
  int length = 0;

  void put(TChar unit) { out[length++] = unit; }
  void putDigit(double digit) { put(static_cast<TChar>(u'0' + static_cast<int>(digit))); }
  void putText(const char16_t* text) {
    while (*text) put(*text++);
  }
  int finish() {
    out[length] = 0;
    return length;
  }
};

// The first power of ten above v, by repeated multiplication (v = 10 gives
// 100).  Infinite once v passes the largest finite power.
double powerOfTenAbove(double v) {
  double m = 1.0;
  while (v >= m) m = m * 10.0;
  return m;
}

// How many integer digits the decimal form writes for the power m: one per
// step of m x 0.1 that stays at or above 1.  The steps do not depend on the
// value, so this is exactly the number of digits the writing loop produces.
int integerDigitCount(double m) {
  int count = 0;
  for (double step = m * kTenth; step >= 1.0; step = step * kTenth) ++count;
  return count;
}

// "." and two decimals of a remainder in 0..1, each cut toward zero.
void putDecimals(TextWriter& text, double v) {
  text.put(u'.');
  const double d1 = trunc(v / kTenth);
  text.putDigit(d1);
  v = v - d1 * kTenth;
  const double d2 = trunc(v / kHundredth);
  text.putDigit(d2);
}

// The form for magnitudes whose integer digits would not fit: one digit, two
// cut decimals and the decimal exponent, e.g. "1.79e308".  The mantissa is
// scaled down by exact powers of ten (1e22 is the largest one a double holds),
// so it carries only a few roundings whatever the exponent.
void putScientific(TextWriter& text, double v) {
  constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int kLargestExact = 22;
  int exponent = 0;
  while (v >= kExactPowers[kLargestExact] * 10.0) {
    v = v / kExactPowers[kLargestExact];
    exponent += kLargestExact;
  }
  int rest = 0;
  while (rest < kLargestExact && v >= kExactPowers[rest + 1]) ++rest;
  v = v / kExactPowers[rest];
  exponent += rest;
  const double d = trunc(v);
  text.putDigit(d);
  putDecimals(text, v - d);
  text.put(u'e');
  TChar digits[4];
  int count = 0;
  do {
    digits[count++] = static_cast<TChar>(u'0' + exponent % 10);
    exponent /= 10;
  } while (exponent > 0);
  while (count > 0) text.put(digits[--count]);
}

}  // namespace

int formatPlainValue(double v, TChar* out) {
  TextWriter text{out};
  if (v != v) {
    text.putText(u"nan");
    return text.finish();
  }
  // -0.0 is not below 0 and shows no sign.
  if (v < 0.0) {
    text.put(u'-');
    v = -v;
  }
  if (v > DBL_MAX) {
    text.putText(u"inf");
    return text.finish();
  }
  if (v < 1.0) {
    text.put(u'0');
  } else {
    double m = powerOfTenAbove(v);
    // Sign, digits, ".", two decimals and the terminator must fit.
    const int room = kValueTextCapacity - text.length - 4;
    if (m > DBL_MAX || integerDigitCount(m) > room) {
      putScientific(text, v);
      return text.finish();
    }
    m = m * kTenth;
    while (m >= 1.0) {
      const double d = trunc(v / m);
      text.putDigit(d);
      v = v - d * m;
      m = m * kTenth;
    }
  }
  putDecimals(text, v);
  return text.finish();
}

}  // namespace vdchorus
