#include "FfmpegClips.h"

#include <cstdio>
#include <vector>

#include "Process.h"

namespace kotest {

namespace {

struct Profile {
  const char* name;
  const char* size;
  const char* rate;
  double fps;
  bool audio;
  std::vector<std::string> encode;
};

const Profile& ProfileOf(FfmpegDv kind) {
  static const Profile profiles[] = {
      {"ntsc_dv", "720x480", "30000/1001", 30000.0 / 1001.0, true, {"-target", "ntsc-dv"}},
      {"pal_dv", "720x576", "25", 25.0, true, {"-target", "pal-dv"}},
      {"pal_411",
       "720x576",
       "25",
       25.0,
       true,
       {"-pix_fmt", "yuv411p", "-c:v", "dvvideo", "-c:a", "pcm_s16le", "-f", "dv"}},
      {"dv50_pal",
       "720x576",
       "25",
       25.0,
       true,
       {"-pix_fmt", "yuv422p", "-c:v", "dvvideo", "-c:a", "pcm_s16le", "-f", "dv"}},
      {"dv50_ntsc",
       "720x480",
       "30000/1001",
       30000.0 / 1001.0,
       true,
       {"-pix_fmt", "yuv422p", "-c:v", "dvvideo", "-c:a", "pcm_s16le", "-f", "dv"}},
      {"hd1080i50",
       "1440x1080",
       "25",
       25.0,
       true,
       {"-pix_fmt", "yuv422p", "-c:v", "dvvideo", "-c:a", "pcm_s16le", "-f", "dv"}},
      {"hd1080i60",
       "1280x1080",
       "30000/1001",
       30000.0 / 1001.0,
       true,
       {"-pix_fmt", "yuv422p", "-c:v", "dvvideo", "-c:a", "pcm_s16le", "-f", "dv"}},
      {"hd720p60",
       "960x720",
       "60000/1001",
       60000.0 / 1001.0,
       false,
       {"-pix_fmt", "yuv422p", "-c:v", "dvvideo", "-f", "dv"}},
  };
  return profiles[static_cast<int>(kind)];
}

}  // namespace

const char* FfmpegDvName(FfmpegDv kind) { return ProfileOf(kind).name; }

std::string MakeFfmpegDv(FfmpegDv kind, int frames, const std::string& path, const FfmpegDvOptions& options) {
  const Profile& p = ProfileOf(kind);
  std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=size=") + p.size + ":rate=" + p.rate};
  if (p.audio) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=997:beep_factor=3:sample_rate=48000", "-ac", "2"});
  } else {
    args.push_back("-an");
  }
  // Half a frame more than asked: the muxer writes whole frames only, each with its audio.
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.6f", (frames + 0.5) / p.fps);
  args.insert(args.end(), {"-t", duration});
  args.insert(args.end(), p.encode.begin(), p.encode.end());
  // After the profile, which sets its own rate.
  if (p.audio) args.insert(args.end(), {"-ar", std::to_string(options.sampleRate)});
  if (!options.timecode.empty()) args.insert(args.end(), {"-timecode", options.timecode});
  if (!options.created.empty()) args.insert(args.end(), {"-metadata", "creation_time=" + options.created});
  args.push_back(path);
  const ProcessResult r = RunFfmpeg(args);
  return r.exitCode == 0 ? std::string() : (r.err.empty() ? std::string("ffmpeg failed") : r.err);
}

}  // namespace kotest
