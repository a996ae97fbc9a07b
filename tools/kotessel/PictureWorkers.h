// Turns stored DV frames into picture files on several threads. Each worker owns a frame
// converter of the framework (its output set to RGB24), so frames decode side by side while the
// reader stays on the calling thread. Every picture is an OutputFile; a frame that does not decode
// is named on standard error and skipped, or is an error when strict.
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

 private:
  struct Job {
    kocom::ComPtr<IKoMediaSample> frame;
    std::string path;
    long long index = 0;
    double timeMs = 0;
  };
  void run();
  void rethrow();
  void writePicture(const std::string& path, int width, int height, const uint8_t* rgb);

  Settings settings_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<Job> jobs_;
  size_t capacity_;
  bool closing_ = false;
  std::exception_ptr error_;
  size_t written_ = 0;
  size_t skipped_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace kotessel::cli
