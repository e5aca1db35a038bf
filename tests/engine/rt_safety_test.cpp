// engineProcess must not allocate and must not make system calls.  Heap
// allocations are counted by wrapping the C allocator of this executable;
// system calls are caught by running the engine in a child process under
// strict secure computing mode, where any system call but read, write and
// exit kills the child.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VD_SANITIZED 1
#endif
#endif

#ifndef VD_SANITIZED
// The sanitizers bring their own allocator; only plain builds count.
namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

void noteAllocation() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}

}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
  noteAllocation();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  noteAllocation();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  noteAllocation();
  return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  noteAllocation();
  return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
  noteAllocation();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  noteAllocation();
  *out = __libc_memalign(alignment, n);
  return *out ? 0 : 12;  // ENOMEM
}
}
#endif

namespace {

// An active engine with its buffers, ready for engineProcess.
struct ActiveEngine {
  Engine e;
  std::vector<float> memory;
  std::vector<float> x;
  std::vector<float> y;

  explicit ActiveEngine(float type) : x(4096, 0.25f), y(4096) {
    engineInit(&e);
    engineSetParameter(&e, 0, 20.0f);
    engineSetParameter(&e, 1, 100.0f);
    engineSetParameter(&e, 2, type);
    engineSetSampleRate(&e, 48000.0f);
    memory.resize(engineMemReq(&e) / sizeof(float));
    engineMemSet(&e, memory.data());
    engineReset(&e);
  }

  // Blocks of several sizes with parameter changes between them.
  void run() {
    const uint64_t sizes[] = {1, 32, 64, 0, 512, 4096, 17};
    float depth = 0.0f;
    for (int round = 0; round < 20; ++round) {
      for (uint64_t n : sizes) {
        engineSetParameter(&e, 1, depth);
        engineSetParameter(&e, 2, round % 2 == 0 ? 1.0f : 2.0f);
        engineProcess(&e, x.data(), y.data(), n);
        depth = depth < 100.0f ? depth + 7.0f : 0.0f;
      }
    }
  }
};

TEST(EngineRealTime, ProcessDoesNotAllocate) {
#ifdef VD_SANITIZED
  GTEST_SKIP() << "allocation counting needs the plain C allocator";
#else
  for (float type : {1.0f, 2.0f}) {
    ActiveEngine a(type);
    // Make sure the counter works at all before trusting a zero.
    counting = true;
    std::vector<int>* probe = new std::vector<int>(16);
    counting = false;
    delete probe;
    ASSERT_GT(allocations.load(), 0u);
    allocations = 0;

    counting = true;
    a.run();
    counting = false;
    EXPECT_EQ(allocations.load(), 0u) << "type " << type;
  }
#endif
}

TEST(EngineRealTime, ProcessMakesNoSystemCall) {
  for (float type : {1.0f, 2.0f}) {
    ActiveEngine a(type);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) syscall(SYS_exit, 2);
      a.run();
      syscall(SYS_exit, 0);  // plain exit: exit_group is not allowed in strict mode
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status))
        << "type " << type << ": killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "type " << type;
    }
  }
}

}  // namespace
