// The context object a host hands to initialize: it answers FUnknown and
// IHostApplication (a name; no objects to create).
#pragma once

#include <stdint.h>

#include <string>

#include "vst3/funknown.h"

namespace vdhost {

// IHostApplication's table: a host-side interface, served only by this object.
struct IHostApplicationVtbl {
  vst3::tresult (*queryInterface)(void* self, const char* iid, void** obj);
  uint32_t (*addRef)(void* self);
  uint32_t (*release)(void* self);
  vst3::tresult (*getName)(void* self, vst3::TChar* name);  // String128 to fill
  vst3::tresult (*createInstance)(void* self, char* cid, char* iid, void** obj);
};

struct HostApplication {
  const IHostApplicationVtbl* vtbl;  // must stay first
  uint32_t refs = 1;
  std::u16string name;

  explicit HostApplication(const std::string& hostName);
  vst3::FUnknown* context() { return reinterpret_cast<vst3::FUnknown*>(this); }
};

}  // namespace vdhost
