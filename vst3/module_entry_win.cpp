// Module entry and exit on Windows: the loader's DllMain.  The process
// attach finds the module file that holds this code and derives the bundle
// directories from its path; the process detach is the common exit.
#if defined(_WIN32)

#include <stdlib.h>
#include <windows.h>

#include "vst3/module_paths.h"

namespace vdchorus {

namespace {

// Largest buffer tried for the module path, in bytes.  Windows paths end at
// 32767 UTF-16 units; in a double-byte code page each unit may take two bytes.
constexpr DWORD kModulePathLimit = 2 * 32768;

// The full path of `module` in a new heap buffer, or null.
// GetModuleFileNameA cuts a path that does not fit and then answers the
// buffer size itself, so the buffer doubles until the path and its terminator
// fit: a cut path would name the wrong directories.
char* moduleFilePath(HMODULE module) {
  DWORD size = MAX_PATH;
  for (;;) {
    auto* buffer = static_cast<char*>(malloc(size));
    if (!buffer) return nullptr;
    const DWORD length = GetModuleFileNameA(module, buffer, size);
    if (length != 0 && length < size) return buffer;
    free(buffer);
    if (length == 0 || size == kModulePathLimit) return nullptr;
    size = size < kModulePathLimit / 2 ? 2 * size : kModulePathLimit;
  }
}

// The process attach: one more entry when already entered, else the paths.
bool dllAttach() {
  if (moduleEnterAgain()) return true;
  HMODULE self = nullptr;
  // The module that holds bindir, without raising its load count.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&bindir), &self)) {
    return false;
  }
  char* path = moduleFilePath(self);
  if (!path) return false;
  const bool ok = moduleSetPaths(path, '\\');
  free(path);
  if (!ok) return false;
  moduleEntered();
  return true;
}

}  // namespace

}  // namespace vdchorus

// Exported through exports-win.def.  Thread attach and detach change nothing.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: return vdchorus::dllAttach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH: vdchorus::moduleExit(); return TRUE;
    default: return TRUE;
  }
}

#endif  // _WIN32
