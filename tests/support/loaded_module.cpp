/*
 * Opens the built bundle in SetUp and drops it in TearDown, so a test's objects come from the
 * factory of its own module. Code reached through those objects lives in the bundle, so a test
 * must release them before TearDown.
 */
#include "tests/support/loaded_module.h"

namespace vdtest {

std::string builtBundle() { return VDCHORUS_TEST_BUNDLE; }

vst3::Uid processorCid() { return vst3::makeUid(0xBB03F4B1, 0x6EAF3C95, 0xDC6B6346, 0xC4BAF134); }
vst3::Uid controllerCid() { return vst3::makeUid(0x24DE737E, 0xDE4BBC43, 0xEBBDE315, 0x744B6D2B); }

void LoadedModule::SetUp() {
  std::string error;
  module = vdhost::Module::open(builtBundle(), &error);
  ASSERT_TRUE(module) << error;
  factory = module->factory();
  ASSERT_NE(factory, nullptr);
}

void LoadedModule::TearDown() { module.reset(); }

void* LoadedModule::create(const vst3::Uid& cid, const vst3::Uid& iid) {
  void* obj = nullptr;
  EXPECT_EQ(factory->vtbl->createInstance(factory, id(cid), id(iid), &obj), vst3::kResultOk);
  EXPECT_NE(obj, nullptr);
  return obj;
}

}  // namespace vdtest
