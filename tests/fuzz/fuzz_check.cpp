/*
 * Reports a failed fuzz expectation on stderr, then aborts the process without returning.
 */
#include "tests/fuzz/fuzz_check.h"

#include <stdio.h>
#include <stdlib.h>

namespace vdfuzz {

void fuzzFail(const char* what, const char* file, int line) {
  fprintf(stderr, "\n*** fuzz check failed: %s (%s:%d)\n", what, file, line);
  fflush(stderr);
  abort();
}

}  // namespace vdfuzz
