#include "InfoCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "CheckCommand.h"
#include "ClipReader.h"
#include "CommandOptions.h"
#include "JsonOutput.h"
#include "MetaReport.h"
#include "Wording.h"
#include "dvformat/DVFrame.h"

namespace kotessel::cli {

struct InfoOptions {
  FileNames files;
  bool json = false;
};

namespace {

// What info reports about a file, gathered once for both printers.
struct ClipReport {
  double durationMs = 0;
  unsigned long long fileSize = 0;
  std::string fourcc;
  LONG bitRate = 0;
  std::string aspect;
  const char* system = "";
  LONG rate = 0, channels = 0, bits = 0;  // 0 without audio
  dvmeta::FrameInfo first, last;          // the packs of the first and the last frame
  dvmeta::FrameInfo clip;                 // the clip's audio and picture facts
  std::vector<dvmeta::Scene> recordings;  // when their audio formats differ; else empty
};

ClipReport gatherReport(ClipReader& clip, bool quiet) {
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
  r.last = f.frames > 0 ? clip.frameInfoAt(f.frames - 1) : dvmeta::FrameInfo{};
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

std::string reportJson(const OpenedFile& f, const ClipReport& r, const std::string& file, const Json& damage) {
  Json video{{"width", f.width},   {"height", f.height}, {"frame_rate", f.frameRate},
             {"aspect", r.aspect}, {"fourcc", r.fourcc}, {"bit_rate", r.bitRate}};
  video.update(videoSourceJson(r.clip));
  Json audio = nullptr;
  if (f.audio) {
    audio = Json{{"sample_rate", r.rate}, {"channels", r.channels}, {"bits", r.bits}};
    audio.update(audioSourceJson(r.clip));
  }
  return jsonText(Json{{"file", nullptr},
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
                       {"damage", damage}},
                  file);
}

void printReportText(const OpenedFile& f, const ClipReport& r, const std::string& file) {
  std::printf("%s\n", file.c_str());
  std::printf("  system      %s\n", r.system);
  std::printf("  frames      %lld\n", f.frames);
  std::printf("  frame size  %d bytes\n", f.frameSize);
  std::printf("  duration    %.3f ms\n", r.durationMs);
  std::printf("  file size   %llu bytes\n", r.fileSize);
  if (f.trailingBytes() > 0) std::printf("  trailing    %llu bytes, no whole frame\n", f.trailingBytes());
  std::printf("  video       %dx%d, %.5g fps, %s, %s, %d bit/s\n", f.width, f.height, f.frameRate, r.aspect.c_str(),
              r.fourcc.c_str(), r.bitRate);
  const auto sar = r.clip.sampleAspect();
  std::printf("  picture     %s, sample aspect %s, interlaced, bottom field first\n", r.clip.sampling(),
              sar ? sar->c_str() : "unknown");
  if (f.audio)
    std::printf("  audio       %d Hz, %s, %d bits\n", r.rate, counted(r.channels, "channel").c_str(), r.bits);
  else
    std::printf("  audio       none\n");
  if (r.clip.audio)
    std::printf("  audio pack  %s, %s, %d channel pair%s\n", r.clip.audio->locked ? "locked" : "unlocked",
                r.clip.audio->bits ? (std::to_string(*r.clip.audio->bits) + " bits").c_str() : "unknown quantisation",
                r.clip.audio->channelPairs, r.clip.audio->channelPairs == 1 ? "" : "s");
  std::printf("  timecode    %s (first frame), %s (last frame)\n", timecodeText(r.first).c_str(),
              timecodeText(r.last).c_str());
  std::printf("  recorded    %s (first frame), %s (last frame)\n", recordedText(r.first.recorded).c_str(),
              recordedText(r.last.recorded).c_str());
  if (!r.recordings.empty()) {
    std::printf("  audio by recording\n");
    for (size_t i = 0; i < r.recordings.size(); ++i)
      std::printf("    %3zu  frame %-7lld %s\n", i + 1, static_cast<long long>(r.recordings[i].firstFrame),
                  audioFormatText(r.recordings[i].format).c_str());
  }
}

}  // namespace

InfoCommand::InfoCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "info", "Show the TV system, video and audio of DV files", global),
      o_(std::make_unique<InfoOptions>()) {
  options().files(o_->files);
  options().json(o_->json);
}

InfoCommand::~InfoCommand() = default;

int InfoCommand::run() {
  bool first = true;
  return o_->files.list().forEach([&](const std::string& file) {
    ClipReader clip(file);
    OpenedFile& f = clip.file();
    const ClipReport report = gatherReport(clip, quiet());
    // Like the packs of the first and last frame, the damage is shown as far as the frames can be
    // read.
    std::optional<DamageSummary> damage;
    std::string unread;
    try {
      damage = ScanDamage(f, file, 0, quiet());
    } catch (const std::exception& e) {
      unread = e.what();
    }
    if (o_->json) return reportJson(f, report, file, damage ? DamageSummaryJson(*damage) : Json(nullptr));
    if (!first) std::printf("\n");  // a blank line between blocks
    first = false;
    printReportText(f, report, file);
    std::printf("  damage      %s\n", damage ? damageLine(*damage).c_str() : ("not known: " + unread).c_str());
    return std::string();
  });
}

}  // namespace kotessel::cli
