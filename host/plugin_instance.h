// One plug-in instance driven as a host drives it: the processor and its
// edit controller created from a factory, initialized with a host context,
// buses activated, the processor's state handed to the controller, then
// processing set up and blocks of 32-bit audio processed with the parameter
// changes of each block.
//
// Only the first audio bus of each direction carries audio; any further bus
// is activated but given no channels.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "host/component_handler.h"
#include "host/host_application.h"
#include "host/parameter_changes.h"
#include "vst3/iaudio_processor.h"
#include "vst3/icomponent.h"
#include "vst3/iedit_controller.h"
#include "vst3/iplugin_factory.h"
#include "vst3/uid.h"

namespace vdhost {

// A parameter as the controller describes it, with its range read back
// through normalizedParamToPlain.
struct ParameterDescription {
  vst3::ParamID id = 0;
  std::string title;
  std::string shortTitle;
  std::string units;
  int32_t stepCount = 0;
  double defaultNormalized = 0;
  int32_t flags = 0;
  double minPlain = 0;      // plain value at normalized 0
  double maxPlain = 0;      // plain value at normalized 1
  double defaultPlain = 0;  // plain value of the default
  std::string defaultText;  // getParamStringByValue of the default
};

struct BusDescription {
  vst3::BusDirection direction = vst3::kInput;
  int32_t channelCount = 0;
  std::string name;
  vst3::BusType busType = vst3::kMain;
  uint32_t flags = 0;
};

struct ProcessSettings {
  double sampleRate = 48000;
  int32_t maxBlockSize = 512;
  int32_t processMode = vst3::kOffline;
};

// The class identifier of the factory's first audio processor class
// ("Audio Module Class"), if any.
bool findProcessorClass(vst3::IPluginFactory* factory, vst3::Uid* cid, std::string* name = nullptr);

class PluginInstance {
 public:
  // Creates and initializes the processor of class `processorCid` and the
  // controller it names, activates every audio bus, agrees on the bus
  // arrangements the processor describes and hands the processor's state to
  // the controller.  Null and a reason in *error on any refusal.
  static std::unique_ptr<PluginInstance> create(vst3::IPluginFactory* factory,
                                                const vst3::Uid& processorCid, std::string* error);
  ~PluginInstance();  // deactivates, terminates and releases both objects
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // setupProcessing, setActive(true), setProcessing(true).
  bool activate(const ProcessSettings& settings, std::string* error);
  // setProcessing(false), setActive(false); nothing when not active.
  void deactivate();
  bool active() const { return active_; }

  // One block.  `inputs` and `outputs` hold inputChannels() and
  // outputChannels() pointers to `numSamples` samples each (0 samples is a
  // parameter flush).  The points go to the processor as this block's
  // parameter queues; the controller is told each point's value as well.
  vst3::tresult process(const float* const* inputs, float* const* outputs, int32_t numSamples,
                        const std::vector<Point>& points);

  int32_t inputChannels() const { return inputChannels_; }
  int32_t outputChannels() const { return outputChannels_; }
  const std::vector<BusDescription>& buses() const { return buses_; }
  const std::vector<ParameterDescription>& parameters() const { return parameters_; }
  // By title or short title, ignoring case; null when there is none.
  const ParameterDescription* findParameter(const std::string& name) const;

  // The controller's text conversions.
  bool valueFromText(vst3::ParamID id, const std::string& text, double* normalized,
                     std::string* error);
  std::string textFromValue(vst3::ParamID id, double normalized);
  double normalizedToPlain(vst3::ParamID id, double normalized);

  // State.  The processor's state goes to the processor's setState and then
  // to the controller's setComponentState; the controller's own state to its
  // setState.  A controller whose getState or setState answers
  // kNotImplemented has no state of its own: that counts as success, with
  // no bytes.
  bool processorState(std::vector<uint8_t>* bytes, std::string* error);
  bool setProcessorState(const std::vector<uint8_t>& bytes, std::string* error);
  bool controllerState(std::vector<uint8_t>* bytes, std::string* error);
  bool setControllerState(const std::vector<uint8_t>& bytes, std::string* error);

  uint32_t latencySamples();
  uint32_t tailSamples();

  vst3::IComponent* component() const { return component_; }
  vst3::IAudioProcessor* processor() const { return processor_; }
  vst3::IEditController* controller() const { return controller_; }
  ComponentHandler& handler() { return handler_; }
  const vst3::Uid& processorCid() const { return processorCid_; }
  const vst3::Uid& controllerCid() const { return controllerCid_; }

 private:
  PluginInstance();
  bool setUp(vst3::IPluginFactory* factory, std::string* error);
  void readParameters();

  HostApplication host_;
  ComponentHandler handler_;
  vst3::Uid processorCid_{};
  vst3::Uid controllerCid_{};
  vst3::IComponent* component_ = nullptr;
  vst3::IAudioProcessor* processor_ = nullptr;
  vst3::IEditController* controller_ = nullptr;
  bool componentInitialized_ = false;
  bool controllerInitialized_ = false;
  bool handlerSet_ = false;
  bool active_ = false;
  int32_t inputBuses_ = 0;
  int32_t outputBuses_ = 0;
  int32_t inputChannels_ = 0;
  int32_t outputChannels_ = 0;
  std::vector<BusDescription> buses_;
  std::vector<ParameterDescription> parameters_;
  ParameterChanges changes_;
};

}  // namespace vdhost
