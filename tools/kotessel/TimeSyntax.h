// The time syntax of --start and --duration: milliseconds as a plain number ("1500", "2.5"),
// seconds or milliseconds with a unit ("1.5s", "1500ms"), or a clock ("[HH:]MM:SS[.fff]").
// Plain functions with no state, so they are easy to test and to fuzz.
#pragma once

#include <string>
#include <string_view>

namespace kotessel::cli {

// The longest time a 32-bit sample position can express at the highest DV rate (48000 Hz).
constexpr double kLongestTimeMs = 2147483647.0 / 48000.0 * 1000.0;

// Parses `text` into milliseconds; false with a reason in `why` for anything else: no sign, no
// exponent, no NaN or infinity, nothing beyond kLongestTimeMs.
bool parseTime(std::string_view text, double& ms, std::string& why);

// "MM:SS.fff", or "HH:MM:SS.fff" from one hour on: the clock form parseTime reads back.
std::string formatTime(double ms);

}  // namespace kotessel::cli
