// Bytes that end exactly at an inaccessible page: reading or writing one byte past the end faults
// in every build, also inside libraries that are not instrumented (libdv).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kotest {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size);
  GuardedBuffer(const void* data, size_t size);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* map_ = nullptr;
  size_t mapSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kotest
