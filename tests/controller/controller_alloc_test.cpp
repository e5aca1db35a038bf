// The controller under a failing allocator: setComponentState answers
// kResultFalse when its read buffer cannot be had, changes nothing, and no
// path of it leaves a block behind.
#include <algorithm>
#include <string>
#include <vector>

#include "host/memory_stream.h"
#include "tests/controller/controller_fixture.h"
#include "tests/processor/malloc_interposer.h"

namespace {

using namespace vst3;
using vdtest::bitsOf;
using vdtest::kDepth;

class ControllerAllocation : public vdtest::ControllerTest {
 protected:
  // The base loads the module and creates the controller first, because the interposer can watch
  // just a module that is already loaded. An ASSERT in the base returns from the base alone, hence
  // the check.
  void SetUp() override {
    ControllerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(vdalloc::watchLoadedModule()) << "module not found among the loaded objects";
    vdalloc::failModuleAllocation(-1);
    // Taken after the controller exists, so live() counts what a test itself leaves behind.
    baseline = vdalloc::outstandingModuleBlocks();  // path strings and the controller record
  }
  // The base goes first: it releases the controller, and the count must then be zero outright, not
  // merely back at the baseline.
  void TearDown() override {
    ControllerTest::TearDown();
    vdalloc::failModuleAllocation(-1);
    EXPECT_EQ(vdalloc::outstandingModuleBlocks(), 0) << "blocks left after the module's exit";
    vdalloc::setModuleRange(0, 0);
  }
  long live() const { return vdalloc::outstandingModuleBlocks() - baseline; }
  long baseline = 0;
};

TEST_F(ControllerAllocation, NoBufferMeansNoChange) {
  vdhost::MemoryStream stream(
      {0, 0, 0xa0, 0x40, 0, 0, 0x20, 0x41, 0, 0, 0, 0x40});  // 5 Hz, 10 %, 2
  // 0 arms the failure for the allocation that setComponentState makes; -1 switches it off again.
  vdalloc::failModuleAllocation(0);
  EXPECT_EQ(vt().setComponentState(controller, stream.stream()), kResultFalse);
  // Shows that kResultFalse came from the failed allocation and not from a refused stream.
  EXPECT_TRUE(vdalloc::failureHappened());
  EXPECT_EQ(bitsOf(normalizedOf(kDepth)), bitsOf(0.5));
  EXPECT_EQ(live(), 0);
  vdalloc::failModuleAllocation(-1);
  EXPECT_EQ(vt().setComponentState(controller, stream.stream()), kResultOk);
  EXPECT_EQ(bitsOf(normalizedOf(kDepth)), bitsOf(0.1));
}

TEST_F(ControllerAllocation, EveryOutcomeGivesTheBufferBack) {
  const float nan = __builtin_nanf("");
  std::vector<uint8_t> withNaN(12, 0);
  // Bytes 4 to 7 are the second float, Depth.
  memcpy(withNaN.data() + 4, &nan, 4);
  vdhost::MemoryStream accepted(std::vector<uint8_t>(16, 0)),
      shortStream(std::vector<uint8_t>(8, 0)), refusedNaN(withNaN),
      pieces(std::vector<uint8_t>(12, 0));
  // Reads of 5 bytes cannot deliver the 12-byte state at once.
  pieces.readPiece = 5;
  for (vdhost::MemoryStream* s : {&accepted, &shortStream, &refusedNaN, &pieces}) {
    // The result is ignored on purpose: accepted or refused, the buffer must be returned.
    vt().setComponentState(controller, s->stream());
    EXPECT_EQ(live(), 0) << "stream of " << s->bytes.size() << " bytes";
  }
}

}  // namespace
