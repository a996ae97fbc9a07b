#include "dvfile/DvTiming.h"

#include <cmath>
#include <limits>

#include "dvformat/DVFrame.h"
#include "dvformat/TimeArithmetic.h"
#include "kofw/KoFramework.h"

namespace kotessel::dvfile {

namespace {

bool UsableRate(double rate) { return rate > 0.0 && std::isfinite(rate); }

}  // namespace

int64_t FrameCountOfSize(uint64_t fileSize, int32_t frameSize) {
  if (frameSize <= 0) return 0;
  return static_cast<int64_t>(fileSize / static_cast<uint64_t>(frameSize));
}

double DurationMs(int64_t frameCount, double frameRate) {
  if (frameCount <= 0) return 0.0;
  return kotessel::dvformat::FrameTimeMs(frameCount, frameRate);
}

int32_t IntegerDurationMs(int64_t frameCount, double frameRate) {
  return kotessel::dvformat::TruncToInt32(DurationMs(frameCount, frameRate));
}

int64_t FrameOfTime(double timeMs, double frameRate, int64_t frameCount) {
  if (frameCount <= 0) return 0;
  const int64_t f = kotessel::dvformat::TruncToInt64(frameRate * timeMs / 1000.0 + 1e-10);
  if (f > frameCount - 1) return frameCount - 1;
  if (f < 0) return 0;
  return f;
}

Stamp VideoStamp(bool firstRead, double videoTimeMs, int64_t p, double frameRate) {
  if (firstRead) return {videoTimeMs, kotessel::dvformat::FrameTimeMs(p + 1, frameRate) - videoTimeMs};
  return {kotessel::dvformat::FrameTimeMs(p, frameRate), UsableRate(frameRate) ? 1000.0 / frameRate : 0.0};
}

int32_t SamplesInBlock(int32_t blockBytes, int32_t blockAlign) {
  if (blockAlign <= 0 || blockBytes <= int32_t{KOFW_AUDIO_HEADER_SIZE}) return 0;
  return (blockBytes - int32_t{KOFW_AUDIO_HEADER_SIZE}) / blockAlign;
}

Stamp AudioStamp(int64_t samplePos, int32_t samples, int32_t sampleRate) {
  return {kotessel::dvformat::SampleTimeMs(samplePos, sampleRate),
          kotessel::dvformat::SampleTimeMs(samples, sampleRate)};
}

AudioSync SyncAudioToVideo(double audioTimeMs, double videoTimeMs) {
  const double a = std::trunc(audioTimeMs);
  return {a > videoTimeMs ? a - videoTimeMs : 0.0, a < videoTimeMs ? videoTimeMs - a : 0.0};
}

SeekTarget SeekTo(double timeMs, double frameRate, int64_t frameCount, int32_t sampleRate) {
  const double d = IntegerDurationMs(frameCount, frameRate);
  double t = timeMs;
  if (!(t > 0.0)) t = 0.0;  // NaN too
  if (t > d) t = d;
  SeekTarget s{};
  s.videoFramePos = FrameOfTime(t, frameRate, frameCount);
  s.videoTimeMs = std::trunc(t);
  s.audioFramePos = s.videoFramePos;
  s.audioSamplePos =
      UsableRate(frameRate)
          ? kotessel::dvformat::TruncToInt64(static_cast<double>(s.audioFramePos) * sampleRate / frameRate)
          : 0;
  s.audioDropMs =
      SyncAudioToVideo(kotessel::dvformat::SampleTimeMs(s.audioSamplePos, sampleRate), s.videoTimeMs).audioDropMs;
  return s;
}

SkipTarget SkipVideoBy(double videoTimeMs, double deltaMs, double frameRate, int64_t frameCount) {
  const double d = IntegerDurationMs(frameCount, frameRate);
  double t = videoTimeMs + (std::isnan(deltaMs) ? 0.0 : std::trunc(deltaMs));
  if (!(t > 0.0)) t = 0.0;
  if (t > d) t = d;
  return {FrameOfTime(t, frameRate, frameCount), t};
}

double WrittenTimeMs(int64_t framesWritten, double frameRate) {
  return kotessel::dvformat::TruncToInt32(kotessel::dvformat::FrameTimeMs(framesWritten, frameRate));
}

}  // namespace kotessel::dvfile
