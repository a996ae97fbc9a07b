// kotessel.encode: pictures (NumPy uint8 arrays of height x 720 x 3, RGB) and, when given, 16-bit
// sound encoded into a new DV file, written as every output of the CLI is: under a temporary name
// beside the final one, renamed when complete.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace kotessel::python {

struct EncodeOptions {
  std::string path;
  pybind11::object pictures;  // an array of pictures, one picture, or an iterable of pictures
  pybind11::object audio;     // None, or int16 (samples,) or (samples, channels)
  int rate = 48000;
  std::optional<std::string> timecode;  // HH:MM:SS:FF of the first frame; None: 00:00:00:00
  pybind11::object date;                // "YYYY-MM-DD HH:MM:SS" or a datetime; None: now
  bool wide = false;
  bool overwrite = false;
};

// Returns the number of frames written.
long long Encode(const EncodeOptions& o);

}  // namespace kotessel::python
