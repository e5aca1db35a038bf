/*
 * Renders mono samples inside the test process by calling the plug-in's interface tables directly.
 * The controller turns parameter texts into normalized values, and the processor receives those as
 * parameter changes with the audio, block by block. The calls keep the VST 3 order: initialize,
 * buses and arrangements, process setup, activation, processing, then deactivation, termination
 * and release. The module is opened first because the objects' code lives in it, and they are
 * released before it goes out of scope.
 */
#include "tests/tool/direct_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "host/host_application.h"
#include "host/memory_stream.h"
#include "host/mono_process_data.h"
#include "host/parameter_changes.h"
#include "host/text.h"
#include "tests/support/loaded_module.h"

namespace vdtest {

using namespace vst3;

std::vector<float> renderDirectly(const std::vector<float>& input, int sampleRate, int blockSize,
                                  const std::vector<BlockValue>& values) {
  std::string error;
  auto module = vdhost::Module::open(builtBundle(), &error);
  // A function that returns a value cannot use gtest's ASSERT macros, so a failed load is recorded
  // here and the next line leaves with an empty result.
  EXPECT_TRUE(module) << error;
  if (!module) return {};
  IPluginFactory* factory = module->factory();
  vdhost::HostApplication host("direct");

  void* obj = nullptr;
  EXPECT_EQ(factory->vtbl->createInstance(factory, id(processorCid()),
                                          id(Steinberg_Vst_IComponent_iid), &obj),
            kResultOk);
  auto* component = static_cast<IComponent*>(obj);
  // A second interface of the same object, with a reference of its own; that is why processor and
  // component are both released at the end.
  EXPECT_EQ(component->vtbl->queryInterface(component, id(Steinberg_Vst_IAudioProcessor_iid), &obj),
            kResultOk);
  auto* processor = static_cast<IAudioProcessor*>(obj);
  EXPECT_EQ(factory->vtbl->createInstance(factory, id(controllerCid()),
                                          id(Steinberg_Vst_IEditController_iid), &obj),
            kResultOk);
  auto* controller = static_cast<IEditController*>(obj);

  EXPECT_EQ(component->vtbl->initialize(component, host.context()), kResultOk);
  EXPECT_EQ(controller->vtbl->initialize(controller, host.context()), kResultOk);
  EXPECT_EQ(component->vtbl->activateBus(component, kAudio, kInput, 0, 1), kResultOk);
  EXPECT_EQ(component->vtbl->activateBus(component, kAudio, kOutput, 0, 1), kResultOk);
  SpeakerArrangement mono[2] = {kSpeakerArrMono, kSpeakerArrMono};
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &mono[0], 1, &mono[1], 1), kResultOk);
  // blockSize is the largest block the processor is told to expect, so it must be set before
  // activation, and no later block may exceed it.
  ProcessSetup setup{kOffline, kSample32, blockSize, static_cast<double>(sampleRate)};
  EXPECT_EQ(processor->vtbl->setupProcessing(processor, &setup), kResultOk);
  EXPECT_EQ(component->vtbl->setActive(component, 1), kResultOk);

  // Parameter ids by title, values through the controller's text parser.
  std::map<std::string, ParamID> ids;
  for (int32_t i = 0; i < controller->vtbl->getParameterCount(controller); ++i) {
    ParameterInfo info{};
    controller->vtbl->getParameterInfo(controller, i, &info);
    ids[vdhost::toUtf8(info.title)] = info.id;
  }
  std::map<int64_t, std::vector<vdhost::Point>> byBlock;
  for (const BlockValue& v : values) {
    EXPECT_TRUE(ids.count(v.name)) << v.name;
    std::u16string text = vdhost::toUtf16(v.text);
    double normalized = -1;
    EXPECT_EQ(
        controller->vtbl->getParamValueByString(controller, ids[v.name], text.data(), &normalized),
        kResultOk);
    // Offset 0 puts the change on the block's first sample: with blocks of 512, block 3 takes
    // effect at sample 1536.
    byBlock[v.block].push_back({ids[v.name], 0, normalized});
  }

  std::vector<float> output(input.size());
  std::vector<float> in(static_cast<size_t>(blockSize));
  for (size_t start = 0, block = 0; start < input.size();
       start += static_cast<size_t>(blockSize), ++block) {
    // The last block may be short: 1000 samples in blocks of 512 give 512 and then 488.
    const size_t n = std::min(static_cast<size_t>(blockSize), input.size() - start);
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start), n, in.begin());
    // A block without values gets an empty list from the map's operator[].
    vdhost::ParameterChanges changes(byBlock[static_cast<int64_t>(block)]);
    vdhost::MonoProcessData data(in.data(), output.data() + start, static_cast<int32_t>(n),
                                 changes.changes(), kOffline);
    EXPECT_EQ(processor->vtbl->process(processor, &data.data), kResultOk);
  }

  component->vtbl->setActive(component, 0);
  controller->vtbl->terminate(controller);
  component->vtbl->terminate(component);
  processor->vtbl->release(processor);
  component->vtbl->release(component);
  controller->vtbl->release(controller);
  return output;
}

}  // namespace vdtest
