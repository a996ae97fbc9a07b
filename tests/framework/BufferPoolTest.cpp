#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "BufferPool.h"

using namespace kofw;

TEST(BufferPool, ClassSizeCoversTheRequestWithAtMostAQuarterSlack) {
  struct {
    size_t ask, want;
  } table[] = {{0, 64},    {1, 64},          {64, 64},         {65, 80},     {128, 128},
               {129, 160}, {144000, 163840}, {120000, 131072}, {7698, 8192}, {1244160, 1310720}};
  for (auto c : table) EXPECT_EQ(BufferPool::ClassSize(c.ask), c.want) << c.ask;
  for (size_t n = 65; n < 300000; n = n * 9 / 8 + 1) {
    size_t c = BufferPool::ClassSize(n);
    EXPECT_GE(c, n);
    EXPECT_LE(c, n + n / 4 + 1) << n;
  }
}

TEST(BufferPool, ReleasedBufferIsHandedOutAgain) {
  BufferPool pool(1 << 20, 4);
  size_t cap = 0;
  uint8_t* a = pool.Take(144000, &cap);
  EXPECT_EQ(cap, BufferPool::ClassSize(144000));
  pool.Give(a, cap);
  EXPECT_EQ(pool.CachedBytes(), cap);
  size_t cap2 = 0;
  uint8_t* b = pool.Take(140000, &cap2);  // same class
  EXPECT_EQ(a, b);
  EXPECT_EQ(pool.CachedBytes(), 0u);
  EXPECT_EQ(pool.OutstandingBytes(), cap2);
  pool.Give(b, cap2);
}

TEST(BufferPool, CacheStaysWithinItsLimits) {
  BufferPool pool(200000, 3);
  std::vector<std::pair<uint8_t*, size_t>> taken;
  for (int i = 0; i < 10; ++i) {
    size_t cap;
    uint8_t* p = pool.Take(1000, &cap);
    taken.push_back({p, cap});
  }
  for (auto [p, cap] : taken) pool.Give(p, cap);
  EXPECT_EQ(pool.CachedBytes(), 3 * BufferPool::ClassSize(1000));  // per-class limit
  size_t cap;
  uint8_t* big = pool.Take(150000, &cap);
  uint8_t* big2 = pool.Take(150000, &cap);
  pool.Give(big, cap);
  pool.Give(big2, cap);  // would exceed the byte limit: freed instead
  EXPECT_LE(pool.CachedBytes(), 200000u);
  EXPECT_EQ(pool.OutstandingBytes(), 0u);
}

TEST(BufferPool, ThreadsGivingBackStayWithinOneByteLimit) {
  const size_t cap = BufferPool::ClassSize(1000);
  BufferPool pool(3 * cap, 16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      size_t c = 0;
      uint8_t* a = pool.Take(1000, &c);
      pool.Give(a, c);
    });
  for (auto& t : threads) t.join();
  // Eight threads gave a buffer each, to shards of their own: the limit is the pool's.
  EXPECT_LE(pool.CachedBytes(), 3 * cap);
  EXPECT_EQ(pool.OutstandingBytes(), 0u);
}

TEST(BufferPool, LongRunOfFrameSizedBuffersKeepsMemoryFlat) {
  BufferPool pool(8u << 20, 16);
  size_t peak = 0;
  for (int i = 0; i < 20000; ++i) {
    // A frame, its audio block and a popped block of an odd size, as one read step makes.
    PooledBuffer frame(pool, 144000);
    PooledBuffer audio(pool, 18 + 7680);
    PooledBuffer popped(pool, 18 + 4 * (1000 + i % 700));
    peak = std::max(peak, pool.CachedBytes() + pool.OutstandingBytes());
  }
  EXPECT_EQ(pool.OutstandingBytes(), 0u);
  EXPECT_LT(peak, 1u << 20);
}

TEST(PooledBuffer, MoveHandsOverOwnership) {
  BufferPool pool(1 << 20, 4);
  PooledBuffer a(pool, 100);
  uint8_t* p = a.data();
  PooledBuffer b(std::move(a));
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.data(), p);
  PooledBuffer c;
  c = std::move(b);
  EXPECT_EQ(c.data(), p);
  EXPECT_EQ(pool.OutstandingBytes(), c.capacity());
}
