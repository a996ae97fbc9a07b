// How the CLI shows what the packs of the frames say: JSON values (null for what the frames do
// not carry) and the text lines of `info` and `scenes`. No COM here.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "dvmeta/FrameInfo.h"
#include "dvmeta/SceneFinder.h"

namespace kotessel::cli {

using Json = nlohmann::ordered_json;

// {"timecode": "HH:MM:SS:FF" | null, "recorded": "YYYY-MM-DDTHH:MM:SS" | null}
Json frameJson(const dvmeta::FrameInfo& f);
// The audio source facts: {"locked", "quantisation", "channel_pairs"}, each null without the pack.
Json audioSourceJson(const dvmeta::FrameInfo& f);
// The picture facts: {"sampling", "sample_aspect_ratio", "interlaced", "field_order"}.
Json videoSourceJson(const dvmeta::FrameInfo& f);
// One recording: index (from 1), first frame, frames, start and duration in ms, timecodes and
// recording times of its first and last frames, what began it, its system, aspect, sampling and
// audio format.
Json sceneJson(const dvmeta::Scene& s, int index, double frameRate);
// {"sample_rate", "channels", "quantisation"}, or null for a recording without audio packs.
Json audioFormatJson(const dvmeta::RecordingFormat& f);

// "10:20:30:12", or "none"
std::string timecodeText(const dvmeta::FrameInfo& f);
// "2019-05-04 10:11:12", or "none"
std::string recordedText(const std::optional<dvmeta::RecordingTime>& t);
// "48000 Hz, 2 channels, 16 bits", or "none"
std::string audioFormatText(const dvmeta::RecordingFormat& f);
// One line of `scenes`.
std::string sceneLine(const dvmeta::Scene& s, int index, double frameRate);

}  // namespace kotessel::cli
