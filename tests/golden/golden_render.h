// Golden renders: a table of cases (tests/golden/renders.txt), each a
// signal, a sample rate, a block size and parameter settings with their
// automation, together with a hash of the output bits that the plug-in gave
// for them when the table was made.  This file reads the table, makes each
// case's input and renders it through a built bundle as a host does.  It
// needs nothing but the host layer, so that a build for another processor
// can render the same table and show that its output bits are the same.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace vdgolden {

// A parameter value as a user types it: a parameter title and the number
// the controller reads as its plain value ("Rate", "0.5").
struct Setting {
  std::string name;
  std::string value;
};

// A setting that starts at a sample of the render.
struct TimedSetting {
  int64_t sample = 0;
  Setting setting;
};

// How a case is rendered.  `Both`: through the bundle and through the
// render tool; each timed setting applies at the start of the first block
// that starts at or after its sample (the tool's rule).  `Bundle`: through
// the bundle only; each timed setting is a point at its own sample, inside
// its block.
enum class Via { Both, Bundle };

struct GoldenCase {
  std::string name;
  Via via = Via::Both;
  int sampleRate = 48000;
  int32_t blockSize = 512;
  int64_t frames = 0;
  uint32_t seed = 1;
  std::vector<Setting> start;        // at offset 0 of the first block
  std::vector<TimedSetting> points;  // in sample order
  std::string hash;                  // 16 hex digits, as in the table
  int line = 0;                      // in the table, for messages
};

// The table this build checks: $VDCHORUS_GOLDEN_TABLE if set, else the one
// in the source tree.
std::string tablePath();

// Reads the table.  Lines starting with '#' and empty lines are comments.
bool readTable(const std::string& path, std::vector<GoldenCase>* cases, std::string* error);

// Writes the table again with new hashes, one per case in table order,
// keeping every other byte.
bool rewriteHashes(const std::string& path, const std::vector<std::string>& hashes,
                   std::string* error);

// The case's input: a triangle wave, noise and, in the last eighth, silence
// through which the effect's feedback decays.  Made with integer arithmetic
// and exactly rounded float operations only, so it is the same on every
// processor.
std::vector<float> goldenInput(const GoldenCase& c);

// Renders the case through the bundle (or module file) at `bundle`, with
// the host layer: one processor and its controller, activated at the case's
// rate and block size, the input in blocks of blockSize samples (the last
// may be shorter).
bool renderThroughBundle(const std::string& bundle, const GoldenCase& c, std::vector<float>* out,
                         std::string* error);

// 64-bit FNV-1a over the output's bits, each sample as its 4 bytes in
// little-endian order, as 16 lower-case hex digits.
std::string hashOf(const std::vector<float>& samples);

// What a failure says about regenerating the table.
std::string regenerateAdvice();

}  // namespace vdgolden
