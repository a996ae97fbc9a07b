// The rate converter module's one export: the demuxer makes its converter through it
// (ResamplerModule) and owns what it returns.
#include <new>

#include "demux/ClsAudioResampler.h"
#include "kocom/types.h"

extern "C" KOCOM_API kotessel::demux::ClsAudioResampler* KoNewAudioResampler() {
  return new (std::nothrow) kotessel::demux::ClsAudioResampler;
}
