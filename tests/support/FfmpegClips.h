// DV files written by Debian's ffmpeg: material nobody here made, for every profile the server
// reads and the families it refuses.
#pragma once

#include <string>
#include <vector>

namespace kotest {

enum class FfmpegDv {
  Ntsc,       // -target ntsc-dv: 525/60 4:1:1, 48 kHz
  Pal,        // -target pal-dv: 625/50 4:2:0, 48 kHz
  Pal411,     // 625/50 4:1:1 (application ID 1), 48 kHz
  Dv50Pal,    // 50 Mb/s 4:2:2, 288000-byte frames
  Dv50Ntsc,   // 50 Mb/s 4:2:2, 240000-byte frames
  Hd1080i50,  // 100 Mb/s, 1440x1080
  Hd1080i60,  // 100 Mb/s, 1280x1080
  Hd720p60,   // 100 Mb/s, 960x720, no audio
};

const char* FfmpegDvName(FfmpegDv kind);

// What a camera would have put in: the sound's rate, the first frame's timecode (HH:MM:SS:FF) and
// the recording's start (2019-05-04T10:11:12Z). Empty strings leave them to ffmpeg.
struct FfmpegDvOptions {
  int sampleRate = 48000;
  std::string timecode;
  std::string created;
};

// Writes `frames` frames of that kind to `path` (a test picture and a 997 Hz tone with a beep, so
// the audio differs from frame to frame). Returns ffmpeg's error text, empty on success.
std::string MakeFfmpegDv(FfmpegDv kind, int frames, const std::string& path,
                         const FfmpegDvOptions& options = FfmpegDvOptions{});
// The same with only the audio rate chosen.
inline std::string MakeFfmpegDv(FfmpegDv kind, int frames, const std::string& path, int sampleRate) {
  FfmpegDvOptions options;
  options.sampleRate = sampleRate;
  return MakeFfmpegDv(kind, frames, path, options);
}

}  // namespace kotest
