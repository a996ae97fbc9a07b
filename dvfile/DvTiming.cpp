#include "DvTiming.h"

#include <cmath>
#include <limits>

namespace dvfile {

namespace {

// Picture bytes at 12 bits per pixel times rate times 8, truncated: the figure hosts expect.
constexpr int32_t PictureBitRate(int32_t width, int32_t height, double rate) {
  return static_cast<int32_t>(width * height * 1.5 * rate * 8.0);
}

constexpr double kNtscRate = 30000.0 / 1001.0;

const TvSystem kSystems[2] = {
    {false, 720, 480, kNtscRate, PictureBitRate(720, 480, kNtscRate), 120000},
    {true, 720, 576, 25.0, PictureBitRate(720, 576, 25.0), 144000},
};

bool UsableRate(double rate) { return rate > 0.0 && std::isfinite(rate); }

}  // namespace

const TvSystem& TvSystemOf(bool isPal) { return kSystems[isPal ? 1 : 0]; }

int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t TruncToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

int64_t FrameCountOfSize(uint64_t fileSize, int32_t frameSize) {
  if (frameSize <= 0) return 0;
  return static_cast<int64_t>(fileSize / static_cast<uint64_t>(frameSize));
}

double FrameTimeMs(int64_t k, double frameRate) {
  if (!UsableRate(frameRate)) return 0.0;
  return static_cast<double>(k) * 1000.0 / frameRate;
}

double DurationMs(int64_t frameCount, double frameRate) {
  if (frameCount <= 0) return 0.0;
  return FrameTimeMs(frameCount, frameRate);
}

int32_t IntegerDurationMs(int64_t frameCount, double frameRate) {
  return TruncToInt32(DurationMs(frameCount, frameRate));
}

int64_t FrameOfTime(double timeMs, double frameRate, int64_t frameCount) {
  if (frameCount <= 0) return 0;
  const int64_t f = TruncToInt64(frameRate * timeMs / 1000.0 + 1e-10);
  if (f > frameCount - 1) return frameCount - 1;
  if (f < 0) return 0;
  return f;
}

Stamp VideoStamp(bool firstRead, double videoTimeMs, int64_t p, double frameRate) {
  if (firstRead) return {videoTimeMs, FrameTimeMs(p + 1, frameRate) - videoTimeMs};
  return {FrameTimeMs(p, frameRate), UsableRate(frameRate) ? 1000.0 / frameRate : 0.0};
}

int64_t SamplesOfMs(int32_t sampleRate, double durationMs) {
  return TruncToInt64(sampleRate * durationMs / 1000.0 + 1e-10);
}

int32_t SamplesInBlock(int32_t blockBytes, int32_t blockAlign) {
  if (blockAlign <= 0 || blockBytes <= 18) return 0;
  return (blockBytes - 18) / blockAlign;
}

double SampleTimeMs(int64_t samplePos, int32_t sampleRate) {
  if (sampleRate <= 0) return 0.0;
  return static_cast<double>(samplePos) * 1000.0 / sampleRate;
}

Stamp AudioStamp(int64_t samplePos, int32_t samples, int32_t sampleRate) {
  return {SampleTimeMs(samplePos, sampleRate), SampleTimeMs(samples, sampleRate)};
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
      UsableRate(frameRate) ? TruncToInt64(static_cast<double>(s.audioFramePos) * sampleRate / frameRate) : 0;
  s.audioDropMs = SyncAudioToVideo(SampleTimeMs(s.audioSamplePos, sampleRate), s.videoTimeMs).audioDropMs;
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
  return TruncToInt32(FrameTimeMs(framesWritten, frameRate));
}

}  // namespace dvfile
