/*
 * Holds the entry count and owns the two heap strings naming the bundle directories. A first entry
 * gets false from moduleEnterAgain, then must run moduleSetPaths and, if that succeeds,
 * moduleEntered; later entries only raise the count. moduleExit takes one entry back and frees the
 * strings when the count reaches zero.
 */
#include "vst3/module_paths.h"

#include <stdlib.h>
#include <string.h>

namespace vdchorus {

int32_t refs = 0;
char* bindir = nullptr;
char* datadir = nullptr;

namespace {

// A new heap string holding the first `length` bytes of `text`, then `suffix`.
char* joinPrefix(const char* text, size_t length, const char* suffix) {
  const size_t suffixLength = strlen(suffix);
  auto* out = static_cast<char*>(malloc(length + suffixLength + 1));
  if (!out) return nullptr;
  memcpy(out, text, length);
  // The extra byte copies the terminator of `suffix`, which ends the joined string even when the
  // suffix is empty.
  memcpy(out + length, suffix, suffixLength + 1);
  return out;
}

}  // namespace

bool moduleSetPaths(const char* modulePath, char separator) {
  const char* last = strrchr(modulePath, separator);
  if (!last) return false;
  const size_t binLength = static_cast<size_t>(last - modulePath);
  // The separator before the module's directory.
  const char* previous = nullptr;
  for (const char* p = modulePath; p < last; ++p) {
    if (*p == separator) previous = p;
  }
  if (!previous) return false;
  // With '/', "/p/X.vst3/Contents/linux/X.so" gives bindir "/p/X.vst3/Contents/linux" and datadir
  // "/p/X.vst3/Contents/Resources".
  const size_t contentsLength = static_cast<size_t>(previous - modulePath);

  const char resources[] = {separator, 'R', 'e', 's', 'o', 'u', 'r', 'c', 'e', 's', '\0'};
  char* newBindir = joinPrefix(modulePath, binLength, "");
  if (!newBindir) return false;
  char* newDatadir = joinPrefix(modulePath, contentsLength, resources);
  if (!newDatadir) {
    free(newBindir);
    return false;
  }
  // Assigned only once both allocations succeeded, so a failed call leaves the globals as they
  // were.
  bindir = newBindir;
  datadir = newDatadir;
  return true;
}

bool moduleEnterAgain() {
  if (refs == 0) return false;
  ++refs;
  return true;
}

void moduleEntered() { refs = 1; }

bool moduleExit() {
  if (refs == 0) return false;
  if (--refs != 0) return true;
  free(bindir);
  free(datadir);
  bindir = nullptr;
  datadir = nullptr;
  return true;
}

}  // namespace vdchorus
