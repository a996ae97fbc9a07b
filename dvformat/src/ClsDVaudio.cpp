#include "dvformat/ClsDVaudio.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace kotessel::dvformat {

namespace {

// The frame buffer in pages of its own, which the system hands out zeroed and leaves untouched
// until written. From calloc it would be zeroed by hand: once the first one is freed, the
// allocator serves the next from its heap, and every decoder made (opening a file makes three)
// wrote a frame's worth of zeros.
uint8_t* zeroedPages(size_t bytes) {
#ifdef _WIN32
  return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
#else
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
#endif
}

void freePages(uint8_t* pages, size_t bytes) {
  if (pages == nullptr) return;
#ifdef _WIN32
  (void)bytes;
  VirtualFree(pages, 0, MEM_RELEASE);
#else
  munmap(pages, bytes);
#endif
}

// Zeroed by calloc, which leaves fresh pages untouched: every Init (each seek and restart makes
// one) would otherwise write a frame's worth of zeros, and the frame buffer is seldom used.
template <typename T>
T* zeroed(size_t count) {
  return static_cast<T*>(std::calloc(count, sizeof(T)));
}

}  // namespace

ClsDVaudio::~ClsDVaudio() { Release(); }

void ClsDVaudio::Release() {
  for (auto& buffer : channelBuffers) {
    std::free(buffer);
    buffer = nullptr;
  }
  freePages(m_ownFrameBuffer, kFrameBufferSize);
  m_ownFrameBuffer = nullptr;
  std::free(m_ownPcmBuffer);
  m_ownPcmBuffer = nullptr;
  frameBuffer = nullptr;
  pcmBuffer = nullptr;
  callerFrameBuffer = nullptr;
  callerFrameBufferSize = 0;
  callerPcmBuffer = nullptr;
  callerPcmBufferSize = 0;
  FreeDecoder();
}

int ClsDVaudio::Init(uint8_t* frameBuf, int32_t frameBufSize, int16_t* pcmBuf, int32_t pcmBufSize) {
  if ((frameBuf != nullptr && frameBufSize <= 0) || (pcmBuf != nullptr && pcmBufSize < kPcmBufferSize)) return 0;
  Release();

  callerFrameBuffer = frameBuf;
  callerFrameBufferSize = frameBuf != nullptr ? frameBufSize : 0;
  callerPcmBuffer = pcmBuf;
  callerPcmBufferSize = pcmBuf != nullptr ? pcmBufSize : kPcmBufferSize;

  bool ok = MakeDecoder();
  if (ok) {
    if (frameBuf != nullptr) {
      frameBuffer = frameBuf;
    } else {
      m_ownFrameBuffer = zeroedPages(kFrameBufferSize);
      frameBuffer = m_ownFrameBuffer;
    }
    if (pcmBuf != nullptr) {
      pcmBuffer = pcmBuf;
    } else {
      m_ownPcmBuffer = zeroed<int16_t>(kPcmBufferSize / sizeof(int16_t));
      pcmBuffer = m_ownPcmBuffer;
    }
    // Zeroed, so a sample libdv does not write for a frame never shows earlier memory.
    for (auto& buffer : channelBuffers) buffer = zeroed<int16_t>(kMaxAudioSamples);
    ok = frameBuffer != nullptr && pcmBuffer != nullptr &&
         std::all_of(std::begin(channelBuffers), std::end(channelBuffers), [](int16_t* b) { return b != nullptr; });
  }
  if (!ok) {
    Release();
    return 0;
  }
  return 1;
}

int ClsDVaudio::ParseHeader(const uint8_t* frame) {
  const int result = ParseDVHeader(frame);
  isWide = 0;
  uint8_t pack[4];
  // libdv leaves the previous frame's VAUX packs in place when the header does not parse.
  if (result >= 0 && VauxPack(kPackVauxSourceControl, pack) && (pack[kDisplaySelectByte - 1] & kDisplaySelectMask) != 0)
    isWide = 1;
  return result;
}

// libdv trusts the AAUX pack: its error correction walks as many samples as the pack announces
// and its unshuffle tables are indexed by the pack's system bit. Decode only what fits.
bool ClsDVaudio::AudioStateUsable() const {
  const dv_audio_t* audio = decoder->audio;
  const bool pack625 = audio->aaux_as.pc3.system != 0;
  const bool frame625 = decoder->system == e_dv_system_625_50;
  // 12-bit audio exists only at 32 kHz; at other rates libdv fills part of the frame.
  const bool quantizationUsable = quantization == 16 || (quantization == 12 && sampleRate == 32000);
  return sampleRate != 0 && channels == kAudioChannels && pack625 == frame625 &&
         audio->samples_this_frame == samplesThisFrame && audio->raw_samples_this_frame[0] <= kMaxAudioSamples &&
         audio->raw_samples_this_frame[1] <= kMaxAudioSamples && quantizationUsable;
}

int ClsDVaudio::DecodeFrame(const uint8_t* frame, int32_t frameSize, int16_t* pcmOut, int32_t pcmOutSize) {
  if (decoder == nullptr) return 0;
  if (frame != nullptr && frameSize <= 0) return 0;
  if (pcmOut != nullptr && pcmOutSize < kPcmBufferSize) return 0;
  if ((frame == nullptr && frameBuffer == nullptr) || (pcmOut == nullptr && pcmBuffer == nullptr)) return 0;

  if (frame == nullptr) {
    const int32_t own = callerFrameBuffer != nullptr ? callerFrameBufferSize : kFrameBufferSize;
    frame = frameBuffer;
    frameSize = frameSize > 0 ? std::min(frameSize, own) : own;
  }
  if (pcmOut == nullptr) pcmOut = pcmBuffer;

  samplesThisFrame = quantization = maxSamples = sampleRate = channels = emphasis = 0;
  rawChannels = rawSamplesPair2 = 0;
  pcmBytes = 0;

  // Even the header parse reads well into the frame (the second audio pair's description).
  if (frameSize < kFrameSize525) return 0;
  if (ParseHeader(frame) < 0) return 0;

  const dv_audio_t* audio = decoder->audio;
  const int rate = audio->frequency;
  if (rate == 48000 || rate == 44100 || rate == 32000) {
    sampleRate = rate;
    quantization = audio->quantization;
    maxSamples = audio->max_samples;
    channels = std::clamp(audio->num_channels, 0, kAudioChannels);
    emphasis = audio->emphasis;
    rawChannels = audio->raw_num_channels;
    rawSamplesPair2 = audio->raw_samples_this_frame[1];
    const int limit = maxSamples > 0 ? std::min(maxSamples, kMaxAudioSamples) : kMaxAudioSamples;
    samplesThisFrame = std::clamp(audio->samples_this_frame, 0, limit);
    pcmBytes = samplesThisFrame * channels * kBytesPerSample;
  }
  // Otherwise the pack names a reserved frequency: libdv then has no sample count and no rate,
  // so the frame counts as carrying no audio description.

  if (static_cast<size_t>(frameSize) < decoder->frame_size) return 0;
  ParseDVPacks(frame);
  if (!AudioStateUsable()) return 0;
  if (!DecodeDVAudio(frame, channelBuffers)) return 0;
  // Two-pair audio is mixed down to the shorter pair.
  if (decoder->audio->samples_this_frame < samplesThisFrame) {
    samplesThisFrame = std::max(decoder->audio->samples_this_frame, 0);
    pcmBytes = samplesThisFrame * channels * kBytesPerSample;
  }
  Interleave(pcmOut);
  return 1;
}

void ClsDVaudio::Interleave(int16_t* out) {
  const int n = std::min(samplesThisFrame, kMaxAudioSamples);
  const int ch = std::min(channels, kAudioChannels);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < ch; ++c) *out++ = channelBuffers[c][i];
}

}  // namespace kotessel::dvformat
