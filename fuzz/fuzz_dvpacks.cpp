// The host-side DV pack parser of `info`, `scenes` and `split` on any bytes: a frame, a part of
// one or garbage, ending at an inaccessible page so that a read past its end faults. Frames then
// go through the recording finder as a run of one clip.
#include <cstdint>

#include "GuardedInput.h"
#include "dvmeta/FrameInfo.h"
#include "dvmeta/SceneFinder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kotessel::fuzz::GuardedInput input(2 * 144000);
  if (size > 2 * 144000) return 0;
  const uint8_t* bytes = input.place(data, size);
  const dvmeta::FrameInfo first = dvmeta::ParseFrame(bytes, size);
  first.sampling();
  first.sampleAspect();
  dvmeta::SceneFinder finder(first.is625);
  finder.Add(first);
  // The same bytes from the second half on, as a frame that follows.
  const size_t half = size / 2;
  finder.Add(dvmeta::ParseFrame(bytes + half, size - half));
  if (finder.scenes().empty() || finder.scenes().front().firstFrame != 0) __builtin_trap();
  return 0;
}
