// The libdv side of the audio decoder: owns one libdv decoder and wraps the calls made on it.
#pragma once

#include <cstdint>

#include <libdv/dv.h>

namespace kotessel::dvformat {

class ClsLibDV {
 public:
  ClsLibDV() = default;
  ClsLibDV(const ClsLibDV&) = delete;
  ClsLibDV& operator=(const ClsLibDV&) = delete;
  virtual ~ClsLibDV();

  // Made by Init; its width, height and frame size describe the last parsed header.
  dv_decoder_t* decoder = nullptr;

 protected:
  // NTSC set-up on, no clamping, averaging audio correction, no mixing of a second audio pair,
  // errors to stderr.
  bool MakeDecoder();
  static constexpr int kNoMixing = 16;
  void FreeDecoder();
  // Reads at most the first 78000 bytes of a frame (the header and audio description).
  int ParseDVHeader(const uint8_t* frame);
  // Data bytes of a VAUX pack from the last parse, false when the frame had none.
  bool VauxPack(uint8_t packHeader, uint8_t data[4]);
  // Reads a whole frame of the system the last parse found.
  void ParseDVPacks(const uint8_t* frame);
  bool DecodeDVAudio(const uint8_t* frame, int16_t* const* channelBuffers);
};

}  // namespace kotessel::dvformat
