// How the fuzz targets reach the module: its objects are linked into the
// target and everything goes through the exported GetPluginFactory and the
// interface tables, as a host would do it.  Creation failures abort: they
// are findings too.
#pragma once

#include "vst3/iaudio_processor.h"
#include "vst3/icomponent.h"
#include "vst3/iedit_controller.h"
#include "vst3/iplugin_factory.h"
#include "vst3/uid.h"

namespace vdfuzz {

vst3::IPluginFactory* pluginFactory();

// The class identifiers as hosts store them, written down independently of
// the module's sources.
vst3::Uid processorClassId();
vst3::Uid controllerClassId();

inline const char* uidBytes(const vst3::Uid& u) { return reinterpret_cast<const char*>(u.bytes); }

// A host context for initialize: an FUnknown that answers no interface.
vst3::FUnknown* hostContext();

// A processor seen through its two main interfaces; each pointer holds one
// reference of its own.
struct Processor {
  vst3::IComponent* component = nullptr;
  vst3::IAudioProcessor* audio = nullptr;
};
Processor createProcessor();
void releaseProcessor(Processor& p);

// A controller holding the caller's single reference.
vst3::IEditController* createController();
void releaseController(vst3::IEditController*& c);

}  // namespace vdfuzz
