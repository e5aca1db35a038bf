// A module that loads like a plug-in but whose factory has no classes: what
// the tool must refuse with a clear message.
#include "vst3/iplugin_factory.h"

namespace {

using namespace vst3;

// Hands out the factory itself for whatever interface id is asked, so a loader that queries for an
// extended factory gets this same table, whose entries run on to the Unicode class info and host
// context calls.
tresult query(void* self, const char*, void** obj) {
  *obj = self;
  return kResultOk;
}
// Fills both reference-count slots of the table; the factory is a static object, so the count can
// stay at 1 and nothing is freed.
uint32_t one(void*) { return 1; }
tresult info(void*, PFactoryInfo* i) {
  *i = PFactoryInfo{};
  return kResultOk;
}
int32_t none(void*) { return 0; }
tresult noClass(void*, int32_t, PClassInfo*) { return kInvalidArgument; }
// Clears the caller's pointer before refusing, so no stale object is left in it.
tresult noInstance(void*, FIDString, FIDString, void** obj) {
  *obj = nullptr;
  return kInvalidArgument;
}
tresult noClass2(void*, int32_t, PClassInfo2*) { return kInvalidArgument; }
tresult noClassW(void*, int32_t, PClassInfoW*) { return kInvalidArgument; }
tresult context(void*, FUnknown*) { return kResultOk; }

const IPluginFactoryVtbl kVtbl = {query,   one,        one,      info,     none,
                                  noClass, noInstance, noClass2, noClassW, context};
IPluginFactory factory = {&kVtbl};

}  // namespace

extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
  return &factory;
}
extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return true; }
