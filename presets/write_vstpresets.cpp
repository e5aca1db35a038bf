// Writes the factory presets as .vstpreset files into
// <folder>/<vendor>/<product name>/<preset name>.vstpreset, the layout of the
// VST 3 preset folders that hosts' preset browsers list.  Each file holds the
// processor's 12-byte state (the plain values, as getState writes them) and an
// empty controller chunk: the controller keeps no state of its own.  A preset
// value that the processor would change on loading (outside its range, a
// Type that is not a whole number) is refused, so the table cannot ship a
// preset that loads differently from what it says.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/describe.h"
#include "host/vstpreset.h"
#include "host/write_file.h"
#include "params/parameters.h"
#include "presets/factory_presets.h"
#include "vst3/product.h"

namespace {

using namespace vdchorus;

bool makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  fprintf(stderr, "cannot create %s: %s\n", path.c_str(), strerror(errno));
  return false;
}

bool valid(const FactoryPreset& preset) {
  for (int p = 0; p < kParameterCount; ++p) {
    const double v = preset.values[p];
    if (!(parameterAdjust(parameterInData[p], v) == v)) {
      fprintf(stderr, "preset %s: value %d (%g) is not a valid plain value\n", preset.slug, p, v);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string vendor = std::string(argv[1]) + "/" + kVendor;
  const std::string folder = vendor + "/" + kProcessorName;
  if (!makeFolder(argv[1]) || !makeFolder(vendor) || !makeFolder(folder)) return 1;
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the state is the floats' own bytes");
  for (const FactoryPreset& preset : kFactoryPresets) {
    if (!valid(preset)) return 1;
    vdhost::Preset file;
    file.classId = vdhost::uidText(reinterpret_cast<const char*>(dataPluginCID.bytes));
    file.component.resize(kStateBytes);
    for (int p = 0; p < kParameterCount; ++p) {
      memcpy(file.component.data() + kStateBytesPerParameter * p, &preset.values[p],
             kStateBytesPerParameter);
    }
    file.hasController = true;
    const std::vector<uint8_t> bytes = vdhost::writePreset(file);
    if (!vdhost::writeFile(folder + "/" + preset.name + ".vstpreset", bytes.data(), bytes.size()))
      return 1;
  }
  return 0;
}
