// What `info` reports of a DV file, gathered once for its text and its JSON, and for the Python
// module's Clip.info.
#pragma once

#include <string>
#include <vector>

#include "MetaReport.h"
#include "ClipReader.h"
#include "dvmeta/FrameInfo.h"
#include "dvmeta/SceneFinder.h"

namespace kotessel::cli {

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

// Reads every frame of the clip as stored (the audio format of each recording).
ClipReport GatherClipReport(ClipReader& clip, bool quiet);
// The object of `info --json`, its "file" null for the caller to fill; `damage` is the damage
// summary's JSON, or null when the frames could not be read.
Json ClipReportJson(const OpenedFile& f, const ClipReport& r, const Json& damage);

}  // namespace kotessel::cli
