// The same output bits on every processor architecture: renders through the
// loaded module compared with hashes of the x86-64 renders kept in
// golden/renders.txt, and the one place where flushing differs between
// x86-64 and aarch64, pinned down.
//
// With VDCHORUS_CROSS_ARCH_BUNDLE=<bundle> the renders come from that
// bundle's module for this architecture (scripts/arm64-test.sh runs the
// x86-64 and the aarch64 program on one merged bundle).
//
// To write the golden file anew (on x86-64 only, after a deliberate change
// of the output):
//   VDCHORUS_WRITE_GOLDEN=tests/arm64/golden/renders.txt <build>/tests/arm64/cross_arch_tests
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/plugin_instance.h"
#include "tests/arm64/render_case.h"
#include "tests/support/loaded_module.h"
#include "vst3/denormals.h"
#include "vst3/parameters.h"

namespace {

using vdcross::kHashChunk;
using vdcross::kRenderCaseCount;
using vdcross::kRenderCases;
using vdcross::kRenderLength;

uint32_t bitsOf(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}
float floatOf(uint32_t u) {
  float f;
  memcpy(&f, &u, 4);
  return f;
}

std::vector<uint64_t> chunkHashes(const std::vector<float>& y) {
  std::vector<uint64_t> h;
  for (size_t at = 0; at < y.size(); at += kHashChunk)
    h.push_back(vdcross::hashSamples(y.data() + at, std::min(kHashChunk, y.size() - at)));
  return h;
}

// name -> hashes, from lines "name hash hash ..." (hex); '#' starts a comment line.
std::map<std::string, std::vector<uint64_t>> readGolden(const std::string& path) {
  std::map<std::string, std::vector<uint64_t>> golden;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, word;
    words >> name;
    std::vector<uint64_t>& hashes = golden[name];
    while (words >> word) hashes.push_back(strtoull(word.c_str(), nullptr, 16));
  }
  return golden;
}

// The module of this build's bundle, or, with VDCHORUS_CROSS_ARCH_BUNDLE set,
// this architecture's module of that bundle (a merged bundle that holds
// several architectures side by side).
class CrossArch : public vdtest::LoadedModule {
 protected:
  void SetUp() override {
    const char* bundle = getenv("VDCHORUS_CROSS_ARCH_BUNDLE");
    if (!bundle) {
      LoadedModule::SetUp();
      return;
    }
    std::string error;
    module = vdhost::Module::open(bundle, &error);
    ASSERT_TRUE(module) << error;
    const std::string tail = "/Contents/" VDCHORUS_TEST_PLATFORM_DIR "/vdchorus.so";
    ASSERT_GE(module->path().size(), tail.size());
    ASSERT_EQ(module->path().substr(module->path().size() - tail.size()), tail);
    factory = module->factory();
    ASSERT_NE(factory, nullptr);
  }
};

TEST_F(CrossArch, RendersMatchTheX86GoldenHashes) {
  if (const char* target = getenv("VDCHORUS_WRITE_GOLDEN")) {
#if !defined(__x86_64__)
    FAIL() << "the golden renders are those of x86-64; write them there, not to " << target;
#else
    FILE* f = fopen(target, "w");
    ASSERT_NE(f, nullptr) << target;
    fprintf(f,
            "# FNV-1a 64 of each %zu-sample chunk of %zu samples rendered by the x86-64 module,\n"
            "# NaNs counted as 0x7FC00000 (tests/arm64/render_case.cpp has the cases).\n",
            kHashChunk, kRenderLength);
    for (size_t i = 0; i < kRenderCaseCount; ++i) {
      std::vector<float> y;
      std::string error;
      ASSERT_TRUE(vdcross::render(factory, kRenderCases[i], &y, &error)) << error;
      fprintf(f, "%s", kRenderCases[i].name);
      for (uint64_t h : chunkHashes(y)) fprintf(f, " %016llx", static_cast<unsigned long long>(h));
      fprintf(f, "\n");
    }
    ASSERT_EQ(fclose(f), 0);
    GTEST_SKIP() << "wrote " << target;
#endif
  }

  const auto golden = readGolden(VDCHORUS_CROSS_ARCH_GOLDEN);
  ASSERT_EQ(golden.size(), kRenderCaseCount) << "cases in " << VDCHORUS_CROSS_ARCH_GOLDEN;
  for (size_t i = 0; i < kRenderCaseCount; ++i) {
    const vdcross::RenderCase& c = kRenderCases[i];
    SCOPED_TRACE(c.name);
    std::vector<float> y;
    std::string error;
    ASSERT_TRUE(vdcross::render(factory, c, &y, &error)) << error;
    ASSERT_EQ(y.size(), kRenderLength);
    const auto found = golden.find(c.name);
    ASSERT_NE(found, golden.end());
    const std::vector<uint64_t> hashes = chunkHashes(y);
    ASSERT_EQ(hashes.size(), found->second.size());
    for (size_t k = 0; k < hashes.size(); ++k) {
      EXPECT_EQ(hashes[k], found->second[k])
          << "samples " << k * kHashChunk << " to " << (k + 1) * kHashChunk - 1 << " differ";
    }
  }
}

// The renders reach the range where flushing matters: the Type 2 tails
// decay through numbers near the smallest normal one.  Without such samples
// the golden comparison would say nothing about flushing.
TEST_F(CrossArch, RendersReachTheFlushingRange) {
  bool tiny = false;
  for (size_t i = 0; i < kRenderCaseCount && !tiny; ++i) {
    std::vector<float> y;
    std::string error;
    ASSERT_TRUE(vdcross::render(factory, kRenderCases[i], &y, &error)) << error;
    for (float v : y) tiny = tiny || (v != 0.0f && fabsf(v) < 1e-30f);
  }
  EXPECT_TRUE(tiny);
}

// With flushing on, x86-64 decides whether a result is tiny after rounding
// it (to 24 bits, as if the exponent had no lower end), aarch64 before.  A
// product whose exact value lies within a quarter unit below the smallest
// normal number FLT_MIN therefore rounds up to FLT_MIN on x86-64 and is
// flushed to 0 on aarch64.  The module keeps each processor's own flushing
// (emulating the other's would cost every multiplication of the audio path):
// where a product of the audio path lands there, its output differs by
// FLT_MIN, about 1.2e-38, far below anything a converter resolves.
//
// The fixed gains cannot land there: 0.7071 (0x3F350481, the Type 1
// feedforward gain and the Type 2 blend and feedback gains) has the integer
// mantissa G = 0xB50481, and a product a x 0.7071 near FLT_MIN is
// m x G x 2^-173 for a's mantissa m; it lies in the window only if
// 2^47 - 2^22 <= m x G < 2^47, and the one candidate m = floor(2^47 / G)
// misses it (2^47 mod G = 4830235 > 2^22).  The gains 1 and 0 are exact.  Only
// the interpolation by a delay fraction and the gains while they glide
// after a Type change can reach the edge.  This test pins the arithmetic
// itself, under the module's own flushing steps, for both architectures.
TEST(Flushing, AProductJustBelowTheSmallestNormalNumberDependsOnTheArchitecture) {
  struct Case {
    const char* what;
    uint32_t a, b;
    uint32_t x86, aarch64;
  };
  const Case cases[] = {
      // (0.5 + 2^-24) x FLT_MIN (2 - 2^-22) = FLT_MIN (1 - 2^-46).
      {"edge", 0x3F000001u, 0x00FFFFFEu, 0x00800000u, 0x00000000u},
      // 0.7071 x the input nearest FLT_MIN / 0.7071 below it: FLT_MIN (1 - 3.4e-8),
      // a hair outside the window, flushed on both.
      {"outside", 0x3F350481u, 0x00B50565u, 0x00000000u, 0x00000000u},
      // Deep in the denormal range: flushed on both.
      {"denormal", 0x3F000000u, 0x00800000u, 0x00000000u, 0x00000000u},
      // Just above FLT_MIN: the same normal result on both.
      {"normal", 0x3F800001u, 0x00800000u, 0x00800001u, 0x00800001u},
  };
  for (const Case& c : cases) {
    volatile float a = floatOf(c.a), b = floatOf(c.b);
    const vdchorus::DenormalState state = vdchorus::denormalsFlushOn();
    volatile float product = a * b;
    vdchorus::denormalsRestore(state);
#if defined(__aarch64__)
    EXPECT_EQ(bitsOf(product), c.aarch64) << c.what;
#else
    EXPECT_EQ(bitsOf(product), c.x86) << c.what;
#endif
  }
}

// The same difference reached through the module.  At 44101 Hz the centre
// delay is 220.505 samples: t = 0.005 x 44101 has the fraction 0x1.028ep-1,
// and with Depth 0 the delay stays there.  Type 2, set before an activation so
// that its gains start exact.  One input sample d = 0x00FD7876 (about
// 2.3e-38) meets the interpolation d + (0 - d) x fraction at one output
// sample and 0 + (d - 0) x fraction at the next, and d x fraction is
// FLT_MIN (1 - 1.6e-8), inside the window:
//   x86-64:  d - FLT_MIN is denormal and flushed, so 0; then FLT_MIN;
//   aarch64: d x fraction is flushed, so d; then 0; and d goes round the
//            feedback path once more (-0.7071 d, 220 samples later).
// Common rates (22.05, 32, 44.1, 48, 88.2, 96, 176.4, 192 kHz) put the
// centre delay on a fraction of 0, 1/4 or 1/2, where these products are
// exact; a modulated delay (Depth above 0) in a tail near 1e-38 can meet the
// edge at any rate.  Both outcomes are pinned: the module flushes as the
// processor it runs on flushes.
TEST_F(CrossArch, AnImpulseNearTheSmallestNormalNumberIsPinnedPerArchitecture) {
  vst3::Uid cid{};
  ASSERT_TRUE(vdhost::findProcessorClass(factory, &cid));
  std::string error;
  std::unique_ptr<vdhost::PluginInstance> plugin =
      vdhost::PluginInstance::create(factory, cid, &error);
  ASSERT_TRUE(plugin) << error;
  vdhost::ProcessSettings settings;
  settings.sampleRate = 44101.0;
  settings.maxBlockSize = 2048;
  settings.processMode = vst3::kRealtime;
  ASSERT_TRUE(plugin->activate(settings, &error)) << error;
  std::vector<float> x(2048, 0.0f), y(2048, 1.0f);
  const float* in[1] = {x.data()};
  float* out[1] = {y.data()};
  ASSERT_EQ(
      plugin->process(in, out, 64, {{vdchorus::kTypeId, 0, 1.0}, {vdchorus::kDepthId, 0, 0.0}}),
      vst3::kResultOk);
  plugin->deactivate();
  ASSERT_TRUE(plugin->activate(settings, &error)) << error;

  x[16] = floatOf(0x00FD7876u);
  ASSERT_EQ(plugin->process(in, out, 2048, {}), vst3::kResultOk);
  std::vector<std::pair<size_t, uint32_t>> nonzero;
  for (size_t i = 0; i < y.size(); ++i) {
    if (y[i] != 0.0f) nonzero.push_back({i, bitsOf(y[i])});
  }
  using Samples = std::vector<std::pair<size_t, uint32_t>>;
#if defined(__aarch64__)
  const Samples expected = {{16, 0x00B33AA1u}, {236, 0x00FD7876u}, {456, 0x80B33AA1u}};
#else
  const Samples expected = {{16, 0x00B33AA1u}, {237, 0x00800000u}};
#endif
  EXPECT_EQ(nonzero, expected);
}

}  // namespace
