// Test-only export of the Windows probe module (probe-exports.def): reports
// the entry count and the two bundle paths that DllMain computed.
#include <stdint.h>

#include "vst3/module_paths.h"

extern "C" void vdProbeModuleState(int32_t* refs, const char** bindir, const char** datadir) {
  *refs = vdchorus::refs;
  *bindir = vdchorus::bindir;
  *datadir = vdchorus::datadir;
}
