// Parameter descriptions, conversions and the stored values of the
// controller, as a host sees them through IEditController.
#include <limits.h>
#include <math.h>

#include <string>

#include "tests/controller/controller_fixture.h"

namespace {

using namespace vst3;
using vdtest::bitsOf;
using vdtest::kDepth;
using vdtest::kRate;
using vdtest::kType;

class ControllerParameters : public vdtest::ControllerTest {};

// The descriptions hosts show and store, written down independently of the
// module's tables.
struct ExpectedInfo {
  ParamID id;
  std::u16string title;
  std::u16string units;
  int32_t stepCount;
  // Kept as a bit pattern so that the comparison is exact to the last bit.
  uint64_t defaultBits;
};

// The order is the order of positions: getParameterInfo(i) is checked against entry i. Rate's
// default follows from its logarithmic range of 0.01 to 20 Hz: ln(1 / 0.01) / ln(20 / 0.01) = ln
// 100 / ln 2000, about 0.6059.
const ExpectedInfo kInfos[] = {
    {kRate, u"Rate", u"Hz", 0, 0x3FE3634CA191F0B2},  // 0.6058715015092473: plain 1 Hz
    {kDepth, u"Depth", u"%", 0, bitsOf(0.5)},
    {kType, u"Type", u"", 1, bitsOf(0.0)},
};

// Every unit of a String128: the text, then zeros to the end.
void expectText(const TChar* field, const std::u16string& text, const char* what) {
  // Checks the units after the text too, so leftovers behind the terminator are caught. The ASSERT
  // stops this helper at the first wrong unit, while the calling test goes on.
  for (size_t i = 0; i < 128; ++i) {
    const TChar want = i < text.size() ? text[i] : 0;
    ASSERT_EQ(field[i], want) << what << " unit " << i;
  }
}

TEST_F(ControllerParameters, CountsThree) { EXPECT_EQ(vt().getParameterCount(controller), 3); }

TEST_F(ControllerParameters, DescribesEachPositionCompletely) {
  for (int32_t position = 0; position < 3; ++position) {
    SCOPED_TRACE(position);
    const ExpectedInfo& want = kInfos[position];
    ParameterInfo info;
    // A filled record exposes a field the controller forgets to write, since it would keep the
    // 0xA5 bytes.
    memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(vt().getParameterInfo(controller, position, &info), kResultOk);
    EXPECT_EQ(info.id, want.id);
    expectText(info.title, want.title, "title");
    expectText(info.shortTitle, want.title, "shortTitle");
    expectText(info.units, want.units, "units");
    EXPECT_EQ(info.stepCount, want.stepCount);
    EXPECT_EQ(bitsOf(info.defaultNormalizedValue), want.defaultBits);
    EXPECT_EQ(info.unitId, 0);  // root unit
    EXPECT_EQ(info.flags, 1);   // can automate, nothing else
  }
}

// 3 is the first position past the end; the negative and extreme values must be caught before they
// are used as an index.
TEST_F(ControllerParameters, PositionOutOfRangeLeavesTheRecordAlone) {
  for (int32_t position : {3, 4, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(position);
    ParameterInfo info, untouched;
    memset(&info, 0xA5, sizeof info);
    memcpy(&untouched, &info, sizeof info);
    EXPECT_EQ(vt().getParameterInfo(controller, position, &info), kResultFalse);
    // Compares the whole record, padding included, which works because both copies come from the
    // same filled bytes.
    EXPECT_EQ(memcmp(&info, &untouched, sizeof info), 0);
  }
}

TEST_F(ControllerParameters, NullInfoRecordIsRefused) {
  EXPECT_EQ(vt().getParameterInfo(controller, 0, nullptr), kInvalidArgument);
}

// Each default's normalized form equals the description's default, so the
// host's "reset to default" lands on the stored value.
TEST_F(ControllerParameters, DefaultsHoldBeforeAndAfterInitialize) {
  // The order matters, since both rounds use the same controller: once initialize has been called
  // there is no way back to the earlier condition.
  for (bool initialized : {false, true}) {
    SCOPED_TRACE(initialized ? "after initialize" : "before initialize");
    if (initialized) {
      ASSERT_EQ(vt().initialize(controller, nullptr), kResultOk);
    }
    for (const ExpectedInfo& p : kInfos)
      EXPECT_EQ(bitsOf(normalizedOf(p.id)), p.defaultBits) << std::hex << p.id;
  }
}

// input goes through one conversion and result is compared bit by bit, so the tables hold the
// inexact values the arithmetic gives, such as 19.999999999999996 for Rate 1.
struct ConversionCase {
  const char* what;
  ParamID id;
  double input;
  double result;
};

// No rounding and no clamping in either direction.
const ConversionCase kToPlain[] = {
    {"Rate 0", kRate, 0.0, 0.01},
    {"Rate default", kRate, 0.6058715015092473, 1.0000000000000004},
    {"Rate 1", kRate, 1.0, 19.999999999999996},
    {"Depth 0.29", kDepth, 0.29, 28.999999999999996},
    {"Depth 1.2", kDepth, 1.2, 120.0},
    {"Depth -0.5", kDepth, -0.5, -50.0},
    {"Type 0.5", kType, 0.5, 1.5},
    {"Type 2", kType, 2.0, 3.0},
};

// The inverse formulas, left to run outside their ranges: Depth is plain / 100, so 150 gives 1.5;
// Type is plain - 1, so 0 gives -1; Rate is a logarithm, so 0 gives minus infinity.
const ConversionCase kToNormalized[] = {
    {"Rate 1", kRate, 1.0, 0.6058715015092473},
    {"Rate 20", kRate, 20.0, 1.0},
    {"Rate 0", kRate, 0.0, -INFINITY},
    {"Depth 150", kDepth, 150.0, 1.5},
    {"Type 0", kType, 0.0, -1.0},
    {"Type 1.5", kType, 1.5, 0.5},
};

TEST_F(ControllerParameters, ConvertsWithoutRoundingOrClamping) {
  for (const ConversionCase& c : kToPlain)
    EXPECT_EQ(bitsOf(plainOf(c.id, c.input)), bitsOf(c.result)) << c.what;
  for (const ConversionCase& c : kToNormalized) {
    EXPECT_EQ(bitsOf(normalizedFromPlain(c.id, c.input)), bitsOf(c.result)) << c.what;
  }
  // The logarithm of a negative number is NaN. It is tested apart from the table because the sign
  // and payload bits of a NaN may differ.
  EXPECT_TRUE(isnan(normalizedFromPlain(kRate, -5.0)));
}

TEST_F(ControllerParameters, UnknownIdentifierConvertsToZero) {
  // The neighbours of real identifiers are included to show that an exact match is needed.
  // Comparing bits also rejects a negative zero.
  for (ParamID id : {0u, 1u, 0xFFFFFFFFu, kRate + 1, kDepth - 1}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(bitsOf(plainOf(id, 0.5)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(normalizedFromPlain(id, 10.0)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(normalizedOf(id)), bitsOf(0.0));
  }
}

// The value set is converted to plain, rounded for Type, clamped and converted back on reading.
// Type 0.5 becomes plain 1.5, rounds to 2 and reads 1.0; Rate 1.5 becomes about 894 Hz, is clamped
// to 20 and reads 1.0.
struct SetCase {
  const char* what;
  ParamID id;
  double set;
  double readBack;  // getParamNormalized afterwards
};

// The stored plain value is rounded and clamped; reading it back shows it.
const SetCase kSetCases[] = {
    {"Type 0.5 rounds up to 2", kType, 0.5, 1.0},
    {"Type 0.49 rounds down to 1", kType, 0.49, 0.0},
    {"Type far above clamps to 2", kType, 7.0, 1.0},
    {"Rate 1.5 clamps to 20", kRate, 1.5, 1.0},
    {"Rate -0.2 clamps to 0.01", kRate, -0.2, 0.0},
    {"Depth 0.25", kDepth, 0.25, 0.25},
    {"Depth -3 clamps to 0", kDepth, -3.0, 0.0},
    {"Depth +inf clamps to 100", kDepth, INFINITY, 1.0},
    {"Rate -inf clamps to 0.01", kRate, -INFINITY, 0.0},
    {"Type +inf clamps to 2", kType, INFINITY, 1.0},
};

// An out-of-range value is adjusted and still answered with kResultOk; infinities are handled the
// same way, unlike NaN.
TEST_F(ControllerParameters, SetStoresTheAdjustedPlainValue) {
  for (const SetCase& c : kSetCases) {
    EXPECT_EQ(vt().setParamNormalized(controller, c.id, c.set), kResultOk) << c.what;
    EXPECT_EQ(bitsOf(normalizedOf(c.id)), bitsOf(c.readBack))
        << c.what << ": " << normalizedOf(c.id);
  }
}

TEST_F(ControllerParameters, SetTouchesOnlyItsOwnParameter) {
  ASSERT_EQ(vt().setParamNormalized(controller, kDepth, 0.75), kResultOk);
  EXPECT_EQ(bitsOf(normalizedOf(kRate)), kInfos[0].defaultBits);
  EXPECT_EQ(bitsOf(normalizedOf(kDepth)), bitsOf(0.75));
  EXPECT_EQ(bitsOf(normalizedOf(kType)), bitsOf(0.0));
}

// The tests built on this start from a new controller, so unchanged means that the defaults still
// stand.
class Refused : public ControllerParameters {
 protected:
  void expectUnchanged() {
    for (const ExpectedInfo& p : kInfos)
      EXPECT_EQ(bitsOf(normalizedOf(p.id)), p.defaultBits) << std::hex << p.id;
  }
};

// 1.0 is no parameter's default, so a write that landed on the wrong parameter would show.
TEST_F(Refused, SetWithUnknownIdentifierChangesNothing) {
  for (ParamID id : {0u, 0xFFFFFFFFu, kType + 1})
    EXPECT_EQ(vt().setParamNormalized(controller, id, 1.0), kResultFalse);
  expectUnchanged();
}

// A NaN would be kept as the value and handed back to the host.
TEST_F(Refused, SetWithNaNChangesNothing) {
  // A known identifier with a bad value gives kInvalidArgument, whereas an unknown identifier
  // gives kResultFalse.
  for (const ExpectedInfo& p : kInfos)
    EXPECT_EQ(vt().setParamNormalized(controller, p.id, NAN), kInvalidArgument);
  expectUnchanged();
}

}  // namespace
