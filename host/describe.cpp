/*
 * Prints a plug-in factory's own record and then one entry per class, querying everything through
 * the factory's C interface table. Class names come from the Unicode record where the factory
 * offers it, else from the plain one, and identifiers go through uidText to become readable hex.
 */
#include "host/describe.h"

#include <string.h>

#include "host/text.h"
#include "vst3/factory_records.h"

namespace vdhost {

using namespace vst3;

std::string uidText(const char* bytes16) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes16);
  // Undo this platform's byte order to get the words back.
  uint8_t w[16];
  memcpy(w, b, 16);
  // Only the first 8 bytes are reordered: one 4-byte group, then two 2-byte groups. Memory 67 45
  // 23 01 AB 89 EF CD prints as 0123456789ABCDEF; the last 8 bytes keep their order.
  if (kComCompatibleUids) {
    const uint8_t order[8] = {3, 2, 1, 0, 5, 4, 7, 6};
    for (int i = 0; i < 8; ++i) w[i] = b[order[i]];
  }
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t byte : w) {
    out += hex[byte >> 4];
    out += hex[byte & 15];
  }
  return out;
}

void describeFactory(IPluginFactory* factory, FILE* out) {
  PFactoryInfo info{};
  if (factory->vtbl->getFactoryInfo(factory, &info) == kResultOk) {
    // The precisions stop each print at the given width, even if a field has no terminating zero.
    fprintf(out, "Factory\n  vendor: %.64s\n  url:    %.256s\n  email:  %.128s\n  flags:  %d\n",
            info.vendor, info.url, info.email, info.flags);
  }
  void* f3 = nullptr;
  const bool unicode =
      factory->vtbl->queryInterface(
          factory, reinterpret_cast<const char*>(Steinberg_IPluginFactory3_iid.bytes), &f3) ==
      kResultOk;
  const int32_t count = factory->vtbl->countClasses(factory);
  fprintf(out, "Classes: %d\n", count);
  for (int32_t i = 0; i < count; ++i) {
    PClassInfo2 c2{};
    PClassInfoW cw{};
    // A class without this record is left out, so the printed indices can have gaps.
    if (factory->vtbl->getClassInfo2(factory, i, &c2) != kResultOk) continue;
    fprintf(out, "  [%d] %s\n", i,
            unicode && factory->vtbl->getClassInfoUnicode(factory, i, &cw) == kResultOk
                ? toUtf8(cw.name, 64).c_str()
                : c2.name);
    fprintf(out, "      cid:            %s\n", uidText(c2.cid).c_str());
    fprintf(out, "      category:       %.32s\n", c2.category);
    fprintf(out, "      sub-categories: %.128s\n", c2.subCategories);
    fprintf(out, "      class flags:    %u\n", c2.classFlags);
    fprintf(out, "      cardinality:    %d\n", c2.cardinality);
    fprintf(out, "      version:        %.64s\n", c2.version);
    fprintf(out, "      sdk version:    %.64s\n", c2.sdkVersion);
  }
}

}  // namespace vdhost
