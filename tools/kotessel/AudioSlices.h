// How the audio of a long clip is cut into slices that separate readers decode side by side, and
// when a slice read on its own is known to give the very bytes one reader gives there.
#pragma once

#include <cstdint>
#include <vector>

namespace kotessel::cli {

// Frames per slice: whole seconds at 625/50 (25 frames); at 525/60 1001 ms (30 frames), where the
// frame's start is a whole millisecond and a whole sample, or 10.01 s (300 frames) at 44100 Hz,
// the first such point at that rate. A reader sought there starts exactly at the frame.
int64_t AudioSliceFrames(bool is625, int sampleRate);

// The first frame of slice boundary that follows `frame`.
int64_t NextAudioSliceStart(int64_t frame, int64_t sliceFrames);

// What one frame of a slice showed its reader.
struct SliceFrame {
  bool described = false;  // its audio pack names the stream's rate, quantisation, channels and system
  bool emphasis = false;   // its audio pack announces emphasis
  int packSamples = 0;     // samples per channel the pack announces
  int blockSamples = 0;    // samples per channel the server gave for it
  // Decoded as the pack says: the server's own decode, which nothing before the frame shapes.
  bool ownDecode() const { return described && packSamples == blockSamples; }
};

// Whether a slice read by a reader sought to its first frame gives what one reader, coming from
// the frames before it (the last of which is `before`), gives there. The server's audio carries
// state from frame to frame in three places: libdv's de-emphasis filter, a run of frames of
// another rate through the rate converter, and, at 525/60, the sample count of a frame it fills
// with silence or converts, which follows the count since the reader was sought. None of them
// reaches a slice whose frames carry no emphasis, where the run cannot cross the join (the frame
// before or the first decodes as its pack says) and, at 525/60, every frame decodes as its pack
// says. Anything else is left to one reader.
bool SliceJoinsExactly(bool is625, const SliceFrame& before, const std::vector<SliceFrame>& slice);

}  // namespace kotessel::cli
