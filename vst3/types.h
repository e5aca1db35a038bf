// Basic types of the VST 3 binary interface and the result codes, with the
// values each platform uses.  Windows builds use the COM-compatible codes;
// Linux and macOS use the small integers.
#pragma once

#include <stdint.h>

namespace vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using TChar = char16_t;  // one UTF-16 code unit
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using UnitID = int32_t;
using CtrlNumber = int16_t;
using TSize = int64_t;
using String128 = TChar[128];
using FIDString = const char*;

#if defined(_WIN32)
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
#else
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
inline constexpr tresult kNoInterface = -1;
#endif
inline constexpr tresult kResultTrue = kResultOk;

// Media types, bus directions and bus types.
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
inline constexpr uint32_t kDefaultActive = 1;  // BusInfo flags

// Sample sizes and process modes.
inline constexpr int32_t kSample32 = 0;
inline constexpr int32_t kSample64 = 1;
inline constexpr int32_t kRealtime = 0;
inline constexpr int32_t kPrefetch = 1;
inline constexpr int32_t kOffline = 2;

// Speaker arrangements.
inline constexpr SpeakerArrangement kSpeakerArrEmpty = 0;
inline constexpr SpeakerArrangement kSpeakerArrMono = 0x80000;  // kSpeakerM alone
inline constexpr SpeakerArrangement kSpeakerArrStereo = 0x3;

// Units and parameter flags.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr int32_t kCanAutomate = 1;
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;

// Factory flags and class cardinality.
inline constexpr int32_t kFactoryFlagUnicode = 16;
inline constexpr int32_t kManyInstances = 0x7FFFFFFF;
inline constexpr uint32_t kDistributable = 1;

// IBStream seek modes.
inline constexpr int32_t kIBSeekSet = 0;
inline constexpr int32_t kIBSeekCur = 1;
inline constexpr int32_t kIBSeekEnd = 2;

}  // namespace vst3
