// Encodes pictures into DV frames on several threads, each worker with a frame converter of its
// own, and hands the frames back on the calling thread in the order the pictures were queued, so
// the writer (and any step before it) stays serial.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kofw/KoFramework.h"

namespace kotessel::cli {

class EncodeWorkers {
 public:
  // Makes one worker's converter, set up for writing; runs on that worker.
  using MakeConverter = std::function<kocom::ComPtr<IKoFrameConverter>()>;
  // Makes the picture sample of one input; runs on a worker and throws for a bad input.
  using Load = std::function<kocom::ComPtr<IKoMediaSample>()>;
  // Takes one DV frame, in input order, on the thread that queued it.
  using Write = std::function<void(IUnknown* frame)>;

  // At most `depth` pictures per worker are in flight (queued, encoding, or encoded and waiting for
  // an older one). Where a job reads its own picture, it holds little more than its DV frame, and a
  // deeper window lets the other workers go on while one is held up (a core taken by another
  // process); where the caller reads the pictures itself, each queued job holds one.
  EncodeWorkers(unsigned threads, MakeConverter makeConverter, unsigned depth = 2);
  ~EncodeWorkers();

  // Queues the picture `from` names; while too many are in flight, hands the oldest frames to
  // `write`. Throws the error of the oldest picture, as encoding one by one would.
  void submit(std::string from, Load load, const Write& write);
  // Hands every remaining frame to `write`, in order.
  void finish(const Write& write);

 private:
  struct Job {
    std::string from;
    Load load;
    kocom::ComPtr<IUnknown> frame;
    std::exception_ptr error;
    bool done = false;
  };
  void run();
  void writeOldest(const Write& write);

  MakeConverter makeConverter_;
  std::mutex mutex_;
  std::condition_variable ready_, done_;
  std::deque<std::shared_ptr<Job>> queued_;  // not yet taken by a worker
  std::deque<std::shared_ptr<Job>> order_;   // every job not yet written, oldest first
  size_t capacity_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kotessel::cli
