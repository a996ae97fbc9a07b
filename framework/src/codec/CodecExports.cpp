// The codec module's exports: the framework module makes its decoders and encoders through
// them (CodecModule) and owns what they return.
#include <new>

#include "DvDecoder.h"
#include "DvEncoder.h"
#include "kocom/types.h"

extern "C" KOCOM_API kofw::DvDecoder* KoNewDvDecoder() { return new (std::nothrow) kofw::DvDecoder; }

extern "C" KOCOM_API kofw::DvEncoder* KoNewDvEncoder() { return new (std::nothrow) kofw::DvEncoder; }
