// kotessel.Clip: a DV file opened through the server, as the CLI opens it. Every read holds the
// clip's lock, not the GIL, while the server works.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ClipReader.h"
#include "TimeSyntax.h"

namespace kotessel::python {

class Clip {
 public:
  explicit Clip(std::string path);
  void close();
  bool closed() const { return !reader_; }
  const std::string& path() const { return path_; }

  pybind11::dict info();
  double duration() const;
  long long frameCount() const;
  bool is625() const;
  double frameRate() const { return frameRate_; }
  // Samples of every channel from `start` seconds, for `duration` seconds or to the end.
  pybind11::array_t<int16_t> audio(double start, std::optional<double> duration);
  pybind11::list scenes();
  pybind11::dict check();

  // For FrameIterator: the clip's lock and its reader (throws once closed).
  std::mutex& lock() { return lock_; }
  cli::ClipReader& reader();
  cli::OpenedFile& file() { return reader().file(); }
  // The frame `start` seconds name, the video set there.
  long long seekToFrame(double start);

 private:
  std::string path_;
  std::unique_ptr<cli::ClipReader> reader_;
  bool is625_ = false;
  long long frames_ = 0;
  double frameRate_ = 0;
  std::mutex lock_;
  std::optional<pybind11::dict> info_;
};

// Seconds as the CLI reads a time: exact in decimal, so 1.001 is sample 48048 of 48 kHz.
cli::ExactTime ExactSeconds(double seconds, const char* what, bool is625);

}  // namespace kotessel::python
