// The date and time a frame was recorded, from the recording date and time packs that DV
// repeats in its subcode (0x62, 0x63), VAUX (0x62, 0x63) and AAUX (0x52, 0x53) areas. The packs
// carry a two-digit year and no reliable time zone, so the fields are kept as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dvmeta {

inline constexpr uint8_t kPackVauxRecDate = 0x62;
inline constexpr uint8_t kPackVauxRecTime = 0x63;
inline constexpr uint8_t kPackAauxRecDate = 0x52;
inline constexpr uint8_t kPackAauxRecTime = 0x53;

struct RecordingTime {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const RecordingTime&) const = default;
};

struct RecordingDate {
  int year = 0, month = 0, day = 0;
};
struct RecordingClock {
  int hour = 0, minute = 0, second = 0;
  int frame = -1;  // -1 when the pack leaves the frame digits unknown
};

// A date pack (0x62 or 0x52): day, month, year; years 00..69 are 2000..2069, 70..99 the 1900s.
// Nothing for another header, non-BCD digits or a day that does not exist.
std::optional<RecordingDate> DecodeDatePack(const uint8_t* pack);
// A time pack (0x63 or 0x53): hours, minutes, seconds and, when known, frames.
std::optional<RecordingClock> DecodeTimePack(const uint8_t* pack);
// The header byte names the area: 0x62 / 0x63 for subcode and VAUX, 0x52 / 0x53 for AAUX.
void EncodeDatePack(const RecordingTime& t, uint8_t dateHeader, uint8_t* pack);
void EncodeTimePack(const RecordingTime& t, uint8_t timeHeader, uint8_t* pack);

bool IsValidRecordingTime(const RecordingTime& t);
// Seconds since 1970-01-01 00:00:00 of the fields read as one uniform clock (no zone, no
// leap seconds), and back.
int64_t ToSeconds(const RecordingTime& t);
RecordingTime FromSeconds(int64_t seconds);
// Whole seconds from the start of frame 0 to the start of frame `frames` (525/60 frames last
// 1001/30000 s): how far a recording clock has moved on.
constexpr int64_t SecondsAfterFrames(bool is625, int64_t frames) { return is625 ? frames / 25 : frames * 1001 / 30000; }

// 2019-05-04T10:11:12
std::string FormatIso(const RecordingTime& t);
// 2019.05.04_10-11-12, the stem of a file named after its recording
std::string FormatFileStem(const RecordingTime& t);
// YYYY-MM-DD HH:MM:SS or YYYY-MM-DDTHH:MM:SS, a trailing Z allowed; years 1970..2069, which
// the packs can carry. Nothing when malformed.
std::optional<RecordingTime> ParseRecordingTime(const std::string& text);

}  // namespace dvmeta
