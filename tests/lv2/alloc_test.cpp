// The LV2 plug-in's heap use, with the C allocator interposed: instantiate
// takes two blocks and cleanup gives both back, a failed allocation makes
// instantiate answer null without leaking, and run allocates nothing.
#include <gtest/gtest.h>
#include <link.h>
#include <lv2/core/lv2.h>
#include <string.h>

#include <string>

#include "tests/lv2/renders.h"
#include "tests/processor/malloc_interposer.h"

namespace {

// Sets the interposer's watched range to the loaded LV2 shared object.
bool watchLv2Object() {
  // Starts as an empty range, so the first segment found sets both ends. An `end` still at 0 means
  // that the object was not found.
  struct Range {
    uintptr_t begin = UINTPTR_MAX, end = 0;
  } range;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        static const char kSuffix[] = "/vdchorus.lv2/vdchorus.so";
        const size_t n = info->dlpi_name ? strlen(info->dlpi_name) : 0;
        // Compares the end of the path only, as the folder before it varies. The length test keeps
        // the pointer from going before the start of a shorter name.
        if (n < sizeof kSuffix - 1 || strcmp(info->dlpi_name + n - (sizeof kSuffix - 1), kSuffix))
          return 0;
        auto* r = static_cast<Range*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          // Only loaded, executable segments count: the range must cover the object's code. With
          // several, it spans from the lowest start to the highest end.
          if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
          // Addresses in the program header are relative to where the object was loaded.
          const uintptr_t b = info->dlpi_addr + ph.p_vaddr;
          if (b < r->begin) r->begin = b;
          if (b + ph.p_memsz > r->end) r->end = b + ph.p_memsz;
        }
        // A non-zero answer ends the walk over the loaded objects.
        return 1;
      },
      &range);
  if (range.end == 0) return false;
  vdalloc::setModuleRange(range.begin, range.end);
  return true;
}

class Lv2Alloc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(world.plugin(), nullptr);
    // Loads the shared object, so that its code range is known.
    LilvInstance* first = lilv_plugin_instantiate(world.plugin(), 48000, nullptr);
    ASSERT_NE(first, nullptr);
    // The object must still be mapped when its segments are listed, so this comes before the first
    // instance is freed.
    ASSERT_TRUE(watchLv2Object());
    lilv_instance_free(first);
    vdalloc::failModuleAllocation(-1);
  }
  // Runs after a failed assertion too, so an armed failure cannot reach the next test.
  void TearDown() override { vdalloc::failModuleAllocation(-1); }
  vdlv2test::Lv2World world;
};

TEST_F(Lv2Alloc, InstantiateTakesTwoBlocksAndCleanupGivesThemBack) {
  // The counters carry on from earlier instances, so the test looks at differences.
  const long before = vdalloc::moduleAllocations();
  const long live = vdalloc::outstandingModuleBlocks();
  LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), 44100, nullptr);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(vdalloc::moduleAllocations(), before + 2);  // the record, the delay memory
  EXPECT_EQ(vdalloc::outstandingModuleBlocks(), live + 2);
  lilv_instance_free(instance);
  EXPECT_EQ(vdalloc::outstandingModuleBlocks(), live);
}

TEST_F(Lv2Alloc, AFailedAllocationMakesInstantiateFailWithoutALeak) {
  // 0 fails the first block and 1 the second. In the second round instantiate already holds a
  // block, which it must give back.
  for (long n : {0L, 1L}) {
    SCOPED_TRACE(n);
    const long live = vdalloc::outstandingModuleBlocks();
    vdalloc::failModuleAllocation(n);
    LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), 44100, nullptr);
    // Shows that the armed failure was reached; a null for another reason would prove nothing.
    EXPECT_TRUE(vdalloc::failureHappened());
    EXPECT_EQ(instance, nullptr);
    if (instance) lilv_instance_free(instance);
    EXPECT_EQ(vdalloc::outstandingModuleBlocks(), live);
  }
}

TEST_F(Lv2Alloc, RunAllocatesNothing) {
  LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), 48000, nullptr);
  ASSERT_NE(instance, nullptr);
  float controls[3] = {1.0f, 50.0f, 1.0f};
  // The controls are ports 2 to 4: rate, depth and type. The connected array is changed between
  // runs without connecting again.
  for (uint32_t p = 0; p < 3; ++p) lilv_instance_connect_port(instance, 2 + p, &controls[p]);
  std::vector<float> in = vdlv2test::testSignal(512), out(512);
  lilv_instance_connect_port(instance, 0, in.data());
  lilv_instance_connect_port(instance, 1, out.data());
  lilv_instance_activate(instance);
  // Taken after instantiate and the first activation, so that only what follows is counted.
  const long before = vdalloc::moduleAllocations();
  for (int i = 0; i < 400; ++i) {
    // Rate goes from 0.01 to 19.61, depth through 0 to 100, and the type changes every 10 runs, so
    // parameter changes are covered as well as steady runs.
    controls[0] = 0.01f + static_cast<float>(i % 50) * 0.4f;
    controls[1] = static_cast<float>(i % 101);
    controls[2] = (i / 10) % 2 ? 2.0f : 1.0f;
    // Lengths from 0 to 399, the empty run included, all within the 512-sample buffers.
    lilv_instance_run(instance, static_cast<uint32_t>(i % 512));
  }
  // Deactivating and activating again falls inside the counted stretch, so a reset may not
  // allocate either.
  lilv_instance_deactivate(instance);
  lilv_instance_activate(instance);
  lilv_instance_run(instance, 512);
  EXPECT_EQ(vdalloc::moduleAllocations(), before);
  lilv_instance_free(instance);
}

}  // namespace
