// vdchorus-info [BUNDLE]: loads a plug-in bundle as a host does and prints
// what its scanner sees: the factory information and the class descriptions.
#include <stdio.h>

#include <string>

#include "host/describe.h"
#include "host/module.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    fprintf(stderr, "usage: vdchorus-info [BUNDLE.vst3]\n  default bundle: %s\n", VDCHORUS_DEFAULT_BUNDLE);
    return argc > 2 ? 2 : 0;
  }
  const std::string bundle = argc == 2 ? argv[1] : VDCHORUS_DEFAULT_BUNDLE;
  std::string error;
  auto module = vdhost::Module::open(bundle, &error);
  if (!module) {
    fprintf(stderr, "vdchorus-info: %s\n", error.c_str());
    return 1;
  }
  printf("Module: %s\n", module->path().c_str());
  vdhost::describeFactory(module->factory(), stdout);
  return 0;
}
