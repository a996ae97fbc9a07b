// The DV codec (libavcodec and libswscale, about 95 libraries with what they bring) sits in a
// module of its own beside this one and is loaded on the first decode or encode, so a host that
// never converts a picture does not pay for loading it.
#pragma once

#include <memory>

#include "DvDecoder.h"
#include "DvEncoder.h"

namespace kofw {

class CodecModule {
 public:
  // A new decoder or encoder; null when the codec module cannot be loaded.
  static std::unique_ptr<DvDecoder> NewDecoder();
  static std::unique_ptr<DvEncoder> NewEncoder();
};

}  // namespace kofw
