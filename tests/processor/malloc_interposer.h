// A test-only replacement of the C allocator for processor_alloc_tests.  The
// executable defines malloc and its relatives and exports them, so the loaded
// module's calls land here too.  Calls made from the module's code (found by
// their return address) are counted, can be made to fail, and the blocks they
// return are tracked until they are freed.
#pragma once

#include <stdint.h>

namespace vdalloc {

// The address range of the module's code; calls from elsewhere are passed
// straight through.
void setModuleRange(uintptr_t begin, uintptr_t end);
// Sets the range to the loaded object whose file name ends in
// "/vdchorus.vst3/Contents/<platform folder>/vdchorus.so"; false when none is loaded.
bool watchLoadedModule();
// Makes the n-th allocation by the module from now on fail (0: the next one);
// a negative n fails none.
void failModuleAllocation(long n);
// True once the planned failure has happened.
bool failureHappened();
// Allocation calls made by the module so far, failed ones included.
long moduleAllocations();
// Blocks the module allocated and nobody has freed yet.
long outstandingModuleBlocks();

}  // namespace vdalloc
