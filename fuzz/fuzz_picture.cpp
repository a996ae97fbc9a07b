// A picture file of any content read by the CLI's picture reader (PNG through libpng, or binary
// PPM, by content), as `encode` reads its inputs, for either TV system's picture size. A declared
// size is never to be trusted: the reader must refuse before it allocates for it.
#include <cstdint>
#include <stdexcept>

#include "FuzzScratch.h"
#include "Picture.h"

using kotessel::fuzz::FuzzScratch;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzScratch::instance().replace("input.picture", data, size);
  for (const int height : {576, 480}) {
    try {
      const kotessel::cli::Picture picture = kotessel::cli::Picture::readFile(path, 720, height);
      if (picture.width != 720 || picture.height != height || picture.rgb.size() != size_t{720} * height * 3)
        __builtin_trap();
      break;
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}
