// The time syntax of --start and --duration, read as ffmpeg reads it: seconds as a plain number
// ("2", "2.5"), seconds or milliseconds with a unit ("1.5s", "1500ms"), a clock
// ("[HH:]MM:SS[.fff]"), frames ("150f") or a timecode counted from the clip's first frame
// ("00:01:02:03", "00:01:02;03" drop-frame). Decimals are kept exact, and frames and timecodes
// wait for the clip's rate, so the sample or frame a time names is computed without rounding.
// Plain functions with no state, so they are easy to test and to fuzz.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kotessel::cli {

// The longest time a 32-bit sample position can express at the highest DV rate (48000 Hz).
constexpr double kLongestTimeMs = 2147483647.0 / 48000.0 * 1000.0;

// A time as written, before the clip is known.
struct TimeSpec {
  enum class Kind { Clock, Frames, Timecode };
  Kind kind = Kind::Clock;
  int64_t nanoseconds = 0;  // Clock; digits past the ninth decimal are dropped
  int64_t frames = 0;       // Frames
  std::string timecode;     // Timecode, as written
  std::string text;         // the whole time as written, for messages
};

// An exact time in seconds: num / den, both positive.
struct ExactTime {
  int64_t num = 0;
  int64_t den = 1;
};

// Parses `text`; false with a reason in `why` for anything else: no sign, no exponent, no NaN or
// infinity, no clock time beyond kLongestTimeMs.
bool parseTime(std::string_view text, TimeSpec& time, std::string& why);

// The time against a clip of that TV system (25 or 30000/1001 frames a second): nothing, with a
// reason, for a timecode the count lacks or a time beyond kLongestTimeMs.
std::optional<ExactTime> resolveTime(const TimeSpec& time, bool is625, std::string& why);

// The frame or the sample that holds the instant (rounded down, exactly).
int64_t frameAt(const ExactTime& t, bool is625);
int64_t sampleAt(const ExactTime& t, int sampleRate);
// The time a frame starts at, in milliseconds (for the server's Seek and for messages).
double frameStartMs(int64_t frame, bool is625);
double toMs(const ExactTime& t);

// "MM:SS.fff", or "HH:MM:SS.fff" from one hour on: the clock form parseTime reads back.
std::string formatTime(double ms);

}  // namespace kotessel::cli
