// Module-wide state kept from the first module entry to the last exit: the
// entry count and the two bundle directories derived from the module file's
// path.  Shared by the entry and exit functions of every platform.
#pragma once

#include <stdint.h>

namespace vdchorus {

extern int32_t refs;   // entries not yet matched by an exit
extern char* bindir;   // directory holding the module file, no trailing separator
extern char* datadir;  // the bundle's Resources directory

// Derives bindir (the path without its last component) and datadir (bindir
// without its last component, then the separator and "Resources") from the
// module file's full path.  Returns false with nothing allocated when the
// path has fewer than two separators or the heap is exhausted.
bool moduleSetPaths(const char* modulePath, char separator);

// Counts one more entry when the module is already entered.  Returns false
// when this is the first entry and the paths must be computed.
bool moduleEnterAgain();

// Records a successful first entry.
void moduleEntered();

// The common exit: matches one entry.  The exit that releases the last entry
// frees both paths.  An exit without a matching entry changes nothing and
// answers false; every matched exit answers true.
bool moduleExit();

}  // namespace vdchorus
