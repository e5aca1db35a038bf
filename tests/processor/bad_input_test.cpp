// Bad audio through the loaded bundle: after NaN, an infinity or a burst of
// huge samples the plug-in goes on producing a finite signal, without a
// reset, from one delay-line length after the last bad sample on.
#include <cmath>
#include <ostream>
#include <string>

#include "tests/processor/processor_fixture.h"

namespace vdtest {
namespace {

using namespace vst3;
using vdchorus::kTypeId;

constexpr double kSampleRate = 48000.0;
constexpr size_t kDelayLineLength = 481;  // ceil(48000 x 0.01) + 1 samples
constexpr size_t kHostBlock = 512;

struct BadInputCase {
  const char* name;
  double type;
  float value;
  size_t count;
  bool alternate;  // alternating signs, so that neighbouring samples overflow the reads
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ProcessorTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, OutputIsFiniteAgainOneDelayLineLengthLater) {
  const BadInputCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startProcessing(kSampleRate));
  constexpr size_t total = 94 * kHostBlock;  // about one second
  constexpr size_t firstBad = 4800;
  std::vector<float> x = testSignal(total, 3);
  for (size_t k = 0; k < c.count; ++k) {
    x[firstBad + k] = c.alternate && (k % 2u) ? -c.value : c.value;
  }
  const size_t finiteFrom = firstBad + c.count - 1u + kDelayLineLength;

  std::vector<float> y;
  for (size_t i = 0; i < total; i += kHostBlock) {
    const std::vector<float> in(x.begin() + static_cast<std::ptrdiff_t>(i),
                                x.begin() + static_cast<std::ptrdiff_t>(i + kHostBlock));
    std::vector<vdhost::Point> points;
    if (i == 0) points.push_back({kTypeId, 0, normalizedType(c.type)});
    const std::vector<float> out = run(in, points);
    y.insert(y.end(), out.begin(), out.end());
  }
  ASSERT_EQ(y.size(), total);
  for (size_t i = 0; i < firstBad; ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
  for (size_t i = finiteFrom; i < total; ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
  // Not silenced either: the last second still carries the signal.
  double energy = 0.0;
  for (size_t i = total - 4800; i < total; ++i) energy += static_cast<double>(y[i]) * y[i];
  EXPECT_GT(energy, 100.0);
}

constexpr float kNaN = NAN;
constexpr float kInf = INFINITY;

INSTANTIATE_TEST_SUITE_P(
    Values, BadInput,
    ::testing::Values(BadInputCase{"Type1OneNaN", 1.0, kNaN, 1, false},
                      BadInputCase{"Type2OneNaN", 2.0, kNaN, 1, false},
                      BadInputCase{"Type1PlusInf", 1.0, kInf, 1, false},
                      BadInputCase{"Type2PlusInf", 2.0, kInf, 1, false},
                      BadInputCase{"Type1MinusInf", 1.0, -kInf, 1, false},
                      BadInputCase{"Type2MinusInf", 2.0, -kInf, 1, false},
                      BadInputCase{"Type1NaNBlock", 1.0, kNaN, kHostBlock, false},
                      BadInputCase{"Type2NaNBlock", 2.0, kNaN, kHostBlock, false},
                      BadInputCase{"Type1OverflowingBurst", 1.0, 3e38f, 300, true},
                      BadInputCase{"Type2OverflowingBurst", 2.0, 3e38f, 300, true}),
    [](const ::testing::TestParamInfo<BadInputCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vdtest
