// A loaded bundle with one controller created through its factory, and the
// small helpers the controller tests share.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include "tests/support/loaded_module.h"
#include "vst3/iedit_controller.h"

namespace vdtest {

// Parameter identifiers, written down independently of the module: hosts
// store them with automation.
inline constexpr vst3::ParamID kRate = 0x6840F1E0;
inline constexpr vst3::ParamID kDepth = 0x1B205D23;
inline constexpr vst3::ParamID kType = 0x511C067A;

inline uint64_t bitsOf(double v) {
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

inline double fromBits(uint64_t b) {
  double v;
  memcpy(&v, &b, sizeof v);
  return v;
}

class ControllerTest : public LoadedModule {
 protected:
  void SetUp() override {
    LoadedModule::SetUp();
    if (HasFatalFailure()) return;
    controller = createController();
    ASSERT_NE(controller, nullptr);
  }
  void TearDown() override {
    if (controller) {
      EXPECT_EQ(release(controller), 0u);
    }
    LoadedModule::TearDown();
  }

  const vst3::IEditControllerVtbl& vt() const { return *controller->vtbl; }
  double normalizedOf(vst3::ParamID id) { return vt().getParamNormalized(controller, id); }
  double plainOf(vst3::ParamID id, double normalized) {
    return vt().normalizedParamToPlain(controller, id, normalized);
  }
  double normalizedFromPlain(vst3::ParamID id, double plain) {
    return vt().plainParamToNormalized(controller, id, plain);
  }

  vst3::IEditController* controller = nullptr;
};

}  // namespace vdtest
