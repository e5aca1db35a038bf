// The logarithmic Rate mapping must give the same bits whatever precision
// the host's thread has set on the x87 unit.  Programs built with MinGW
// start at 64-bit precision; hosts built with the Microsoft tools run their
// threads at 53-bit precision, the start value of the x64 calling
// convention.  MinGW's exp and log compute on the x87 unit, so the module
// sees whichever the host set.
#include <gtest/gtest.h>
#include <string.h>

#include "tests/support/loaded_module.h"

namespace {

constexpr vst3::ParamID kRate = 0x6840F1E0;

uint16_t x87ControlWord() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void setX87ControlWord(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

uint64_t bitsOf(double v) {
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

// Sets the x87 control word for the lifetime of the object.
class X87Scope {
 public:
  explicit X87Scope(uint16_t cw) : saved_(x87ControlWord()) { setX87ControlWord(cw); }
  ~X87Scope() { setX87ControlWord(saved_); }
  X87Scope(const X87Scope&) = delete;
  X87Scope& operator=(const X87Scope&) = delete;

 private:
  uint16_t saved_;
};

struct Precision {
  const char* name;
  uint16_t controlWord;  // all exceptions masked, round to nearest
};

const Precision kPrecisions[] = {{"Extended64Bit", 0x037F}, {"Double53Bit", 0x027F}};

void PrintTo(const Precision& p, std::ostream* os) { *os << p.name; }

struct Conversion {
  bool toPlain;
  double input;
  double result;
};

// The worked values of the mapping and a few more points of the range.
const Conversion kConversions[] = {
    {true, 0.0, 0.01},
    {true, 0.6058715015092473, 1.0000000000000004},
    {true, 1.0, 19.999999999999996},
    {false, 1.0, 0.6058715015092473},
    {false, 20.0, 1.0},
    {false, 0.01, 0.0},
};

class X87Precision : public vdtest::LoadedModule,
                     public ::testing::WithParamInterface<Precision> {};

TEST_P(X87Precision, RateMappingGivesTheWorkedValuesBitForBit) {
  vst3::IEditController* controller = createController();
  ASSERT_NE(controller, nullptr);
  {
    X87Scope scope(GetParam().controlWord);
    for (const Conversion& c : kConversions) {
      const double got = c.toPlain
                             ? controller->vtbl->normalizedParamToPlain(controller, kRate, c.input)
                             : controller->vtbl->plainParamToNormalized(controller, kRate, c.input);
      EXPECT_EQ(bitsOf(got), bitsOf(c.result))
          << (c.toPlain ? "to plain of " : "to normalized of ") << c.input << " gave " << got;
    }
  }
  EXPECT_EQ(vdtest::release(controller), 0u);
}

INSTANTIATE_TEST_SUITE_P(Precisions, X87Precision, ::testing::ValuesIn(kPrecisions),
                         [](const ::testing::TestParamInfo<Precision>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
