/*
 * Loads a plug-in module from a bundle folder or a plain file and gives access to its exports.
 * Module::open works out the module file, loads it, looks up the entry, exit and factory
 * functions, and on request runs the entry. Successful entries are counted so that the destructor
 * can make the matching exit calls before it closes the library. Platform differences are confined
 * to the constants and library helpers at the top and the export names in open.
 */
#include "host/module.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vdhost {

namespace {

#if defined(_WIN32)
constexpr const char* kPlatformDir = "x86_64-win";
constexpr const char* kModuleExtension = ".vst3";
constexpr bool kModuleIsNamedLikeBundle = true;
void* openLibrary(const std::string& path, std::string* error) {
  HMODULE h = LoadLibraryA(path.c_str());
  if (!h) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(h);
}
void* librarySymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
constexpr bool kModuleIsNamedLikeBundle = false;
#if defined(__APPLE__)
constexpr const char* kPlatformDir = "MacOS";
constexpr const char* kModuleExtension = "";
#elif defined(__aarch64__)
constexpr const char* kPlatformDir = "aarch64-linux";
constexpr const char* kModuleExtension = ".so";
#else
constexpr const char* kPlatformDir = "x86_64-linux";
constexpr const char* kModuleExtension = ".so";
#endif
void* openLibrary(const std::string& path, std::string* error) {
  // RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded later.
  void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why ? why : "unknown error");
  }
  return h;
}
void* librarySymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string moduleFileInBundle(const std::string& bundleOrFile) {
  // A bundle is a folder; a missing path named like a bundle is taken as one
  // too, so that the error names the module file that was looked for.  (On
  // Windows the module file itself ends in .vst3.)
  const bool isBundle =
      isDirectory(bundleOrFile) ||
      (!kModuleIsNamedLikeBundle && !exists(bundleOrFile) && endsWith(bundleOrFile, ".vst3"));
  // A plain file, or on Windows also a missing path, is handed to the loader unchanged.
  if (!isBundle) return bundleOrFile;
  std::string bundle = bundleOrFile;
  while (bundle.size() > 1 && (bundle.back() == '/' || bundle.back() == '\\')) bundle.pop_back();
  const size_t slash = bundle.find_last_of("/\\");
  std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
  // An existing folder /p/Foo.vst3/ has lost its trailing slash by now and gives the name Foo, so
  // on x86-64 Linux the result is /p/Foo.vst3/Contents/x86_64-linux/Foo.so. The size test keeps a
  // folder called just .vst3 from ending up with an empty name.
  if (name.size() > 5 && endsWith(name, ".vst3")) name.resize(name.size() - 5);
  return bundle + "/Contents/" + kPlatformDir + "/" + name + kModuleExtension;
}

std::unique_ptr<Module> Module::open(const std::string& bundleOrFile, std::string* error,
                                     bool enter) {
  std::string ignored;
  // Lets the failure paths below write their message without a null check.
  if (!error) error = &ignored;
  // Each early return below destroys this object, and its destructor closes the library if it was
  // loaded.
  std::unique_ptr<Module> m(new Module());
  m->path_ = moduleFileInBundle(bundleOrFile);
  m->handle_ = openLibrary(m->path_, error);
  if (!m->handle_) return nullptr;
#if defined(_WIN32)
  m->entry_ = nullptr;  // the loader's DllMain did the entry
#elif defined(__APPLE__)
  m->entry_ = reinterpret_cast<bool (*)(void*)>(m->symbol("bundleEntry"));
  m->exit_ = reinterpret_cast<bool (*)()>(m->symbol("bundleExit"));
#else
  m->entry_ = reinterpret_cast<bool (*)(void*)>(m->symbol("ModuleEntry"));
  m->exit_ = reinterpret_cast<bool (*)()>(m->symbol("ModuleExit"));
#endif
  m->getFactory_ = reinterpret_cast<vst3::IPluginFactory* (*)()>(m->symbol("GetPluginFactory"));
#if !defined(_WIN32)
  // Both are required together: the destructor's loop relies on exit_ being there whenever an
  // entry was counted.
  if (!m->entry_ || !m->exit_) {
    *error = m->path_ + " lacks the module entry or exit export";
    return nullptr;
  }
#endif
  if (!m->getFactory_) {
    *error = m->path_ + " lacks the GetPluginFactory export";
    return nullptr;
  }
  // An entry that answers false is not counted, so the destructor makes no exit call for it.
  if (enter && !m->entry()) {
    *error = "the module entry of " + m->path_ + " answered false";
    return nullptr;
  }
  return m;
}

// The exits have to run while the library is still loaded. Pointers obtained from the module, the
// factory included, should not be used after this.
Module::~Module() {
  while (entries_ > 0) exit();
  if (handle_) closeLibrary(handle_);
}

bool Module::entry() {
  // Without an entry function, as on Windows, this succeeds and counts nothing.
  if (!entry_) return true;
  const bool ok = entry_(handle_);
  if (ok) ++entries_;
  return ok;
}

bool Module::exit() {
  if (!exit_) return true;
  // The guard keeps the count from going below 0, but a surplus call still reaches the module's
  // exit function.
  if (entries_ > 0) --entries_;
  return exit_();
}

vst3::IPluginFactory* Module::factory() const { return getFactory_ ? getFactory_() : nullptr; }

void* Module::symbol(const char* name) const {
  return handle_ ? librarySymbol(handle_, name) : nullptr;
}

}  // namespace vdhost
