#include "dvformat/ClsLibDV.h"

#include <cstdio>

namespace kotessel::dvformat {

ClsLibDV::~ClsLibDV() { FreeDecoder(); }

bool ClsLibDV::MakeDecoder() {
  FreeDecoder();
  decoder = dv_decoder_new(1, 0, 0);
  if (decoder == nullptr) return false;
  dv_set_audio_correction(decoder, DV_AUDIO_CORRECT_AVERAGE);
  // Four-channel 12-bit audio: the first pair as recorded. libdv's default mixes the second
  // pair into it at half level; any level above 15 leaves the pairs apart.
  dv_set_mixing_level(decoder, kNoMixing);
  dv_set_error_log(decoder, stderr);
  return true;
}

void ClsLibDV::FreeDecoder() {
  if (decoder != nullptr) {
    dv_decoder_free(decoder);
    decoder = nullptr;
  }
}

int ClsLibDV::ParseDVHeader(const uint8_t* frame) { return dv_parse_header(decoder, frame); }

bool ClsLibDV::VauxPack(uint8_t packHeader, uint8_t data[4]) {
  return dv_get_vaux_pack(decoder, packHeader, data) == 0;
}

void ClsLibDV::ParseDVPacks(const uint8_t* frame) { dv_parse_packs(decoder, frame); }

bool ClsLibDV::DecodeDVAudio(const uint8_t* frame, int16_t* const* channelBuffers) {
  return dv_decode_full_audio(decoder, frame, const_cast<int16_t**>(channelBuffers)) != 0;
}

}  // namespace kotessel::dvformat
