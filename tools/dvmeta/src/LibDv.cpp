#include "dvmeta/LibDv.h"

#include "dvmeta/LoadedLibrary.h"

namespace dvmeta {

namespace {

LibDv load() {
  // Never closed: the server module may hold the same library, and its tables live to the end.
  const LoadedLibrary library(KOTESSEL_LIBDV_SONAME);
  LibDv x;
  library.resolve("dv_encoder_new", x.encoderNew);
  library.resolve("dv_encoder_free", x.encoderFree);
  library.resolve("dv_calculate_samples", x.calculateSamples);
  library.resolve("dv_encode_full_frame", x.encodeFullFrame);
  library.resolve("dv_encode_full_audio", x.encodeFullAudio);
  library.resolve("dv_encode_metadata", x.encodeMetadata);
  return x;
}

}  // namespace

const LibDv& LibDv::get() {
  static const LibDv library = load();
  return library;
}

}  // namespace dvmeta
