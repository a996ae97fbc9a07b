// What `merge` did, frame by frame, and how to show it: text for people, JSON and CSV for
// scripts. No COM here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "MetaReport.h"
#include "dvmeta/FrameDamage.h"
#include "dvmeta/RecordingTime.h"
#include "dvmeta/Timecode.h"

namespace kotessel::cli {

struct MergeInput {
  std::string file;
  int64_t frames = 0;
  int64_t damagedFrames = 0;
  int64_t alignedFrames = 0;  // frames that met a frame of another input
};

// What one reading of a frame, or the merged frame, has damaged, as `check` counts it.
struct FrameCounts {
  int videoErrorBlocks = 0;
  int audioErrorBlocks = 0;
  bool damaged = false;
  static FrameCounts Of(const dvmeta::FrameDamage& d) { return {d.videoErrorBlocks, d.audioErrorBlocks, d.damaged()}; }
};

struct MergedFrameRow {
  std::optional<dvmeta::Timecode> timecode;
  std::optional<dvmeta::RecordingTime> recorded;
  int source = 0;           // input the frame started from
  int64_t sourceFrame = 0;  // its index in that input
  // Damaged blocks of each input's reading of this frame; nothing where the input lacks it.
  std::vector<std::optional<FrameCounts>> before;
  int replacedBlocks = 0;
  FrameCounts after;
};

struct MergeReport {
  std::string output;
  double frameRate = 0;
  std::vector<MergeInput> inputs;
  std::vector<MergedFrameRow> frames;

  int64_t damagedFrames() const;
  int64_t replacedBlocks() const;
  // Frames damaged in some input that came out clean.
  int64_t repairedFrames() const;

  // A summary, the inputs, and one line for each frame that was damaged in some input.
  std::string text() const;
  // {"file", "inputs", "frames", "summary"}, "file" left for printJson to write, and "frames"
  // holding kFramesMark: the frames are written one by one (framesJson), so a long tape's report
  // is never held whole.
  Json json() const;
  static constexpr const char* kFramesMark = "\x01frames";
  // The array of frames in the layout of Json::dump(2) at the depth of "frames", written to `to`.
  void writeFramesJson(FILE* to) const;
  // One frame's entry.
  Json frameJson(size_t n) const;
  // A header, then one line a frame.
  std::string csv() const;
  // The merge's section of a document in the style of check's HTML report (HtmlReport::document):
  // the inputs and the merge in a table, a strip of the tape coloured by the input each frame came
  // from (marked where blocks were taken from others, and where it is still damaged), and the
  // frames damaged in some input.
  std::string htmlSection() const;
  static constexpr int kHtmlColumns = 1000;
  static constexpr size_t kHtmlFrameRows = 500;  // frames listed at most
};

}  // namespace kotessel::cli
