#include "tools/interruption.h"

#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace vdrender {

namespace {

constexpr int kSlots = 256;

// A slot's path is written while it is kFilling and read by the handler only
// once kReady; both sides go through lock-free atomics, which a signal
// handler may use.
enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Slot gSlots[kSlots];

std::atomic<int> gSignals{0};
std::atomic<int> gBlocking{0};
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void endNow() {
  for (Slot& s : gSlots) {
    if (s.state.load(std::memory_order_acquire) == kReady) unlink(s.path);
  }
  static const char kMessage[] = "vdchorus-render: interrupted; nothing was written\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(130);
}

void onSignal(int) {
  const int seen = gSignals.fetch_add(1, std::memory_order_acq_rel);
  if (seen > 0 || gBlocking.load(std::memory_order_acquire) > 0) endNow();
}

}  // namespace

void watchForInterruption() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in a system call returns EINTR.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool interrupted() { return gSignals.load(std::memory_order_acquire) != 0; }

BlockingWait::BlockingWait() {
  gBlocking.fetch_add(1, std::memory_order_acq_rel);
  // A signal that came just before the wait began must not be lost in it.
  if (interrupted()) endNow();
}

BlockingWait::~BlockingWait() { gBlocking.fetch_sub(1, std::memory_order_acq_rel); }

int registerTemporaryFile(const char* path) {
  if (strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (gSlots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
      strcpy(gSlots[i].path, path);
      gSlots[i].state.store(kReady, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void unregisterTemporaryFile(int slot) {
  if (slot >= 0 && slot < kSlots) gSlots[slot].state.store(kFree, std::memory_order_release);
}

}  // namespace vdrender
