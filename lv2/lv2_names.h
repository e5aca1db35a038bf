// The names hosts store for the LV2 plug-in: its URI, the bundle, and the
// port indices and symbols.  Sessions and presets refer to them: never
// change them.
#pragma once

#include <stdint.h>

namespace vdchorus {

inline constexpr char kLv2Uri[] = "urn:nembrale:vdchorus";
inline constexpr char kLv2PresetUriPrefix[] = "urn:nembrale:vdchorus:preset:";
inline constexpr char kLv2Binary[] = "vdchorus.so";

// Port indices.  The three control ports follow the parameters' positions
// in parameterInData: port kLv2FirstControlPort + p carries parameter p.
inline constexpr uint32_t kLv2PortIn = 0;
inline constexpr uint32_t kLv2PortOut = 1;
inline constexpr uint32_t kLv2PortRate = 2;
inline constexpr uint32_t kLv2PortDepth = 3;
inline constexpr uint32_t kLv2PortType = 4;
inline constexpr uint32_t kLv2FirstControlPort = kLv2PortRate;
inline constexpr uint32_t kLv2PortCount = 5;

// Symbols by port index.
inline constexpr const char* kLv2PortSymbols[kLv2PortCount] = {"in", "out", "rate", "depth",
                                                               "type"};

}  // namespace vdchorus
