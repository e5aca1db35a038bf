/*
 * Turns rows of a text table into renders that can be compared by hash. A row is checked word by
 * word before its case is kept; the render then makes the input from the case's seed, resolves the
 * settings to normalized points grouped by block, activates the instance and feeds it one block at
 * a time. The hash is taken over the whole output afterwards. Failures come back as false with a
 * reason in the caller's string. Rewriting picks out case lines by the same test as reading and in
 * the same order, which is what pairs each hash with its case.
 */
#include "tests/golden/golden_render.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/module.h"
#include "host/plugin_instance.h"

namespace vdgolden {

namespace {

// An empty part in the middle is kept, one at the end is not: "a,,b" gives three parts, "a," gives
// one, and empty text gives none. parseSetting refuses an empty part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// The first '=' divides, so "A=b=c" has the value "b=c". Both sides must be non-empty, and *s is
// untouched on failure.
bool parseSetting(const std::string& text, Setting* s) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
  s->name = text.substr(0, eq);
  s->value = text.substr(eq + 1);
  return true;
}

// The whole text must be a decimal number: "48k" stops at the 'k' and fails. A number too large
// for strtoll comes back as the type's limit, which lies outside the ranges passed in this file
// and so is refused too. *value is written only on success.
bool parseInt(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  char* end = nullptr;
  const long long v = strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

bool parseCase(const std::string& line, GoldenCase* c, std::string* why) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string word; in >> word;) f.push_back(word);
  // Words are divided by blanks, so a setting cannot contain one, and an empty list must be
  // written "-": left out, it would leave eight words.
  if (f.size() != 9) {
    *why = "expected 9 fields (name via rate block frames seed start points hash)";
    return false;
  }
  auto bad = [&](const std::string& text) {
    *why = text;
    return false;
  };
  c->name = f[0];
  if (f[1] == "both") {
    c->via = Via::Both;
  } else if (f[1] == "bundle") {
    c->via = Via::Bundle;
  } else {
    *why = "via is 'both' or 'bundle'";
    return false;
  }
  int64_t v = 0;
  if (!parseInt(f[2], 1, 10000000, &v)) return bad("bad sample rate");
  c->sampleRate = static_cast<int>(v);
  if (!parseInt(f[3], 1, 65536, &v)) return bad("bad block size");
  c->blockSize = static_cast<int32_t>(v);
  // The frame count must be read before the points, whose samples are checked against it.
  if (!parseInt(f[4], 1, 100000000, &c->frames)) return bad("bad frame count");
  if (!parseInt(f[5], 0, 0xFFFFFFFFll, &v)) return bad("bad seed");
  c->seed = static_cast<uint32_t>(v);
  if (f[6] != "-") {
    for (const std::string& part : split(f[6], ',')) {
      Setting s;
      if (!parseSetting(part, &s)) return bad("bad start setting " + part);
      c->start.push_back(s);
    }
  }
  if (f[7] != "-") {
    for (const std::string& part : split(f[7], ',')) {
      const size_t colon = part.find(':');
      TimedSetting t;
      // The colon test comes first because the later operands use its position. With 1000 frames,
      // "999:Rate=2" is the latest point accepted; 1000 lies past the render.
      if (colon == std::string::npos ||
          !parseInt(part.substr(0, colon), 0, c->frames - 1, &t.sample) ||
          !parseSetting(part.substr(colon + 1), &t.setting)) {
        *why = "bad point " + part + " (SAMPLE:Name=Value, inside the render)";
        return false;
      }
      // Equal samples pass, so several parameters can change at one sample.
      if (!c->points.empty() && t.sample < c->points.back().sample)
        return bad("points out of sample order");
      c->points.push_back(t);
    }
  }
  c->hash = f[8];
  // Hashes are compared as text, so an upper-case digit could never match what hashOf writes.
  if (c->hash.size() != 16 || c->hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
    *why = "the hash is 16 lower-case hex digits";
    return false;
  }
  return true;
}

// Leading blanks are skipped, so an indented '#' still starts a comment and a lone carriage return
// counts as empty. Reader and rewriter must agree on this test, or hashes would land on the wrong
// rows.
bool isCaseLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  return first != std::string::npos && line[first] != '#';
}

// Adds `point` to `points`; with `oneAtBlockStart` a later value for the
// same parameter replaces an earlier one, as the render tool does.
void addPoint(std::vector<vdhost::Point>* points, const vdhost::Point& point,
              bool oneAtBlockStart) {
  // Rate=1 at the start and a later Rate=2 moved to the same block leave one point with 2, in the
  // earlier one's place. Without the flag both points stay, in the order added.
  if (oneAtBlockStart) {
    for (vdhost::Point& p : *points) {
      if (p.id == point.id) {
        p = point;
        return;
      }
    }
  }
  points->push_back(point);
}

}  // namespace

std::string tablePath() {
  const char* path = getenv("VDCHORUS_GOLDEN_TABLE");
  // A variable set to an empty string counts as unset.
  return path && *path ? path : VDCHORUS_GOLDEN_TABLE;
}

bool readTable(const std::string& path, std::vector<GoldenCase>* cases, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  cases->clear();
  std::string line;
  // Comment and empty lines are counted too, so the number in a message is the line an editor
  // shows.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!isCaseLine(line)) continue;
    GoldenCase c;
    c.line = number;
    std::string why;
    if (!parseCase(line, &c, &why)) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      // The cases read before the bad line stay in *cases; a caller that ignores the result works
      // with those.
      return false;
    }
    cases->push_back(c);
  }
  return true;
}

bool rewriteHashes(const std::string& path, const std::vector<std::string>& hashes,
                   std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string text, line;
  size_t next = 0;
  while (std::getline(in, line)) {
    if (isCaseLine(line)) {
      // The hash is the last word: `end` is its last character and `start` the blank before it.
      // isCaseLine has already shown that the line has a non-blank character, so `end` is valid.
      const size_t end = line.find_last_not_of(" \t\r");
      const size_t start = line.find_last_of(" \t", end);
      // Catches more case lines than hashes; the check after the loop catches fewer.
      if (next >= hashes.size() || start == std::string::npos) {
        *error = "the table changed while it was rendered";
        return false;
      }
      line = line.substr(0, start + 1) + hashes[next++];
    }
    text += line + "\n";
  }
  in.close();
  if (next != hashes.size()) {
    *error = "the table changed while it was rendered";
    return false;
  }
  // Opening truncates the table, so this waits until the new text is complete in memory and the
  // counts agree. A mismatch leaves the file as it was.
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  // Tested after close, because buffered text may reach the disk only then and a write error would
  // show no earlier.
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

std::vector<float> goldenInput(const GoldenCase& c) {
  std::vector<float> x(static_cast<size_t>(c.frames));
  // The division rounds down: 1000 frames end in 125 zeros, starting at sample 875, and fewer than
  // 8 frames have none.
  const int64_t quiet = c.frames - c.frames / 8;
  // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence depends on the seed
  // alone.
  uint32_t r = c.seed * 2654435761u + 12345u;
  for (int64_t i = 0; i < c.frames; ++i) {
    r = r * 1664525u + 1013904223u;
    if (i >= quiet) continue;  // zeros
    // Both terms are exact in float: a 23-bit integer scaled by a power of
    // two, and a division of small integers, rounded once.
    const float noise = static_cast<float>(r >> 9) * 0x1p-23f - 0.5f;
    // A period of 200 samples: t = 0 gives -0.5, t = 100 gives 0.5 and t = 150 gives 0. With the
    // noise also within half a unit of zero, the weighted sum stays within about 0.5 either way.
    const int t = static_cast<int>(i % 200);
    const float triangle = static_cast<float>(t < 100 ? t : 200 - t) / 100.0f - 0.5f;
    x[static_cast<size_t>(i)] = 0.8f * triangle + 0.2f * noise;
  }
  return x;
}

bool renderThroughBundle(const std::string& bundle, const GoldenCase& c, std::vector<float>* out,
                         std::string* error) {
  // Declared before the instance, so that it is destroyed after it: the instance is made from this
  // module's factory.
  std::unique_ptr<vdhost::Module> module = vdhost::Module::open(bundle, error);
  if (!module) return false;
  vst3::Uid cid{};
  if (!vdhost::findProcessorClass(module->factory(), &cid)) {
    *error = "the factory has no audio processor class";
    return false;
  }
  std::unique_ptr<vdhost::PluginInstance> instance =
      vdhost::PluginInstance::create(module->factory(), cid, error);
  if (!instance) return false;
  // The process calls below pass arrays of one channel pointer each way.
  if (instance->inputChannels() != 1 || instance->outputChannels() != 1) {
    *error = "the plug-in is not mono";
    return false;
  }
  auto pointOf = [&](const Setting& s, int32_t offset, vdhost::Point* p) {
    const vdhost::ParameterDescription* d = instance->findParameter(s.name);
    if (!d) {
      *error = "no parameter " + s.name;
      return false;
    }
    double normalized = 0;
    if (!instance->valueFromText(d->id, s.value, &normalized, error)) return false;
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused as
    // well.
    if (!(normalized >= 0.0 && normalized <= 1.0)) {
      *error = s.name + "=" + s.value + " is out of range";
      return false;
    }
    *p = {d->id, offset, normalized};
    return true;
  };

  // Rounded up: 1000 frames in blocks of 512 make two, the second of 488. A case from the table
  // has at least one frame, so block 0 exists for the start settings.
  const int64_t blocks = (c.frames + c.blockSize - 1) / c.blockSize;
  std::vector<std::vector<vdhost::Point>> pointsOfBlock(static_cast<size_t>(blocks));
  const bool atBlockStart = c.via == Via::Both;
  // Start settings go in first, so a timed setting that lands in block 0 follows them, or replaces
  // them under the tool's rule.
  for (const Setting& s : c.start) {
    vdhost::Point p{};
    if (!pointOf(s, 0, &p)) return false;
    addPoint(&pointsOfBlock[0], p, atBlockStart);
  }
  for (const TimedSetting& t : c.points) {
    // A point at its own sample: with blocks of 512, sample 700 is offset 188 of block 1.
    int64_t block = t.sample / c.blockSize;
    int32_t offset = static_cast<int32_t>(t.sample % c.blockSize);
    if (atBlockStart) {
      // Rounded up to the next block start: with blocks of 512, sample 512 stays at block 1, while
      // 513 moves to block 2.
      block = (t.sample + c.blockSize - 1) / c.blockSize;
      offset = 0;
      // With 1000 frames in blocks of 512, sample 600 would move to block 2, which does not exist.
      if (block >= blocks) {
        *error = "a point after the last block start";
        return false;
      }
    }
    vdhost::Point p{};
    if (!pointOf(t.setting, offset, &p)) return false;
    addPoint(&pointsOfBlock[static_cast<size_t>(block)], p, atBlockStart);
  }

  if (!instance->activate({static_cast<double>(c.sampleRate), c.blockSize, vst3::kOffline}, error))
    return false;
  const std::vector<float> input = goldenInput(c);
  // Zeros everywhere first, so after a failed block the rest of the output is silence, not old
  // data.
  out->assign(input.size(), 0.0f);
  for (int64_t b = 0; b < blocks; ++b) {
    const size_t start = static_cast<size_t>(b * c.blockSize);
    const auto n = static_cast<int32_t>(std::min<int64_t>(c.blockSize, c.frames - b * c.blockSize));
    const float* inputs[1] = {input.data() + start};
    float* outputs[1] = {out->data() + start};
    const vst3::tresult r =
        instance->process(inputs, outputs, n, pointsOfBlock[static_cast<size_t>(b)]);
    if (r != vst3::kResultOk) {
      *error = "the process call of block " + std::to_string(b) + " failed";
      return false;
    }
  }
  return true;
}

std::string hashOf(const std::vector<float>& samples) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (float f : samples) {
    uint32_t bits;
    // The hash sees bits, not values: 0.0 and -0.0 compare equal but hash differently. Shifting
    // the bytes out makes their order independent of the processor's.
    memcpy(&bits, &f, 4);
    for (int b = 0; b < 4; ++b) {
      h ^= (bits >> (8 * b)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  }
  // Sixteen digits and the terminator. Zero padding keeps a small hash at the full width that
  // parseCase demands.
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::string regenerateAdvice() {
  return "The golden renders hold the plug-in's output bits. Regenerate them only for an "
         "intended change of the sound (never to make a speed-up pass): run\n"
         "  build/tests/golden/golden_bundle_tests --write-golden\n"
         "which rewrites the hashes of " +
         tablePath() + ", then commit the table with the reason for the change.";
}

}  // namespace vdgolden
