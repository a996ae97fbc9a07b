#include "TimeSyntax.h"

#include <cmath>
#include <cstdio>

namespace kotessel::cli {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// digits[.digits] at the front of `s`, consumed; false when there is no digit before the point.
bool takeNumber(std::string_view& s, double& value) {
  size_t i = 0;
  double v = 0;
  while (i < s.size() && isDigit(s[i])) v = v * 10 + (s[i++] - '0');
  if (i == 0) return false;
  if (i < s.size() && s[i] == '.') {
    size_t j = i + 1;
    double scale = 0.1;
    while (j < s.size() && isDigit(s[j])) {
      v += (s[j++] - '0') * scale;
      scale /= 10;
    }
    if (j == i + 1) return false;
    i = j;
  }
  value = v;
  s.remove_prefix(i);
  return true;
}

// A field of a clock: one or two digits, nothing else.
bool takeClockField(std::string_view& s, double& value) {
  size_t i = 0;
  while (i < s.size() && i < 3 && isDigit(s[i])) ++i;
  if (i == 0 || i > 2) return false;
  value = (i == 2 ? (s[0] - '0') * 10 + (s[1] - '0') : s[0] - '0');
  s.remove_prefix(i);
  return true;
}

bool parseClock(std::string_view s, double& ms) {
  double fields[3];
  int n = 0;
  for (;;) {
    if (n == 3) return false;
    if (n == 0) {
      // The first field may be longer: hours, or minutes without hours.
      std::string_view t = s;
      size_t i = 0;
      while (i < t.size() && isDigit(t[i])) ++i;
      if (i == 0 || i > 9) return false;
      double v = 0;
      for (size_t k = 0; k < i; ++k) v = v * 10 + (t[k] - '0');
      fields[n++] = v;
      s.remove_prefix(i);
    } else if (!takeClockField(s, fields[n++])) {
      return false;
    }
    if (s.empty() || s[0] != ':') break;
    s.remove_prefix(1);
  }
  if (n < 2) return false;
  double seconds = fields[n - 1];
  if (!s.empty()) {
    std::string_view frac = s;
    if (frac[0] != '.' || frac.size() < 2) return false;
    double scale = 0.1;
    for (size_t i = 1; i < frac.size(); ++i) {
      if (!isDigit(frac[i])) return false;
      seconds += (frac[i] - '0') * scale;
      scale /= 10;
    }
  }
  const double minutes = fields[n - 2];
  const double hours = n == 3 ? fields[0] : 0;
  if (fields[n - 1] >= 60 || (n == 3 && minutes >= 60)) return false;
  ms = ((hours * 60 + minutes) * 60 + seconds) * 1000;
  return true;
}

}  // namespace

bool parseTime(std::string_view text, double& ms, std::string& why) {
  if (text.empty()) {
    why = "an empty time";
    return false;
  }
  if (text[0] == '-') {
    why = "a time cannot be negative";
    return false;
  }
  double value = 0;
  bool ok;
  if (text.find(':') != std::string_view::npos) {
    ok = parseClock(text, value);
  } else {
    std::string_view rest = text;
    ok = takeNumber(rest, value);
    if (ok && rest == "s")
      value *= 1000;
    else if (ok && !rest.empty() && rest != "ms")
      ok = false;
  }
  if (!ok || !std::isfinite(value)) {
    why = "not a time: use milliseconds (1500), 1.5s, 1500ms or [HH:]MM:SS[.fff]";
    return false;
  }
  if (value > kLongestTimeMs) {
    why = "beyond the longest time the server can address (" + formatTime(kLongestTimeMs) + ")";
    return false;
  }
  ms = value;
  return true;
}

std::string formatTime(double ms) {
  const long long total = static_cast<long long>(std::floor(ms + 1e-6));
  const long long h = total / 3600000, m = total / 60000 % 60, s = total / 1000 % 60, f = total % 1000;
  char text[48];
  if (h > 0)
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", h, m, s, f);
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", m, s, f);
  return text;
}

}  // namespace kotessel::cli
