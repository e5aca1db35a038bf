// The LV2 plug-in through lilv: its description, and its output against
// the VST 3 module's for the same input, sample rate, blocks and plain values.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <math.h>

#include <string>
#include <vector>

#include "tests/lv2/renders.h"

#if defined(__x86_64__)
#include <xmmintrin.h>

#include "host/denormal_bits.h"
#endif

namespace {

using vdlv2test::Block;
using vdlv2test::firstDifference;
using vdlv2test::Lv2World;
using vdlv2test::renderLv2;
using vdlv2test::renderVst3;
using vdlv2test::steadyBlocks;
using vdlv2test::testSignal;

const char kLv2[] = "http://lv2plug.in/ns/lv2core#";
const char kUnits[] = "http://lv2plug.in/ns/extensions/units#";
const char kPortProps[] = "http://lv2plug.in/ns/ext/port-props#";

std::string ns(const char* prefix, const char* name) { return std::string(prefix) + name; }

class Lv2Plugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(world.plugin(), nullptr) << "not found: urn:nembrale:vdchorus";
  }
  LilvNode* uri(const std::string& u) { return world.uri(u.c_str()); }
  Lv2World world;
};

// What hosts show and store: written down here, apart from the sources.
struct PortExpectation {
  const char* symbol;
  const char* name;
  bool input;
  bool audio;
  // Read for control ports only; the audio rows hold zeros to fill the place.
  float min, max, def;
  const char* unit;  // null: none
  // Compared by count and then one by one, so a property missing from the plug-in and an extra one
  // both fail.
  std::vector<const char*> properties;
};

// The position in this table is the port index, which hosts use to connect buffers. Moving a row
// means expecting another port order.
const PortExpectation kPorts[] = {
    {"in", "Input", true, true, 0, 0, 0, nullptr, {}},
    {"out", "Output", false, true, 0, 0, 0, nullptr, {}},
    {"rate", "Rate", true, false, 0.01f, 20.0f, 1.0f, "hz", {"logarithmic"}},
    {"depth", "Depth", true, false, 0.0f, 100.0f, 50.0f, "pc", {}},
    {"type", "Type", true, false, 1.0f, 2.0f, 1.0f, nullptr, {"integer", "enumeration"}},
};

TEST_F(Lv2Plugin, DescribesItselfAndItsFivePorts) {
  const LilvPlugin* p = world.plugin();
  LilvNode* name = lilv_plugin_get_name(p);
  EXPECT_STREQ(lilv_node_as_string(name), "Vandrolith chorus example");
  lilv_node_free(name);
  LilvNode* self = uri("urn:nembrale:vdchorus");
  EXPECT_TRUE(lilv_world_ask(world.world(), self,
                             uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
                             uri(ns(kLv2, "ChorusPlugin"))));
  EXPECT_TRUE(lilv_world_ask(world.world(), self, uri(ns(kLv2, "optionalFeature")),
                             uri(ns(kLv2, "hardRTCapable"))));
  EXPECT_TRUE(lilv_world_ask(world.world(), self, uri("http://usefulinc.com/ns/doap#license"),
                             uri("http://opensource.org/licenses/MIT")));
  LilvNodes* required = lilv_plugin_get_required_features(p);
  EXPECT_EQ(lilv_nodes_size(required), 0u) << "a host needs nothing beyond LV2 itself";
  lilv_nodes_free(required);
  EXPECT_FALSE(lilv_plugin_has_latency(p));

  ASSERT_EQ(lilv_plugin_get_num_ports(p), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    const PortExpectation& e = kPorts[i];
    SCOPED_TRACE(e.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), e.symbol);
    LilvNode* portName = lilv_port_get_name(p, port);
    EXPECT_STREQ(lilv_node_as_string(portName), e.name);
    lilv_node_free(portName);
    EXPECT_TRUE(lilv_port_is_a(p, port, uri(ns(kLv2, e.input ? "InputPort" : "OutputPort"))));
    EXPECT_TRUE(lilv_port_is_a(p, port, uri(ns(kLv2, e.audio ? "AudioPort" : "ControlPort"))));
    // Range, unit and properties are looked at for control ports alone.
    if (e.audio) continue;
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p, port, &def, &min, &max);
    // All three nodes must exist before their values are read below.
    ASSERT_TRUE(def && min && max);
    EXPECT_EQ(lilv_node_as_float(min), e.min);
    EXPECT_EQ(lilv_node_as_float(max), e.max);
    EXPECT_EQ(lilv_node_as_float(def), e.def);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    LilvNodes* units = lilv_port_get_value(p, port, uri(ns(kUnits, "unit")));
    if (e.unit) {
      // Exactly one unit, so that the first node is the whole answer and a second, conflicting
      // unit would be noticed.
      ASSERT_EQ(lilv_nodes_size(units), 1u);
      EXPECT_EQ(lilv_node_as_uri(lilv_nodes_get_first(units)), ns(kUnits, e.unit));
    } else {
      EXPECT_EQ(lilv_nodes_size(units), 0u);
    }
    lilv_nodes_free(units);
    LilvNodes* props = lilv_port_get_properties(p, port);
    EXPECT_EQ(lilv_nodes_size(props), e.properties.size());
    lilv_nodes_free(props);
    for (const char* prop : e.properties) {
      // "logarithmic" belongs to the port-props extension, while "integer" and "enumeration" are
      // in the LV2 core vocabulary.
      const char* prefix = std::string(prop) == "logarithmic" ? kPortProps : kLv2;
      EXPECT_TRUE(lilv_port_has_property(p, port, uri(ns(prefix, prop)))) << prop;
    }
  }

  const LilvPort* type = lilv_plugin_get_port_by_index(p, 4);
  LilvScalePoints* points = lilv_port_get_scale_points(p, type);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(lilv_scale_points_size(points), 2u);
  // Indexed by the point's value, 1 or 2; slot 0 stays unused. The assertion on `v` in the loop
  // keeps the index within the array.
  bool seen[3] = {};
  LILV_FOREACH(scale_points, it, points) {
    const LilvScalePoint* sp = lilv_scale_points_get(points, it);
    const float v = lilv_node_as_float(lilv_scale_point_get_value(sp));
    const std::string label = lilv_node_as_string(lilv_scale_point_get_label(sp));
    ASSERT_TRUE(v == 1.0f || v == 2.0f) << v;
    seen[static_cast<int>(v)] = true;
    // rfind from position 0 can match only at the start, so this is a prefix test: the label may
    // go on after "Type 1".
    EXPECT_EQ(label.rfind(v == 1.0f ? "Type 1" : "Type 2", 0), 0u) << label;
  }
  // With exactly two points, seeing both values also rules out a duplicate.
  EXPECT_TRUE(seen[1] && seen[2]);
  lilv_scale_points_free(points);
}

// Goes around lilv and asks the shared object itself, as a host that enumerates descriptors does:
// it counts up from 0 until it gets null.
TEST(Lv2Descriptor, OnlyTheFirstIndexNamesAPlugin) {
  const std::string file = vdlv2test::builtLv2Bundle() + "/vdchorus.so";
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
  ASSERT_NE(entry, nullptr);
  const LV2_Descriptor* d = entry(0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->URI, "urn:nembrale:vdchorus");
  // Asks for the state interface as a sample extension; null tells a host that the plug-in does
  // not offer it.
  EXPECT_EQ(d->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
  EXPECT_EQ(entry(1), nullptr);
  // The largest index checks that the argument is not taken as a signed number or cut to fewer
  // bits.
  EXPECT_EQ(entry(0xFFFFFFFFu), nullptr);
  dlclose(handle);
}

TEST_F(Lv2Plugin, RefusesSampleRatesTheVst3ModuleRefuses) {
  // Besides zero, negative and non-finite rates, two finite positive ones lie outside the accepted
  // range: 1.0e-300 is too small and 2.0e8 too large. The list below holds 1.0 and 1.0e8, which
  // must be accepted.
  for (double rate : {0.0, -44100.0, double{NAN}, double{INFINITY}, 1.0e-300, 2.0e8}) {
    LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), rate, nullptr);
    EXPECT_EQ(instance, nullptr) << rate;
    // Reached with an instance only when the expectation above failed; freeing it keeps that
    // failure from leaking as well.
    if (instance) lilv_instance_free(instance);
  }
  for (double rate : {1.0, 8000.0, 44100.0, 192000.0, 1.0e8}) {
    LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), rate, nullptr);
    EXPECT_NE(instance, nullptr) << rate;
    if (instance) lilv_instance_free(instance);
  }
}

// Automation between blocks: each block gets its own values.
// Reactivations: the sweep, with the plug-in deactivated and activated again
// every 40 blocks (the engine resets; the values in effect stay).
enum class Automation { Steady1, Steady2, Sweep, TypeFlips, Reactivations };

// Starts from constant values and overwrites them block by block. What a kind of automation does
// not touch keeps the constant: TypeFlips leaves depth at 50.
std::vector<Block> schedule(Automation a, size_t n, const std::vector<uint32_t>& lengths) {
  const float steady1[3] = {1.0f, 50.0f, 1.0f};
  const float steady2[3] = {3.7f, 85.0f, 2.0f};
  std::vector<Block> blocks =
      steadyBlocks(n, lengths, a == Automation::Steady2 ? steady2 : steady1);
  for (size_t i = 0; i < blocks.size(); ++i) {
    float* v = blocks[i].values;
    // Rises from 0 to 1 over 97 blocks and then starts again: block 48 gives 0.5, and block 97
    // gives 0.
    const float t = static_cast<float>(i % 97) / 96.0f;
    if (a == Automation::Sweep || a == Automation::Reactivations) {
      // 2000 is 20 / 0.01, the ratio of the range's ends. Halfway, at t = 0.5, the rate is about
      // 0.447 and not the arithmetic middle of about 10.
      v[0] = 0.01f * powf(2000.0f, t);  // the whole Rate range, logarithmically
      v[1] = 100.0f * (1.0f - t);
      // The type changes every 5 blocks, so it switches at many different rates and depths within
      // one sweep.
      v[2] = (i / 5) % 2 ? 2.0f : 1.0f;
      // Marks blocks 39, 79, 119 and so on.
      blocks[i].reactivate = a == Automation::Reactivations && i % 40 == 39;
    } else if (a == Automation::TypeFlips) {
      // The type changes every 3 blocks and the rate every 7, so the two drift against each other
      // and each type meets both rates. The pattern repeats after 42 blocks.
      v[2] = (i / 3) % 2 ? 2.0f : 1.0f;
      v[0] = (i / 7) % 2 ? 0.25f : 6.0f;
    }
  }
  return blocks;
}

struct IdentityCase {
  const char* name;
  double sampleRate;
  std::vector<uint32_t> lengths;
  Automation automation;
  size_t samples;
};

// gtest finds this by argument-dependent lookup and prints the name in messages in place of the
// struct's bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class Identity : public Lv2Plugin, public ::testing::WithParamInterface<IdentityCase> {};

// Both renders get the same input and the same block list, so a difference can come only from how
// the two plug-ins handle them.
TEST_P(Identity, Lv2OutputEqualsTheVst3ModulesBitForBit) {
  const IdentityCase& c = GetParam();
  const std::vector<float> input = testSignal(c.samples);
  const std::vector<Block> blocks = schedule(c.automation, c.samples, c.lengths);
  const std::vector<float> lv2 = renderLv2(world, c.sampleRate, input, blocks);
  const std::vector<float> vst3 = renderVst3(c.sampleRate, input, blocks);
  const long at = firstDifference(lv2, vst3);
  // The message is built only when the comparison fails, so `at` is never -1 when it serves as an
  // index here.
  EXPECT_EQ(at, -1) << "first difference at sample " << at << ": LV2 " << lv2[at] << ", VST 3 "
                    << vst3[at];
  // Two plug-ins that both passed the input through would agree as well; this rules that out.
  EXPECT_NE(firstDifference(lv2, input), -1) << "the plug-in did nothing";
  // The host may process in place (input and output ports on one buffer).
  EXPECT_EQ(firstDifference(renderLv2(world, c.sampleRate, input, blocks, true), lv2), -1);
}

// The rows cross low and high sample rates with block lengths from 1 to 4096, one of them a mix of
// uneven lengths. The case with one-sample blocks changes the type every third sample, and is kept
// to 6000 samples because each sample is a block of its own.
INSTANTIATE_TEST_SUITE_P(
    RatesBlocksTypes, Identity,
    ::testing::Values(
        IdentityCase{"Type1_44100_512", 44100, {512}, Automation::Steady1, 44100},
        IdentityCase{"Type2_48000_64", 48000, {64}, Automation::Steady2, 48000},
        IdentityCase{"Sweep_96000_ragged", 96000, {1000, 17, 333, 4096}, Automation::Sweep, 96000},
        IdentityCase{"TypeFlips_44100_1", 44100, {1}, Automation::TypeFlips, 6000},
        IdentityCase{"Sweep_22050_4096", 22050, {4096}, Automation::Sweep, 30000},
        IdentityCase{"TypeFlips_48000_127", 48000, {127}, Automation::TypeFlips, 48000},
        IdentityCase{"Reactivated_48000_256", 48000, {256}, Automation::Reactivations, 48000}),
    [](const ::testing::TestParamInfo<IdentityCase>& i) { return std::string(i.param.name); });

// A control value outside the range, or not a number: the LV2 plug-in must
// do what the VST 3 module does with the value in `vst3` (a NaN: what it does
// with a NaN point, which leaves the previous value in effect).
struct OddValueCase {
  const char* name;
  // The index into a block's values: 0 is rate, 1 depth, 2 type.
  int parameter;
  float lv2;
  // The in-range value that should have the same effect, as with 20 for a rate of 30. NaN has no
  // such counterpart, so it stands in both fields.
  float vst3;
};

void PrintTo(const OddValueCase& c, std::ostream* os) { *os << c.name; }

class OddValues : public Lv2Plugin, public ::testing::WithParamInterface<OddValueCase> {};

TEST_P(OddValues, BehaveAsTheVst3ModuleTreatsTheSamePlainValue) {
  const OddValueCase& c = GetParam();
  const size_t n = 48000;
  const std::vector<float> input = testSignal(n, 7);
  const float start[3] = {2.0f, 40.0f, 1.0f};
  // Blocks of 256 put the odd value in samples 5120 to 25599. The ordinary stretch after it shows
  // whether the plug-in recovers, for instance from a NaN.
  std::vector<Block> lv2Blocks = steadyBlocks(n, {256}, start);
  // Blocks 20 to 99 carry the odd value; before and after, ordinary ones.
  for (size_t i = 20; i < 100; ++i) lv2Blocks[i].values[c.parameter] = c.lv2;
  // Copied after the odd value was put in, so the two lists differ in nothing but the one
  // parameter over those 80 blocks.
  std::vector<Block> vst3Blocks = lv2Blocks;
  for (size_t i = 20; i < 100; ++i) vst3Blocks[i].values[c.parameter] = c.vst3;
  const std::vector<float> lv2 = renderLv2(world, 48000, input, lv2Blocks);
  const std::vector<float> vst3 = renderVst3(48000, input, vst3Blocks);
  const long at = firstDifference(lv2, vst3);
  EXPECT_EQ(at, -1) << "first difference at sample " << at;
  // Agreement alone does not show this: both plug-ins could give the same infinite or NaN samples.
  for (float v : lv2) ASSERT_TRUE(isfinite(v));
}

// Out-of-range values end at the nearest limit, infinities included. The type is rounded first,
// with halves going up: 1.5 acts as 2 and 1.49 as 1, while 7 acts as 2 and -3 as 1.
INSTANTIATE_TEST_SUITE_P(
    ClampedOrIgnored, OddValues,
    ::testing::Values(
        OddValueCase{"RateAbove", 0, 30.0f, 20.0f}, OddValueCase{"RateZero", 0, 0.0f, 0.01f},
        OddValueCase{"RateNegative", 0, -5.0f, 0.01f},
        OddValueCase{"RateInfinite", 0, INFINITY, 20.0f}, OddValueCase{"RateNaN", 0, NAN, NAN},
        OddValueCase{"DepthAbove", 1, 150.0f, 100.0f}, OddValueCase{"DepthBelow", 1, -20.0f, 0.0f},
        OddValueCase{"DepthMinusInfinity", 1, -INFINITY, 0.0f},
        OddValueCase{"DepthNaN", 1, NAN, NAN}, OddValueCase{"TypeHalfRoundsUp", 2, 1.5f, 2.0f},
        OddValueCase{"TypeJustBelowHalf", 2, 1.49f, 1.0f}, OddValueCase{"TypeZero", 2, 0.0f, 1.0f},
        OddValueCase{"TypeSeven", 2, 7.0f, 2.0f}, OddValueCase{"TypeNegative", 2, -3.0f, 1.0f},
        OddValueCase{"TypeNaN", 2, NAN, NAN}),
    [](const ::testing::TestParamInfo<OddValueCase>& i) { return std::string(i.param.name); });

#if defined(__x86_64__)
// run switches flush-to-zero and denormals-are-zero on and gives the host's
// settings back.  With the default values the first 220 output samples at
// 44100 Hz are the input times exactly 1, so a denormal input shows whether
// denormals were flushed during the call.
TEST_F(Lv2Plugin, RunFlushesDenormalsAndRestoresTheHostsSettings) {
  using vdhost::kDaz;
  using vdhost::kFtz;
  LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), 44100, nullptr);
  ASSERT_NE(instance, nullptr);
  float controls[3] = {1.0f, 50.0f, 1.0f};
  for (uint32_t p = 0; p < 3; ++p) lilv_instance_connect_port(instance, 2 + p, &controls[p]);
  // 1.0e-40 is below the smallest normal float, about 1.18e-38, so it is a denormal. The output
  // starts at 1, so samples that the first run did not write would fail the check for zero.
  std::vector<float> in(64, 1.0e-40f), out(64, 1.0f);
  lilv_instance_connect_port(instance, 0, in.data());
  lilv_instance_connect_port(instance, 1, out.data());
  lilv_instance_activate(instance);
  // Tries each combination of the two bits, since a run that simply left both on, or both off,
  // would pass for one of them.
  for (uint32_t host : {0u, kFtz, kDaz, kFtz | kDaz}) {
    SCOPED_TRACE(host);
    uint32_t after = 0;
    {
      // The inner braces end this scope before the checks. With denormals-are-zero still on,
      // comparing a denormal output with 0 would find them equal and hide what the test looks for.
      const vdhost::MxcsrScope scope(host);
      lilv_instance_run(instance, 64);
      // Read directly after the run, while the scope still holds, to catch what the plug-in left
      // behind.
      after = _mm_getcsr();
    }
    // Only these two bits are compared: the register also holds exception flags, which ordinary
    // arithmetic may set during the run.
    EXPECT_EQ(after & (kFtz | kDaz), host);
    for (float v : out) ASSERT_EQ(v, 0.0f);
  }
  lilv_instance_free(instance);
}
#endif

}  // namespace
