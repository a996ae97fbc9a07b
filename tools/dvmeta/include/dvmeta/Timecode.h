// SMPTE-style timecode as DV carries it in its subcode timecode pack (header 0x13): BCD hours,
// minutes, seconds and frames, and for 525/60 a drop-frame flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dvmeta {

inline constexpr uint8_t kPackTimecode = 0x13;

struct Timecode {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int frames = 0;
  bool dropFrame = false;  // only ever set for 525/60

  bool operator==(const Timecode&) const = default;
};

// Nominal frames per second of the count: 25 for 625/50, 30 for 525/60.
constexpr int TimecodeRate(bool is625) { return is625 ? 25 : 30; }

// True when the fields name a frame that exists in this count (drop-frame skips frames 0 and 1
// of every minute not divisible by ten; 625/50 has no drop-frame count).
bool IsValidTimecode(const Timecode& tc, bool is625);

// The pack's timecode, or nothing when the header is not 0x13 or a digit is not BCD or out of
// range. The drop-frame bit is honoured for 525/60 only; in 625/50 it is an arbitrary bit.
std::optional<Timecode> DecodeTimecodePack(const uint8_t* pack, bool is625);
// Five bytes: header, then frames, seconds, minutes, hours in BCD; the flag bits the count
// does not use are set, as in packs with no information.
void EncodeTimecodePack(const Timecode& tc, bool is625, uint8_t* pack);

// HH:MM:SS:FF, or HH:MM:SS;FF for drop-frame.
std::string FormatTimecode(const Timecode& tc);
// Accepts HH:MM:SS:FF, and HH:MM:SS;FF (drop-frame, 525/60 only); nothing when malformed or
// naming a frame the count does not have.
std::optional<Timecode> ParseTimecode(const std::string& text, bool is625);

// Frames since 00:00:00:00 in the timecode's own count, and back (wrapping at 24 hours).
int64_t TimecodeToFrames(const Timecode& tc, bool is625);
Timecode FramesToTimecode(int64_t frames, bool is625, bool dropFrame);
// The timecode `frames` frames after tc in the same count.
Timecode AdvanceTimecode(const Timecode& tc, bool is625, int64_t frames);
// Frames from `from` to `to` in the count of `to`, the shorter way round midnight: negative when
// `to` is the earlier.
int64_t TimecodeDistance(const Timecode& from, const Timecode& to, bool is625);

}  // namespace dvmeta
