/*
 * Puts a copy of the probe module into a bundle folder, loads it and gives tests access to its
 * exports. placeProbe builds the folders and copies the file, and the path it returns is what a
 * Probe loads. The Probe looks up its entry points once, in the constructor, and keeps the module
 * loaded until it is destroyed.
 */
#include "tests/windows/probe.h"

#include <vector>

namespace vdwintest {

std::string fullPath(const std::string& path) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return {};
    // On success the count leaves out the terminator, so it is below the buffer size. Otherwise it
    // is the size needed, and the loop asks again with a larger buffer.
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

std::wstring widen(const std::string& text) {
  // The length is passed explicitly, so n counts no terminator and fits the string exactly.
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string placeProbe(const std::string& bundle, std::string* error) {
  const std::string file = bundle + "\\Contents\\x86_64-win\\vdchorus.vst3";
  // The extended-length form lets the file calls take paths of any length.
  const std::wstring target = L"\\\\?\\" + widen(file);
  // The search starts behind the drive's root, so the first folder created is the one below it.
  // The last backslash stands before the file name, which is therefore never made a folder.
  const size_t start = std::wstring(L"\\\\?\\C:\\").size();
  for (size_t at = target.find(L'\\', start); at != std::wstring::npos;
       at = target.find(L'\\', at + 1)) {
    const std::wstring folder = target.substr(0, at);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      *error =
          "cannot create a folder for " + file + " (error " + std::to_string(GetLastError()) + ")";
      return {};
    }
  }
  const std::wstring source = L"\\\\?\\" + widen(fullPath(VDCHORUS_WIN_PROBE_MODULE));
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
    *error = "cannot copy the probe to " + file + " (error " + std::to_string(GetLastError()) + ")";
    return {};
  }
  return file;
}

Probe::Probe(const std::string& moduleFile) {
  module_ = LoadLibraryW(widen(moduleFile).c_str());
  if (!module_) {
    error_ = GetLastError();
    return;
  }
  state_ = reinterpret_cast<void (*)(int32_t*, const char**, const char**)>(
      reinterpret_cast<void*>(GetProcAddress(module_, "vdProbeModuleState")));
  dllMain_ = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DllMain")));
}

Probe::~Probe() {
  if (module_) FreeLibrary(module_);
}

ProbeState Probe::state() const {
  // Refs of -1 tells a test that the module or its export was not found. The paths belong to the
  // module, so read them while the Probe lives.
  ProbeState s{-1, nullptr, nullptr};
  if (state_) state_(&s.refs, &s.bindir, &s.datadir);
  return s;
}

BOOL Probe::dllMain(DWORD reason) const {
  return dllMain_ ? dllMain_(module_, reason, nullptr) : FALSE;
}

void* Probe::symbol(const char* name) const {
  return module_ ? reinterpret_cast<void*>(GetProcAddress(module_, name)) : nullptr;
}

}  // namespace vdwintest
