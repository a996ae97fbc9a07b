#include "MetaReport.h"

#include <cmath>
#include <cstdio>

#include "TimeSyntax.h"

namespace kotessel::cli {

namespace {

Json timecodeJson(const std::optional<dvmeta::Timecode>& tc) {
  return tc ? Json(dvmeta::FormatTimecode(*tc)) : Json(nullptr);
}

Json recordedJson(const std::optional<dvmeta::RecordingTime>& t) {
  return t ? Json(dvmeta::FormatIso(*t)) : Json(nullptr);
}

// Milliseconds to the microsecond, so the JSON does not carry binary noise.
double roundMs(double ms) { return std::round(ms * 1000.0) / 1000.0; }

std::string recordedSpaced(const dvmeta::RecordingTime& t) {
  std::string s = dvmeta::FormatIso(t);
  s[10] = ' ';
  return s;
}

}  // namespace

Json frameJson(const dvmeta::FrameInfo& f) {
  return Json{{"timecode", timecodeJson(f.timecode)}, {"recorded", recordedJson(f.recorded)}};
}

Json audioSourceJson(const dvmeta::FrameInfo& f) {
  Json j{{"locked", nullptr}, {"quantisation", nullptr}, {"channel_pairs", nullptr}};
  if (f.audio) {
    j["locked"] = f.audio->locked;
    if (f.audio->bits) j["quantisation"] = *f.audio->bits;
    j["channel_pairs"] = f.audio->channelPairs;
  }
  return j;
}

Json videoSourceJson(const dvmeta::FrameInfo& f) {
  const auto sar = f.sampleAspect();
  // DV25 pictures are always interlaced, the bottom field first.
  return Json{{"sampling", f.sampling()},
              {"sample_aspect_ratio", sar ? Json(*sar) : Json(nullptr)},
              {"interlaced", true},
              {"field_order", "bottom first"}};
}

Json sceneJson(const dvmeta::Scene& s, int index, double frameRate) {
  return Json{{"index", index},
              {"first_frame", s.firstFrame},
              {"frames", s.frames},
              {"start_ms", roundMs(s.firstFrame * 1000.0 / frameRate)},
              {"duration_ms", roundMs(s.frames * 1000.0 / frameRate)},
              {"first_timecode", timecodeJson(s.firstTimecode)},
              {"last_timecode", timecodeJson(s.lastTimecode)},
              {"recorded", recordedJson(s.firstRecorded)},
              {"recorded_until", recordedJson(s.lastRecorded)},
              {"started_by", dvmeta::SceneMarkerNames(s.startedBy)},
              {"system", s.format.is625 ? "625/50" : "525/60"},
              {"aspect", s.format.wide ? Json(*s.format.wide ? "16:9" : "4:3") : Json(nullptr)},
              {"sampling", s.format.sampling},
              {"audio", audioFormatJson(s.format)}};
}

Json audioFormatJson(const dvmeta::RecordingFormat& f) {
  if (!f.sampleRate) return nullptr;
  return Json{{"sample_rate", *f.sampleRate},
              {"channels", f.channels ? Json(*f.channels) : Json(nullptr)},
              {"quantisation", f.bits ? Json(*f.bits) : Json(nullptr)}};
}

std::string audioFormatText(const dvmeta::RecordingFormat& f) {
  if (!f.sampleRate) return "none";
  std::string text = std::to_string(*f.sampleRate) + " Hz";
  if (f.channels) text += ", " + std::to_string(*f.channels) + " channels";
  text += f.bits ? ", " + std::to_string(*f.bits) + " bits" : ", unknown quantisation";
  return text;
}

std::string timecodeText(const dvmeta::FrameInfo& f) {
  return f.timecode ? dvmeta::FormatTimecode(*f.timecode) : "none";
}

std::string recordedText(const std::optional<dvmeta::RecordingTime>& t) { return t ? recordedSpaced(*t) : "none"; }

std::string sceneLine(const dvmeta::Scene& s, int index, double frameRate) {
  const std::string tc =
      s.firstTimecode ? dvmeta::FormatTimecode(*s.firstTimecode) + " - " + dvmeta::FormatTimecode(*s.lastTimecode)
                      : std::string("none");
  char line[320];
  std::snprintf(line, sizeof line, "%3d  frame %-7lld at %s  for %s  timecode %s  recorded %s  audio %s", index,
                static_cast<long long>(s.firstFrame), formatTime(s.firstFrame * 1000.0 / frameRate).c_str(),
                formatTime(s.frames * 1000.0 / frameRate).c_str(), tc.c_str(), recordedText(s.firstRecorded).c_str(),
                audioFormatText(s.format).c_str());
  return line;
}

}  // namespace kotessel::cli
