#include "ClipReport.h"

#include <algorithm>
#include <cmath>

#include "dvformat/DVFrame.h"

namespace kotessel::cli {

namespace {

// The audio format of each recording, for a file whose recordings differ in it.
Json recordingAudioJson(const ClipReport& r) {
  if (r.recordings.empty()) return nullptr;
  Json list = Json::array();
  for (size_t i = 0; i < r.recordings.size(); ++i)
    list.push_back(Json{{"index", i + 1},
                        {"first_frame", r.recordings[i].firstFrame},
                        {"frames", r.recordings[i].frames},
                        {"audio", audioFormatJson(r.recordings[i].format)}});
  return list;
}

}  // namespace

ClipReport GatherClipReport(ClipReader& clip, bool quiet) {
  OpenedFile& f = clip.file();
  const std::string& file = clip.path();
  ClipReport r;
  f.tessel->get_videoDuration(&r.durationMs);
  r.fileSize = f.fileSize;
  ULONG fourcc = 0;
  LONG ax = 0, ay = 0;
  f.video->GetFourCC(&fourcc);
  f.video->GetBitRate(&r.bitRate);
  f.video->GetAspectX(&ax);
  f.video->GetAspectY(&ay);
  const char cc[5] = {char(fourcc), char(fourcc >> 8), char(fourcc >> 16), char(fourcc >> 24), 0};
  r.fourcc = cc;
  r.aspect = (ax == 16 && ay == 9) ? "16:9" : "4:3";
  r.system = f.height == kotessel::dvformat::kHeight625 ? "625/50" : "525/60";
  if (f.audio) {
    f.audio->GetSampleRate(&r.rate);
    f.audio->GetChannels(&r.channels);
    f.audio->GetBitsPerSample(&r.bits);
  }
  // The packs of the first and the last frame, read as stored.
  ServerClient::check(f.tessel->put_CompressedVideo(VARIANT_TRUE), file);
  r.first = f.frames > 0 ? clip.frameInfoAt(0) : dvmeta::FrameInfo{};
  r.last = f.frames > 1 ? clip.frameInfoAt(f.frames - 1) : r.first;
  // The clip's audio and picture facts from the first frame, or the last when the first lacks them.
  r.clip = r.first;
  if (!r.clip.audio) r.clip.audio = r.last.audio;
  if (!r.clip.displaySelect) r.clip.displaySelect = r.last.displaySelect;
  // Each recording keeps its own sound: only a look at every frame tells whether they differ.
  r.recordings = clip.findScenes(quiet, "info");
  const auto differs = [&](const dvmeta::Scene& s) {
    const auto& a = s.format;
    const auto& b = r.recordings.front().format;
    return a.sampleRate != b.sampleRate || a.channels != b.channels || a.bits != b.bits;
  };
  if (std::none_of(r.recordings.begin(), r.recordings.end(), differs)) r.recordings.clear();
  return r;
}

Json ClipReportJson(const OpenedFile& f, const ClipReport& r, const Json& damage) {
  Json video{{"width", f.width},   {"height", f.height}, {"frame_rate", f.frameRate},
             {"aspect", r.aspect}, {"fourcc", r.fourcc}, {"bit_rate", r.bitRate}};
  video.update(videoSourceJson(r.clip));
  Json audio = nullptr;
  if (f.audio) {
    audio = Json{{"sample_rate", r.rate}, {"channels", r.channels}, {"bits", r.bits}};
    audio.update(audioSourceJson(r.clip));
  }
  return Json{{"file", nullptr},
              {"system", r.system},
              {"frames", f.frames},
              {"frame_size", f.frameSize},
              {"duration_ms", std::round(r.durationMs * 1000.0) / 1000.0},
              {"file_size", r.fileSize},
              {"trailing_bytes", f.trailingBytes()},
              {"video", video},
              {"audio", audio},
              {"audio_by_recording", recordingAudioJson(r)},
              {"first_frame", frameJson(r.first)},
              {"last_frame", frameJson(r.last)},
              {"damage", damage}};
}

}  // namespace kotessel::cli
