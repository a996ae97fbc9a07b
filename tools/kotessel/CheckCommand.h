// `kotessel check`: what is damaged on a tape, frame by frame, from what the deck wrote into the
// frames as stored (dvmeta's FrameDamage), with a summary per recording. The scan behind it is
// shared with info, scenes and the reports built on it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "MetaReport.h"
#include "StoredFrames.h"
#include "dvmeta/FrameDamage.h"
#include "dvmeta/SceneFinder.h"

namespace kotessel::cli {

struct CheckOptions;

// A frame of a recording that stands out, for the summary.
struct WorstFrame {
  int64_t index = 0;
  bool readable = true;  // false: no DV header at all, worse than any count
  int videoErrorBlocks = 0;
  int audioErrorSamples = 0;
  std::optional<dvmeta::Timecode> timecode;
};

// The damage counted over a recording or a whole file.
struct DamageCounts {
  int64_t damagedFrames = 0;
  int64_t videoErrorBlocks = 0;
  int64_t uncorrectedBlocks = 0;  // video blocks with STA 7 or 15
  int64_t audioErrorSamples = 0;
  int64_t fullyConcealedFrames = 0;  // video or audio wholly concealed
  // Damaged frames whose STA and audio errors all sit in even (or all in odd) DIF sequences, the
  // sign of a clogged playback head rather than damaged tape; frames with one error are left out.
  int64_t evenOnlyFrames = 0, oddOnlyFrames = 0;
};

struct RecordingDamage : DamageCounts {
  dvmeta::Scene scene;            // as the scene finder saw it
  int64_t timecodeBreaks = 0;     // frames whose timecode repeats or does not follow on
  std::vector<WorstFrame> worst;  // at most kWorstFrames, worst first
};

inline constexpr size_t kWorstFrames = 5;

struct DamageSummary : DamageCounts {
  std::string file;
  bool is625 = false;
  double frameRate = 0;
  int frameSize = 0;
  int64_t frames = 0;
  // Frames missing subcode, VAUX or AAUX packs, or a video or audio source and source control pack.
  int64_t missingPackFrames = 0;
  std::vector<RecordingDamage> recordings;
  std::vector<dvmeta::QualityRun> runs;
};

// Called for every frame in file order, with the file's summary so far (its frame rate and size
// are set before the first frame).
using FrameSink = std::function<void(const DamageSummary&, const dvmeta::FrameDamage&, const dvmeta::Continuity&)>;

// Reads every frame of `path` as stored, by `threads` readers (0: one per core), each with a CTessel
// of its own reading interleaved slices of the file; the analyses are joined in file order, so
// memory stays flat whatever the tape's length. Throws naming the file when it cannot be read.
// Recordings are found by `rules`, as scenes and split find them. A file that shrinks while it is
// read fails naming the frame where it now ends.
DamageSummary ScanDamage(const std::string& path, unsigned threads, bool quiet, const FrameSink& sink = nullptr,
                         const dvmeta::SceneRules& rules = dvmeta::SceneRules{});
// The same on a file already open (`path` names it in messages; a piped input is read from its
// spool). Its own CTessel is left wherever the scan leaves it.
DamageSummary ScanDamage(OpenedFile& f, const std::string& path, unsigned threads, bool quiet,
                         const FrameSink& sink = nullptr, const dvmeta::SceneRules& rules = dvmeta::SceneRules{});

class CheckCommand : public Command {
 public:
  CheckCommand(CLI::App& app, const GlobalOptions& global);
  ~CheckCommand() override;
  int run() override;

 private:
  int runXml(const CheckOptions& o);

  std::unique_ptr<CheckOptions> o_;
};

// "3 of 250 frames damaged: ...": the damage line of the summary and of info.
std::string damageLine(const DamageSummary& s);
// The JSON of check: one frame (the keys of --json's "frames"), one run of like qualities, and the
// summary with its recordings.
Json FrameDamageJson(const dvmeta::FrameDamage& d, const dvmeta::Continuity& c, double frameRate);
Json QualityRunJson(const dvmeta::QualityRun& r);
Json DamageSummaryJson(const DamageSummary& s);

}  // namespace kotessel::cli
