// vdchorus-render: renders audio files through the vdchorus plug-in, loaded
// from its bundle and driven exactly as a VST 3 host drives it.
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/describe.h"
#include "host/module.h"
#include "host/plugin_instance.h"
#include "tools/audio_file.h"
#include "tools/automation.h"
#include "tools/demo_signal.h"
#include "tools/interruption.h"
#include "tools/parameter_values.h"
#include "tools/pending_file.h"
#include "tools/plugin_info.h"
#include "tools/preset_file.h"
#include "tools/progress_bar.h"
#include "tools/render_loop.h"
#include "tools/render_options.h"
#include "tools/tool_error.h"

namespace vdrender {

namespace {

constexpr char kBuiltBundle[] = VDCHORUS_DEFAULT_BUNDLE;
constexpr char kInstalledBundle[] = VDCHORUS_INSTALLED_BUNDLE;
constexpr char kVersion[] = VDCHORUS_VERSION;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct Plugin {
  std::unique_ptr<vdhost::Module> module;
  vst3::Uid processorCid{};
};

Plugin loadPlugin(const std::string& requested) {
  std::string bundle = requested;
  if (bundle.empty()) {
    bundle = exists(kBuiltBundle) ? kBuiltBundle : kInstalledBundle;
    if (!exists(bundle)) {
      failure(std::string("no plug-in bundle found at ") + kBuiltBundle + " or " +
              kInstalledBundle + "; build or install it, or name one with --bundle");
    }
  }
  Plugin plugin;
  std::string error;
  plugin.module = vdhost::Module::open(bundle, &error);
  if (!plugin.module) failure("cannot load the plug-in bundle " + bundle + ": " + error);
  if (!vdhost::findProcessorClass(plugin.module->factory(), &plugin.processorCid)) {
    failure("the plug-in bundle " + bundle + " has no audio processor class");
  }
  return plugin;
}

std::unique_ptr<vdhost::PluginInstance> newInstance(const Plugin& plugin) {
  std::string error;
  auto instance =
      vdhost::PluginInstance::create(plugin.module->factory(), plugin.processorCid, &error);
  if (!instance) failure("cannot use the plug-in in " + plugin.module->path() + ": " + error);
  return instance;
}

void activate(vdhost::PluginInstance& instance, double sampleRate, int32_t blockSize) {
  std::string error;
  if (!instance.activate({sampleRate, blockSize, vst3::kOffline}, &error)) {
    failure("the plug-in cannot process at " + plainText(sampleRate) + " Hz: " + error);
  }
}

struct Settings {
  std::vector<vdhost::Point> start;
  std::vector<std::pair<AutomationTime, TimedPoint>> timed;
  bool havePreset = false;
  vdhost::Preset preset;
};

Settings readSettings(const Options& o, vdhost::PluginInstance& instance) {
  Settings s;
  for (const Assignment& a : o.sets) s.start.push_back(resolveAssignment(instance, a));
  for (const TimedAssignment& t : o.points) {
    s.timed.push_back(
        {t.time, {0, resolveAssignment(instance, t.assignment), t.assignment.origin}});
  }
  if (!o.presetIn.empty()) {
    s.preset = readPresetFile(o.presetIn, instance);
    s.havePreset = true;
  }
  return s;
}

void startFrom(vdhost::PluginInstance& instance, const Settings& s, const Options& o) {
  if (s.havePreset) applyPreset(instance, s.preset, o.presetIn);
}

// The starting settings through a fresh instance of their own, flushed to
// its processor by a block of no samples, saved as a preset.
void savePreset(const Plugin& plugin, const Settings& s, const Options& o, double sampleRate) {
  auto instance = newInstance(plugin);
  startFrom(*instance, s, o);
  activate(*instance, sampleRate, o.blockSize);
  std::vector<float> silence(
      static_cast<size_t>(instance->outputChannels() + instance->inputChannels()) + 1);
  std::vector<const float*> inputs(static_cast<size_t>(instance->inputChannels()), silence.data());
  std::vector<float*> outputs(static_cast<size_t>(instance->outputChannels()), silence.data());
  instance->process(inputs.data(), outputs.data(), 0, s.start);
  writePresetFile(o.presetOut, *instance);
}

std::string peakText(float peak) {
  if (peak <= 0) return "silent";
  char buf[32];
  snprintf(buf, sizeof buf, "%+.1f dBFS", 20.0 * log10(static_cast<double>(peak)));
  return buf;
}

int renderAudio(const Options& o) {
  Plugin plugin = loadPlugin(o.bundle);
  auto first = newInstance(plugin);
  if (first->inputChannels() != 1 || first->outputChannels() != 1) {
    failure("the plug-in has " + std::to_string(first->inputChannels()) + " input and " +
            std::to_string(first->outputChannels()) +
            " output channels; vdchorus-render runs mono plug-ins");
  }
  Settings settings = readSettings(o, *first);

  std::unique_ptr<AudioSource> source;
  if (o.mode == Mode::Demo) {
    source = std::make_unique<SignalSource>(demoSignal(), kDemoSampleRate);
  } else {
    source = std::make_unique<FileSource>(o.input);
  }
  refuseToOverwrite(o.input, o.output, "the input file");
  refuseToOverwrite(o.presetIn, o.output, "the preset");
  refuseToOverwrite(o.input, o.presetOut, "the input file");
  if (!o.presetOut.empty() && sameFile(o.output, o.presetOut))
    usageError("the output and --save-preset name the same file " + o.output);
  AudioFormat format = source->format();
  format.format = chooseOutputFormat(format.format, o.output, o.format, o.encoding, format.channels,
                                     format.sampleRate);

  if (!o.presetOut.empty()) savePreset(plugin, settings, o, format.sampleRate);

  std::vector<std::unique_ptr<vdhost::PluginInstance>> instances;
  instances.push_back(std::move(first));
  while (static_cast<int>(instances.size()) < format.channels)
    instances.push_back(newInstance(plugin));
  for (auto& instance : instances) {
    startFrom(*instance, settings, o);
    activate(*instance, format.sampleRate, o.blockSize);
  }

  std::vector<TimedPoint> timed;
  for (auto& [time, point] : settings.timed) {
    point.sample = time.samples >= 0 ? time.samples : llround(time.seconds * format.sampleRate);
    timed.push_back(point);
  }
  std::vector<std::string> warnings;
  const Automation automation(settings.start, timed, o.blockSize, format.frames, &warnings);
  if (!o.quiet) {
    for (const std::string& w : warnings)
      fprintf(stderr, "vdchorus-render: warning: %s\n", w.c_str());
  }

  const auto started = std::chrono::steady_clock::now();
  PendingFile file(o.output);
  AudioWriter writer(file.fd(), o.output, format);
  ProgressBar progress(!o.quiet);
  const RenderResult result = render(instances, *source, writer, automation, o.blockSize,
                                     isIntegerEncoding(format.format), progress);
  writer.close();
  file.commit();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (!o.quiet) {
    const double seconds = static_cast<double>(result.frames) / format.sampleRate;
    std::string clipped;
    if (result.clipped > 0) clipped = ", " + std::to_string(result.clipped) + " samples clipped";
    printf("%s: %.2f s, %d ch, %d Hz, %s; rendered in %.2f s (%.0fx real time); peak %s%s\n",
           o.output.c_str(), seconds, format.channels, format.sampleRate,
           formatText(format.format).c_str(), elapsed, elapsed > 0 ? seconds / elapsed : 0.0,
           peakText(result.peak).c_str(), clipped.c_str());
  }
  return 0;
}

int savePresetOnly(const Options& o) {
  Plugin plugin = loadPlugin(o.bundle);
  auto first = newInstance(plugin);
  Settings settings = readSettings(o, *first);
  savePreset(plugin, settings, o, 48000);
  if (!o.quiet) printf("%s: preset saved\n", o.presetOut.c_str());
  return 0;
}

int info(const Options& o) {
  Plugin plugin = loadPlugin(o.bundle);
  auto instance = newInstance(plugin);
  printInfo(*plugin.module, *instance, stdout);
  return 0;
}

int run(const Options& o) {
  switch (o.mode) {
    case Mode::Help: fputs(usageText().c_str(), stdout); return 0;
    case Mode::Version: printf("vdchorus-render %s\n", kVersion); return 0;
    case Mode::Info: return info(o);
    case Mode::SavePresetOnly: return savePresetOnly(o);
    case Mode::Render:
    case Mode::Demo: return renderAudio(o);
  }
  return 0;
}

}  // namespace

}  // namespace vdrender

int main(int argc, char** argv) {
  vdrender::watchForInterruption();
  try {
    return vdrender::run(vdrender::parseOptions(argc, argv));
  } catch (const vdrender::ToolError& e) {
    fprintf(stderr, "vdchorus-render: %s\n", e.what());
    return e.exitCode();
  } catch (const std::exception& e) {
    fprintf(stderr, "vdchorus-render: %s\n", e.what());
    return vdrender::kExitFailure;
  }
}
