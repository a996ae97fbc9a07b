// What Clip.frames() hands back: the frames from a start, each as an RGB24 picture (a uint8 array
// of height x width x 3, decoded by the framework's frame converter) or as the DV frame stored
// (bytes). It keeps its clip open; it reads one frame per step, the GIL released.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>

#include "Clip.h"
#include "FrameDecoder.h"

namespace kotessel::python {

class FrameIterator {
 public:
  FrameIterator(std::shared_ptr<Clip> clip, double start, std::optional<long long> count, bool stored);
  pybind11::object next();

 private:
  std::shared_ptr<Clip> clip_;
  bool stored_;
  long long next_ = 0;  // the frame the clip is set at
  long long end_ = 0;
  std::unique_ptr<cli::FrameDecoder> decoder_;
};

}  // namespace kotessel::python
