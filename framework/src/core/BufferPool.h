// Recycles sample buffers by size class, so reading a long file frame after frame reuses the
// same few blocks of memory instead of growing the heap. The free buffers are kept in shards, a
// thread taking from and giving to its own: threads reading side by side (a reader per core)
// would otherwise queue on one lock for every frame and block.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kofw {

class BufferPool {
 public:
  BufferPool(size_t maxCachedBytes, size_t maxPerClass);
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // The module's pool, shared by every sample.
  static BufferPool& Shared();

  // Capacity handed out for a request: the next quarter power of two (at least 64 bytes).
  static size_t ClassSize(size_t bytes);

  // A buffer of exactly ClassSize(bytes) capacity; throws std::bad_alloc.
  uint8_t* Take(size_t bytes, size_t* capacity);
  // Takes the buffer back; capacity must be what Take reported.
  void Give(uint8_t* buffer, size_t capacity);

  size_t CachedBytes() const;
  size_t OutstandingBytes() const;

 private:
  struct Slot {
    size_t capacity;
    std::vector<uint8_t*> free;
  };
  struct Shard {
    std::mutex mutex;
    std::vector<Slot> slots;
    Slot& SlotFor(size_t capacity);
  };
  static constexpr size_t kShards = 16;
  Shard& ThisThreadsShard();

  const size_t maxCachedBytes_;
  const size_t maxPerClass_;  // in each shard
  std::array<Shard, kShards> shards_;
  std::atomic<size_t> cachedBytes_{0};
  std::atomic<size_t> outstandingBytes_{0};
};

// A buffer owned by one sample; goes back to its pool on destruction.
class PooledBuffer {
 public:
  PooledBuffer() noexcept = default;
  PooledBuffer(BufferPool& pool, size_t minBytes);
  PooledBuffer(PooledBuffer&& o) noexcept;
  PooledBuffer& operator=(PooledBuffer&& o) noexcept;
  ~PooledBuffer();

  uint8_t* data() const noexcept { return data_; }
  size_t capacity() const noexcept { return capacity_; }

 private:
  void reset() noexcept;
  BufferPool* pool_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace kofw
