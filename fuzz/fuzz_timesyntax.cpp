// The time syntax of --start and --duration on any text: whatever it accepts is a finite time from
// 0 to the longest the server can address, and the clock form of that time reads back within a
// millisecond of it.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "TimeSyntax.h"

using namespace kotessel::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double ms = -1;
  std::string why;
  if (!parseTime(text, ms, why)) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  if (!std::isfinite(ms) || ms < 0 || ms > kLongestTimeMs) __builtin_trap();
  double back = -1;
  const std::string clock = formatTime(ms);
  if (!parseTime(clock, back, why) || std::fabs(back - ms) > 1.0) __builtin_trap();
  return 0;
}
