// Writes a whole file for the build's generators (the LV2 descriptions, the
// factory presets, moduleinfo.json): all the bytes or a message on stderr
// that names the file and the reason, and false.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace vdhost {

inline bool writeFile(const std::string& path, const void* bytes, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "cannot write %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  const bool written = fwrite(bytes, 1, size, f) == size;
  const int writeError = errno;
  if (fclose(f) != 0 || !written) {
    fprintf(stderr, "cannot write %s: %s\n", path.c_str(), strerror(written ? errno : writeError));
    return false;
  }
  return true;
}

}  // namespace vdhost
