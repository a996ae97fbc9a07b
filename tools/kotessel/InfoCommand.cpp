#include "InfoCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "CheckCommand.h"
#include "ClipReader.h"
#include "ClipReport.h"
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
    const ClipReport report = GatherClipReport(clip, quiet());
    // Like the packs of the first and last frame, the damage is shown as far as the frames can be
    // read.
    std::optional<DamageSummary> damage;
    std::string unread;
    try {
      damage = ScanDamage(f, file, 0, quiet());
    } catch (const std::exception& e) {
      unread = e.what();
    }
    if (o_->json) return jsonText(ClipReportJson(f, report, damage ? DamageSummaryJson(*damage) : Json(nullptr)), file);
    if (!first) std::printf("\n");  // a blank line between blocks
    first = false;
    printReportText(f, report, file);
    std::printf("  damage      %s\n", damage ? damageLine(*damage).c_str() : ("not known: " + unread).c_str());
    return std::string();
  });
}

}  // namespace kotessel::cli
