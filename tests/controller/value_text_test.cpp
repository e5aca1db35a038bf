// Parameter values as text: the display text of getParamStringByValue, code
// unit for code unit, and the reading of typed text by getParamValueByString
// and the exported TCharToD, bit for bit.
#include <float.h>
#include <math.h>

#include <string>

#include "host/text.h"
#include "tests/controller/controller_fixture.h"

namespace {

using namespace vst3;
using vdtest::bitsOf;
using vdtest::kDepth;
using vdtest::kRate;
using vdtest::kType;

constexpr TChar kMarker = 0xBEEF;
constexpr size_t kRoom = 128;  // the host's String128
constexpr size_t kGuard = 32;  // units past the host's buffer, to see overruns

class ValueText : public vdtest::ControllerTest {
 protected:
  // The text for a normalized value; checks the terminator lies inside the
  // 128 units and that nothing after it was written.
  std::u16string textOf(ParamID id, double normalized) {
    TChar buffer[kRoom + kGuard];
    for (TChar& u : buffer) u = kMarker;
    EXPECT_EQ(vt().getParamStringByValue(controller, id, normalized, buffer), kResultOk);
    size_t length = 0;
    while (length < kRoom && buffer[length] != 0) ++length;
    EXPECT_LT(length, kRoom) << "no terminator inside the buffer";
    for (size_t i = length + 1; i < kRoom + kGuard; ++i) {
      EXPECT_EQ(buffer[i], kMarker) << "unit " << i << " written past the terminator";
    }
    return std::u16string(buffer, length);
  }

  // A normalized Depth value whose plain value is exactly `plain` (Depth maps
  // x to x * 100), so the display text of any plain value can be asked for.
  double depthFor(double plain) {
    double x = plain / 100.0;
    for (int step = 0; step < 16 && plainOf(kDepth, x) != plain; ++step) {
      x = nextafter(x, plainOf(kDepth, x) < plain ? INFINITY : -INFINITY);
    }
    EXPECT_EQ(bitsOf(plainOf(kDepth, x)), bitsOf(plain)) << "no Depth value shows plain " << plain;
    return x;
  }
  std::u16string textOfPlain(double plain) { return textOf(kDepth, depthFor(plain)); }
};

struct PlainText {
  double plain;
  const char16_t* text;
};

// Two decimals, cut rather than rounded; the remainder carries the error of
// decimal fractions in double precision.
const PlainText kPlainTexts[] = {
    {0.0, u"0.00"},     {0.5, u"0.50"},
    {1.0, u"1.00"},     {2.5, u"2.50"},
    {9.999, u"9.99"},   {10.0, u"10.00"},
    {12.345, u"12.34"}, {99.99, u"99.98"},
    {100.0, u"100.00"}, {1000000.0, u"1000000.00"},
    {0.01, u"0.00"},    {0.07, u"0.06"},
    {0.29, u"0.28"},    {3.25, u"3.24"},
    {-3.25, u"-3.24"},  {-0.001, u"-0.00"},
};

TEST_F(ValueText, PlainValuesAsText) {
  for (const PlainText& c : kPlainTexts) EXPECT_EQ(textOfPlain(c.plain), c.text) << c.plain;
}

struct NormalizedText {
  const char* what;
  ParamID id;
  double normalized;
  const char16_t* text;
};

// Shown as mapped: neither rounded nor clamped.
const NormalizedText kParameterTexts[] = {
    {"Rate 0 (0.01 Hz)", kRate, 0.0, u"0.00"},
    {"Rate default", kRate, 0.6058715015092473, u"1.00"},
    {"Rate 1 (19.999999999999996 Hz)", kRate, 1.0, u"19.99"},
    {"Depth 0.29", kDepth, 0.29, u"28.99"},
    {"Depth 0.5", kDepth, 0.5, u"50.00"},
    {"Depth 1", kDepth, 1.0, u"100.00"},
    {"Depth -0.1", kDepth, -0.1, u"-10.00"},
    {"Depth 1.5", kDepth, 1.5, u"150.00"},
    {"Type 0", kType, 0.0, u"1.00"},
    {"Type 1", kType, 1.0, u"2.00"},
    {"Type 0.5", kType, 0.5, u"1.50"},
};

TEST_F(ValueText, ParameterValuesAsText) {
  for (const NormalizedText& c : kParameterTexts)
    EXPECT_EQ(textOf(c.id, c.normalized), c.text) << c.what;
}

// Values far outside 0..1 map to plain values without digits to show.
const NormalizedText kNonFiniteTexts[] = {
    {"Depth +inf", kDepth, INFINITY, u"inf"},
    {"Depth -inf", kDepth, -INFINITY, u"-inf"},
    {"Rate 100 (exp overflows)", kRate, 100.0, u"inf"},
    {"Rate -inf (0 Hz)", kRate, -INFINITY, u"0.00"},
    {"Type +inf", kType, INFINITY, u"inf"},
    {"Depth NaN", kDepth, NAN, u"nan"},
    {"Rate NaN", kRate, NAN, u"nan"},
    {"Type -NaN", kType, -NAN, u"nan"},
};

TEST_F(ValueText, NonFiniteValuesHaveShortTexts) {
  for (const NormalizedText& c : kNonFiniteTexts)
    EXPECT_EQ(textOf(c.id, c.normalized), c.text) << c.what;
}

bool isDecimalForm(const std::u16string& t) {
  const size_t start = !t.empty() && t[0] == u'-' ? 1 : 0;
  if (t.size() < start + 4 || t[t.size() - 3] != u'.') return false;
  for (size_t i = start; i < t.size(); ++i) {
    if (i != t.size() - 3 && (t[i] < u'0' || t[i] > u'9')) return false;
  }
  return true;
}

// A value whose integer digits fit shows them all; the 128-unit buffer then
// ends exactly at the terminator.
TEST_F(ValueText, LongestDecimalTextsFillTheBuffer) {
  const std::u16string unsignedText = textOf(kDepth, 5e121);  // plain 5e123: 124 digits
  EXPECT_EQ(unsignedText.size(), 127u);
  EXPECT_TRUE(isDecimalForm(unsignedText)) << vdhost::toUtf8(unsignedText.c_str());
  const std::u16string signedText = textOf(kDepth, -5e120);
  EXPECT_EQ(signedText.size(), 127u);
  EXPECT_TRUE(isDecimalForm(signedText)) << vdhost::toUtf8(signedText.c_str());
}

// Beyond that the text is one digit, two decimals and the exponent, the
// decimals cut like those of the plain form.
const NormalizedText kScientificTexts[] = {
    {"Depth -5e121", kDepth, -5e121, u"-5.00e123"},
    {"Depth 2e122", kDepth, 2e122, u"2.00e124"},
    {"Depth -1.5e198", kDepth, -1.5e198, u"-1.50e200"},
    {"Depth 1.234e306", kDepth, 1.234e306, u"1.23e308"},
    {"Depth DBL_MAX / 100", kDepth, DBL_MAX / 100.0, u"1.79e308"},
    {"Depth -DBL_MAX / 100", kDepth, -DBL_MAX / 100.0, u"-1.79e308"},
    {"Rate 90", kRate, 90.0, u"1.23e295"},
};

TEST_F(ValueText, TooManyDigitsGiveAnExponent) {
  for (const NormalizedText& c : kScientificTexts) {
    EXPECT_EQ(textOf(c.id, c.normalized), c.text)
        << c.what << ", plain " << plainOf(c.id, c.normalized);
  }
}

// Every magnitude, both signs: the text fits, ends, and is one of the two forms.
TEST_F(ValueText, EveryMagnitudeFits) {
  for (double sign : {1.0, -1.0}) {
    for (double m = 1e-3; m <= DBL_MAX / 700.0; m = m * 7.0) {  // plain values 0.1 to DBL_MAX
      const std::u16string t = textOf(kDepth, sign * m);
      const bool scientific = t.find(u'e') != std::u16string::npos;
      EXPECT_TRUE(scientific || isDecimalForm(t)) << vdhost::toUtf8(t.c_str());
      if (HasFailure()) return;
    }
  }
}

TEST_F(ValueText, UnknownIdentifierWritesNothing) {
  TChar buffer[kRoom];
  for (TChar& u : buffer) u = kMarker;
  for (ParamID id : {0u, 0xFFFFFFFFu, kDepth + 1}) {
    EXPECT_EQ(vt().getParamStringByValue(controller, id, 0.5, buffer), kResultFalse);
    ParamValue out = 42.0;
    char16_t text[] = u"12";
    EXPECT_EQ(vt().getParamValueByString(controller, id, text, &out), kResultFalse);
    EXPECT_EQ(bitsOf(out), bitsOf(42.0));
  }
  for (TChar u : buffer) ASSERT_EQ(u, kMarker);
}

TEST_F(ValueText, NullPointersAreRefused) {
  char16_t text[] = u"12";
  ParamValue out = 42.0;
  EXPECT_EQ(vt().getParamStringByValue(controller, kDepth, 0.5, nullptr), kInvalidArgument);
  EXPECT_EQ(vt().getParamValueByString(controller, kDepth, nullptr, &out), kInvalidArgument);
  EXPECT_EQ(vt().getParamValueByString(controller, kDepth, text, nullptr), kInvalidArgument);
  EXPECT_EQ(bitsOf(out), bitsOf(42.0));
}

struct TextValue {
  ParamID id;
  const char16_t* text;
  double normalized;
};

// Typed plain values back to normalized ones, not clamped.
const TextValue kTypedValues[] = {
    {kRate, u"1", 0.6058715015092473},
    {kRate, u"20", 1.0},
    {kRate, u"50", 1.1205502552823652},
    {kRate, u"0", -INFINITY},
    {kDepth, u"25", 0.25},
    {kDepth, u"150", 1.5},
    {kDepth, u"-5", -0.05},
    {kDepth, u"12.5 %", 0.125},
    {kType, u"2", 1.0},
    {kType, u"1.5", 0.5},
    {kType, u"abc", -1.0},
    {kType, u"", -1.0},
};

TEST_F(ValueText, TypedTextToNormalized) {
  for (const TextValue& c : kTypedValues) {
    std::u16string text = c.text;
    ParamValue out = 42.0;
    EXPECT_EQ(vt().getParamValueByString(controller, c.id, text.data(), &out), kResultOk);
    EXPECT_EQ(bitsOf(out), bitsOf(c.normalized)) << vdhost::toUtf8(c.text) << " gave " << out;
  }
  std::u16string negative = u"-5";
  ParamValue out = 42.0;
  EXPECT_EQ(vt().getParamValueByString(controller, kRate, negative.data(), &out), kResultOk);
  EXPECT_TRUE(isnan(out)) << out;
}

// The exported reader, found by name as a host or tool would.  Linux and
// macOS only: the Windows module exports only GetPluginFactory and DllMain.
#if !defined(_WIN32)
class ExportedReader : public vdtest::LoadedModule {
 protected:
  using Reader = void (*)(const TChar*, double*);
  void SetUp() override {
    LoadedModule::SetUp();
    if (HasFatalFailure()) return;
    read = reinterpret_cast<Reader>(module->symbol("TCharToD"));
    ASSERT_NE(read, nullptr) << "TCharToD is not exported";
  }
  Reader read = nullptr;
};

struct ReadCase {
  const char16_t* text;
  double value;
};

const ReadCase kReadCases[] = {
    {u"0.5", 0.5},
    {u".5", 0.5},
    {u"5 Hz", 5.0},
    {u"1e3", 1.0},
    {u"1.2.3", 1.2},
    {u"12.", 12.0},
    {u"007", 7.0},
    {u"-3.25", -3.25},
    {u"-", -0.0},
    {u"0.010", 0.010000000000000002},
    {u"0.1234567", 0.12345670000000002},
    {u"", 0.0},
    {u"abc", 0.0},
    {u"+5", 0.0},
    {u" 5", 0.0},
    {u"--5", -0.0},
    {u"-.5", -0.5},
    {u"1,5", 1.0},
    {u"\uFF15", 0.0},  // a fullwidth five is not a digit here
};

TEST_F(ExportedReader, ReadsTheLeadingNumber) {
  for (const ReadCase& c : kReadCases) {
    double value = 42.0;
    read(c.text, &value);
    EXPECT_EQ(bitsOf(value), bitsOf(c.value)) << vdhost::toUtf8(c.text) << " read as " << value;
  }
}

TEST_F(ExportedReader, NullPointersDoNotCrash) {
  double value = 42.0;
  read(nullptr, &value);
  EXPECT_EQ(bitsOf(value), bitsOf(0.0));
  read(u"5", nullptr);
}
#endif  // !_WIN32

}  // namespace
