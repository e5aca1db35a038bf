#include "dsp/fast_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bits.h"
#include "dsp/fast_math_x4.h"
#if defined(__x86_64__)
#include "dsp/chorus_block_x8.h"
#endif

namespace {

using vdtest::bits;
using vdtest::bitsOf;
using vdtest::fromBits;
using vdtest::opaque;

constexpr float inf = std::numeric_limits<float>::infinity();

struct Case {
  float x;
  uint32_t expected;
};

TEST(FastMathRcp, WorkedValues) {
  const Case cases[] = {
      {1.0f, 0x3F7FFF35u},   // 0.9999879
      {0.0f, 0x7F800000u},   // +infinity
      {0.05f, 0x419FFFFBu},  // 19.99999, not 20
  };
  for (const Case& c : cases) EXPECT_EQ(bitsOf(vd_rcp(opaque(c.x))), bits(c.expected)) << c.x;
}

TEST(FastMathRcp, RelativeErrorBelowBoundOverManyOctaves) {
  double worst = 0.0;
  for (float x = 1e-6f; x < 1e6f; x *= 1.0001f) {
    const double r = vd_rcp(opaque(x));
    worst = std::fmax(worst, std::fabs(r * static_cast<double>(x) - 1.0));
  }
  EXPECT_LT(worst, 1.3e-5);
}

TEST(FastMathTrunc, WorkedValues) {
  const Case cases[] = {
      {2.5f, 0x40000000u},           // 2
      {-2.5f, 0xC0000000u},          // -2
      {0.75f, 0x00000000u},          // +0
      {-0.75f, 0x80000000u},         // -0
      {1e-30f, 0x00000000u},         // +0
      {-1e-30f, 0x80000000u},        // -0
      {1.0f, 0x3F800000u},           // 1 unchanged
      {8388607.5f, 0x4AFFFFFEu},     // 8388607, the last value with a fraction
      {8388608.0f, 0x4B000000u},     // 2^23 unchanged
      {-16777216.0f, 0xCB800000u},   // -2^24 unchanged
      {3e38f, bitsOf(3e38f).value},  // large values are integral
      {inf, 0x7F800000u},            // +inf unchanged
      {-inf, 0xFF800000u},           // -inf unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(bitsOf(vd_trunc(opaque(c.x))), bits(c.expected)) << c.x;
}

TEST(FastMathTrunc, NaNComesBackUnchanged) {
  for (uint32_t nan : {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0x7FFFFFFFu}) {
    EXPECT_EQ(bitsOf(vd_trunc(opaque(fromBits(nan)))), bits(nan));
  }
}

TEST(FastMathFloor, WorkedValues) {
  const Case cases[] = {
      {-0.5f, 0xBF800000u},        // -1
      {-0.0f, 0x80000000u},        // -0 stays -0
      {0.0f, 0x00000000u},         // +0 stays +0
      {2.5f, 0x40000000u},         // 2
      {-2.0f, 0xC0000000u},        // integral input unchanged
      {-2.5f, 0xC0400000u},        // -3
      {-1e-9f, 0xBF800000u},       // -1
      {0.99999994f, 0x00000000u},  // +0
      {-inf, 0xFF800000u},         // -inf unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(bitsOf(vd_floor(opaque(c.x))), bits(c.expected)) << c.x;
}

TEST(FastMathFloor, TinyNegativeLeavesFractionOfExactlyOne) {
  const float x = opaque(-1e-9f);
  EXPECT_EQ(bitsOf(x - vd_floor(x)), bitsOf(1.0f));
}

TEST(FastMathCeil, WorkedValues) {
  const Case cases[] = {
      {0.5f, 0x3F800000u},    // 1
      {-0.5f, 0x80000000u},   // -0
      {2.0f, 0x40000000u},    // 2
      {2.25f, 0x40400000u},   // 3
      {-2.5f, 0xC0000000u},   // -2
      {0.0f, 0x00000000u},    // +0 stays +0
      {-0.0f, 0x80000000u},   // -0 stays -0
      {441.0f, 0x43DC8000u},  // integral input unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(bitsOf(vd_ceil(opaque(c.x))), bits(c.expected)) << c.x;
}

// Floor and ceiling must agree with the exact library functions on every
// non-NaN input, signed zeros included; a sweep over a fixed stride of all
// bit patterns covers every exponent and many mantissas.
TEST(FastMathFloorCeil, MatchLibraryOverBitPatternSweep) {
  uint64_t mismatches = 0;
  for (uint64_t u = 0; u <= 0xFFFFFFFFu; u += 997u) {
    const float x = fromBits(static_cast<uint32_t>(u));
    if (std::isnan(x)) continue;
    if (!(bitsOf(vd_floor(opaque(x))) == bitsOf(std::floor(x)))) ++mismatches;
    if (!(bitsOf(vd_ceil(opaque(x))) == bitsOf(std::ceil(x)))) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(FastMathSin2pi, WorkedValues) {
  const Case cases[] = {
      {0.0f, 0x00000000u},    // +0
      {0.25f, 0x3F800000u},   // 1
      {0.5f, 0x80000000u},    // -0
      {0.75f, 0xBF800000u},   // -1
      {0.125f, 0x3F3243F7u},  // 0.69634956
      {-0.25f, 0xBF800000u},  // whole cycles wrap
      {1.0f, 0x00000000u},    // whole cycles wrap to +0
      {-1e-9f, 0x80000000u},  // the wrapped phase is exactly 1.0: a zero, negative
  };
  for (const Case& c : cases) EXPECT_EQ(bitsOf(vd_sin_2pi(opaque(c.x))), bits(c.expected)) << c.x;
}

TEST(FastMathSin2pi, AbsoluteErrorBelowBoundOverOneCycle) {
  double worst = 0.0;
  for (int i = 0; i <= 100000; ++i) {
    const float x = static_cast<float>(i) / 100000.0f;
    worst = std::fmax(worst, std::fabs(vd_sin_2pi(opaque(x)) - std::sin(2.0 * M_PI * x)));
  }
  EXPECT_LT(worst, 0.011);
}

// The four-lane sine of the block loops must give the scalar bits for every
// phase the loops pass it, [0, 1]: a sweep over the bit patterns, with every
// pattern around the points where the folding changes sides (0, 1/4, 1/2,
// 3/4, 1).
std::vector<float> sinePhasesOverOneCycle(size_t lanes) {
  std::vector<float> phases;
  for (uint32_t u = 0; u <= 0x3F800000u; u += 61u) phases.push_back(fromBits(u));
  for (const float centre : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    const uint32_t c = bitsOf(centre).value;
    for (uint32_t d = 0; d < 4096u; ++d) {
      if (c >= d) phases.push_back(fromBits(c - d));
      if (c + d <= 0x3F800000u) phases.push_back(fromBits(c + d));
    }
  }
  while (phases.size() % lanes != 0u) phases.push_back(0.5f);
  return phases;
}

// Counts the phases whose sine differs from the scalar routine's bits.
uint64_t sineMismatches(const std::vector<float>& phases, const std::vector<float>& sines) {
  uint64_t mismatches = 0;
  for (size_t i = 0; i < phases.size(); ++i) {
    if (!(bitsOf(sines[i]) == bitsOf(vd_sin_2pi_wrapped(phases[i])))) {
      if (++mismatches <= 5u)
        ADD_FAILURE() << "phase bits 0x" << std::hex << bitsOf(phases[i]).value;
    }
  }
  return mismatches;
}

TEST(FastMathSin2pi, FourLanesGiveTheScalarBitsOverOneCycle) {
  const std::vector<float> phases = sinePhasesOverOneCycle(4);
  std::vector<float> sines(phases.size());
  for (size_t i = 0; i < phases.size(); i += 4) {
    vd_float4_store(&sines[i], vd_sin_2pi_wrapped_x4(vd_float4_load(&phases[i])));
  }
  EXPECT_EQ(sineMismatches(phases, sines), 0u);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void sinesX8(const std::vector<float>& phases,
                                             std::vector<float>* sines) {
  for (size_t i = 0; i < phases.size(); i += 8) {
    vd_float8_store(&(*sines)[i], vd_sin_2pi_wrapped_x8(vd_float8_load(&phases[i])));
  }
}

// The eight-lane sine of the slow-rate loop, the same way.
TEST(FastMathSin2pi, EightLanesGiveTheScalarBitsOverOneCycle) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  const std::vector<float> phases = sinePhasesOverOneCycle(8);
  std::vector<float> sines(phases.size());
  sinesX8(phases, &sines);
  EXPECT_EQ(sineMismatches(phases, sines), 0u);
}
#endif

TEST(FastMathFloatToCount, SaturatesInsteadOfOverflowing) {
  struct CountCase {
    float x;
    uint64_t expected;
  };
  const CountCase cases[] = {
      {0.0f, 0u},
      {0.99f, 0u},
      {-5.0f, 0u},
      {std::numeric_limits<float>::quiet_NaN(), 0u},
      {220.0f, 220u},
      {220.75f, 220u},
      {1e30f, uint64_t{1} << 63},
      {inf, uint64_t{1} << 63},
  };
  for (const CountCase& c : cases) EXPECT_EQ(vd_float_to_count(opaque(c.x)), c.expected) << c.x;
}

}  // namespace
