// Writing a frame's timecode and recording date and time into the packs where readers look for
// them, on a frame an encoder has already made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dvmeta/RecordingTime.h"
#include "dvmeta/Timecode.h"

namespace dvmeta {

// The timecode pack in every subcode sync block but those that hold the recording date and time
// (the fifth and sixth of each subcode block).
void WriteTimecode(uint8_t* frame, size_t size, const Timecode& tc);
// Recording date and time packs: in the subcode; in VAUX over the packs there, or after each
// source control pack where none are; in AAUX over the packs there, or after each source control
// pack where the blocks are empty. Frames without audio get none in AAUX.
void WriteRecordingTime(uint8_t* frame, size_t size, const RecordingTime& t);

}  // namespace dvmeta
