// Reads a fuzzer's input from the front, one field at a time.  Past the end
// every field reads as zero, so any input, the empty one included, is a
// complete description; seeds are written in the same order.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace vdfuzz {

class FuzzReader {
 public:
  FuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }
  size_t left() const { return size_; }

  uint8_t byte() {
    if (size_ == 0) return 0;
    const uint8_t b = *data_;
    ++data_;
    --size_;
    return b;
  }

  // A trivially copyable value from the next sizeof(T) bytes (little-endian,
  // zero-filled past the end).
  template <class T>
  T value() {
    uint8_t bytes[sizeof(T)] = {};
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = byte();
    T v;
    memcpy(&v, bytes, sizeof(T));
    return v;
  }

  // A number in 0..count-1 from one byte (count at most 256).
  uint32_t below(uint32_t count) { return count == 0 ? 0 : byte() % count; }

  // The next n bytes (fewer when the input ends).
  std::vector<uint8_t> bytes(size_t n) {
    if (n > size_) n = size_;
    std::vector<uint8_t> out(data_, data_ + n);
    data_ += n;
    size_ -= n;
    return out;
  }

  std::vector<uint8_t> rest() { return bytes(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace vdfuzz
