// Loads a plug-in module file as a host does: open the library inside its
// bundle, call the platform's module entry, get the factory; on close, call
// the module exit and unload.
#pragma once

#include <memory>
#include <string>

#include "vst3/iplugin_factory.h"

namespace vdhost {

// The module file inside a bundle folder ("x.vst3" -> x.vst3/Contents/<platform>/x.<ext>).
// A path that is not a folder is taken as the module file itself.
std::string moduleFileInBundle(const std::string& bundleOrFile);

class Module {
 public:
  // Opens the module and, when `enter` is true, calls its entry function.
  // Returns null and a reason in *error when the file does not load, lacks an
  // export, or its entry answers false.
  static std::unique_ptr<Module> open(const std::string& bundleOrFile, std::string* error,
                                      bool enter = true);
  ~Module();  // calls the exit once for every entry made through this object, then unloads
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The platform's entry and exit exports, called directly.
  bool entry();
  bool exit();
  // GetPluginFactory.
  vst3::IPluginFactory* factory() const;
  // Any other exported symbol, or null.
  void* symbol(const char* name) const;
  const std::string& path() const { return path_; }

 private:
  Module() = default;
  void* handle_ = nullptr;
  std::string path_;
  bool (*entry_)(void*) = nullptr;
  bool (*exit_)() = nullptr;
  vst3::IPluginFactory* (*getFactory_)() = nullptr;
  int entries_ = 0;
};

}  // namespace vdhost
