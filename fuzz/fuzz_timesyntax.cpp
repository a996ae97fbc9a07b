// The time syntax of --start and --duration on any text: whatever it accepts resolves, for both
// TV systems, to a time from 0 to the longest the server can address (or a stated refusal), and
// the clock form of that time reads back within a millisecond of it.
#include <cstdint>
#include <string>
#include <string_view>

#include "TimeSyntax.h"

using namespace kotessel::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TimeSpec time;
  std::string why;
  if (!parseTime(text, time, why)) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  for (bool is625 : {true, false}) {
    why.clear();
    const auto t = resolveTime(time, is625, why);
    if (!t) {
      if (why.empty()) __builtin_trap();
      continue;
    }
    const double ms = toMs(*t);
    if (t->num < 0 || ms > kLongestTimeMs + 1e-6) __builtin_trap();
    if (sampleAt(*t, 48000) > 2147483647 || frameAt(*t, is625) < 0) __builtin_trap();
    TimeSpec back;
    if (!parseTime(formatTime(ms), back, why)) __builtin_trap();
    const auto b = resolveTime(back, is625, why);
    if (!b || toMs(*b) > ms + 1e-6 || toMs(*b) < ms - 1.0) __builtin_trap();
  }
  return 0;
}
