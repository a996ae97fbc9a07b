// Slices of a job filled on several threads and taken on the caller's, in order, with two slots per
// thread: memory stays twice the threads times a slice, whatever the number of slices. A slot keeps what
// its last slice left in it, so its buffers are reused rather than freed and made again (a free of
// a large block on the taking thread is an unmap that stalls every core).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kotessel::cli {

template <typename Slot>
class SliceRing {
 public:
  // Fills slice `k` into `slot` on thread `worker` (0 .. workers - 1; a worker fills its slices
  // one after another, so state of its own can be kept per worker). The slot holds the slice it
  // held before, if any: the fill sets every part of it.
  using Fill = std::function<void(int64_t k, Slot& slot, unsigned worker)>;
  // Takes slice `k`, with what its fill threw, if anything; false stops the job.
  using Take = std::function<bool(int64_t k, Slot& slot, std::exception_ptr error)>;
  // Runs on a worker's thread before it claims its first slice (what it throws goes with the one
  // slice that worker then claims, and it claims no more), or once it has claimed its last (what
  // it throws is dropped): what a worker opens to fill slices is opened before it holds a slice
  // up, while the workers that are ready take the first slices, and closed side by side.
  using Hook = std::function<void(unsigned worker)>;

  // Runs slices 0 .. slices - 1; returns once every slice is taken or a take said stop. What a
  // take throws is thrown here, after the threads have ended.
  static void run(int64_t slices, unsigned workers, const Fill& fill, const Take& take, const Hook& start = nullptr,
                  const Hook& finish = nullptr) {
    if (slices <= 0) return;
    workers = static_cast<unsigned>(std::max<int64_t>(1, std::min<int64_t>(workers, slices)));
    struct Entry {
      Slot slot{};
      std::exception_ptr error;
      bool ready = false;
    };
    const auto started = [&](unsigned worker) {
      try {
        if (start) start(worker);
      } catch (...) {
        return std::current_exception();
      }
      return std::exception_ptr();
    };
    const auto finished = [&](unsigned worker) noexcept {
      try {
        if (finish) finish(worker);
      } catch (...) {
      }
    };
    if (workers == 1) {
      // One worker is this thread: a short clip starts no thread.
      Entry e;
      const std::exception_ptr failed = started(0);
      for (int64_t k = 0; k < slices; ++k) {
        e.error = failed;
        try {
          if (!failed) fill(k, e.slot, 0);
        } catch (...) {
          e.error = std::current_exception();
        }
        if (!take(k, e.slot, e.error) || failed) break;
      }
      finished(0);
      return;
    }
    // Two slots a worker: a worker done with its slice goes on to the next while the taker is
    // busy or descheduled, rather than waiting for its slot (on a loaded machine the long clips'
    // time fell by a sixth); memory stays twice the workers times a slice.
    const int64_t slots = 2 * static_cast<int64_t>(workers);
    std::vector<Entry> ring(static_cast<size_t>(slots));
    std::mutex mutex;
    // Each wake-up is for whom it concerns: a taken slice frees one slot for one worker, a filled
    // one concerns only the taker (waking every thread at each step cost more than the locking).
    std::condition_variable freed, filled;
    int64_t next = 0, taken = 0;
    bool stop = false;
    auto work = [&](unsigned worker) {
      const std::exception_ptr failed = started(worker);
      for (;;) {
        int64_t k = 0;
        {
          std::unique_lock<std::mutex> lock(mutex);
          freed.wait(lock, [&] { return stop || next >= slices || next < taken + slots; });
          if (stop || next >= slices) break;
          k = next++;
        }
        Entry& e = ring[static_cast<size_t>(k % slots)];
        e.error = failed;
        try {
          if (!failed) fill(k, e.slot, worker);
        } catch (...) {
          e.error = std::current_exception();
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          e.ready = true;
        }
        filled.notify_one();
        if (failed) break;
      }
      finished(worker);
    };
    std::vector<std::thread> threads;
    struct Joiner {
      std::vector<std::thread>& threads;
      std::mutex& mutex;
      std::condition_variable& freed;
      bool& stop;
      ~Joiner() {
        {
          std::lock_guard<std::mutex> lock(mutex);
          stop = true;
        }
        freed.notify_all();
        for (auto& t : threads) t.join();
      }
    } joiner{threads, mutex, freed, stop};
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work, w);
    for (int64_t k = 0; k < slices; ++k) {
      Entry& e = ring[static_cast<size_t>(k % slots)];
      {
        std::unique_lock<std::mutex> lock(mutex);
        filled.wait(lock, [&] { return e.ready; });
      }
      if (!take(k, e.slot, e.error)) return;
      {
        std::lock_guard<std::mutex> lock(mutex);
        e.error = nullptr;
        e.ready = false;
        ++taken;
      }
      freed.notify_one();
    }
  }
};

}  // namespace kotessel::cli
