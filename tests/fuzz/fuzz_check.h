// The fuzz targets' oracle: a violated expectation prints what was expected
// and aborts, which libFuzzer reports as a crash and saves the input for.
#pragma once

namespace vdfuzz {

[[noreturn]] void fuzzFail(const char* what, const char* file, int line);

inline void fuzzCheck(bool ok, const char* what, const char* file = __builtin_FILE(),
                      int line = __builtin_LINE()) {
  if (!ok) fuzzFail(what, file, line);
}

}  // namespace vdfuzz
