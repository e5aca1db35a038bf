// The factory as a host's scanner sees it, byte for byte.  Records are
// pre-filled with a marker so that bytes the factory must leave alone are
// seen to be left alone.
#include <gtest/gtest.h>
#include <string.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/loaded_module.h"
#include "vst3/factory_records.h"

namespace {

using namespace vst3;
using vdtest::id;

// The marker is neither zero nor an ASCII character, so it cannot be mistaken for a terminator,
// for padding or for the expected text.
constexpr uint8_t kMarker = 0xAB;

// The whole record is filled, not just its named fields. Record must be a plain data type, because
// memset writes straight over it.
template <class Record>
Record marked() {
  Record r;
  memset(&r, kMarker, sizeof r);
  return r;
}

// A narrow field holds `text`, its terminator, and the marker after it.
void expectNarrow(const char* field, size_t size, const std::string& text) {
  // The text must leave room for its terminator, and checking that first keeps the reads below
  // inside the field. A failed ASSERT here ends only this helper; the calling test goes on.
  ASSERT_LT(text.size(), size);
  EXPECT_EQ(std::string(field, text.size()), text);
  EXPECT_EQ(field[text.size()], '\0');
  for (size_t i = text.size() + 1; i < size; ++i) {
    // Where char is signed, the marker byte reads as a negative number, so it is cast before the
    // comparison. For "Nembrale" byte 8 is the terminator and the marker must start at byte 9.
    ASSERT_EQ(static_cast<uint8_t>(field[i]), kMarker)
        << "byte " << i << " after \"" << text << "\" was written";
  }
}

// A UTF-16 field of 64 units holds `text` and zero units up to its end.
void expectWide64(const TChar* field, const std::u16string& text) {
  for (size_t i = 0; i < 64; ++i) {
    // Unlike in the narrow fields, the tail has to be zero and not the marker: "VST 3.7.12" takes
    // 10 units and the other 54 must be written as 0.
    const TChar expected = i < text.size() ? text[i] : 0;
    ASSERT_EQ(field[i], expected) << "unit " << i;
  }
}

// An empty UTF-16 field: one zero unit, the rest untouched.
void expectWideEmpty(const TChar* field) {
  EXPECT_EQ(field[0], 0);
  // 126 bytes are the 63 two-byte units that follow the first one.
  uint8_t rest[126];
  memcpy(rest, field + 1, sizeof rest);
  for (uint8_t b : rest) ASSERT_EQ(b, kMarker);
}

template <class Record>
void expectUntouched(const Record& r) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) ASSERT_EQ(bytes[i], kMarker) << "byte " << i;
}

class Factory : public vdtest::LoadedModule {};

TEST_F(Factory, InformationNamesTheVendorAndUnicodeClasses) {
  auto info = marked<PFactoryInfo>();
  ASSERT_EQ(factory->vtbl->getFactoryInfo(factory, &info), kResultOk);
  expectNarrow(info.vendor, sizeof info.vendor, "Nembrale");
  // Building the strings reads up to the terminator, so the contents are checked by the searches
  // below. The later expectNarrow calls, which get the field's own text, then check only that the
  // bytes after it were left alone.
  const std::string url(info.url), email(info.email);
  EXPECT_NE(url.find("example.com"), std::string::npos) << url;
  EXPECT_NE(email.find("example.com"), std::string::npos) << email;
  expectNarrow(info.url, sizeof info.url, url);
  expectNarrow(info.email, sizeof info.email, email);
  EXPECT_EQ(info.flags, 16);
}

TEST_F(Factory, CountsTwoClasses) { EXPECT_EQ(factory->vtbl->countClasses(factory), 2); }

// One expectation serves the three class info tests, so the older and newer record layouts have to
// describe a class in the same way. nameW is the UTF-16 form, used only for the Unicode record.
struct ClassExpectation {
  int32_t index;
  Uid cid;
  const char* category;
  const char* name;
  std::u16string nameW;
  uint32_t classFlags;
  const char* subCategories;
};

// The position in the factory is part of the expectation: the processor is class 0 and the
// controller class 1. The controller's empty subCategories still has to be written, as a lone
// terminator.
std::vector<ClassExpectation> classExpectations() {
  return {
      {0, vdtest::processorCid(), "Audio Module Class", "Vandrolith chorus example",
       u"Vandrolith chorus example", 1, "Fx|Modulation"},
      {1, vdtest::controllerCid(), "Component Controller Class",
       "Vandrolith chorus example Controller", u"Vandrolith chorus example Controller", 0, ""},
  };
}

TEST_F(Factory, ClassInfoOfEachClass) {
  for (const ClassExpectation& c : classExpectations()) {
    SCOPED_TRACE(c.name);
    auto info = marked<PClassInfo>();
    ASSERT_EQ(factory->vtbl->getClassInfo(factory, c.index, &info), kResultOk);
    // A class id is 16 raw bytes that may include zeros, so it is compared by length and not as a
    // string.
    EXPECT_EQ(memcmp(info.cid, c.cid.bytes, 16), 0);
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    expectNarrow(info.category, sizeof info.category, c.category);
    expectNarrow(info.name, sizeof info.name, c.name);
  }
}

TEST_F(Factory, ClassInfo2OfEachClass) {
  for (const ClassExpectation& c : classExpectations()) {
    SCOPED_TRACE(c.name);
    auto info = marked<PClassInfo2>();
    ASSERT_EQ(factory->vtbl->getClassInfo2(factory, c.index, &info), kResultOk);
    EXPECT_EQ(memcmp(info.cid, c.cid.bytes, 16), 0);
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    expectNarrow(info.category, sizeof info.category, c.category);
    expectNarrow(info.name, sizeof info.name, c.name);
    EXPECT_EQ(info.classFlags, c.classFlags);
    expectNarrow(info.subCategories, sizeof info.subCategories, c.subCategories);
    expectNarrow(info.vendor, sizeof info.vendor, "");
    expectNarrow(info.version, sizeof info.version, VDCHORUS_PROJECT_VERSION);
    expectNarrow(info.sdkVersion, sizeof info.sdkVersion, "VST VST 3.7.12 | Fenwa");
  }
}

TEST_F(Factory, ClassInfoUnicodeOfEachClass) {
  for (const ClassExpectation& c : classExpectations()) {
    SCOPED_TRACE(c.name);
    auto info = marked<PClassInfoW>();
    ASSERT_EQ(factory->vtbl->getClassInfoUnicode(factory, c.index, &info), kResultOk);
    EXPECT_EQ(memcmp(info.cid, c.cid.bytes, 16), 0);
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    // Even in the Unicode record, category and subCategories are narrow fields, and their tails
    // keep the marker.
    expectNarrow(info.category, sizeof info.category, c.category);
    expectWide64(info.name, c.nameW);
    EXPECT_EQ(info.classFlags, c.classFlags);
    expectNarrow(info.subCategories, sizeof info.subCategories, c.subCategories);
    // The empty vendor gets a single zero unit, while the other wide fields are filled with zeros
    // to their end.
    expectWideEmpty(info.vendor);
    // Joining an empty u"" literal with the version macro makes the whole literal UTF-16, so one
    // macro serves both this test and the narrow one.
    expectWide64(info.version, u"" VDCHORUS_PROJECT_VERSION);
    expectWide64(info.sdkVersion, u"VST 3.7.12");
  }
}

TEST_F(Factory, ClassIndicesOutsideTheTableAreRefusedAndNothingIsWritten) {
  // With two classes, -1 and 2 lie just outside the valid range, and the extremes catch index
  // arithmetic that would overflow. The records are marked afresh for each index, so a write is
  // blamed on the right call.
  for (int32_t index : {-1, 2, 3, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    auto info = marked<PClassInfo>();
    EXPECT_EQ(factory->vtbl->getClassInfo(factory, index, &info), kInvalidArgument);
    expectUntouched(info);
    auto info2 = marked<PClassInfo2>();
    EXPECT_EQ(factory->vtbl->getClassInfo2(factory, index, &info2), kInvalidArgument);
    expectUntouched(info2);
    auto infoW = marked<PClassInfoW>();
    EXPECT_EQ(factory->vtbl->getClassInfoUnicode(factory, index, &infoW), kInvalidArgument);
    expectUntouched(infoW);
  }
}

TEST_F(Factory, AnswersItsThreeInterfacesWithItselfAndCountsNothing) {
  for (const Uid& iid : {Steinberg_FUnknown_iid, Steinberg_IPluginFactory_iid,
                         Steinberg_IPluginFactory2_iid, Steinberg_IPluginFactory3_iid}) {
    void* obj = nullptr;
    EXPECT_EQ(vdtest::query(factory, iid, &obj), kResultOk);
    EXPECT_EQ(obj, factory);
  }
  // obj starts out non-null so that the null found afterwards proves that the refused query wrote
  // it.
  void* obj = factory;
  EXPECT_EQ(vdtest::query(factory, Steinberg_Vst_IComponent_iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // The count reads 1 after both addRef and release, however often they are called: the factory is
  // not freed by its users, and repeating the pair shows that the number does not drift.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vdtest::addRef(factory), 1u);
    EXPECT_EQ(vdtest::release(factory), 1u);
  }
}

TEST_F(Factory, SetHostContextIsNotImplemented) {
  // A null context gets the same "not implemented" answer, whereas null arguments to the factory's
  // other methods give kInvalidArgument.
  EXPECT_EQ(factory->vtbl->setHostContext(factory, nullptr), kNotImplemented);
}

// createInstance: which interface pointer each (class, interface) pair gives.
struct CreateCase {
  const char* what;
  Uid cid;
  Uid iid;
  tresult result;
  // Both negative values go with kNoInterface but keep two refusals apart: -1 is for a known class
  // that lacks the interface, -2 for a class id the factory does not know.
  int pointerSlot;  // offset of the answer from the record start, in pointers; -1: obj not written;
                    // -2: obj null
};

std::vector<CreateCase> createCases() {
  const Uid p = vdtest::processorCid(), c = vdtest::controllerCid();
  const Uid unknownCid = makeUid(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
  // The processor's record begins with its interface pointers: IComponent in slot 0,
  // IAudioProcessor in slot 1 and IProcessContextRequirements in slot 2. IPluginBase and FUnknown
  // share slot 0 because IComponent extends them. The two "other byte order" cases use the same
  // four words laid out for the opposite platform convention, and these must not match.
  return {
      {"processor as FUnknown", p, Steinberg_FUnknown_iid, kResultOk, 0},
      {"processor as IPluginBase", p, Steinberg_IPluginBase_iid, kResultOk, 0},
      {"processor as IComponent", p, Steinberg_Vst_IComponent_iid, kResultOk, 0},
      {"processor as IAudioProcessor", p, Steinberg_Vst_IAudioProcessor_iid, kResultOk, 1},
      {"processor as IProcessContextRequirements", p, Steinberg_Vst_IProcessContextRequirements_iid,
       kResultOk, 2},
      {"processor as IEditController", p, Steinberg_Vst_IEditController_iid, kNoInterface, -1},
      {"processor as IMidiMapping", p, Steinberg_Vst_IMidiMapping_iid, kNoInterface, -1},
      {"controller as FUnknown", c, Steinberg_FUnknown_iid, kResultOk, 0},
      {"controller as IPluginBase", c, Steinberg_IPluginBase_iid, kResultOk, 0},
      {"controller as IEditController", c, Steinberg_Vst_IEditController_iid, kResultOk, 0},
      {"controller as IMidiMapping", c, Steinberg_Vst_IMidiMapping_iid, kNoInterface, -1},
      {"controller as IComponent", c, Steinberg_Vst_IComponent_iid, kNoInterface, -1},
      {"unknown class", unknownCid, Steinberg_FUnknown_iid, kNoInterface, -2},
      {"processor class in the other byte order",
       makeUid(0xBB03F4B1, 0x6EAF3C95, 0xDC6B6346, 0xC4BAF134, !kComCompatibleUids),
       Steinberg_FUnknown_iid, kNoInterface, -2},
      {"interface in the other byte order", p,
       makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802, !kComCompatibleUids), kNoInterface,
       -1},
  };
}

TEST_F(Factory, CreateInstanceAnswersThePointerOfTheAskedInterfaceWithOneReference) {
  for (const CreateCase& c : createCases()) {
    SCOPED_TRACE(c.what);
    int sentinel = 0;
    // The address of a local is a value the factory cannot return by itself, so it shows whether
    // obj was written.
    void* obj = &sentinel;
    EXPECT_EQ(factory->vtbl->createInstance(factory, id(c.cid), id(c.iid), &obj), c.result);
    if (c.pointerSlot == -1) {
      EXPECT_EQ(obj, &sentinel) << "obj must not be written";
      continue;
    }
    if (c.pointerSlot == -2) {
      EXPECT_EQ(obj, nullptr);
      continue;
    }
    ASSERT_NE(obj, nullptr);
    // Step back to the record start by asking for FUnknown, which is the start.
    void* start = nullptr;
    ASSERT_EQ(vdtest::query(obj, Steinberg_FUnknown_iid, &start), kResultOk);
    // The distance is counted in bytes: with 8-byte pointers, slot 1 is 8 bytes and slot 2 is 16
    // bytes past the start.
    EXPECT_EQ(static_cast<char*>(obj) - static_cast<char*>(start),
              c.pointerSlot * static_cast<long>(sizeof(void*)));
    // Count: 1 from creation, 1 from the query.
    EXPECT_EQ(vdtest::release(start), 1u);
    // The two references were taken through different pointers, so reaching 0 here also shows that
    // the interfaces of one object share one count.
    EXPECT_EQ(vdtest::release(obj), 0u);
  }
}

TEST_F(Factory, ClassIdentifiersDifferingInOneByteAreNotRecognised) {
  // Bytes 0, 3, 4 and 7 are the edges of the first two 4-byte words, 8 begins the third and 15 is
  // the last byte, so a comparison that skips part of the id is caught.
  for (int byte : {0, 3, 4, 7, 8, 15}) {
    Uid cid = vdtest::processorCid();
    // Flipping one bit is the smallest possible change. cid is a fresh copy on each pass, so the
    // changes do not add up.
    cid.bytes[byte] ^= 0x01;
    void* obj = &cid;
    EXPECT_EQ(factory->vtbl->createInstance(factory, id(cid), id(Steinberg_FUnknown_iid), &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr) << "byte " << byte;
  }
}

TEST_F(Factory, EachCreationGivesANewObject) {
  for (const Uid& cid : {vdtest::processorCid(), vdtest::controllerCid()}) {
    void* a = create(cid, Steinberg_FUnknown_iid);
    void* b = create(cid, Steinberg_FUnknown_iid);
    // Both objects are still alive at this point; had the first been released earlier, the
    // allocator could have handed out its address again.
    EXPECT_NE(a, b);
    EXPECT_EQ(vdtest::release(a), 0u);
    EXPECT_EQ(vdtest::release(b), 0u);
  }
}

TEST_F(Factory, NullArgumentsAreRefused) {
  void* obj = nullptr;
  const char* cid = id(vdtest::processorCid());
  const char* iid = id(Steinberg_FUnknown_iid);
  // Each call has just one null argument and is otherwise valid, down to class index 0 below, so
  // the refusal can only come from the null.
  EXPECT_EQ(factory->vtbl->createInstance(factory, nullptr, iid, &obj), kInvalidArgument);
  EXPECT_EQ(factory->vtbl->createInstance(factory, cid, nullptr, &obj), kInvalidArgument);
  EXPECT_EQ(factory->vtbl->createInstance(factory, cid, iid, nullptr), kInvalidArgument);
  EXPECT_EQ(factory->vtbl->getFactoryInfo(factory, nullptr), kInvalidArgument);
  EXPECT_EQ(factory->vtbl->getClassInfo(factory, 0, nullptr), kInvalidArgument);
  EXPECT_EQ(factory->vtbl->getClassInfo2(factory, 0, nullptr), kInvalidArgument);
  EXPECT_EQ(factory->vtbl->getClassInfoUnicode(factory, 0, nullptr), kInvalidArgument);
  EXPECT_EQ(factory->vtbl->queryInterface(factory, iid, nullptr), kInvalidArgument);
}

}  // namespace
