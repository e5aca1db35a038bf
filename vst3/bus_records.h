// Records that describe buses and routing.
#pragma once

#include <stddef.h>

#include "vst3/types.h"

namespace vst3 {

// Plain records with a fixed memory layout, one describing a bus and one locating a channel on a
// bus; the static asserts stop the build if a size or offset shifts.
struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32_t channelCount;
  String128 name;
  BusType busType;
  uint32_t flags;
};
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channelCount) == 8);
// The name fills 256 bytes, so busType follows without padding at 12 + 256 = 268.
static_assert(offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

struct RoutingInfo {
  MediaType mediaType;
  int32_t busIndex;
  int32_t channel;
};
static_assert(sizeof(RoutingInfo) == 12 && offsetof(RoutingInfo, busIndex) == 4 &&
              offsetof(RoutingInfo, channel) == 8);

}  // namespace vst3
