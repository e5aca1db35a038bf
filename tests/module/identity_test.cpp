// Identity and reference counting of the processor and the controller: the
// same answers whichever interface is asked, one shared count, the record
// freed by the last release.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/loaded_module.h"

namespace {

using namespace vst3;

// Asks the processor and the controller for interfaces by identifier and checks the result code,
// the returned pointer and the reference count. The two tables pair each identifier with a slot:
// slot 1 means the pointer one pointer size past the start. checkAnswers walks a table through
// every interface of an object while keeping its own count, then releases down to zero, so the
// object is gone when it returns. checkNearMisses only makes refused queries, so its caller still
// holds the one reference that create handed over.
struct Answer {
  const char* name;
  Uid iid;
  int slot;  // pointer offset from the record start; -1: not answered
};

// FUnknown, IPluginBase and IComponent share slot 0 because each extends the one before, so one
// vtable pointer serves all three. The controller's interfaces are refused: processor and
// controller are separate objects.
const std::vector<Answer> kProcessorAnswers = {
    {"FUnknown", Steinberg_FUnknown_iid, 0},
    {"IPluginBase", Steinberg_IPluginBase_iid, 0},
    {"IComponent", Steinberg_Vst_IComponent_iid, 0},
    {"IAudioProcessor", Steinberg_Vst_IAudioProcessor_iid, 1},
    {"IProcessContextRequirements", Steinberg_Vst_IProcessContextRequirements_iid, 2},
    {"IEditController", Steinberg_Vst_IEditController_iid, -1},
    {"IMidiMapping", Steinberg_Vst_IMidiMapping_iid, -1},
    {"IPluginFactory", Steinberg_IPluginFactory_iid, -1},
};

const std::vector<Answer> kControllerAnswers = {
    {"FUnknown", Steinberg_FUnknown_iid, 0},
    {"IPluginBase", Steinberg_IPluginBase_iid, 0},
    {"IEditController", Steinberg_Vst_IEditController_iid, 0},
    {"IMidiMapping", Steinberg_Vst_IMidiMapping_iid, 1},
    {"IComponent", Steinberg_Vst_IComponent_iid, -1},
    {"IAudioProcessor", Steinberg_Vst_IAudioProcessor_iid, -1},
};

class Identity : public vdtest::LoadedModule {
 protected:
  // Asks every interface of the object (given by slot) for every identifier.
  void checkAnswers(void* start, int interfaceCount, const std::vector<Answer>& answers) {
    // Starts at the reference create returned. Accepted queries are kept until the end, so the
    // processor reaches 1 + 3 * 5 = 16 and the controller 1 + 2 * 4 = 9.
    uint32_t count = 1;
    for (int from = 0; from < interfaceCount; ++from) {
      void* through = static_cast<char*>(start) + from * sizeof(void*);
      for (const Answer& a : answers) {
        SCOPED_TRACE(::testing::Message() << "asking interface " << from << " for " << a.name);
        // Starts non-null, so the null check below proves that a refused query cleared the
        // pointer.
        void* obj = start;
        const tresult r = vdtest::query(through, a.iid, &obj);
        if (a.slot < 0) {
          EXPECT_EQ(r, kNoInterface);
          EXPECT_EQ(obj, nullptr);
        } else {
          EXPECT_EQ(r, kResultOk);
          EXPECT_EQ(obj, static_cast<char*>(start) + a.slot * sizeof(void*));
          ++count;
        }
        // addRef and release through this interface report the shared count.
        EXPECT_EQ(vdtest::addRef(through), count + 1);
        EXPECT_EQ(vdtest::release(through), count);
      }
    }
    // Release every reference taken, through the start; the last one frees.
    while (count > 1) EXPECT_EQ(vdtest::release(start), --count);
    // This drops the reference from create; start dangles afterwards.
    EXPECT_EQ(vdtest::release(start), 0u);
  }

  // An identifier differing from an accepted one in a single byte.
  void checkNearMisses(void* start, const Uid& accepted) {
    for (int byte = 0; byte < 16; ++byte) {
      Uid near = accepted;
      // Flipping the top bit changes the byte whatever its value, such as 0x00 to 0x80. Going
      // through all 16 positions catches a comparison that stops early.
      near.bytes[byte] ^= 0x80;
      void* obj = start;
      EXPECT_EQ(vdtest::query(start, near, &obj), kNoInterface) << "byte " << byte;
      EXPECT_EQ(obj, nullptr);
    }
  }
};

TEST_F(Identity, ProcessorAnswersTheSameThroughAllThreeInterfaces) {
  checkAnswers(create(vdtest::processorCid(), Steinberg_Vst_IComponent_iid), 3, kProcessorAnswers);
}

TEST_F(Identity, ControllerAnswersTheSameThroughBothInterfaces) {
  checkAnswers(create(vdtest::controllerCid(), Steinberg_Vst_IEditController_iid), 2,
               kControllerAnswers);
}

TEST_F(Identity, QueryForIPluginBaseRaisesTheCountAndTwoReleasesFree) {
  void* p = create(vdtest::processorCid(), Steinberg_Vst_IComponent_iid);
  void* base = nullptr;
  ASSERT_EQ(vdtest::query(p, Steinberg_IPluginBase_iid, &base), kResultOk);
  EXPECT_EQ(base, p);
  // Both pointers hold the same address, yet each stands for its own reference, so the count goes
  // from 2 to 1 to 0.
  EXPECT_EQ(vdtest::release(p), 1u);
  EXPECT_EQ(vdtest::release(base), 0u);
}

TEST_F(Identity, IdentifiersOffByOneByteOrInTheOtherByteOrderAreRefused) {
  void* p = create(vdtest::processorCid(), Steinberg_Vst_IComponent_iid);
  for (const Uid& iid :
       {Steinberg_IPluginBase_iid, Steinberg_Vst_IComponent_iid, Steinberg_Vst_IAudioProcessor_iid,
        Steinberg_Vst_IProcessContextRequirements_iid}) {
    checkNearMisses(p, iid);
  }
  void* obj = p;
  // The inverted flag lays the four words out in the byte order this build does not use.
  EXPECT_EQ(
      vdtest::query(p, makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D, !kComCompatibleUids),
                    &obj),
      kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // Reaching zero here also shows that none of the 65 refused queries added a reference.
  EXPECT_EQ(vdtest::release(p), 0u);

  void* c = create(vdtest::controllerCid(), Steinberg_Vst_IEditController_iid);
  for (const Uid& iid : {Steinberg_Vst_IEditController_iid, Steinberg_Vst_IMidiMapping_iid})
    checkNearMisses(c, iid);
  EXPECT_EQ(vdtest::release(c), 0u);
}

TEST_F(Identity, QueryWithNullArgumentsIsRefused) {
  void* p = create(vdtest::processorCid(), Steinberg_Vst_IComponent_iid);
  void* obj = nullptr;
  // Called through the vtable because the query helper takes a Uid and cannot pass a null
  // identifier.
  EXPECT_EQ(vdtest::unknown(p)->vtbl->queryInterface(p, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(
      vdtest::unknown(p)->vtbl->queryInterface(p, vdtest::id(Steinberg_FUnknown_iid), nullptr),
      kInvalidArgument);
  EXPECT_EQ(vdtest::release(p), 0u);
}

}  // namespace
