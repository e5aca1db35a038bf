// The MXCSR register around the process call, beyond the two flush bits:
// exception flags that the block's arithmetic raises stay raised, and bits
// that a host object changes while the processor calls it stay as the host
// left them, whatever the host's starting state; only flush-to-zero and
// denormals-are-zero go back to what they were when the call began.
#include "tests/processor/processor_fixture.h"
#include "tests/support/scripted_changes.h"

namespace vdtest {
namespace {

using namespace vst3;

constexpr uint32_t kExceptionFlags = 0x3F;
constexpr uint32_t kPrecisionFlag = 0x20;
constexpr uint32_t kRoundingBits = 0x6000;
constexpr uint32_t kRoundTowardZero = 0x6000;

using ProcessMxcsr = ProcessorTest;

TEST_F(ProcessMxcsr, FlagsRaisedAndHostChangesSurviveOnlyTheFlushBitsAreRestored) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  const uint32_t saved = _mm_getcsr();
  for (bool meddle : {false, true}) {
    for (uint32_t bits : {0u, kFtz, kDaz, kFtz | kDaz}) {
      // A Depth queue with one point at offset 0 whose getPoint, every time
      // the processor calls it, optionally rewrites MXCSR: round toward zero,
      // both flush bits off.
      ScriptChanges changes({{vdchorus::kDepthId, {{0, 0.3}}}}, [meddle](QueueCall call) {
        if (meddle && call == QueueCall::kPoint) {
          _mm_setcsr((_mm_getcsr() & ~(kRoundingBits | kFtz | kDaz)) | kRoundTowardZero);
        }
      });
      Block block(testSignal(64));
      block.data.inputParameterChanges = changes.changes();
      // Round to nearest, no exception flag raised yet.
      const uint32_t host = (saved & ~(kExceptionFlags | kRoundingBits | kFtz | kDaz)) | bits;
      _mm_setcsr(host);
      const tresult result = process(block.data);
      const uint32_t after = _mm_getcsr();
      _mm_setcsr(saved);
      ASSERT_EQ(result, kResultOk);
      SCOPED_TRACE(testing::Message() << "host bits " << bits << (meddle ? ", meddling host" : ""));
      EXPECT_EQ(after & (kFtz | kDaz), bits);
      // The chorus arithmetic on this signal is inexact somewhere.
      EXPECT_NE(after & kPrecisionFlag, 0u);
      EXPECT_EQ(after & kRoundingBits, meddle ? kRoundTowardZero : 0u);
      EXPECT_EQ(after & ~(kExceptionFlags | kRoundingBits | kFtz | kDaz),
                host & ~(kExceptionFlags | kRoundingBits | kFtz | kDaz));
    }
  }
}

}  // namespace
}  // namespace vdtest
