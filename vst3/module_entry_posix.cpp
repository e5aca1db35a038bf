// Module entry and exit on Linux (ModuleEntry/ModuleExit) and macOS
// (bundleEntry/bundleExit).  Both platforms share one entry routine: find
// the loaded file that holds this code, resolve it to its real path and
// derive the bundle directories from it.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <stdlib.h>

#include "vst3/export.h"
#include "vst3/module_paths.h"

namespace vdchorus {

bool vstExit() { return moduleExit(); }

bool vstEntry() {
  if (moduleEnterAgain()) return true;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&vstExit), &info) == 0 || !info.dli_fname) return false;
  char* path = realpath(info.dli_fname, nullptr);
  if (!path) return false;
  const bool ok = moduleSetPaths(path, '/');
  free(path);
  if (!ok) return false;
  moduleEntered();
  return true;
}

}  // namespace vdchorus

#if defined(__APPLE__)
VDCHORUS_EXPORT bool bundleEntry(void* /*bundle*/) { return vdchorus::vstEntry(); }
VDCHORUS_EXPORT bool bundleExit() { return vdchorus::vstExit(); }
#else
VDCHORUS_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) { return vdchorus::vstEntry(); }
VDCHORUS_EXPORT bool ModuleExit() { return vdchorus::vstExit(); }
#endif

#endif  // !_WIN32
