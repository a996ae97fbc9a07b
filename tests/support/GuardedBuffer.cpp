#include "GuardedBuffer.h"

#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace kotest {

GuardedBuffer::GuardedBuffer(size_t size) : size_(size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t dataPages = (size + page - 1) / page;
  mapSize_ = (dataPages + 1) * page;
  map_ = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map_ == MAP_FAILED) throw std::bad_alloc();
  uint8_t* guard = static_cast<uint8_t*>(map_) + dataPages * page;
  if (mprotect(guard, page, PROT_NONE) != 0) {
    munmap(map_, mapSize_);
    throw std::bad_alloc();
  }
  data_ = guard - size;
}

GuardedBuffer::GuardedBuffer(const void* data, size_t size) : GuardedBuffer(size) {
  if (size != 0) std::memcpy(data_, data, size);
}

GuardedBuffer::~GuardedBuffer() { munmap(map_, mapSize_); }

}  // namespace kotest
