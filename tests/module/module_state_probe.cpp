// Test-only export of the probe module: reports the entry count and the two
// bundle paths the module computed.
#include <stdint.h>

#include "vst3/export.h"
#include "vst3/module_paths.h"

VDCHORUS_EXPORT void vdProbeModuleState(int32_t* refs, const char** bindir, const char** datadir) {
  *refs = vdchorus::refs;
  *bindir = vdchorus::bindir;
  *datadir = vdchorus::datadir;
}
