// Turns stored DV frames into picture files on several threads. Each worker owns a frame
// converter of the framework (its output set to RGB24), so frames decode side by side while the
// reader stays on the calling thread. Every picture is an OutputFile; a frame that does not decode
// is named on standard error and skipped, or is an error when strict. Pictures are committed in
// frame order, so after a failure what stands is a prefix of the frames: a worker leaves its
// finished picture to be renamed by whichever worker completes the run before it, and goes on to
// the next frame instead of waiting its turn (waiting made the renames a chain of thread wake-ups,
// two thirds of a worker's time on a loaded machine).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OutputFile.h"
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
  // A job's outcome awaiting its turn: a picture in its temporary, or a frame skipped.
  struct Finished {
    std::unique_ptr<OutputFile> file;  // null when skipped
    std::string path;
    std::string skipped;  // what to say of a frame that did not decode
  };
  void run();
  void rethrow();
  // Records the failure of job `order` (the first in frame order is the one reported).
  void fail(uint64_t order, std::exception_ptr error);
  // Hands job `order`'s outcome over and, unless another worker is at it, commits every finished
  // job whose turn has come.
  void finished(uint64_t order, Finished outcome);

  Settings settings_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<Job> jobs_;
  size_t capacity_;
  bool closing_ = false;
  std::exception_ptr error_;
  size_t window_;  // jobs submitted and not yet committed, at most: a bound on the temporaries open
  uint64_t submitted_ = 0;
  uint64_t nextToCommit_ = 0;
  uint64_t failedOrder_ = UINT64_MAX;  // the first job that failed
  std::map<uint64_t, Finished> finished_;
  bool committing_ = false;
  size_t written_ = 0;
  size_t skipped_ = 0;
  std::string lastWritten_;
  std::vector<std::thread> threads_;
};

}  // namespace kotessel::cli
