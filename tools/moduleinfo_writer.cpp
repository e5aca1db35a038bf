// Writes the bundle's Contents/Resources/moduleinfo.json from the module's
// own product constants: the factory information and the two class
// descriptions, as a host reads them through getClassInfoUnicode (an empty
// class vendor standing for the factory's vendor).
//   usage: vdchorus_moduleinfo MODULE-NAME OUTPUT.json
#include <stdio.h>

#include <string>

#include "host/write_file.h"
#include "vst3/product.h"
#include "vst3/types.h"

namespace {

using namespace vdchorus;

// Encodes each 16-bit unit on its own: one byte below 0x80, two below 0x800, three otherwise.
// 0xE9, for instance, becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. Reading ends at a zero
// unit or after 64 units, so a full 64-unit field needs no terminator.
std::string utf8(const vst3::TChar* text) {
  std::string out;
  for (size_t i = 0; i < 64 && text[i]; ++i) {
    const uint32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte would be negative and land in the control-character
    // branch below without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Each word is padded to eight digits, so the text has 32 characters whatever the values and fits
// the buffer with its terminator.
std::string cidText(const uint32_t (&words)[4]) {
  char buf[40];
  snprintf(buf, sizeof buf, "%08X%08X%08X%08X", words[0], words[1], words[2], words[3]);
  return buf;
}

// "Fx|Modulation" as ["Fx", "Modulation"].
std::string subCategoryList(const std::string& joined) {
  std::string out = "[";
  size_t start = 0;
  // The bound includes size() so that text ending in a bar still yields its last, empty element.
  // The loop normally leaves through the break once no bar is left.
  while (start <= joined.size()) {
    const size_t bar = joined.find('|', start);
    const size_t end = bar == std::string::npos ? joined.size() : bar;
    // Only the opening bracket is there before the first element, so a longer text means a comma
    // is due.
    if (out.size() > 1) out += ", ";
    out += quoted(joined.substr(start, end - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out + "]";
}

// The CID and name are converted text the entry owns; the two pointers refer to strings of the
// class description, which must outlive it.
struct ClassEntry {
  std::string cid;
  const char* category;
  std::string name;
  const char* subCategories;
  uint32_t classFlags;
};

std::string classJson(const ClassEntry& c) {
  std::string out = "    {\n";
  out += "      \"CID\": " + quoted(c.cid) + ",\n";
  out += "      \"Category\": " + quoted(c.category) + ",\n";
  out += "      \"Name\": " + quoted(c.name) + ",\n";
  out += "      \"Vendor\": " + quoted(kVendor) + ",\n";
  out += "      \"Version\": " + quoted(utf8(dataProductVersionW)) + ",\n";
  out += "      \"SDKVersion\": " + quoted(utf8(dataVST3SDKVersionW)) + ",\n";
  // Without this test an empty text would be listed as one empty category; the key is left out
  // instead.
  if (c.subCategories[0])
    out += "      \"Sub Categories\": " + subCategoryList(c.subCategories) + ",\n";
  out += "      \"Class Flags\": " + std::to_string(c.classFlags) + ",\n";
  out += "      \"Cardinality\": " + std::to_string(vst3::kManyInstances) + "\n";
  return out + "    }";
}

std::string moduleInfo(const std::string& moduleName) {
  const bool unicode = (vst3::kFactoryFlagUnicode & 16) != 0;
  std::string out = "{\n";
  out += "  \"Name\": " + quoted(moduleName) + ",\n";
  out += "  \"Version\": " + quoted(kVersion) + ",\n";
  out += "  \"Factory Info\": {\n";
  out += "    \"Vendor\": " + quoted(kVendor) + ",\n";
  out += "    \"URL\": " + quoted(kVendorUrl) + ",\n";
  out += "    \"E-Mail\": " + quoted(kVendorEmail) + ",\n";
  out += "    \"Flags\": {\n";
  out += std::string("      \"Unicode\": ") + (unicode ? "true" : "false") + ",\n";
  out += "      \"Classes Discardable\": false,\n";
  out += "      \"Component Non Discardable\": false\n";
  out += "    }\n";
  out += "  },\n";
  out += "  \"Classes\": [\n";
  for (int32_t i = 0; i < kClassCount; ++i) {
    const ClassDescription& c = kClasses[i];
    out +=
        classJson({cidText(*c.cidWords), c.category, utf8(c.nameW), c.subCategories, c.classFlags});
    // JSON allows no comma after the last element, so the last class gets only the newline.
    out += i + 1 < kClassCount ? ",\n" : "\n";
  }
  out += "  ]\n";
  return out + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vdchorus_moduleinfo MODULE-NAME OUTPUT.json\n");
    return 2;
  }
  const std::string json = moduleInfo(argv[1]);
  // The text goes to a neighbour of the output and is renamed over it, so a failed write leaves an
  // earlier output as it was.
  const std::string temp = std::string(argv[2]) + ".tmp";
  if (!vdhost::writeFile(temp, json.data(), json.size())) {
    remove(temp.c_str());
    return 1;
  }
  if (rename(temp.c_str(), argv[2]) != 0) {
    perror(argv[2]);
    remove(temp.c_str());
    return 1;
  }
  return 0;
}
