// The factory presets, the one table from which the build writes both the
// .vstpreset files and the LV2 presets.  Each preset is a set of plain
// values in parameterInData order (Rate in Hz, Depth in %, Type 1 or 2).
// The slug names the preset's files and its LV2 URI; hosts store both, so a
// slug never changes once shipped.
#pragma once

#include "params/parameters.h"

namespace vdchorus {

struct FactoryPreset {
  const char* slug;  // lower case, digits and '-': file names and URIs
  const char* name;  // what preset browsers show
  float values[kParameterCount];
};

inline constexpr FactoryPreset kFactoryPresets[] = {
    // A slow, shallow drift: thickens a voice or a guitar without a wobble.
    {"subtle-doubling", "Subtle Doubling", {0.35f, 18.0f, 1.0f}},
    // The familiar gentle chorus.
    {"classic-chorus", "Classic Chorus", {0.9f, 45.0f, 1.0f}},
    // Very slow and deep: the pitch sways over several seconds.
    {"slow-swirl", "Slow Swirl", {0.12f, 95.0f, 1.0f}},
    // Fast and deep: an audible pitch vibrato over the dry signal.
    {"vibrato", "Vibrato", {6.5f, 70.0f, 1.0f}},
    // Type 2 with its negative feedback: a denser, hollower chorus.
    {"dense-ensemble", "Dense Ensemble", {1.4f, 60.0f, 2.0f}},
    // Type 2, slow and at full depth: a wide, sweeping swell.
    {"deep-swell", "Deep Swell", {0.25f, 100.0f, 2.0f}},
};

inline constexpr int kFactoryPresetCount =
    static_cast<int>(sizeof(kFactoryPresets) / sizeof(kFactoryPresets[0]));

}  // namespace vdchorus
