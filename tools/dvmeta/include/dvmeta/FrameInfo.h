// What the packs of one DV frame say: timecode, recording date and time, the audio source and
// the picture's sampling and shape. Parsed on the host from a frame as stored; any byte buffer
// is accepted, and whatever it does not carry is left empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dvmeta/RecordingTime.h"
#include "dvmeta/Timecode.h"

namespace dvmeta {

// The AAUX source pack (0x50) of the frame's first audio block (first half of the sequences).
struct AudioSource {
  bool locked = false;       // LF flag clear: audio locked to the video clock
  std::optional<int> bits;   // 16 or 12 (20 for the code IEC 61834 reserves for it)
  int sampleRate = 0;        // 48000, 44100 or 32000; 0 for a reserved code
  int channelsPerBlock = 1;  // 1 or 2
  int channelPairs = 1;      // stereo pairs the frame carries: 2 when each half holds a pair
  int samples = 0;           // samples per channel the pack announces; 0 for a reserved rate
  bool emphasis = false;     // EF flag clear: the sound carries emphasis
};

struct FrameInfo {
  bool is625 = false;  // by the frame's size and layout, else its DSF bit (kotessel::dvformat::FrameIs625)
  int apt = 0;         // application ID of the track (header byte 4, bits 0..2)
  std::optional<Timecode> timecode;
  std::optional<RecordingTime> recorded;
  std::optional<AudioSource> audio;
  std::optional<int> displaySelect;  // VAUX source control (0x61) display-select code, 0..7
  // REC ST set: the frame is marked as the start of a recording, by the VAUX source control pack,
  // or by the AAUX one (0x51) in a frame without it. Nothing without either pack.
  std::optional<bool> recordingStart;

  // 4:2:0 for 625/50 with APT 0 (IEC 61834), otherwise 4:1:1 (525/60, and SMPTE 314M in 625/50).
  const char* sampling() const;
  // 16:15 or 64:45 for 625/50, 8:9 or 32:27 for 525/60; nothing without a source control pack.
  std::optional<std::string> sampleAspect() const;
  bool wide() const;
};

// Parses the packs of one frame of `size` bytes. A buffer shorter than the frame its system
// needs is read as far as it reaches; one too short for a header gives an empty result.
FrameInfo ParseFrame(const uint8_t* data, size_t size);

}  // namespace dvmeta
