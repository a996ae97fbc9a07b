#include "BufferPool.h"

#include <new>
#include <utility>

namespace kofw {

BufferPool::BufferPool(size_t maxCachedBytes, size_t maxPerClass)
    : maxCachedBytes_(maxCachedBytes), maxPerClass_(maxPerClass) {}

BufferPool::~BufferPool() {
  for (Slot& s : slots_)
    for (uint8_t* p : s.free) ::operator delete(p);
}

BufferPool& BufferPool::Shared() {
  // Enough for a few pictures and a queue's worth of frames and audio blocks.
  static BufferPool pool(64u << 20, 16);
  return pool;
}

size_t BufferPool::ClassSize(size_t bytes) {
  if (bytes <= 64) return 64;
  size_t power = 64;
  while (power * 2 < bytes) power *= 2;
  // Between power and 2*power in quarter steps: at most 25% slack.
  for (size_t q = 1; q <= 4; ++q) {
    size_t c = power + power / 4 * q;
    if (c >= bytes) return c;
  }
  return power * 2;
}

BufferPool::Slot& BufferPool::SlotFor(size_t capacity) {
  for (Slot& s : slots_)
    if (s.capacity == capacity) return s;
  slots_.push_back(Slot{capacity, {}});
  return slots_.back();
}

uint8_t* BufferPool::Take(size_t bytes, size_t* capacity) {
  const size_t cap = ClassSize(bytes);
  *capacity = cap;
  {
    std::lock_guard lock(mutex_);
    Slot& s = SlotFor(cap);
    if (!s.free.empty()) {
      uint8_t* p = s.free.back();
      s.free.pop_back();
      cachedBytes_ -= cap;
      outstandingBytes_ += cap;
      return p;
    }
    outstandingBytes_ += cap;
  }
  try {
    return static_cast<uint8_t*>(::operator new(cap));
  } catch (...) {
    std::lock_guard lock(mutex_);
    outstandingBytes_ -= cap;
    throw;
  }
}

void BufferPool::Give(uint8_t* buffer, size_t capacity) {
  if (!buffer) return;
  {
    std::lock_guard lock(mutex_);
    outstandingBytes_ -= capacity;
    Slot& s = SlotFor(capacity);
    if (s.free.size() < maxPerClass_ && cachedBytes_ + capacity <= maxCachedBytes_) {
      try {
        s.free.push_back(buffer);
        cachedBytes_ += capacity;
        return;
      } catch (...) {
      }
    }
  }
  ::operator delete(buffer);
}

size_t BufferPool::CachedBytes() const {
  std::lock_guard lock(mutex_);
  return cachedBytes_;
}

size_t BufferPool::OutstandingBytes() const {
  std::lock_guard lock(mutex_);
  return outstandingBytes_;
}

PooledBuffer::PooledBuffer(BufferPool& pool, size_t minBytes) : pool_(&pool) {
  data_ = pool.Take(minBytes, &capacity_);
}

PooledBuffer::PooledBuffer(PooledBuffer&& o) noexcept
    : pool_(std::exchange(o.pool_, nullptr)),
      data_(std::exchange(o.data_, nullptr)),
      capacity_(std::exchange(o.capacity_, 0)) {}

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& o) noexcept {
  if (this != &o) {
    reset();
    pool_ = std::exchange(o.pool_, nullptr);
    data_ = std::exchange(o.data_, nullptr);
    capacity_ = std::exchange(o.capacity_, 0);
  }
  return *this;
}

PooledBuffer::~PooledBuffer() { reset(); }

void PooledBuffer::reset() noexcept {
  if (pool_ && data_) pool_->Give(data_, capacity_);
  pool_ = nullptr;
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace kofw
