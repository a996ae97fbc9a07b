// Turns stored DV frames into picture files on several threads. Each worker owns a frame
// converter of the framework (its output set to RGB24), so frames decode side by side while the
// reader stays on the calling thread.
#pragma once

#include <condition_variable>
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
  PictureWorkers(std::string format, unsigned threads);
  ~PictureWorkers();

  // Queues one DV frame sample to become the picture file `path`; throws the first worker
  // error, if any, so the reader stops early.
  void submit(kocom::ComPtr<IKoMediaSample> frame, std::string path);
  // Waits for every queued picture; throws the first error.
  void finish();
  // The files completed so far.
  std::vector<std::string> written();

 private:
  struct Job {
    kocom::ComPtr<IKoMediaSample> frame;
    std::string path;
  };
  void run();
  void rethrow();

  std::string format_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<Job> jobs_;
  size_t capacity_;
  bool closing_ = false;
  std::exception_ptr error_;
  std::vector<std::string> written_;
  std::vector<std::thread> threads_;
};

}  // namespace kotessel::cli
