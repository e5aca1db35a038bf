// The Windows probe module as the entry tests load it: a DLL built from the
// module's own objects that also reports its entry count and bundle paths.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>

namespace vdwintest {

struct ProbeState {
  int32_t refs;
  const char* bindir;
  const char* datadir;
};

// A full Windows path ("Z:\\a\\b") for a path as the build gives it.
std::string fullPath(const std::string& path);

// The ANSI text as UTF-16, for the wide forms of the system calls.
std::wstring widen(const std::string& text);

// Copies the built probe module into <bundle>\Contents\x86_64-win\vdchorus.vst3
// (creating the folders) and answers that file's path; empty and a reason
// in *error on failure.
std::string placeProbe(const std::string& bundle, std::string* error);

// One loaded copy of the probe.  Loading runs DllMain's process attach;
// destruction unloads it (process detach).
class Probe {
 public:
  // LoadLibraryW, which unlike LoadLibraryA accepts paths longer than 259
  // characters.  Check loaded() and error().
  explicit Probe(const std::string& moduleFile);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool loaded() const { return module_ != nullptr; }
  DWORD error() const { return error_; }
  ProbeState state() const;
  // DllMain called directly, as the loader would.
  BOOL dllMain(DWORD reason) const;
  void* symbol(const char* name) const;

 private:
  HMODULE module_ = nullptr;
  DWORD error_ = 0;
  void (*state_)(int32_t*, const char**, const char**) = nullptr;
  BOOL(WINAPI* dllMain_)(HINSTANCE, DWORD, LPVOID) = nullptr;
};

}  // namespace vdwintest
