// Test fixture that loads the built bundle the way a host does, and helpers
// for reaching the plug-in's objects through their interface tables.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/module.h"
#include "vst3/iaudio_processor.h"
#include "vst3/icomponent.h"
#include "vst3/iedit_controller.h"
#include "vst3/iplugin_factory.h"
#include "vst3/uid.h"

namespace vdtest {

// The bundle this build tree produced.
std::string builtBundle();

// An identifier as the byte pointer the interfaces take.
inline const char* id(const vst3::Uid& u) { return reinterpret_cast<const char*>(u.bytes); }

// Class identifiers of the product, written down independently of the
// module's sources: hosts store them, so a change must fail a test.
vst3::Uid processorCid();
vst3::Uid controllerCid();

// Calls through the FUnknown slots of any interface pointer.
inline vst3::FUnknown* unknown(void* p) { return static_cast<vst3::FUnknown*>(p); }
inline uint32_t addRef(void* p) { return unknown(p)->vtbl->addRef(p); }
inline uint32_t release(void* p) { return unknown(p)->vtbl->release(p); }
inline vst3::tresult query(void* p, const vst3::Uid& iid, void** out) {
  return unknown(p)->vtbl->queryInterface(p, id(iid), out);
}

class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // createInstance through the factory; fails the test when it does not answer kResultOk.
  void* create(const vst3::Uid& cid, const vst3::Uid& iid);
  vst3::IComponent* createComponent() {
    return static_cast<vst3::IComponent*>(
        create(processorCid(), vst3::Steinberg_Vst_IComponent_iid));
  }
  vst3::IEditController* createController() {
    return static_cast<vst3::IEditController*>(
        create(controllerCid(), vst3::Steinberg_Vst_IEditController_iid));
  }

  std::unique_ptr<vdhost::Module> module;
  vst3::IPluginFactory* factory = nullptr;
};

}  // namespace vdtest
