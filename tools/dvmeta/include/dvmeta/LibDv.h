// libdv's encoder, loaded on first use: only the commands that make DV (encode, merge, demo) need
// it, and linking it put its loading and look-ups into every command's start. The calls the host
// makes, by the library's own declarations.
#pragma once

#include <libdv/dv.h>

namespace dvmeta {

struct LibDv {
  // The library, loaded once and kept to the end; throws std::runtime_error naming it when it
  // cannot be loaded or lacks a call.
  static const LibDv& get();

  decltype(&::dv_encoder_new) encoderNew = nullptr;
  decltype(&::dv_encoder_free) encoderFree = nullptr;
  decltype(&::dv_calculate_samples) calculateSamples = nullptr;
  decltype(&::dv_encode_full_frame) encodeFullFrame = nullptr;
  decltype(&::dv_encode_full_audio) encodeFullAudio = nullptr;
  decltype(&::dv_encode_metadata) encodeMetadata = nullptr;
};

}  // namespace dvmeta
