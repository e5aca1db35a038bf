// The plug-in factory: factory information, the two class descriptions and
// instance creation.  The factory is static: no reference count, no state.
#include "vst3/factory.h"

#include <string.h>

#include "vst3/controller.h"
#include "vst3/export.h"
#include "vst3/plugin.h"
#include "vst3/product.h"
#include "vst3/uid.h"

namespace vdchorus {

using namespace vst3;

// Answers the host's queries about the module and creates its objects. GetPluginFactory hands out
// the one static object, whose table leads to the functions below. A host reads the class count,
// fetches a description by index and passes the class ID found there to factoryCreateInstance. The
// three description getters share classAt for the index check and fillClassIdentity for the common
// leading fields, then add what their own record form holds.
const IPluginFactoryVtbl factoryVtbl = {
    .queryInterface = factoryQueryInterface,
    .addRef = factoryAddRef,
    .release = factoryRelease,
    .getFactoryInfo = factoryGetFactoryInfo,
    .countClasses = factoryCountClasses,
    .getClassInfo = factoryGetClassInfo,
    .createInstance = factoryCreateInstance,
    .getClassInfo2 = factoryGetClassInfo2,
    .getClassInfoUnicode = factoryGetClassInfoUnicode,
    .setHostContext = factorySetHostContext,
};

const IPluginFactory factory = {&factoryVtbl};

namespace {

// Null stands for an index outside 0 to kClassCount - 1. The index is signed, so -1 must be caught
// by its own test; the getters turn null into kInvalidArgument.
const ClassDescription* classAt(int32_t index) {
  return index >= 0 && index < kClassCount ? &kClasses[index] : nullptr;
}

// Copies a narrow text with its terminator; the rest of the field is not written.
void copyNarrow(char* field, const char* text) { memcpy(field, text, strlen(text) + 1); }

// Copies a whole 64-unit UTF-16 buffer, so the field ends zero-filled.
void copyWide64(TChar* field, const TChar* text) { memcpy(field, text, 64 * sizeof(TChar)); }

// The fields every form of class description starts with.
template <class Info>
void fillClassIdentity(Info* info, const ClassDescription& c) {
  // A class ID is 16 raw bytes that may include zeros, so it is copied by length and not as text.
  memcpy(info->cid, c.cid->bytes, 16);
  info->cardinality = kManyInstances;
  // copyNarrow has no bound: a text and its terminator must fit the field, here at most 31
  // characters plus the zero.
  copyNarrow(info->category, c.category);
}

}  // namespace

// One pointer answers all four IDs, because the later factory interfaces only append slots to the
// same table.
tresult factoryQueryInterface(void* self, const char* iid, void** obj) {
  if (!iid || !obj) return kInvalidArgument;
  if (uidEquals(iid, Steinberg_FUnknown_iid) || uidEquals(iid, Steinberg_IPluginFactory_iid) ||
      uidEquals(iid, Steinberg_IPluginFactory2_iid) ||
      uidEquals(iid, Steinberg_IPluginFactory3_iid)) {
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

// A count that stays at 1 never reports the end of the object, however often a host calls release.
uint32_t factoryAddRef(void*) { return 1; }
uint32_t factoryRelease(void*) { return 1; }

tresult factoryGetFactoryInfo(void*, PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  copyNarrow(info->vendor, kVendor);
  copyNarrow(info->url, kVendorUrl);
  copyNarrow(info->email, kVendorEmail);
  info->flags = kFactoryFlagUnicode;
  return kResultOk;
}

int32_t factoryCountClasses(void*) { return kClassCount; }

tresult factoryGetClassInfo(void*, int32_t index, PClassInfo* info) {
  const ClassDescription* c = classAt(index);
  if (!c || !info) return kInvalidArgument;
  fillClassIdentity(info, *c);
  copyNarrow(info->name, c->name);
  return kResultOk;
}

tresult factoryGetClassInfo2(void*, int32_t index, PClassInfo2* info) {
  const ClassDescription* c = classAt(index);
  if (!c || !info) return kInvalidArgument;
  fillClassIdentity(info, *c);
  copyNarrow(info->name, c->name);
  info->classFlags = c->classFlags;
  copyNarrow(info->subCategories, c->subCategories);
  // Writing the terminator alone makes the vendor an empty text; the bytes after it keep what the
  // record held before.
  info->vendor[0] = 0;
  copyNarrow(info->version, kVersion);
  copyNarrow(info->sdkVersion, kSdkVersion);
  return kResultOk;
}

tresult factoryGetClassInfoUnicode(void*, int32_t index, PClassInfoW* info) {
  const ClassDescription* c = classAt(index);
  if (!c || !info) return kInvalidArgument;
  fillClassIdentity(info, *c);
  copyWide64(info->name, c->nameW);
  info->classFlags = c->classFlags;
  copyNarrow(info->subCategories, c->subCategories);
  info->vendor[0] = 0;
  // The source must be a full 64-unit array, as 128 bytes are read whatever the length of the
  // text.
  copyWide64(info->version, dataProductVersionW);
  copyWide64(info->sdkVersion, dataVST3SDKVersionW);
  return kResultOk;
}

// The class ID selects the kind of object and the interface ID selects which of its table fields
// the caller receives.
tresult factoryCreateInstance(void*, FIDString cid, FIDString iid, void** obj) {
  if (!cid || !iid || !obj) return kInvalidArgument;
  if (uidEquals(cid, dataPluginCID)) {
    // FUnknown and IPluginBase are answered with the IComponent pointer, whose table begins with
    // their slots. The other two interfaces have table fields of their own.
    const bool known = uidEquals(iid, Steinberg_FUnknown_iid) ||
                       uidEquals(iid, Steinberg_IPluginBase_iid) ||
                       uidEquals(iid, Steinberg_Vst_IComponent_iid) ||
                       uidEquals(iid, Steinberg_Vst_IAudioProcessor_iid) ||
                       uidEquals(iid, Steinberg_Vst_IProcessContextRequirements_iid);
    // Tested before creation, so a refused interface leaves no object behind to release.
    if (!known) return kNoInterface;
    Plugin* plugin = pluginCreate();
    if (!plugin) return kOutOfMemory;
    // The new object's single reference goes to the caller: pick the pointer
    // without adding one.
    if (uidEquals(iid, Steinberg_Vst_IAudioProcessor_iid)) {
      *obj = &plugin->vtblIAudioProcessor;
    } else if (uidEquals(iid, Steinberg_Vst_IProcessContextRequirements_iid)) {
      *obj = &plugin->vtblIProcessContextRequirements;
    } else {
      *obj = &plugin->vtblIComponent;
    }
    return kResultOk;
  }
  if (uidEquals(cid, dataControllerCID)) {
    // One field serves all three IDs, since the IEditController table also begins with the
    // FUnknown and IPluginBase slots.
    const bool known = uidEquals(iid, Steinberg_FUnknown_iid) ||
                       uidEquals(iid, Steinberg_IPluginBase_iid) ||
                       uidEquals(iid, Steinberg_Vst_IEditController_iid);
    if (!known) return kNoInterface;
    Controller* controller = controllerCreate();
    if (!controller) return kOutOfMemory;
    *obj = &controller->vtblIEditController;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult factorySetHostContext(void*, FUnknown*) { return kNotImplemented; }

}  // namespace vdchorus

// The host finds this entry point by its unmangled name. The cast only fits the signature: the
// factory is constant and must not be written through the result.
VDCHORUS_EXPORT vst3::IPluginFactory* GetPluginFactory() {
  return const_cast<vst3::IPluginFactory*>(&vdchorus::factory);
}
