// The Windows module speaks the COM-compatible dialect: identifiers in the
// COM byte order and the COM result-code values.  The expected bytes and
// values are written out here, not derived from the module's own helpers,
// so that a wrong layout in both the module and its helpers still fails.
#include <gtest/gtest.h>
#include <string.h>

#include <array>
#include <vector>

#include "tests/support/loaded_module.h"
#include "vst3/factory_records.h"

namespace {

using Bytes = std::array<uint8_t, 16>;

// The module's calls take identifiers as char pointers; the result points into `b` and is not a
// terminated string, so its length is always 16.
const char* chars(const Bytes& b) { return reinterpret_cast<const char*>(b.data()); }

enum class Object { Factory, Processor, Controller };

// The two orders differ in the first eight bytes only: one group of four and two groups of two are
// reversed. For IPluginFactory, 7a 4d 81 1c, 52 11, 4a 1f becomes 1c 81 4d 7a, 11 52, 1f 4a, and
// the last eight bytes stay as they are.
struct IdentityCase {
  const char* name;
  Object object;
  Bytes windows;  // as the Windows module stores the identifier
  Bytes posix;    // the same identifier as Linux and macOS store it
  int slot;       // pointer offset of the answer from the record start; -1: not answered
};

// Each row spells out both orders by hand; a new row needs the same, along with the slot at which
// its object answers.
const std::vector<IdentityCase> kIdentityCases = {
    {"IPluginFactory",
     Object::Factory,
     {0x1c, 0x81, 0x4d, 0x7a, 0x11, 0x52, 0x1f, 0x4a, 0xae, 0xd9, 0xd2, 0xee, 0x0b, 0x43, 0xbf,
      0x9f},
     {0x7a, 0x4d, 0x81, 0x1c, 0x52, 0x11, 0x4a, 0x1f, 0xae, 0xd9, 0xd2, 0xee, 0x0b, 0x43, 0xbf,
      0x9f},
     0},
    {"IPluginFactory2",
     Object::Factory,
     {0x50, 0xb6, 0x07, 0x00, 0x4b, 0xf2, 0x0b, 0x4c, 0xa4, 0x64, 0xed, 0xb9, 0xf0, 0x0b, 0x2a,
      0xbb},
     {0x00, 0x07, 0xb6, 0x50, 0xf2, 0x4b, 0x4c, 0x0b, 0xa4, 0x64, 0xed, 0xb9, 0xf0, 0x0b, 0x2a,
      0xbb},
     0},
    {"IPluginFactory3",
     Object::Factory,
     {0xab, 0xa2, 0x55, 0x45, 0x23, 0xc1, 0x57, 0x4e, 0x9b, 0x12, 0x29, 0x10, 0x36, 0x87, 0x89,
      0x31},
     {0x45, 0x55, 0xa2, 0xab, 0xc1, 0x23, 0x4e, 0x57, 0x9b, 0x12, 0x29, 0x10, 0x36, 0x87, 0x89,
      0x31},
     0},
    {"IPluginBase",
     Object::Processor,
     {0xdb, 0x8d, 0x88, 0x22, 0x6e, 0x15, 0xae, 0x45, 0x83, 0x58, 0xb3, 0x48, 0x08, 0x19, 0x06,
      0x25},
     {0x22, 0x88, 0x8d, 0xdb, 0x15, 0x6e, 0x45, 0xae, 0x83, 0x58, 0xb3, 0x48, 0x08, 0x19, 0x06,
      0x25},
     0},
    {"IComponent",
     Object::Processor,
     {0x31, 0xff, 0x31, 0xe8, 0xd5, 0xf2, 0x01, 0x43, 0x92, 0x8e, 0xbb, 0xee, 0x25, 0x69, 0x78,
      0x02},
     {0xe8, 0x31, 0xff, 0x31, 0xf2, 0xd5, 0x43, 0x01, 0x92, 0x8e, 0xbb, 0xee, 0x25, 0x69, 0x78,
      0x02},
     0},
    {"IAudioProcessor",
     Object::Processor,
     {0x99, 0x3f, 0x04, 0x42, 0xda, 0xb7, 0x3c, 0x45, 0xa5, 0x69, 0xe7, 0x9d, 0x9a, 0xae, 0xc3,
      0x3d},
     {0x42, 0x04, 0x3f, 0x99, 0xb7, 0xda, 0x45, 0x3c, 0xa5, 0x69, 0xe7, 0x9d, 0x9a, 0xae, 0xc3,
      0x3d},
     1},
    {"IProcessContextRequirements",
     Object::Processor,
     {0x03, 0x43, 0x65, 0x2a, 0x76, 0xef, 0x3d, 0x4e, 0x95, 0xb5, 0xfe, 0x83, 0x73, 0x0e, 0xf6,
      0xd0},
     {0x2a, 0x65, 0x43, 0x03, 0xef, 0x76, 0x4e, 0x3d, 0x95, 0xb5, 0xfe, 0x83, 0x73, 0x0e, 0xf6,
      0xd0},
     2},
    {"IEditController",
     Object::Controller,
     {0xe3, 0xbb, 0xd7, 0xdc, 0x42, 0x77, 0x8d, 0x44, 0xa8, 0x74, 0xaa, 0xcc, 0x97, 0x9c, 0x75,
      0x9e},
     {0xdc, 0xd7, 0xbb, 0xe3, 0x77, 0x42, 0x44, 0x8d, 0xa8, 0x74, 0xaa, 0xcc, 0x97, 0x9c, 0x75,
      0x9e},
     0},
    {"IMidiMapping",
     Object::Controller,
     {0xf7, 0xf9, 0x0f, 0xdf, 0xb7, 0x49, 0x69, 0x46, 0xb6, 0x3a, 0xb7, 0x32, 0x7a, 0xdb, 0xf5,
      0xe5},
     {0xdf, 0x0f, 0xf9, 0xf7, 0x49, 0xb7, 0x46, 0x69, 0xb6, 0x3a, 0xb7, 0x32, 0x7a, 0xdb, 0xf5,
      0xe5},
     1},
};

// FUnknown has the same bytes on every platform.
const Bytes kFUnknown = {0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0x46};

// Class identifiers BB03F4B1 6EAF3C95 DC6B6346 C4BAF134 (processor) and
// 24DE737E DE4BBC43 EBBDE315 744B6D2B (controller), in the COM byte order.
const Bytes kProcessorCid = {0xb1, 0xf4, 0x03, 0xbb, 0xaf, 0x6e, 0x95, 0x3c,
                             0xdc, 0x6b, 0x63, 0x46, 0xc4, 0xba, 0xf1, 0x34};
// 24DE737E is stored as 7e 73 de 24, DE4B as 4b de and BC43 as 43 bc; the remaining eight bytes
// keep their written order.
const Bytes kControllerCid = {0x7e, 0x73, 0xde, 0x24, 0x4b, 0xde, 0x43, 0xbc,
                              0xeb, 0xbd, 0xe3, 0x15, 0x74, 0x4b, 0x6d, 0x2b};

// COM-compatible result codes, as the host compares them.
constexpr uint32_t kOk = 0x00000000u;
// Unlike the three codes after it, this one has the top bit clear, so COM's sign test counts it as
// a success.
constexpr uint32_t kFalse = 0x00000001u;
constexpr uint32_t kInvalidArgument = 0x80070057u;
constexpr uint32_t kNotImplemented = 0x80004001u;
constexpr uint32_t kNoInterface = 0x80004002u;

// Failure codes have the top bit set and are negative as signed numbers; the cast lets them be
// compared with the unsigned constants above.
uint32_t code(vst3::tresult r) { return static_cast<uint32_t>(r); }

class ComLayout : public vdtest::LoadedModule {
 protected:
  // Gives the fixture's own factory, or a new object that the caller owns and must hand to dispose
  // with the same `o`. When creation fails the expectation records it and the result may be null,
  // so callers assert on it; a fatal assertion cannot be used here because the function returns a
  // value.
  void* make(Object o) {
    void* obj = nullptr;
    switch (o) {
      case Object::Factory: return factory;
      case Object::Processor:
        EXPECT_EQ(code(factory->vtbl->createInstance(factory, chars(kProcessorCid),
                                                     chars(kFUnknown), &obj)),
                  kOk);
        return obj;
      case Object::Controller:
        EXPECT_EQ(code(factory->vtbl->createInstance(factory, chars(kControllerCid),
                                                     chars(kFUnknown), &obj)),
                  kOk);
        return obj;
    }
    return nullptr;
  }
  // The factory belongs to the fixture and is left alone. For the others the count must reach
  // zero, which also shows that no reference from an earlier query was left behind.
  static void dispose(Object o, void* obj) {
    if (o != Object::Factory) {
      EXPECT_EQ(vdtest::release(obj), 0u);
    }
  }
  // Queries through the table at the start of the record, so it works alike for the factory,
  // processor and controller.
  static vst3::tresult ask(void* obj, const Bytes& iid, void** out) {
    return vdtest::unknown(obj)->vtbl->queryInterface(obj, chars(iid), out);
  }
};

TEST_F(ComLayout, InterfacesAreKnownByTheirComBytesOnlyAndRefusalIsENoInterface) {
  for (const IdentityCase& c : kIdentityCases) {
    SCOPED_TRACE(c.name);
    void* obj = make(c.object);
    ASSERT_NE(obj, nullptr);
    void* answer = nullptr;
    EXPECT_EQ(code(ask(obj, c.windows, &answer)), kOk);
    // Each interface is a pointer-sized slot in the record: with 8-byte pointers, IAudioProcessor
    // in slot 1 answers at the object's address plus 8, and slot 2 at plus 16.
    EXPECT_EQ(answer, static_cast<char*>(obj) + c.slot * sizeof(void*));
    // A successful query adds a reference, which has to go before dispose expects the count to
    // fall to zero.
    if (c.object != Object::Factory && answer) {
      vdtest::release(answer);
    }

    // Starts from a non-null value, so the null check below proves that a refused query clears the
    // pointer rather than leaving it untouched.
    answer = obj;
    EXPECT_EQ(code(ask(obj, c.posix, &answer)), kNoInterface)
        << "the Linux byte order must not be accepted";
    EXPECT_EQ(answer, nullptr);
    dispose(c.object, obj);
  }
}

// The same 16 bytes must come back from all three class descriptions and from the processor's link
// to its controller. They are compared with memcmp because an identifier is raw bytes without a
// terminator.
TEST_F(ComLayout, ClassIdentifiersAreDescribedAndCreatedInTheComByteOrder) {
  struct ClassCase {
    int32_t index;
    const Bytes& cid;
  };
  // The order is part of the check: index 0 is the processor and index 1 the controller.
  for (const ClassCase& c : {ClassCase{0, kProcessorCid}, ClassCase{1, kControllerCid}}) {
    SCOPED_TRACE(c.index);
    vst3::PClassInfo info;
    ASSERT_EQ(code(factory->vtbl->getClassInfo(factory, c.index, &info)), kOk);
    EXPECT_EQ(memcmp(info.cid, c.cid.data(), 16), 0);
    vst3::PClassInfo2 info2;
    ASSERT_EQ(code(factory->vtbl->getClassInfo2(factory, c.index, &info2)), kOk);
    EXPECT_EQ(memcmp(info2.cid, c.cid.data(), 16), 0);
    vst3::PClassInfoW infoW;
    ASSERT_EQ(code(factory->vtbl->getClassInfoUnicode(factory, c.index, &infoW)), kOk);
    EXPECT_EQ(memcmp(infoW.cid, c.cid.data(), 16), 0);
  }
  // The processor names its controller in the same order.
  auto* component = static_cast<vst3::IComponent*>(make(Object::Processor));
  ASSERT_NE(component, nullptr);
  // Zeroed first, so a call that reports success without writing the identifier fails the
  // comparison.
  char cid[16] = {};
  EXPECT_EQ(code(component->vtbl->getControllerClassId(component, cid)), kOk);
  EXPECT_EQ(memcmp(cid, kControllerCid.data(), 16), 0);
  dispose(Object::Processor, component);
}

TEST_F(ComLayout, FailuresAnswerTheComResultCodes) {
  vst3::PClassInfo info;
  // Index 2 is the first past the two classes, 0 and 1.
  EXPECT_EQ(code(factory->vtbl->getClassInfo(factory, 2, &info)), kInvalidArgument);
  EXPECT_EQ(code(factory->vtbl->setHostContext(factory, nullptr)), kNotImplemented);
  void* obj = nullptr;
  // Matches neither class identifier, while the interface asked for is a valid one, so the refusal
  // comes from the class alone.
  const Bytes unknownCid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(code(factory->vtbl->createInstance(factory, chars(unknownCid), chars(kFUnknown), &obj)),
            kNoInterface);
  auto* component = static_cast<vst3::IComponent*>(make(Object::Processor));
  ASSERT_NE(component, nullptr);
  // A missing stream is answered with kFalse, not with kInvalidArgument as the bad index is.
  EXPECT_EQ(code(component->vtbl->setState(component, nullptr)), kFalse);
  dispose(Object::Processor, component);
}

}  // namespace
