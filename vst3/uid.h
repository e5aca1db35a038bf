// 16-byte interface and class identifiers.
//
// Identifiers are written as four 32-bit words.  Linux and macOS store every
// word most significant byte first; Windows uses the COM layout, in which the
// first word and the two halves of the second word are stored low byte first.
// The layout is chosen here once, at compile time, and identifiers are then
// only ever compared as 16 raw bytes.
#pragma once

#include <stdint.h>
#include <string.h>

namespace vst3 {

struct Uid {
  uint8_t bytes[16];
};

inline constexpr bool kComCompatibleUids =
#if defined(_WIN32)
    true;
#else
    false;
#endif

constexpr Uid makeUid(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4,
                      bool com = kComCompatibleUids) {
  Uid u{};
  auto put_be = [&u](int at, uint32_t w) {
    u.bytes[at + 0] = static_cast<uint8_t>(w >> 24);
    u.bytes[at + 1] = static_cast<uint8_t>(w >> 16);
    u.bytes[at + 2] = static_cast<uint8_t>(w >> 8);
    u.bytes[at + 3] = static_cast<uint8_t>(w);
  };
  if (com) {
    u.bytes[0] = static_cast<uint8_t>(w1);
    u.bytes[1] = static_cast<uint8_t>(w1 >> 8);
    u.bytes[2] = static_cast<uint8_t>(w1 >> 16);
    u.bytes[3] = static_cast<uint8_t>(w1 >> 24);
    u.bytes[4] = static_cast<uint8_t>(w2 >> 16);
    u.bytes[5] = static_cast<uint8_t>(w2 >> 24);
    u.bytes[6] = static_cast<uint8_t>(w2);
    u.bytes[7] = static_cast<uint8_t>(w2 >> 8);
  } else {
    put_be(0, w1);
    put_be(4, w2);
  }
  put_be(8, w3);
  put_be(12, w4);
  return u;
}

// True when the 16 bytes at `p` are exactly the identifier `u`.
inline bool uidEquals(const void* p, const Uid& u) { return memcmp(p, u.bytes, 16) == 0; }

// Interfaces the module implements or calls.
inline constexpr Uid Steinberg_FUnknown_iid =
    makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Uid Steinberg_IPluginBase_iid =
    makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid Steinberg_IPluginFactory_iid =
    makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid Steinberg_IPluginFactory2_iid =
    makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid Steinberg_IPluginFactory3_iid =
    makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid Steinberg_Vst_IComponent_iid =
    makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid Steinberg_Vst_IAudioProcessor_iid =
    makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid Steinberg_Vst_IProcessContextRequirements_iid =
    makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid Steinberg_Vst_IEditController_iid =
    makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid Steinberg_Vst_IMidiMapping_iid =
    makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

// Host-side interfaces (implemented by hosts; the host layer serves them).
inline constexpr Uid Steinberg_IBStream_iid =
    makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid Steinberg_Vst_IParameterChanges_iid =
    makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid Steinberg_Vst_IParamValueQueue_iid =
    makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid Steinberg_Vst_IComponentHandler_iid =
    makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid Steinberg_Vst_IHostApplication_iid =
    makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

}  // namespace vst3
