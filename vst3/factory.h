// The single static plug-in factory (IPluginFactory, 2 and 3 in one table).
#pragma once

#include "vst3/iplugin_factory.h"

namespace vdchorus {

// Declares the factory's constant table, the object pointing to it and the functions that fill its
// slots, each taking the interface pointer as self.
extern const vst3::IPluginFactoryVtbl factoryVtbl;
// Without extern, a namespace-scope const would be local to each source file.
extern const vst3::IPluginFactory factory;

vst3::tresult factoryQueryInterface(void* self, const char* iid, void** obj);
uint32_t factoryAddRef(void* self);
uint32_t factoryRelease(void* self);
vst3::tresult factoryGetFactoryInfo(void* self, vst3::PFactoryInfo* info);
int32_t factoryCountClasses(void* self);
vst3::tresult factoryGetClassInfo(void* self, int32_t index, vst3::PClassInfo* info);
// On success the caller owns the new object's single reference and must release it.
vst3::tresult factoryCreateInstance(void* self, vst3::FIDString cid, vst3::FIDString iid,
                                    void** obj);
vst3::tresult factoryGetClassInfo2(void* self, int32_t index, vst3::PClassInfo2* info);
vst3::tresult factoryGetClassInfoUnicode(void* self, int32_t index, vst3::PClassInfoW* info);
vst3::tresult factorySetHostContext(void* self, vst3::FUnknown* context);

}  // namespace vdchorus
