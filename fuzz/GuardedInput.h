// The fuzz input copied so that its last byte sits just before an inaccessible page: libdv is not
// instrumented, so only a fault tells that it read past the frame it was given.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kotessel::fuzz {

class GuardedInput {
 public:
  explicit GuardedInput(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    usable_ = (capacity + page_ - 1) / page_ * page_;
    void* map = mmap(nullptr, usable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED || mprotect(static_cast<uint8_t*>(map) + usable_, page_, PROT_NONE) != 0) std::abort();
    base_ = static_cast<uint8_t*>(map);
  }
  GuardedInput(const GuardedInput&) = delete;
  GuardedInput& operator=(const GuardedInput&) = delete;

  // The bytes, ending at the guard page; empty input gives a pointer to the guard itself.
  const uint8_t* place(const uint8_t* data, size_t size) {
    if (size > usable_) std::abort();
    uint8_t* start = base_ + usable_ - size;
    if (size) std::memcpy(start, data, size);
    return start;
  }

 private:
  uint8_t* base_ = nullptr;
  size_t page_ = 0;
  size_t usable_ = 0;
};

}  // namespace kotessel::fuzz
