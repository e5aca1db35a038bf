/*
 * Writes and reads a preset as a fixed header, the chunk data, and a list at the end that gives
 * each chunk's offset and size. Since the list comes last, the writer fills its position into the
 * header afterwards, and the reader starts from that position. Numbers are stored with the lowest
 * byte first, whatever the machine's byte order. The reader checks ranges before it touches the
 * bytes they describe.
 */
#include "host/vstpreset.h"

#include <string.h>

namespace vdhost {

namespace {

// Magic 4, version 4, class identifier 32 and list offset 8 bytes make 48; a list entry is an id
// of 4 and two 8-byte numbers, 20 in all.
constexpr size_t kHeaderSize = 48;
constexpr size_t kEntrySize = 20;
constexpr int32_t kMaxEntries = 128;

void putInt32(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void putInt64(std::vector<uint8_t>& out, int64_t v) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}
void putBytes(std::vector<uint8_t>& out, const void* bytes, size_t n) {
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (n == 0) return;
  const size_t at = out.size();
  out.resize(at + n);
  memcpy(out.data() + at, bytes, n);
}
void putText(std::vector<uint8_t>& out, const char* text, size_t n) { putBytes(out, text, n); }

// Builds the value from the highest byte down. The caller must make sure that eight bytes exist at
// this position.
int64_t int64At(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return static_cast<int64_t>(v);
}
int32_t int32At(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return static_cast<int32_t>(v);
}

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool isHexDigit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::vector<uint8_t> writePreset(const Preset& preset) {
  struct Entry {
    const char* id;
    int64_t offset;
    int64_t size;
  };
  std::vector<uint8_t> out;
  putText(out, "VST3", 4);
  putInt32(out, 1);
  std::string cid = preset.classId;
  // Keeps the identifier at exactly 32 characters, by padding or cutting, because the fields after
  // it sit at fixed positions.
  cid.resize(32, '0');
  putText(out, cid.data(), 32);
  putInt64(out, 0);  // list offset, filled in below
  std::vector<Entry> entries;
  auto chunk = [&](const char* id, const uint8_t* data, size_t size) {
    // The entry is recorded before the data is appended, while out.size() is still the chunk's
    // start.
    entries.push_back({id, static_cast<int64_t>(out.size()), static_cast<int64_t>(size)});
    putBytes(out, data, size);
  };
  chunk("Comp", preset.component.data(), preset.component.size());
  chunk("Cont", preset.controller.data(), preset.controller.size());
  if (!preset.info.empty()) {
    chunk("Info", reinterpret_cast<const uint8_t*>(preset.info.data()), preset.info.size());
  }
  const int64_t listOffset = static_cast<int64_t>(out.size());
  putText(out, "List", 4);
  putInt32(out, static_cast<int32_t>(entries.size()));
  for (const Entry& e : entries) {
    putText(out, e.id, 4);
    putInt64(out, e.offset);
    putInt64(out, e.size);
  }
  // Fills in bytes 40 to 47. With a 10-byte component, an empty controller and no info, the chunks
  // start at 48 and 58, the list also at 58, and the file is 58 + 8 + 40 = 106 bytes long.
  for (int i = 0; i < 8; ++i)
    out[40 + static_cast<size_t>(i)] =
        static_cast<uint8_t>(static_cast<uint64_t>(listOffset) >> (8 * i));
  return out;
}

bool readPreset(const std::vector<uint8_t>& b, Preset* preset, std::string* error) {
  if (b.size() < kHeaderSize || memcmp(b.data(), "VST3", 4) != 0)
    return fail(error, "not a VST 3 preset file");
  const int32_t version = int32At(b, 4);
  if (version < 1) return fail(error, "unknown preset format version " + std::to_string(version));
  for (size_t i = 8; i < 40; ++i) {
    if (!isHexDigit(b[i]))
      return fail(error, "damaged preset: the class identifier is not 32 hex digits");
  }
  Preset p;
  p.classId.assign(reinterpret_cast<const char*>(b.data()) + 8, 32);
  // Upper case throughout, so files that differ only in the case of the digits give equal
  // identifiers.
  for (char& c : p.classId) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  const int64_t listOffset = int64At(b, 40);
  const auto size = static_cast<int64_t>(b.size());
  // Leaves room for the list's own 8 bytes, its mark and count. The size is at least 48 here, so
  // the subtraction cannot go negative.
  if (listOffset < static_cast<int64_t>(kHeaderSize) || listOffset > size - 8) {
    return fail(error, "damaged preset: the chunk list lies outside the file");
  }
  const auto list = static_cast<size_t>(listOffset);
  if (memcmp(b.data() + list, "List", 4) != 0)
    return fail(error, "damaged preset: no chunk list where the header says");
  const int32_t count = int32At(b, list + 4);
  if (count < 1) return fail(error, "damaged preset: the chunk list is empty");
  // Entries beyond the limit are ignored, not refused. The cap also keeps the size sum below
  // small: at most 128 * 20 = 2560 bytes.
  const int32_t kept = count < kMaxEntries ? count : kMaxEntries;
  if (static_cast<int64_t>(list + 8) +
          static_cast<int64_t>(kept) * static_cast<int64_t>(kEntrySize) >
      size) {
    return fail(error, "damaged preset: the chunk list is cut short");
  }
  bool haveComponent = false;
  for (int32_t i = 0; i < kept; ++i) {
    const size_t at = list + 8 + static_cast<size_t>(i) * kEntrySize;
    const std::string id(reinterpret_cast<const char*>(b.data()) + at, 4);
    const int64_t offset = int64At(b, at + 4);
    const int64_t length = int64At(b, at + 12);
    // Compares by subtraction because offset + length could overflow. In a 106-byte file, a chunk
    // at 58 may have up to 48 bytes.
    if (offset < 0 || length < 0 || offset > size || length > size - offset) {
      return fail(error, "damaged preset: chunk '" + id + "' reaches past the end of the file");
    }
    const auto first = b.begin() + offset;
    const auto last = first + length;
    // The first chunk of a kind wins. A flag is used because an empty 'Comp' chunk still counts as
    // present.
    if (id == "Comp" && !haveComponent) {
      p.component.assign(first, last);
      haveComponent = true;
    } else if (id == "Cont" && !p.hasController) {
      p.controller.assign(first, last);
      p.hasController = true;
    } else if (id == "Info" && p.info.empty()) {
      p.info.assign(first, last);
    }
  }
  // The result is built in a local and moved out only after this check, so a failed read leaves
  // *preset unchanged.
  if (!haveComponent) return fail(error, "the preset holds no processor state (no 'Comp' chunk)");
  *preset = std::move(p);
  return true;
}

}  // namespace vdhost
