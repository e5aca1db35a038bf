#include "vst3/value_text.h"

#include "vst3/export.h"

namespace vdchorus {

namespace {

bool isDigit(vst3::TChar c) { return c >= u'0' && c <= u'9'; }
double digitValue(vst3::TChar c) { return static_cast<double>(c - u'0'); }

}  // namespace

double textToDouble(const vst3::TChar* text) {
  const vst3::TChar* p = text;
  const bool negative = *p == u'-';
  if (negative) ++p;
  double magnitude = 0.0;
  while (isDigit(*p)) {
    magnitude = magnitude * 10.0 + digitValue(*p);
    ++p;
  }
  // Each fraction digit adds digit x 0.1^n, with 0.1^n built by repeated
  // multiplication.
  if (*p == u'.' && isDigit(p[1])) {
    ++p;
    double m = 1.0;
    while (isDigit(*p)) {
      m = m * 0.1;
      magnitude = magnitude + digitValue(*p) * m;
      ++p;
    }
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace vdchorus

#if defined(_WIN32)
// The Windows module exports only its entry points.
extern "C" void TCharToD(const vst3::TChar* text, double* value) {
  if (value) *value = text ? vdchorus::textToDouble(text) : 0.0;
}
#else
VDCHORUS_EXPORT void TCharToD(const vst3::TChar* text, double* value) {
  if (value) *value = text ? vdchorus::textToDouble(text) : 0.0;
}
#endif
