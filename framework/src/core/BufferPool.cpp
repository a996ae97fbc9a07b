#include "BufferPool.h"

#include <functional>
#include <new>
#include <thread>
#include <utility>

namespace kofw {

BufferPool::BufferPool(size_t maxCachedBytes, size_t maxPerClass)
    : maxCachedBytes_(maxCachedBytes), maxPerClass_(maxPerClass) {}

BufferPool::~BufferPool() {
  for (Shard& shard : shards_)
    for (Slot& s : shard.slots)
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

BufferPool::Slot& BufferPool::Shard::SlotFor(size_t capacity) {
  for (Slot& s : slots)
    if (s.capacity == capacity) return s;
  slots.push_back(Slot{capacity, {}});
  return slots.back();
}

BufferPool::Shard& BufferPool::ThisThreadsShard() {
  // By the thread's id, its bits mixed (ids are stack addresses, far apart by a power of two).
  // Not thread-local: the module may be unloaded while its threads live on, and a leak checker
  // scanning an unloaded module's thread storage at exit crashes.
  const uint64_t id = std::hash<std::thread::id>{}(std::this_thread::get_id());
  return shards_[((id * 0x9E3779B97F4A7C15ull) >> 32) % kShards];
}

uint8_t* BufferPool::Take(size_t bytes, size_t* capacity) {
  const size_t cap = ClassSize(bytes);
  *capacity = cap;
  Shard& shard = ThisThreadsShard();
  outstandingBytes_ += cap;
  {
    std::lock_guard lock(shard.mutex);
    Slot& s = shard.SlotFor(cap);
    if (!s.free.empty()) {
      uint8_t* p = s.free.back();
      s.free.pop_back();
      cachedBytes_ -= cap;
      return p;
    }
  }
  try {
    return static_cast<uint8_t*>(::operator new(cap));
  } catch (...) {
    outstandingBytes_ -= cap;
    throw;
  }
}

void BufferPool::Give(uint8_t* buffer, size_t capacity) {
  if (!buffer) return;
  outstandingBytes_ -= capacity;
  Shard& shard = ThisThreadsShard();
  {
    std::lock_guard lock(shard.mutex);
    Slot& s = shard.SlotFor(capacity);
    if (s.free.size() < maxPerClass_) {
      // The byte limit holds across the shards: room is claimed before the buffer is kept.
      if (cachedBytes_.fetch_add(capacity) + capacity <= maxCachedBytes_) {
        try {
          s.free.push_back(buffer);
          return;
        } catch (...) {
        }
      }
      cachedBytes_ -= capacity;
    }
  }
  ::operator delete(buffer);
}

size_t BufferPool::CachedBytes() const { return cachedBytes_.load(); }

size_t BufferPool::OutstandingBytes() const { return outstandingBytes_.load(); }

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
