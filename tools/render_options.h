// The command line of vdchorus-render, parsed into what to do.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace vdrender {

// NAME=VALUE as the user wrote it; `origin` repeats the option for messages.
struct Assignment {
  std::string name;
  std::string value;
  std::string origin;
};

// A point in time of the input: seconds, or a sample index.
struct AutomationTime {
  double seconds = 0;
  int64_t samples = -1;  // 0 or above: given in samples
  std::string text;
};

struct TimedAssignment {
  AutomationTime time;
  Assignment assignment;
};

enum class Mode { Render, Batch, Demo, Info, SavePresetOnly, Help, Version };

struct Options {
  Mode mode = Mode::Render;
  std::string input;
  std::string output;
  std::vector<std::string> inputs;  // batch: every input, rendered into outDir
  std::string outDir;
  int jobs = 0;           // batch: files at once; 0: one per core
  std::string bundle;     // empty: the default bundle
  std::string presetIn;   // --preset
  std::string presetOut;  // --save-preset
  std::vector<Assignment> sets;
  std::vector<TimedAssignment> points;
  int32_t blockSize = 512;
  std::string format;    // empty, or a name of writableFormatNames()
  std::string encoding;  // empty, pcm16, pcm24, pcm32 or float
  bool quiet = false;
  bool noClobber = false;
};

inline constexpr int32_t kMaxBlockSize = 65536;
inline constexpr int kMaxJobs = 256;

// Throws ToolError (usage) for anything malformed.
Options parseOptions(int argc, const char* const* argv);

// "2.5s", "250ms", "1:02.5" (minutes and seconds), "0:01:02.5" (hours,
// minutes and seconds), "44100smp", or a bare number of seconds.
AutomationTime parseTime(const std::string& text);

std::string usageText();

}  // namespace vdrender
