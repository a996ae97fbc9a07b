#include "dvmeta/AudioRuns.h"

#include <algorithm>

namespace dvmeta {

void AudioRunFinder::Add(const FrameInfo& frame) {
  AudioRun run;
  run.firstFrame = next_++;
  run.frames = 1;
  if (frame.audio) {
    run.sampleRate = frame.audio->sampleRate;
    run.bits = frame.audio->bits.value_or(0);
  }
  if (!runs_.empty()) {
    AudioRun& last = runs_.back();
    if (last.sampleRate == run.sampleRate && last.bits == run.bits) {
      ++last.frames;
      return;
    }
  }
  runs_.push_back(run);
}

std::vector<std::string> ConvertedRuns(const std::vector<AudioRun>& runs, int streamRate, int64_t firstFrame) {
  std::vector<std::string> lines;
  int64_t moreRuns = 0, moreFrames = 0;
  for (const AudioRun& r : runs) {
    if (r.sampleRate == 0 || r.sampleRate == streamRate) continue;
    if (lines.size() == kConvertedRunLines) {
      ++moreRuns;
      moreFrames += r.frames;
      continue;
    }
    const int64_t first = firstFrame + r.firstFrame, last = first + r.frames - 1;
    std::string line = first == last ? "frame " + std::to_string(first)
                                     : "frames " + std::to_string(first) + "-" + std::to_string(last);
    line += ": " + std::to_string(r.sampleRate) + " Hz";
    if (r.bits == 12) line += " 12-bit";
    line += " converted to " + std::to_string(streamRate) + " Hz";
    lines.push_back(line);
  }
  if (moreRuns > 0)
    lines.push_back("and " + std::to_string(moreRuns) + " more runs of other rates (" + std::to_string(moreFrames) +
                    " frames) converted to " + std::to_string(streamRate) + " Hz");
  return lines;
}

std::string OtherRates(const std::vector<AudioRun>& runs, int64_t first, int64_t frames, int streamRate) {
  std::vector<int> rates;
  bool other = false;
  for (const AudioRun& r : runs) {
    if (r.sampleRate == 0 || r.firstFrame + r.frames <= first || r.firstFrame >= first + frames) continue;
    other = other || r.sampleRate != streamRate;
    if (std::find(rates.begin(), rates.end(), r.sampleRate) == rates.end()) rates.push_back(r.sampleRate);
  }
  if (!other) return {};
  std::string text;
  for (size_t i = 0; i < rates.size(); ++i)
    text += (i == 0 ? "" : i + 1 == rates.size() ? " and " : ", ") + std::to_string(rates[i]);
  return text + " Hz";
}

}  // namespace dvmeta
