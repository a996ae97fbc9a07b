// Converts the audio of frames whose rate or channel count is not the stream's into the stream's
// format (libswresample), frame by frame. Inside a run of such frames the sound is continuous:
// the converter keeps its state from frame to frame, and each frame gets exactly the sample count
// the stream's timeline gives it, whatever the conversion yields for it. The demuxer owns one and
// calls it under its lock only. It lives in a module of its own (KoTesselResample, made through
// ResamplerModule), loaded on the first frame that needs it, so a host that never meets such a
// frame does not load libswresample and the libraries it brings; the demuxer reaches it only
// through these virtual methods.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;

namespace kotessel::demux {

// The shape of one converted frame's block of `wanted` samples per channel, with `available`
// converted samples waiting: `lead` samples of silence first, then `take` of the waiting ones,
// then `hold` repeats of the last sample given; `drop` of the waiting ones are discarded after.
// The block always holds lead + take + hold = wanted.
// A run starts with a lead that covers the converter's delay and leaves `margin` samples waiting,
// so the swings of per-frame sample counts never run it dry. A source whose clock runs slow or
// fast moves what waits away from the margin: beyond `deadband` the converter is asked to stretch
// (`compensate` > 0) or squeeze (< 0) its coming output by the difference, which it spreads
// smoothly; should that not keep up, the last sample is held up to the margin when the waiting
// samples run out, and they are cut back to the margin when more than margin + `slack` wait.
struct ConvertedFramePlan {
  int lead = 0;
  int take = 0;
  int hold = 0;
  int drop = 0;
  int compensate = 0;
};
struct ConvertedFrameLimits {
  int margin;
  int deadband;
  int slack;
};
ConvertedFramePlan PlanConvertedFrame(bool runStart, int available, int wanted,
                                      const ConvertedFrameLimits& limits) noexcept;

class ClsAudioResampler {
 public:
  // Samples per channel, in the stream's rate: a run's converted sound lags its frames by the
  // converter's delay and the margin (42 samples, 0.875 ms, from 32000 to 48000 Hz: 28 of the
  // 32000 Hz samples).
  static constexpr ConvertedFrameLimits kLimits{18, 8, 64};
  // Output samples over which a compensation is spread: some eight frames' worth.
  static constexpr int kCompensationFrames = 8;

  ClsAudioResampler();
  virtual ~ClsAudioResampler();
  ClsAudioResampler(const ClsAudioResampler&) = delete;
  ClsAudioResampler& operator=(const ClsAudioResampler&) = delete;

  // Converts `inSamples` samples per channel of interleaved 16-bit PCM at inRate / inChannels into
  // exactly `outSamples` samples per channel at outRate / outChannels, written to `out`. A format
  // other than the last call's starts a new run. False (and `out` silent) when the converter
  // cannot be set up.
  virtual bool Convert(const int16_t* in, int inSamples, int inRate, int inChannels, int16_t* out, int outSamples,
                       int outRate, int outChannels);
  // Ends the run: what the converter holds back is dropped, and the next call starts afresh.
  virtual void Reset() noexcept;

 private:
  struct SwrFree {
    void operator()(SwrContext* s) const noexcept;
  };
  bool Start(int inRate, int inChannels, int outRate, int outChannels);

  std::unique_ptr<SwrContext, SwrFree> m_swr;
  int m_inRate = 0, m_inChannels = 0, m_outRate = 0, m_outChannels = 0;
  bool m_runStarted = false;
  std::vector<int16_t> m_waiting;    // converted, not yet handed out; interleaved, output channels
  std::vector<int16_t> m_scratch;    // one call's conversion
  std::vector<int16_t> m_lastGiven;  // the last sample of every channel handed out
};

}  // namespace kotessel::demux
