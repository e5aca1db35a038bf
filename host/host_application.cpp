/*
 * Serves a host name to a plug-in through a C interface table. The name is converted to UTF-16
 * once, in the constructor, and copied into the plug-in's buffer on each request; requests to
 * create objects are refused.
 */
#include "host/host_application.h"

#include <algorithm>

#include "host/host_object.h"
#include "host/text.h"

namespace vdhost {

using namespace vst3;

namespace {

HostApplication* appOf(void* self) { return static_cast<HostApplication*>(self); }

tresult appQueryInterface(void* self, const char* iid, void** obj) {
  return answerQuery(appOf(self), Steinberg_Vst_IHostApplication_iid, iid, obj);
}
uint32_t appAddRef(void* self) { return ++appOf(self)->refs; }
uint32_t appRelease(void* self) { return --appOf(self)->refs; }

tresult appGetName(void* self, TChar* name) {
  if (!name) return kInvalidArgument;
  const std::u16string& text = appOf(self)->name;
  // The buffer holds 128 units, so at most 127 are copied and the terminator still fits: a
  // 200-unit name is cut to 127.
  const size_t n = std::min<size_t>(text.size(), 127);
  std::copy_n(text.begin(), n, name);
  name[n] = 0;
  return kResultOk;
}

tresult appCreateInstance(void*, char*, char*, void** obj) {
  // Cleared so that a caller that ignores the result does not use a stale pointer.
  if (obj) *obj = nullptr;
  return kNotImplemented;
}

const IHostApplicationVtbl kAppVtbl = {
    .queryInterface = appQueryInterface,
    .addRef = appAddRef,
    .release = appRelease,
    .getName = appGetName,
    .createInstance = appCreateInstance,
};

}  // namespace

HostApplication::HostApplication(const std::string& hostName)
    : vtbl(&kAppVtbl), name(toUtf16(hostName)) {}

}  // namespace vdhost
