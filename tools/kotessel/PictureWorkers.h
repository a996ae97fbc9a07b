// Turns stored DV frames into picture files on several threads. Each worker owns a frame
// converter of the framework (its output set to RGB24), so frames decode side by side while the
// reader stays on the calling thread. Every picture is an OutputFile; a frame that does not decode
// is named on standard error and skipped, or is an error when strict. Pictures are committed in
// frame order, so after a failure what stands is a prefix of the frames.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kofw/KoFramework.h"

namespace kotessel::cli {

class PictureWorkers {
 public:
  struct Settings {
    std::string format;  // "png" or "ppm"
    std::string input;   // the DV file, for messages
    bool overwrite = false;
    bool strict = false;
  };
  PictureWorkers(Settings settings, unsigned threads);
  ~PictureWorkers();

  // Queues one DV frame sample (frame `index`, starting at `timeMs`) to become the picture file
  // `path`; throws the first worker error, if any, so the reader stops early.
  void submit(kocom::ComPtr<IKoMediaSample> frame, std::string path, long long index, double timeMs);
  // Waits for every queued picture; throws the first error.
  void finish();
  // The pictures completed and the frames skipped so far.
  size_t written();
  size_t skipped();
  // The file of the last picture committed; empty before the first.
  std::string lastWritten();

 private:
  struct Job {
    kocom::ComPtr<IKoMediaSample> frame;
    std::string path;
    long long index = 0;
    double timeMs = 0;
    uint64_t order = 0;  // place in the queue: pictures are committed in this order
  };
  void run();
  void rethrow();
  // Waits until every job before `order` is done; false when one of them failed.
  bool waitTurn(uint64_t order);
  // Marks job `order` done (committed or skipped), letting the next one commit.
  void done(uint64_t order);

  Settings settings_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<Job> jobs_;
  size_t capacity_;
  bool closing_ = false;
  std::exception_ptr error_;
  std::condition_variable turn_;
  uint64_t submitted_ = 0;
  uint64_t nextToCommit_ = 0;
  uint64_t failedOrder_ = UINT64_MAX;  // the first job that failed
  size_t written_ = 0;
  size_t skipped_ = 0;
  std::string lastWritten_;
  std::vector<std::thread> threads_;
};

}  // namespace kotessel::cli
