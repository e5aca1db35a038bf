// Ctrl-C and termination requests.  The first SIGINT, SIGTERM or SIGHUP asks
// the render to stop: the render loop checks between blocks and unwinds,
// removing its temporary files.  A second signal, or the first one while the
// tool waits in the open or read of an input (a FIFO without a writer, a
// stalled pipe), ends the process at once: the handler itself removes every
// temporary file registered here and exits with 130.
#pragma once

namespace vdrender {

void watchForInterruption();
bool interrupted();

// While one of these lives, a signal ends the process at once: the thread
// may sit in a system call that no signal cuts short.
class BlockingWait {
 public:
  BlockingWait();
  ~BlockingWait();
  BlockingWait(const BlockingWait&) = delete;
  BlockingWait& operator=(const BlockingWait&) = delete;
};

// Temporary files the handler removes when it ends the process.  Returns a
// slot (or -1 when every slot is taken: the file is then removed only by
// its owner's normal unwinding).
int registerTemporaryFile(const char* path);
void unregisterTemporaryFile(int slot);

}  // namespace vdrender
