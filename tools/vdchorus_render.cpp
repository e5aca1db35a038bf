// vdchorus-render: renders audio files through the vdchorus plug-in, loaded
// from its bundle and driven exactly as a VST 3 host drives it.
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Fixed by the build through macros. kConfiguredBundle may be empty, and bundleCandidates() then
// leaves it out.
constexpr char kBuiltTool[] = VDCHORUS_BUILT_TOOL;
constexpr char kBuiltBundle[] = VDCHORUS_DEFAULT_BUNDLE;
constexpr char kConfiguredBundle[] = VDCHORUS_INSTALLED_BUNDLE;
constexpr char kBundleName[] = VDCHORUS_BUNDLE_FILE;            // vdchorus.vst3
constexpr char kUserVst3Folder[] = VDCHORUS_USER_VST3_DIR;      // below HOME
constexpr char kPrefixVst3Folder[] = VDCHORUS_PREFIX_VST3_DIR;  // below the prefix
constexpr char kVersion[] = VDCHORUS_VERSION;

// stat follows links, so a link whose target is gone counts as missing. A folder counts as
// existing, which a bundle needs.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Recognizes one file under different spellings, symbolic links or hard links. The device is
// compared too, because inode numbers are unique only within a file system. False when either path
// cannot be examined.
bool sameInode(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Works on the text alone: "/usr/bin/x" gives "/usr/bin", "/x" gives "/" and "x" gives ".".
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string thisProgram() {
  char buf[PATH_MAX];
  // readlink does not end the text with a zero byte, so the string is built from the returned
  // length. On failure the result is empty, which bundleCandidates() takes as "not known".
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The program of the build tree loads the build tree's bundle; any other
// copy (an installed one) looks where the install puts the bundle: the
// per-user VST 3 folder, then the VST 3 folder of the prefix the program
// is installed under (<prefix>/bin/vdchorus-render), then the folder the
// build was configured to install into.
std::vector<std::string> bundleCandidates() {
  const std::string self = thisProgram();
  // Compared by inode, so the built program is recognized through a link too. The list then holds
  // one place, so a missing build bundle is reported instead of an installed one being loaded in
  // its stead.
  if (!self.empty() && sameInode(self, kBuiltTool)) return {kBuiltBundle};
  std::vector<std::string> places;
  if (const char* home = getenv("HOME"); home && *home)
    places.push_back(std::string(home) + "/" + kUserVst3Folder + "/" + kBundleName);
  if (!self.empty()) {
    // Two steps up: "/usr/local/bin/vdchorus-render" gives "/usr/local/bin" and then "/usr/local".
    // For a program in "/bin" the prefix is "/", which is dropped below to avoid a path that
    // starts with two slashes.
    const std::string prefix = folderOf(folderOf(self));
    places.push_back((prefix == "/" ? "" : prefix) + "/" + kPrefixVst3Folder + "/" + kBundleName);
  }
  if (*kConfiguredBundle) places.push_back(kConfiguredBundle);
  return places;
}

// The first place that exists wins, even if its bundle then fails to load; later places are not
// tried as a fallback. On failure the message names the places looked at.
std::string findBundle() {
  const std::vector<std::string> places = bundleCandidates();
  for (const std::string& p : places) {
    if (exists(p)) return p;
  }
  std::string list;
  for (const std::string& p : places) list += (list.empty() ? "" : ", ") + p;
  failure("no plug-in bundle found (looked at " + list +
          "); install it with cmake --install, or name one with --bundle");
}

// Owns the loaded module. Instances come from its factory, so callers keep the Plugin in a scope
// that outlasts them.
struct Plugin {
  std::unique_ptr<vdhost::Module> module;
  vst3::Uid processorCid{};
};

// "cannot load a: a: why" from the loader, which names the file again,
// with the file said once.
std::string withoutRepeats(std::string text) {
  // At each ": " the word before it is compared with what follows. In "cannot load a: a: why" the
  // word is "a", the text after the colon starts with "a: ", and those characters are erased,
  // leaving "cannot load a: why".
  for (size_t colon = text.find(": "); colon != std::string::npos;
       colon = text.find(": ", colon + 2)) {
    const size_t space = text.rfind(' ', colon);
    const size_t start = space == std::string::npos ? 0 : space + 1;
    const std::string word = text.substr(start, colon - start);
    if (!word.empty() && text.compare(colon + 2, word.size() + 2, word + ": ") == 0)
      text.erase(colon + 2, word.size() + 2);
  }
  return text;
}

Plugin loadPlugin(const std::string& requested) {
  // Without --bundle the standard places are searched; a bundle the user named is taken as it is,
  // with no fallback.
  const std::string bundle = requested.empty() ? findBundle() : requested;
  struct stat st;
  if (stat(bundle.c_str(), &st) != 0)
    failure("cannot load the plug-in bundle " + bundle + ": " + strerror(errno));
  // A relative path is relative to the current folder, never looked up on
  // the library search path.
  std::string loaded = bundle;
  if (bundle[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
      failure("cannot find the current folder: " + std::string(strerror(errno)));
    loaded = std::string(cwd) + "/" + bundle;
  }
  Plugin plugin;
  std::string error;
  plugin.module = vdhost::Module::open(loaded, &error);
  if (!plugin.module) {
    if (loaded != bundle) {
      // Puts the path as the user wrote it back into the loader's message. `loaded` is `bundle`
      // with a folder in front, so each replacement shortens the text and the search comes to an
      // end.
      for (size_t at; (at = error.find(loaded)) != std::string::npos;)
        error.replace(at, loaded.size(), bundle);
    }
    failure("cannot load the plug-in bundle " + bundle + ": " + withoutRepeats(error));
  }
  // A bundle can load and still offer no audio processor. Finding that out here leaves
  // newInstance() with a class id it can use.
  if (!vdhost::findProcessorClass(plugin.module->factory(), &plugin.processorCid)) {
    failure("the plug-in bundle " + bundle + " has no audio processor class");
  }
  return plugin;
}

std::mutex gInstanceMutex;  // instances of one module are made one at a time

std::unique_ptr<vdhost::PluginInstance> newInstance(const Plugin& plugin) {
  // Batch workers share one Plugin and come here at the same moment. The lock covers creation
  // alone, so rendering still runs in parallel, and it is released when failure() throws.
  std::lock_guard<std::mutex> lock(gInstanceMutex);
  std::string error;
  auto instance =
      vdhost::PluginInstance::create(plugin.module->factory(), plugin.processorCid, &error);
  if (!instance) failure("cannot use the plug-in in " + plugin.module->path() + ": " + error);
  return instance;
}

// Callers load the preset with startFrom() before this. blockSize is the upper limit for later
// process calls, and render() keeps to it by cutting its blocks to that length or less.
void activate(vdhost::PluginInstance& instance, double sampleRate, int32_t blockSize) {
  std::string error;
  if (!instance.activate({sampleRate, blockSize, vst3::kOffline}, &error)) {
    failure("the plug-in cannot process at " + plainText(sampleRate) + " Hz: " + error);
  }
}

// What the command line asks of the plug-in, resolved once and then shared unchanged by the files
// of a batch. The timed points keep their AutomationTime, because a time in seconds becomes a
// sample index only with a file's own rate.
struct Settings {
  std::vector<vdhost::Point> start;
  std::vector<std::pair<AutomationTime, TimedPoint>> timed;
  bool havePreset = false;
  vdhost::Preset preset;
};

// The instance serves to look up parameters and to compare the preset's class; the preset is not
// applied to it. A wrong name or preset therefore fails here, before an output is opened.
Settings readSettings(const Options& o, vdhost::PluginInstance& instance) {
  Settings s;
  for (const Assignment& a : o.sets) s.start.push_back(resolveAssignment(instance, a));
  for (const TimedAssignment& t : o.points) {
    // The 0 is a placeholder for the sample index, which renderFile() fills in for its file.
    s.timed.push_back(
        {t.time, {0, resolveAssignment(instance, t.assignment), t.assignment.origin}});
  }
  if (!o.presetIn.empty()) {
    s.preset = readPresetFile(o.presetIn, instance);
    s.havePreset = true;
  }
  return s;
}

// The --set values are not applied here. They follow as parameter points, through Automation in a
// render and through the process call in savePreset(), and so come after the preset's values.
void startFrom(vdhost::PluginInstance& instance, const Settings& s, const Options& o) {
  if (s.havePreset) applyPreset(instance, s.preset, o.presetIn);
}

// The starting settings through a fresh instance of their own, flushed to
// its processor by a block of no samples, saved as a preset.
void savePreset(const Plugin& plugin, const Settings& s, const Options& o, double sampleRate) {
  auto instance = newInstance(plugin);
  startFrom(*instance, s, o);
  activate(*instance, sampleRate, o.blockSize);
  // One buffer stands in for the channels on both sides, since a block of no samples gives nothing
  // to read or write. The extra element keeps it from being empty, so that there is an address to
  // pass even without channels.
  std::vector<float> silence(
      static_cast<size_t>(instance->outputChannels() + instance->inputChannels()) + 1);
  std::vector<const float*> inputs(static_cast<size_t>(instance->inputChannels()), silence.data());
  std::vector<float*> outputs(static_cast<size_t>(instance->outputChannels()), silence.data());
  instance->process(inputs.data(), outputs.data(), 0, s.start);
  writePresetFile(o.presetOut, *instance);
}

std::string peakText(float peak) {
  // Also keeps log10 away from 0, where it is minus infinity. A peak of 0.5 prints as "-6.0 dBFS"
  // and full scale as "+0.0 dBFS".
  if (peak <= 0) return "silent";
  char buf[32];
  snprintf(buf, sizeof buf, "%+.1f dBFS", 20.0 * log10(static_cast<double>(peak)));
  return buf;
}

std::string secondsText(double seconds) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.3f s", seconds);
  return buf;
}

// "(850x real time)", with a significant digit or two for short files,
// whose time is mostly the start of the program.
std::string speedText(double audioSeconds, double elapsed) {
  // A time or length of zero gives no meaningful factor, and the summary then leaves the speed
  // out.
  if (elapsed <= 0 || audioSeconds <= 0) return "";
  const double factor = audioSeconds / elapsed;
  char buf[48];
  if (factor >= 10) {
    snprintf(buf, sizeof buf, " (%.0fx real time)", factor);
  } else if (factor >= 0.1) {
    snprintf(buf, sizeof buf, " (%.1fx real time)", factor);
  } else {
    // Two significant digits, since a factor of 0.042 would print as 0.0 in the format above.
    snprintf(buf, sizeof buf, " (%.2gx real time)", factor);
  }
  return buf;
}

// What a render of one file did: its summary line and its warnings.
struct FileOutcome {
  // Texts are returned, not printed, so that renderBatch() can print those of one file together
  // while other files are still rendering.
  std::string summary;
  std::vector<std::string> warnings;
};

// Borrowed pointers to what a run's files have in common. The caller keeps the objects alive until
// its last renderFile() returns, and as they are const, several threads may read them at once.
struct Job {
  const Plugin* plugin;
  const Settings* settings;
  const Options* options;
};

// A time given in samples is used as it is, whatever the rate. Seconds are scaled and rounded to
// the nearest sample, halves upwards: 0.25 s at 22050 Hz is 5512.5 and becomes 5513.
int64_t sampleOf(const AutomationTime& time, int sampleRate) {
  if (time.samples >= 0) return time.samples;
  const double at = time.seconds * sampleRate;
  // Beyond what int64_t holds: past the end of any file.
  if (!(at < 9.2e18)) return INT64_MAX;
  return llround(at);
}

// One input (or the demo signal) through fresh instances into `output`.
// The same code renders a single file and each file of a batch, so a
// batch's outputs equal single renders bit for bit.
// `opened`, when given, is called with the source's sample rate before
// anything is rendered.
FileOutcome renderFile(const Job& job, const std::string& input, const std::string& output,
                       const ProgressReport& progress,
                       const std::function<void(int)>& opened = nullptr) {
  const Options& o = *job.options;
  std::unique_ptr<AudioSource> source;
  // The output is checked before the input is opened or an instance made, so a refused target
  // costs no work.
  checkOutput(output, o.noClobber);
  if (input.empty()) {
    source = std::make_unique<SignalSource>(demoSignal(), kDemoSampleRate);
  } else {
    refuseToOverwrite(input, output, "the input file");
    source = std::make_unique<FileSource>(input);
  }
  AudioFormat format = source->format();
  // From here on `format` describes the output: the encoding is replaced, while channels, rate and
  // expected length stay those of the source.
  format.format = chooseOutputFormat(format.format, output, o.format, o.encoding, format.channels,
                                     format.sampleRate);
  // The earliest point at which the rate is known and the output format accepted. If the callback
  // throws, as a failed preset save does, no audio has been rendered.
  if (opened) opened(format.sampleRate);

  std::vector<std::unique_ptr<vdhost::PluginInstance>> instances;
  // One instance per channel, so a stereo file gets two with separate state. They are made anew
  // for each file, which keeps the tail of one file out of the next.
  while (static_cast<int>(instances.size()) < format.channels)
    instances.push_back(newInstance(*job.plugin));
  for (auto& instance : instances) {
    startFrom(*instance, *job.settings, o);
    activate(*instance, format.sampleRate, o.blockSize);
  }

  std::vector<TimedPoint> timed;
  for (const auto& [time, point] : job.settings->timed) {
    // Works on a copy: the settings are shared with other threads, and the sample index holds for
    // this file's rate alone.
    TimedPoint p = point;
    p.sample = sampleOf(time, format.sampleRate);
    timed.push_back(p);
  }
  FileOutcome outcome;
  const Automation automation(job.settings->start, timed, o.blockSize, format.frames,
                              &outcome.warnings);

  const auto started = std::chrono::steady_clock::now();
  // The writer works on the descriptor of the pending file, not on `output`. The order below
  // matters: close the writer so the file is complete, read it back, and commit last, so that an
  // exception at any earlier step comes before the output is put in place.
  PendingFile file(output, o.noClobber);
  AudioWriter writer(file.fd(), output, format);
  const bool floatOutput = isFloatEncoding(format.format);
  const RenderResult result =
      render(instances, *source, writer, automation, o.blockSize, floatOutput, progress);
  writer.close();
  AudioFormat written = format;
  // The check uses the count really rendered, because the source's own figure may be unknown or
  // too high.
  written.frames = result.frames;
  checkWrittenFile(file.temporaryPath(), output, written);
  file.commit();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const double rate = format.sampleRate;
  const double seconds = static_cast<double>(result.frames) / rate;
  // A file cut short is rendered as far as it goes and earns a warning, not a failure. For
  // example, a header declaring 96000 frames at 48000 Hz over 48000 real ones is reported as 2.000
  // s against 1.000 s.
  const int64_t declared = source->declaredFrames();
  // A length libsndfile could not learn (a stream) is no declaration.
  if (declared > result.frames && declared < INT64_MAX / 2) {
    outcome.warnings.push_back(input + ": the header declares " + std::to_string(declared) +
                               " frames (" + secondsText(static_cast<double>(declared) / rate) +
                               ") but the file holds " + std::to_string(result.frames) + " (" +
                               secondsText(seconds) + "); rendered those");
  }
  std::string notes;
  // Reported twice on purpose: in full as a warning and in brief in the summary line.
  if (result.nonFinite > 0) {
    const std::string first = secondsText(static_cast<double>(result.firstNonFinite) / rate);
    const std::string count =
        std::to_string(result.nonFinite) + (result.nonFinite == 1 ? " sample" : " samples");
    outcome.warnings.push_back(output + ": " + count + " of the output not a number or infinite " +
                               "(the first at " + first + "); " +
                               (floatOutput ? "written as they are" : "written as 0"));
    notes += ", " + count + " non-finite (first at " + first + ")";
  }
  if (result.clipped > 0) {
    notes += ", " + std::to_string(result.clipped) +
             (result.clipped == 1 ? " sample" : " samples") +
             " clipped at full scale (use --encoding float or lower the input level)";
  }
  char figures[160];
  snprintf(figures, sizeof figures, "%.2f s, %d ch, %d Hz, ", seconds, format.channels,
           format.sampleRate);
  char took[48];
  snprintf(took, sizeof took, "; rendered in %.2f s", elapsed);
  outcome.summary = output + ": " + figures + formatText(format.format) + took +
                    speedText(seconds, elapsed) + "; peak " + peakText(result.peak) + notes;
  return outcome;
}

void printWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings)
    fprintf(stderr, "vdchorus-render: warning: %s\n", w.c_str());
}

// The first instance is a probe: it shows the channel counts and resolves the settings, then goes
// away on return. Renders make their own, so nothing done to it can colour the output.
Plugin loadMonoPlugin(const Options& o, Settings* settings) {
  Plugin plugin = loadPlugin(o.bundle);
  auto first = newInstance(plugin);
  // render() gives each instance one input and one output pointer, so a plug-in with another
  // layout would reach past them.
  if (first->inputChannels() != 1 || first->outputChannels() != 1) {
    failure("the plug-in has " + std::to_string(first->inputChannels()) + " input and " +
            std::to_string(first->outputChannels()) +
            " output channels; vdchorus-render runs mono plug-ins");
  }
  *settings = readSettings(o, *first);
  return plugin;
}

int renderAudio(const Options& o) {
  Settings settings;
  const Plugin plugin = loadMonoPlugin(o, &settings);
  // The collisions between the named files are looked for before anything is written. An output
  // that replaced its own input or preset would destroy what the user still needs.
  refuseToOverwrite(o.presetIn, o.output, "the preset");
  refuseToOverwrite(o.input, o.presetOut, "the input file");
  if (!o.presetOut.empty() && sameFile(o.output, o.presetOut))
    usageError("the output and --save-preset name the same file " + o.output);
  ProgressBar progress(!o.quiet);
  const Job job{&plugin, &settings, &o};
  // The preset is saved from a callback because the sample rate is not known until renderFile()
  // has opened the source.
  const FileOutcome outcome = renderFile(
      job, o.mode == Mode::Demo ? std::string() : o.input, o.output,
      [&](int64_t done, int64_t total) { progress.update(done, total); },
      [&](int sampleRate) {
        // Saved at the rate of the input, as the settings are used.
        if (!o.presetOut.empty()) savePreset(plugin, settings, o, sampleRate);
      });
  // The bar is cleared before the warnings and the summary, which would otherwise run into its
  // line.
  progress.finish();
  if (!o.quiet) {
    printWarnings(outcome.warnings);
    printf("%s\n", outcome.summary.c_str());
  }
  return 0;
}

// The output of `input` in the batch's folder: its name, with the
// extension of --format when one is given.
std::string batchOutput(const Options& o, const std::string& input) {
  std::string name = nameOf(input);
  if (!o.format.empty()) {
    const size_t dot = name.find_last_of('.');
    // Only the last extension is replaced, so with --format flac "take.1.wav" becomes
    // "take.1.flac". A dot at the very start is part of the name: ".take" becomes ".take.flac".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    name += "." + o.format;
  }
  // back() needs text in outDir, which parseOptions() ensures: it chooses batch mode only for a
  // folder that is not empty.
  return (o.outDir.back() == '/' ? o.outDir : o.outDir + "/") + name;
}

// Plans the outputs, lets worker threads take files one after another, and draws the progress from
// the calling thread. A file that fails is reported and counted, and the others go on. Faults in
// the plug-in, the settings or the folder are raised before the threads start and end the whole
// run.
int renderBatch(const Options& o) {
  Settings settings;
  const Plugin plugin = loadMonoPlugin(o, &settings);
  struct stat st;
  if (stat(o.outDir.c_str(), &st) != 0) {
    // Only a folder that is missing is made, and only its last level: a missing parent makes mkdir
    // fail, and errno then tells why.
    if (errno != ENOENT || mkdir(o.outDir.c_str(), 0777) != 0)
      failure("cannot make the folder " + o.outDir + ": " + strerror(errno));
  } else if (!S_ISDIR(st.st_mode)) {
    failure("--out-dir " + o.outDir + " is not a folder");
  }
  for (const std::string& input : o.inputs) refuseToOverwrite(input, o.presetOut, "the input file");
  // A batch may mix sample rates, so no input can set the one for the preset; the demo signal's
  // fixed rate serves instead.
  if (!o.presetOut.empty()) savePreset(plugin, settings, o, kDemoSampleRate);

  const size_t count = o.inputs.size();
  std::vector<std::string> outputs(count), errors(count);
  std::vector<FileOutcome> outcomes(count);
  // char and not bool: vector<bool> packs its elements into shared words, and workers setting
  // neighbouring entries would then race.
  std::vector<char> failed(count, 0);
  std::map<std::string, size_t> taken;  // output -> the input that renders to it
  for (size_t i = 0; i < count; ++i) {
    outputs[i] = batchOutput(o, o.inputs[i]);
    // Links are followed so that two spellings of one target meet under one key. "x/a.wav" and
    // "y/a.wav" both render to a.wav in the folder: the first keeps it, and the second is marked
    // failed before any worker could write over it.
    const std::string key = followLinks(outputs[i]);
    if (auto it = taken.find(key); it != taken.end()) {
      failed[i] = 1;
      errors[i] = o.inputs[i] + ": renders to " + outputs[i] + ", as " + o.inputs[it->second] +
                  " does; not rendered";
    } else {
      taken[key] = i;
    }
  }

  const unsigned cores = std::thread::hardware_concurrency();
  // No more threads than files: 3 files with -j 8 start 3. hardware_concurrency() may answer 0
  // when it cannot tell, and one thread is used then.
  const size_t jobs =
      std::min(count, static_cast<size_t>(o.jobs > 0 ? o.jobs : (cores > 0 ? cores : 1)));
  // Progress by file: thousandths of each file done.
  std::vector<std::atomic<int>> done(count);
  for (auto& d : done) d.store(0);
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::atomic<size_t> written{0};
  std::mutex lock;
  std::condition_variable changed;
  ProgressBar progress(!o.quiet);
  const Job job{&plugin, &settings, &o};
  const auto started = std::chrono::steady_clock::now();

  auto worker = [&] {
    for (;;) {
      if (interrupted()) return;
      // The atomic step hands each index to exactly one worker, so the entries of the vectors at
      // that index need no lock while the file renders.
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      if (!failed[i]) {
        // Nothing may escape from a thread's function, as that would end the program. The error is
        // stored as text for this file instead.
        try {
          outcomes[i] = renderFile(job, o.inputs[i], outputs[i], [&, i](int64_t d, int64_t t) {
            // For a source of unknown length, total -1, the entry stays at 0 until the file is
            // done. 441000 of 1764000 frames store 250, and the minimum holds a source that yields
            // more than it announced at 1000.
            if (t > 0) done[i].store(static_cast<int>(std::min<int64_t>(1000, d * 1000 / t)));
          });
        } catch (const ToolError& e) {
          failed[i] = 1;
          // The empty text keeps an interrupted file from being reported by itself; the closing
          // message covers it.
          errors[i] = e.exitCode() == kExitInterrupted ? "" : e.what();
        } catch (const std::exception& e) {
          failed[i] = 1;
          errors[i] = e.what();
        }
      }
      // Failed files count as done too, or the bar could not reach its end.
      done[i].store(1000);
      if (!failed[i]) written.fetch_add(1);
      // The lock keeps the messages of two files apart and guards the progress bar, which has no
      // lock of its own and is updated by the calling thread under the same mutex.
      std::lock_guard<std::mutex> g(lock);
      progress.finish();  // the line is cleared for the file's messages
      if (!o.quiet && !failed[i]) {
        printWarnings(outcomes[i].warnings);
        printf("%s\n", outcomes[i].summary.c_str());
        fflush(stdout);
      } else if (failed[i] && !errors[i].empty()) {
        const std::string& e = errors[i];
        // The input's name is put in front only when the message mentions neither file, so that
        // the user can tell which one failed without reading its name twice.
        const bool named =
            e.find(o.inputs[i]) != std::string::npos || e.find(outputs[i]) != std::string::npos;
        fprintf(stderr, "vdchorus-render: %s%s\n", named ? "" : (o.inputs[i] + ": ").c_str(),
                e.c_str());
      }
      // Raised while the lock is held. The waiting thread tests the count under that lock, so the
      // notification cannot fall between its test and its wait.
      finished.fetch_add(1);
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (size_t t = 0; t < jobs; ++t) threads.emplace_back(worker);
  {
    std::unique_lock<std::mutex> g(lock);
    while (finished.load() < count && !interrupted()) {
      // The wait gives the lock up, which lets workers report. Its limit of 100 ms keeps the bar
      // moving between finished files and lets an interruption, which signals nothing here, be
      // noticed.
      changed.wait_for(g, std::chrono::milliseconds(100));
      int64_t sum = 0;
      for (auto& d : done) sum += d.load();
      // Thousandths over all files: of 3 files, one finished and one half done make 1500 of 3000,
      // shown as 50%.
      progress.update(sum, static_cast<int64_t>(count) * 1000,
                      std::to_string(finished.load()) + "/" + std::to_string(count) + " files");
    }
  }
  // The lock was released with the block above; a worker waiting for it could otherwise not end.
  // The threads refer to locals of this function, so they are joined before it goes on, even after
  // an interruption.
  for (std::thread& t : threads) t.join();
  progress.finish();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  size_t failures = 0;
  // Needs no lock, as the workers have ended. Inputs refused for a doubled output count as
  // failures too.
  for (char f : failed) failures += f ? 1 : 0;
  // Comes before the normal summary and is printed even with --quiet, so the user learns how many
  // outputs exist.
  if (interrupted()) {
    fprintf(stderr, "vdchorus-render: interrupted; %zu of %zu files were written, no others\n",
            written.load(), count);
    return kExitInterrupted;
  }
  if (!o.quiet) {
    printf("%zu of %zu files rendered into %s in %.2f s (%.1f files/s)%s\n", count - failures,
           count, o.outDir.c_str(), elapsed,
           elapsed > 0 ? static_cast<double>(count - failures) / elapsed : 0.0,
           failures ? (", " + std::to_string(failures) + " failed").c_str() : "");
  }
  return failures ? kExitFailure : 0;
}

int savePresetOnly(const Options& o) {
  Settings settings;
  const Plugin plugin = loadMonoPlugin(o, &settings);
  // There is no input to take a rate from, so a fixed one is used to activate the instance.
  savePreset(plugin, settings, o, 48000);
  if (!o.quiet) printf("%s: preset saved\n", o.presetOut.c_str());
  return 0;
}

int info(const Options& o) {
  // Goes past loadMonoPlugin(), so a plug-in with other channel counts can still be described. The
  // new instance gets no settings and therefore shows its defaults.
  Plugin plugin = loadPlugin(o.bundle);
  auto instance = newInstance(plugin);
  printInfo(*plugin.module, *instance, stdout);
  return 0;
}

int run(const Options& o) {
  // Help and version return without touching the plug-in and so work where none is installed.
  switch (o.mode) {
    case Mode::Help: fputs(usageText().c_str(), stdout); return 0;
    case Mode::Version: printf("vdchorus-render %s\n", kVersion); return 0;
    case Mode::Info: return info(o);
    case Mode::SavePresetOnly: return savePresetOnly(o);
    case Mode::Batch: return renderBatch(o);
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
