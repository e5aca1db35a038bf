/*
 * Creates and releases the plug-in objects the fuzz tests drive, going through the module's own
 * exported factory and C-style vtables. Each create call looks up one shared factory, asks it for
 * an object by class id, and checks both result code and pointer. The caller owns what it gets and
 * hands it back to the matching release function.
 */
#include "tests/fuzz/module_objects.h"

#include "host/host_application.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" vst3::IPluginFactory* GetPluginFactory();

namespace vdfuzz {

using namespace vst3;

namespace {

vdhost::HostApplication host("vdchorus tests");

}  // namespace

IPluginFactory* pluginFactory() {
  // Initialised on the first call only, so later calls reuse the same factory pointer.
  static IPluginFactory* const f = GetPluginFactory();
  fuzzCheck(f != nullptr, "GetPluginFactory answers a factory");
  return f;
}

Uid processorClassId() { return makeUid(0xBB03F4B1, 0x6EAF3C95, 0xDC6B6346, 0xC4BAF134); }
Uid controllerClassId() { return makeUid(0x24DE737E, 0xDE4BBC43, 0xEBBDE315, 0x744B6D2B); }

FUnknown* hostContext() { return host.context(); }

Processor createProcessor() {
  IPluginFactory* f = pluginFactory();
  void* obj = nullptr;
  fuzzCheck(f->vtbl->createInstance(f, uidBytes(processorClassId()),
                                    uidBytes(Steinberg_Vst_IComponent_iid), &obj) == kResultOk &&
                obj != nullptr,
            "createInstance makes a processor");
  Processor p;
  p.component = static_cast<IComponent*>(obj);
  // A successful queryInterface adds its own reference, so the returned Processor holds two, one
  // per pointer.
  void* audio = nullptr;
  fuzzCheck(p.component->vtbl->queryInterface(
                p.component, uidBytes(Steinberg_Vst_IAudioProcessor_iid), &audio) == kResultOk &&
                audio != nullptr,
            "the processor answers IAudioProcessor");
  p.audio = static_cast<IAudioProcessor*>(audio);
  return p;
}

void releaseProcessor(Processor& p) {
  if (p.audio) p.audio->vtbl->release(p.audio);
  if (p.component) p.component->vtbl->release(p.component);
  // Clearing both pointers in the caller's struct makes a second release a no-op.
  p = Processor{};
}

IEditController* createController() {
  IPluginFactory* f = pluginFactory();
  void* obj = nullptr;
  fuzzCheck(
      f->vtbl->createInstance(f, uidBytes(controllerClassId()),
                              uidBytes(Steinberg_Vst_IEditController_iid), &obj) == kResultOk &&
          obj != nullptr,
      "createInstance makes a controller");
  return static_cast<IEditController*>(obj);
}

// Taken by reference so the caller's pointer becomes null too.
void releaseController(IEditController*& c) {
  if (c) c->vtbl->release(c);
  c = nullptr;
}

}  // namespace vdfuzz
