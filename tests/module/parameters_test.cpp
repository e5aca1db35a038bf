// The parameter tables and the value mapping, bit for bit (the mapping is
// internal; hosts reach it only through the controller and the processor).
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "vst3/parameters.h"

namespace {

using namespace vdchorus;

// Checks the value mapping against worked numbers, then the tables behind it. Results are compared
// as bit patterns through bits, because == would take 0.0 and -0.0 as equal and would not show
// which NaN or rounding came out. Each MappingCase names a table entry and an operation, which
// entryNamed and apply turn into a call. The tests rely on one order throughout: Rate, Depth, Type
// at positions 0, 1, 2.
uint64_t bits(double v) {
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

const ParameterData& rate() { return parameterInData[0]; }
const ParameterData& depth() { return parameterInData[1]; }
const ParameterData& type() { return parameterInData[2]; }

// Failure messages print the operation as a number: 0 is ToPlain, 1 is ToNormalized, 2 is Adjust.
enum class Op { ToPlain, ToNormalized, Adjust };

struct MappingCase {
  const char* entry;
  Op op;
  double input;
  double result;
};

// Any name other than Rate or Depth selects Type, so new rows must spell the name exactly.
const ParameterData& entryNamed(const std::string& name) {
  return name == "Rate" ? rate() : name == "Depth" ? depth() : type();
}

double apply(const MappingCase& c) {
  const ParameterData& e = entryNamed(c.entry);
  switch (c.op) {
    case Op::ToPlain: return parameterToPlain(e, c.input);
    case Op::ToNormalized: return parameterToNormalized(e, c.input);
    case Op::Adjust: return parameterAdjust(e, c.input);
  }
  return 0;
}

const MappingCase kWorkedValues[] = {
    {"Rate", Op::ToPlain, 0.0, 0.01},
    {"Rate", Op::ToPlain, 0.6058715015092473, 1.0000000000000004},
    {"Rate", Op::ToPlain, 1.0, 19.999999999999996},
    {"Rate", Op::ToNormalized, 1.0, 0.6058715015092473},
    {"Rate", Op::ToNormalized, 20.0, 1.0},
    {"Rate", Op::ToNormalized, 0.0, -INFINITY},
    {"Depth", Op::ToPlain, 0.29, 28.999999999999996},
    {"Depth", Op::ToPlain, 0.5, 50.0},
    {"Depth", Op::ToPlain, 1.5, 150.0},
    {"Type", Op::ToPlain, 0.5, 1.5},
    {"Type", Op::ToPlain, 0.49, 1.49},
    {"Type", Op::ToNormalized, 0.0, -1.0},
    {"Type", Op::Adjust, 1.5, 2.0},
    {"Type", Op::Adjust, 1.49, 1.0},
    {"Type", Op::Adjust, 0.4, 1.0},
    {"Type", Op::Adjust, -2.5, 1.0},
    {"Type", Op::Adjust, 1e10, 2.0},
    {"Type", Op::Adjust, -1e10, 1.0},
    {"Depth", Op::Adjust, 130.0, 100.0},
    {"Rate", Op::Adjust, 0.001, 0.01},
    {"Rate", Op::Adjust, 19.999999999999996, 19.999999999999996},
    {"Rate", Op::Adjust, INFINITY, 20.0},
    {"Depth", Op::Adjust, -INFINITY, 0.0},
};

TEST(ParameterMapping, WorkedValuesBitForBit) {
  for (const MappingCase& c : kWorkedValues) {
    EXPECT_EQ(bits(apply(c)), bits(c.result))
        << c.entry << " op " << static_cast<int>(c.op) << " of " << c.input << " gave " << apply(c);
  }
}

TEST(ParameterMapping, NegativeRateMapsToNaN) {
  // The logarithm of a negative ratio is NaN. It is tested with isnan because NaN has many bit
  // patterns.
  EXPECT_TRUE(isnan(parameterToNormalized(rate(), -1.0)));
}

TEST(ParameterMapping, DefaultsAreTheNormalizedPlainDefaults) {
  for (int k = 0; k < kParameterCount; ++k) {
    EXPECT_EQ(bits(parameterInfo[k].defaultNormalizedValue),
              bits(parameterToNormalized(parameterInData[k], parameterInData[k].def)))
        << k;
  }
  // The loop compares two values that both come from the module and could shift together; these
  // literals pin them down.
  EXPECT_EQ(bits(parameterInfo[0].defaultNormalizedValue), 0x3FE3634CA191F0B2u);
  EXPECT_EQ(bits(rate().logRange), 0x401E6752F96F46DEu);
}

TEST(ParameterMapping, NaNPassesTheClampAndTheTwoStateRuleMakesItZero) {
  // Every ordered comparison with NaN is false, so neither limit of the clamp takes hold.
  EXPECT_TRUE(isnan(parameterAdjust(rate(), NAN)));
  EXPECT_TRUE(isnan(parameterAdjust(depth(), NAN)));
  const ParameterData toggle{
      .index = 9, .min = 0.0, .max = 1.0, .def = 0.0, .flags = 1, .logRange = 0.0};
  // The upper state starts at exactly 0.5; NaN does not reach it and gives 0.0.
  EXPECT_EQ(bits(parameterAdjust(toggle, NAN)), bits(0.0));
  EXPECT_EQ(parameterAdjust(toggle, 0.5), 1.0);
  EXPECT_EQ(parameterAdjust(toggle, 0.49), 0.0);
  // The two-state rule wins over the integer flag.
  const ParameterData both{
      .index = 9, .min = 0.0, .max = 5.0, .def = 0.0, .flags = 2 | 4, .logRange = 0.0};
  // Rounding to an integer would give 4, which is within the range; the two-state rule gives 1.
  EXPECT_EQ(parameterAdjust(both, 3.7), 1.0);
}

TEST(ParameterTable, IdentifiersAndLookups) {
  struct Lookup {
    vst3::ParamID id;
    int position;
  };
  // Besides the three real identifiers, this tries 0, 1, all bits set and Rate's identifier plus
  // one, so only an exact match may be found.
  for (const Lookup& l :
       {Lookup{0x6840F1E0, 0}, Lookup{0x1B205D23, 1}, Lookup{0x511C067A, 2}, Lookup{0, -1},
        Lookup{1, -1}, Lookup{0xFFFFFFFF, -1}, Lookup{0x6840F1E1, -1}}) {
    EXPECT_EQ(parameterIndexById(l.id), l.position) << std::hex << l.id;
    EXPECT_EQ(parameterDataById(l.id), l.position < 0 ? nullptr : &parameterInData[l.position]);
  }
}

TEST(ParameterTable, DescriptionsForTheHost) {
  struct Description {
    vst3::ParamID id;
    std::u16string title;
    std::u16string units;
    int32_t stepCount;
  };
  const Description expected[] = {{0x6840F1E0, u"Rate", u"Hz", 0},
                                  {0x1B205D23, u"Depth", u"%", 0},
                                  {0x511C067A, u"Type", u"", 1}};
  // expected is indexed up to kParameterCount, so a new parameter needs a row there too.
  for (int k = 0; k < kParameterCount; ++k) {
    const vst3::ParameterInfo& info = parameterInfo[k];
    EXPECT_EQ(info.id, expected[k].id);
    // Checks the whole array, not just the text: for "Rate", units 4 to 127 must all be zero.
    for (size_t i = 0; i < 128; ++i) {
      ASSERT_EQ(info.title[i], i < expected[k].title.size() ? expected[k].title[i] : 0)
          << k << " title unit " << i;
      ASSERT_EQ(info.shortTitle[i], info.title[i]) << k << " short title unit " << i;
      ASSERT_EQ(info.units[i], i < expected[k].units.size() ? expected[k].units[i] : 0)
          << k << " units unit " << i;
    }
    EXPECT_EQ(info.stepCount, expected[k].stepCount);
    EXPECT_EQ(info.unitId, 0);
    EXPECT_EQ(info.flags, 1) << "automatable, nothing else";
    EXPECT_EQ(parameterInfoToDataIndex[k], static_cast<uint64_t>(k));
  }
}

}  // namespace
