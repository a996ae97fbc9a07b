// Makes the demuxer's rate converter from its module (KoTesselResample), loaded from this
// module's folder on the first call and kept to the end of the process.
#pragma once

#include <memory>

#include "demux/ClsAudioResampler.h"

namespace kotessel::demux {

// A new converter; null when its module cannot be loaded (the frames then stay silent).
std::unique_ptr<ClsAudioResampler> NewAudioResampler();

}  // namespace kotessel::demux
