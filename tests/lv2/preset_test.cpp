// The factory presets: each one is listed by the LV2 bundle and written as a
// .vstpreset file, both carry the table's values, and loading a preset gives
// the same output bits in both formats.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "host/vstpreset.h"
#include "presets/factory_presets.h"
#include "tests/lv2/renders.h"

namespace {

using vdchorus::FactoryPreset;
using vdchorus::kFactoryPresets;
using vdlv2test::Block;
using vdlv2test::firstDifference;

// The smallest URID map lilv needs to read a preset.
struct UridMap {
  std::map<std::string, LV2_URID> ids;
  // The handle is this object's own address, so a copy of a UridMap would still look its ids up in
  // the original.
  LV2_URID_Map map{this, &UridMap::lookup};
  static LV2_URID lookup(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<UridMap*>(handle);
    // Ids start at 1 because LV2 reserves 0 for "no URID". emplace leaves a known URI's entry
    // alone: the first URI gets 1, the second gets 2, and asking for the first again returns 1.
    auto [it, added] = self->ids.emplace(uri, static_cast<LV2_URID>(self->ids.size() + 1));
    return it->second;
  }
};

// Collects what lilv emits for one preset. floatType must be set before the callback runs: its
// initial 0 matches no id that UridMap gives out, so each value would end up as a wrong type.
struct PortValues {
  std::map<std::string, float> values;
  LV2_URID floatType = 0;
  bool wrongType = false;
};

void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
  auto* out = static_cast<PortValues*>(user);
  // A value of another type is not converted. It stays out of the map and the flag stays set, so
  // lv2Values reports the type and also finds the port missing.
  if (type != out->floatType || size != sizeof(float)) {
    out->wrongType = true;
    return;
  }
  float v;
  memcpy(&v, value, sizeof v);
  out->values[symbol] = v;
}

// A file that cannot be opened gives an empty vector, just as an empty file does; the caller
// prints the path beside readPreset's error.
std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

std::string vstPresetPath(const FactoryPreset& preset) {
  return std::string(VDCHORUS_TEST_VST3_PRESETS) + "/Nembrale/Vandrolith chorus example/" +
         preset.name + ".vstpreset";
}

class FactoryPresets : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
  // world.plugin() without checking it for null.
  void SetUp() override { ASSERT_NE(world.plugin(), nullptr); }

  // The port values of the LV2 preset with this URI, read as hosts read it.
  bool lv2Values(const std::string& uri, float (&values)[vdchorus::kParameterCount]) {
    LilvNode* node = world.uri(uri.c_str());
    // Loading the resource brings the preset's own data into the world; lilv_state_new_from_world
    // reads only what the world already holds.
    lilv_world_load_resource(world.world(), node);
    LilvState* state = lilv_state_new_from_world(world.world(), &urids.map, node);
    if (!state) return false;
    PortValues ports;
    // The type is mapped through the same UridMap that lilv was given, so the ids compared in
    // setPortValue come from one numbering.
    ports.floatType = urids.map.map(urids.map.handle, LV2_ATOM__Float);
    lilv_state_emit_port_values(state, setPortValue, &ports);
    lilv_state_free(state);
    EXPECT_FALSE(ports.wrongType);
    const char* symbols[] = {"rate", "depth", "type"};
    for (int p = 0; p < vdchorus::kParameterCount; ++p) {
      auto it = ports.values.find(symbols[p]);
      if (it == ports.values.end()) return false;
      values[p] = it->second;
    }
    // The loop has found the three expected symbols, so the size check turns away a preset that
    // also sets some other port.
    return ports.values.size() == 3;
  }

  vdlv2test::Lv2World world;
  UridMap urids;
};

TEST_F(FactoryPresets, TheBundleListsEveryPresetOfTheTableAndNoOther) {
  LilvNodes* related =
      lilv_plugin_get_related(world.plugin(), world.uri("http://lv2plug.in/ns/ext/presets#Preset"));
  ASSERT_NE(related, nullptr);
  std::map<std::string, std::string> listed;  // URI -> label
  LILV_FOREACH(nodes, it, related) {
    const LilvNode* preset = lilv_nodes_get(related, it);
    lilv_world_load_resource(world.world(), preset);
    LilvNodes* labels = lilv_world_find_nodes(
        world.world(), preset, world.uri("http://www.w3.org/2000/01/rdf-schema#label"), nullptr);
    ASSERT_EQ(lilv_nodes_size(labels), 1u) << lilv_node_as_uri(preset);
    // The map takes copies of both strings, which is needed because the label nodes and the
    // related nodes are freed before the comparison.
    listed[lilv_node_as_uri(preset)] = lilv_node_as_string(lilv_nodes_get_first(labels));
    lilv_nodes_free(labels);
  }
  lilv_nodes_free(related);
  EXPECT_GE(listed.size(), 5u);
  EXPECT_LE(listed.size(), 8u);
  // Equal sizes together with the lookup of each slug below show that the two sets match, as long
  // as the table's slugs are distinct.
  EXPECT_EQ(listed.size(), sizeof kFactoryPresets / sizeof kFactoryPresets[0]);
  for (const FactoryPreset& preset : kFactoryPresets) {
    const std::string uri = std::string("urn:nembrale:vdchorus:preset:") + preset.slug;
    ASSERT_EQ(listed.count(uri), 1u) << uri;
    EXPECT_EQ(listed[uri], preset.name);
  }
}

class EachPreset : public FactoryPresets, public ::testing::WithParamInterface<int> {};

TEST_P(EachPreset, LoadsInBothFormatsWithItsValuesAndSoundsTheSame) {
  const FactoryPreset& preset = kFactoryPresets[GetParam()];
  SCOPED_TRACE(preset.name);

  float lv2[vdchorus::kParameterCount];
  ASSERT_TRUE(lv2Values(std::string("urn:nembrale:vdchorus:preset:") + preset.slug, lv2));
  // The values are compared as bits, so a decimal in the bundle that reads back as a neighbouring
  // float fails.
  EXPECT_EQ(memcmp(lv2, preset.values, sizeof lv2), 0) << lv2[0] << " " << lv2[1] << " " << lv2[2];

  vdhost::Preset file;
  std::string error;
  ASSERT_TRUE(vdhost::readPreset(readFile(vstPresetPath(preset)), &file, &error))
      << vstPresetPath(preset) << ": " << error;
  EXPECT_EQ(file.classId, "BB03F4B16EAF3C95DC6B6346C4BAF134");
  // The size check comes first because the comparison reads 12 bytes: three 4-byte floats in the
  // order rate, depth, type.
  ASSERT_EQ(file.component.size(), 12u);
  EXPECT_EQ(memcmp(file.component.data(), preset.values, 12), 0);

  // The LV2 host sets the preset's port values before the first block; the
  // VST 3 host loads the state after activation and sends no points.
  const size_t n = 48000;
  const std::vector<float> input = vdlv2test::testSignal(n, 3);
  // 48000 samples in blocks of 512 give 93 full blocks and a last one of 384. The values are those
  // read from the bundle, not the table's.
  const std::vector<Block> lv2Blocks = vdlv2test::steadyBlocks(n, {512}, lv2);
  const float none[3] = {NAN, NAN, NAN};
  // renderVst3 turns each NaN into a NaN point, so the values that match the LV2 render have to
  // come from the loaded state.
  const std::vector<Block> vst3Blocks = vdlv2test::steadyBlocks(n, {512}, none);
  const std::vector<float> a = vdlv2test::renderLv2(world, 48000, input, lv2Blocks);
  const std::vector<float> b = vdlv2test::renderVst3(48000, input, vst3Blocks, file.component);
  const long at = firstDifference(a, b);
  EXPECT_EQ(at, -1) << "first difference at sample " << at;
}

INSTANTIATE_TEST_SUITE_P(Table, EachPreset,
                         ::testing::Range(0, static_cast<int>(sizeof kFactoryPresets /
                                                              sizeof kFactoryPresets[0])),
                         [](const ::testing::TestParamInfo<int>& i) {
                           std::string name = kFactoryPresets[i.param].slug;
                           // GoogleTest allows only letters, digits and underscores in a test
                           // name, so a slug like "a-b" becomes "a_b".
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// Presets with the same sound would be one preset under two names.
TEST_F(FactoryPresets, NoTwoPresetsSoundAlike) {
  const size_t n = 44100;
  const std::vector<float> input = vdlv2test::testSignal(n, 5);
  std::vector<std::vector<float>> outputs;
  for (const FactoryPreset& preset : kFactoryPresets) {
    outputs.push_back(vdlv2test::renderLv2(world, 44100, input,
                                           vdlv2test::steadyBlocks(n, {256}, preset.values)));
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Starting at i + 1 takes each pair once and never compares a preset with itself.
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      double diff = 0, level = 0;
      for (size_t k = 0; k < n; ++k) {
        const double d = outputs[i][k] - outputs[j][k];
        diff += d * d;
        level += static_cast<double>(outputs[i][k]) * outputs[i][k];
      }
      // The energy of the difference must exceed 1% of the energy of output i, which means an RMS
      // difference above a tenth of its RMS level. Two silent outputs fail too, as 0 is not
      // greater than 0.
      EXPECT_GT(diff, 0.01 * level)
          << kFactoryPresets[i].name << " and " << kFactoryPresets[j].name;
    }
  }
}

}  // namespace
