// Ctrl-C and termination requests: noted by a signal handler, checked by
// the render loop between blocks so that it can stop cleanly.
#pragma once

namespace vdrender {

void watchForInterruption();
bool interrupted();

}  // namespace vdrender
