/*
 * Copies the next run of frames from memory and advances the position, which never passes the end;
 * an exhausted sound returns 0.
 */
#include "ArraySound.h"

#include <algorithm>

namespace kotessel::python {

size_t ArraySound::Read(size_t frames, std::vector<int16_t>* stereo) {
  const size_t n = std::min(frames, stereo_.size() / 2 - at_);
  stereo->insert(stereo->end(), stereo_.begin() + static_cast<std::ptrdiff_t>(at_ * 2),
                 stereo_.begin() + static_cast<std::ptrdiff_t>((at_ + n) * 2));
  at_ += n;
  return n;
}

}  // namespace kotessel::python
