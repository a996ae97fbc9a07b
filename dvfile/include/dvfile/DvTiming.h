// Frame and sample arithmetic of the file object: frame counts, the frame of a time, block stamps
// and the seek targets, on the conversions of dvformat/TimeArithmetic.h. Plain functions with no
// COM types; all times are double milliseconds.
#pragma once

#include <cstdint>

namespace kotessel::dvfile {

// Whole frames in a file of that size; trailing bytes that make no whole frame are ignored.
int64_t FrameCountOfSize(uint64_t fileSize, int32_t frameSize);

// File duration frameCount x 1000 / rate, 0 for an empty file or a rate that is not positive.
double DurationMs(int64_t frameCount, double frameRate);

// The duration truncated toward zero to a 32-bit integer.
int32_t IntegerDurationMs(int64_t frameCount, double frameRate);

// rate x t / 1000 + 1e-10, truncated, clamped to 0 .. frameCount - 1 (0 when there are no frames).
// The 1e-10 lets a time that is the exact start of a frame select that frame.
int64_t FrameOfTime(double timeMs, double frameRate, int64_t frameCount);

struct Stamp {
  double startMs;
  double durationMs;
};

// Stamp of the video block of frame p. The first block after an open, seek or skip starts at the
// position the host asked for and runs to the end of frame p; later blocks cover one frame each.
Stamp VideoStamp(bool firstRead, double videoTimeMs, int64_t p, double frameRate);

// Samples per channel in an audio block of that many bytes behind its 18-byte header.
int32_t SamplesInBlock(int32_t blockBytes, int32_t blockAlign);

// Stamp of an audio block of `samples` samples that starts at sample `samplePos`.
Stamp AudioStamp(int64_t samplePos, int32_t samples, int32_t sampleRate);

struct SeekTarget {
  int64_t videoFramePos;
  double videoTimeMs;  // the clamped request, truncated to whole milliseconds
  int64_t audioFramePos;
  int64_t audioSamplePos;  // start of audioFramePos in samples, truncated
  double audioDropMs;      // audio to read and drop so audio meets video (0 when none)
};

// Where a seek to `timeMs` puts both positions. The request is clamped to 0 .. the integer
// duration; audio restarts at the start of the chosen frame and drops up to the requested time.
SeekTarget SeekTo(double timeMs, double frameRate, int64_t frameCount, int32_t sampleRate);

struct AudioSync {
  double videoSkipMs;  // video catches up when audio is ahead
  double audioDropMs;  // audio to read and drop when it is behind
};

// Brings audio and video together: the audio time is taken in whole milliseconds.
AudioSync SyncAudioToVideo(double audioTimeMs, double videoTimeMs);

struct SkipTarget {
  int64_t videoFramePos;
  double videoTimeMs;
};

// Moves the video time by `deltaMs` truncated to whole milliseconds, clamped to 0 .. the integer
// duration.
SkipTarget SkipVideoBy(double videoTimeMs, double deltaMs, double frameRate, int64_t frameCount);

// End time of the frames written so far: framesWritten x 1000 / rate truncated to whole
// milliseconds.
double WrittenTimeMs(int64_t framesWritten, double frameRate);

}  // namespace kotessel::dvfile
