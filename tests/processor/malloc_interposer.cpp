/*
 * Stands in for the C allocation functions in the whole executable and tells the module's calls
 * from others by return address. Those calls are counted, may be refused once by a countdown, and
 * are otherwise served by glibc, with the block kept in a fixed table until someone frees it. The
 * range starts empty, so nothing counts until it is set. All state is plain statics without a
 * lock.
 */
#include "tests/processor/malloc_interposer.h"

#include <errno.h>
#include <link.h>
#include <stddef.h>
#include <string.h>

extern "C" {
// Calling glibc's own entry points keeps the definitions below from calling themselves.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace vdalloc {
namespace {

// Plain statics: constant-initialized, usable before any constructor runs.
uintptr_t moduleBegin = 0;
uintptr_t moduleEnd = 0;
long countdown = -1;
bool failed = false;
long allocations = 0;
constexpr int kSlots = 4096;
// A null entry is a free slot. The table is static because tracking must not allocate.
void* blocks[kSlots];
int used = 0;  // slots at or above this index have never been used
long outstanding = 0;

bool fromModule(void* returnAddress) {
  const auto a = reinterpret_cast<uintptr_t>(returnAddress);
  return a >= moduleBegin && a < moduleEnd;
}

// Counts a module allocation; false when this one is to fail.
bool admit() {
  ++allocations;
  // With a countdown of 2, two calls pass and lower it to 1 and 0, then the third is refused.
  // Going back to -1 makes the failure happen once.
  if (countdown == 0) {
    countdown = -1;
    failed = true;
    return false;
  }
  if (countdown > 0) --countdown;
  return true;
}

void track(void* p) {
  if (!p) return;
  for (int i = 0; i < kSlots; ++i) {
    if (!blocks[i]) {
      blocks[i] = p;
      if (i >= used) used = i + 1;
      ++outstanding;
      return;
    }
  }
  __builtin_trap();  // more live module blocks than any test makes
}

void untrack(void* p) {
  // Each free in the process comes through here, so the scan is skipped while nothing is tracked.
  if (!p || outstanding == 0) return;
  for (int i = 0; i < used; ++i) {
    if (blocks[i] == p) {
      blocks[i] = nullptr;
      --outstanding;
      return;
    }
  }
}

}  // namespace

void setModuleRange(uintptr_t begin, uintptr_t end) {
  moduleBegin = begin;
  moduleEnd = end;
}
void failModuleAllocation(long n) {
  countdown = n < 0 ? -1 : n;
  failed = false;
}
bool failureHappened() { return failed; }
long moduleAllocations() { return allocations; }
long outstandingModuleBlocks() { return outstanding; }

namespace {

int findModule(dl_phdr_info* info, size_t, void* out) {
  static const char suffix[] = "/vdchorus.vst3/Contents/" VDCHORUS_TEST_PLATFORM_DIR "/vdchorus.so";
  const char* name = info->dlpi_name ? info->dlpi_name : "";
  const size_t length = strlen(name), suffixLength = sizeof suffix - 1;
  if (length < suffixLength || strcmp(name + length - suffixLength, suffix) != 0) return 0;
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // Segment addresses are relative to the load address. The range runs from the lowest start to
    // the highest end, which is exclusive.
    const uintptr_t begin = info->dlpi_addr + ph.p_vaddr, end = begin + ph.p_memsz;
    if (begin < lo) lo = begin;
    if (end > hi) hi = end;
  }
  auto* range = static_cast<uintptr_t*>(out);
  range[0] = lo;
  range[1] = hi;
  // A nonzero result stops the walk and becomes the return value of dl_iterate_phdr.
  return 1;
}

}  // namespace

bool watchLoadedModule() {
  uintptr_t range[2] = {0, 0};
  if (dl_iterate_phdr(findModule, range) != 1) return false;
  setModuleRange(range[0], range[1]);
  return true;
}

}  // namespace vdalloc

using namespace vdalloc;

extern "C" {

// Inlining would make the return address that of an outer caller, hence noinline.
__attribute__((noinline)) void* malloc(size_t n) {
  if (!fromModule(__builtin_return_address(0))) return __libc_malloc(n);
  if (!admit()) return nullptr;
  void* p = __libc_malloc(n);
  track(p);
  return p;
}

__attribute__((noinline)) void* calloc(size_t n, size_t size) {
  if (!fromModule(__builtin_return_address(0))) return __libc_calloc(n, size);
  if (!admit()) return nullptr;
  void* p = __libc_calloc(n, size);
  track(p);
  return p;
}

__attribute__((noinline)) void* realloc(void* old, size_t n) {
  if (!fromModule(__builtin_return_address(0))) {
    void* p = __libc_realloc(old, n);
    if (p && p != old) {
      // A module block moved by someone else stays tracked under its new address.
      for (int i = 0; i < used; ++i)
        if (old && blocks[i] == old) blocks[i] = p;
    }
    return p;
  }
  if (!admit()) return nullptr;
  void* p = __libc_realloc(old, n);
  // When realloc fails for lack of memory the old block is still live, so its entry stays.
  if (p) {
    untrack(old);
    track(p);
  }
  return p;
}

void* aligned_alloc(size_t alignment, size_t n) {
  if (!fromModule(__builtin_return_address(0))) return __libc_memalign(alignment, n);
  if (!admit()) return nullptr;
  void* p = __libc_memalign(alignment, n);
  track(p);
  return p;
}

void* memalign(size_t alignment, size_t n) {
  if (!fromModule(__builtin_return_address(0))) return __libc_memalign(alignment, n);
  if (!admit()) return nullptr;
  void* p = __libc_memalign(alignment, n);
  track(p);
  return p;
}

int posix_memalign(void** out, size_t alignment, size_t n) {
  const bool module = fromModule(__builtin_return_address(0));
  if (module && !admit()) return ENOMEM;
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  if (module) track(p);
  *out = p;
  return 0;
}

void free(void* p) {
  // Untracked first, because glibc may hand out the same address again once the block is released.
  untrack(p);
  __libc_free(p);
}

}  // extern "C"
