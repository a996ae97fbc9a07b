// Turns one DV frame into interleaved 16-bit PCM and reports the frame's geometry and audio format.
#pragma once

#include <cstdint>

#include "dvformat/ClsLibDV.h"
#include "dvformat/DVFrame.h"

namespace kotessel::dvformat {

class ClsDVaudio : public ClsLibDV {
 public:
  ClsDVaudio() = default;
  ~ClsDVaudio() override;

  // Null buffers are allocated here (144000 and 7776 bytes); the caller's are never freed.
  // Returns 1 on success, 0 when refused (frame size 0, PCM size below 7776) or out of memory.
  int Init(uint8_t* frameBuf, int32_t frameBufSize, int16_t* pcmBuf, int32_t pcmBufSize);

  // Returns 1 when the frame's audio was decoded into PCM (pcmBytes bytes), else 0. A null frame
  // means the Init frame buffer, a null PCM output the Init PCM buffer. A frame shorter than its
  // header announces is parsed but not decoded. Allocates nothing.
  int DecodeFrame(const uint8_t* frame, int32_t frameSize, int16_t* pcmOut, int32_t pcmOutSize);

  int32_t samplesThisFrame = 0;  // per channel, never above 1944
  int32_t quantization = 0;      // 16 or 12
  int32_t maxSamples = 0;        // largest count the frame's system and frequency allow
  int32_t sampleRate = 0;        // 0 until a valid audio description was seen
  int32_t channels = 0;          // 2 once audio was described
  int32_t emphasis = 0;
  int32_t rawChannels = 0;      // libdv's raw channel count (4 for 12-bit two-pair audio)
  int32_t rawSamplesPair2 = 0;  // libdv's sample count of the second pair
  int32_t pcmBytes = 0;         // samplesThisFrame * channels * 2, always 0..7776

  uint8_t* frameBuffer = nullptr;
  int16_t* pcmBuffer = nullptr;
  uint8_t isWide = 0;

  uint8_t* callerFrameBuffer = nullptr;
  int32_t callerFrameBufferSize = 0;
  int16_t* callerPcmBuffer = nullptr;
  int32_t callerPcmBufferSize = 0;  // 7776 when the buffer is the class's own

  int16_t* channelBuffers[kDecoderChannelBuffers] = {};

 private:
  void Release();
  int ParseHeader(const uint8_t* frame);
  void Interleave(int16_t* out);
  bool AudioStateUsable() const;

  uint8_t* m_ownFrameBuffer = nullptr;
  int16_t* m_ownPcmBuffer = nullptr;
};

}  // namespace kotessel::dvformat
