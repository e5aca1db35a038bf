// Everything the module says about itself: class identifiers, names, vendor,
// versions, the class table.  The factory, the generated moduleinfo.json and
// the tools all read these constants, so they cannot drift apart.  The
// version comes from the project version of the build (vdchorus_version.h is
// written by CMake).
#pragma once

#include "vdchorus_version.h"
#include "vst3/types.h"
#include "vst3/uid.h"

namespace vdchorus {

// Class identifiers, chosen once for the product.  Hosts store them in
// projects and presets: never change them.
inline constexpr uint32_t kPluginCidWords[4] = {0xBB03F4B1, 0x6EAF3C95, 0xDC6B6346, 0xC4BAF134};
inline constexpr uint32_t kControllerCidWords[4] = {0x24DE737E, 0xDE4BBC43, 0xEBBDE315, 0x744B6D2B};

inline constexpr vst3::Uid dataPluginCID =
    vst3::makeUid(kPluginCidWords[0], kPluginCidWords[1], kPluginCidWords[2], kPluginCidWords[3]);
inline constexpr vst3::Uid dataControllerCID = vst3::makeUid(
    kControllerCidWords[0], kControllerCidWords[1], kControllerCidWords[2], kControllerCidWords[3]);

// Vendor.  The web and mail addresses are placeholders under a reserved domain.
inline constexpr char kVendor[] = "Nembrale";
inline constexpr char kVendorUrl[] = "https://vdchorus.example.com";
inline constexpr char kVendorEmail[] = "mailto:vdchorus@example.com";

// Class descriptions.
inline constexpr char kProcessorCategory[] = "Audio Module Class";
inline constexpr char kControllerCategory[] = "Component Controller Class";
inline constexpr char kProcessorName[] = "Vandrolith chorus example";
inline constexpr char kControllerName[] = "Vandrolith chorus example Controller";
inline constexpr char kProcessorSubCategories[] = "Fx|Modulation";
inline constexpr char kVersion[] = VDCHORUS_VERSION_TEXT;
inline constexpr char kSdkVersion[] = "VST VST 3.7.12 | Fenwa";

// The same texts in UTF-16, each in a 64-unit buffer padded with zero units.
using Text64 = vst3::TChar[64];
inline constexpr Text64 dataProductNameW = u"Vandrolith chorus example";
inline constexpr Text64 dataVST3ControllerNameW = u"Vandrolith chorus example Controller";
inline constexpr Text64 dataProductVersionW = u"" VDCHORUS_VERSION_TEXT;
inline constexpr Text64 dataVST3SDKVersionW = u"VST 3.7.12";

// The classes the factory offers, in the order of their indices.  What
// differs between them; everything else is shared.
struct ClassDescription {
  const vst3::Uid* cid;
  const uint32_t (*cidWords)[4];
  const char* category;
  const char* name;
  const vst3::TChar* nameW;
  uint32_t classFlags;
  const char* subCategories;
};

inline constexpr ClassDescription kClasses[] = {
    {&dataPluginCID, &kPluginCidWords, kProcessorCategory, kProcessorName, dataProductNameW,
     vst3::kDistributable, kProcessorSubCategories},
    {&dataControllerCID, &kControllerCidWords, kControllerCategory, kControllerName,
     dataVST3ControllerNameW, 0, ""},
};
inline constexpr int32_t kClassCount = static_cast<int32_t>(sizeof kClasses / sizeof kClasses[0]);

}  // namespace vdchorus
