#include "TimeSyntax.h"

#include <cmath>
#include <cstdio>

#include "dvformat/DVFrame.h"
#include "dvmeta/Timecode.h"

namespace kotessel::cli {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// digits[.digits] at the front of `s` in units of `unitNs` nanoseconds, consumed; false when
// there is no digit on either side of the point, or the whole part is absurdly long.
bool takeDecimal(std::string_view& s, int64_t unitNs, int64_t& ns) {
  size_t i = 0;
  int64_t whole = 0;
  while (i < s.size() && isDigit(s[i])) {
    if (i == 12) return false;  // far beyond any time the server addresses
    whole = whole * 10 + (s[i++] - '0');
  }
  if (i == 0) return false;
  int64_t frac = 0;  // nanoseconds
  if (i < s.size() && s[i] == '.') {
    size_t j = i + 1;
    int64_t scale = unitNs;  // ten times what the next digit is worth
    while (j < s.size() && isDigit(s[j])) {
      if (scale >= 10) {
        scale /= 10;
        frac += (s[j] - '0') * scale;
      }
      ++j;
    }
    if (j == i + 1) return false;
    i = j;
  }
  const __int128 total = static_cast<__int128>(whole) * unitNs + frac;
  if (total > INT64_MAX) return false;  // far beyond any time the server addresses
  ns = static_cast<int64_t>(total);
  s.remove_prefix(i);
  return true;
}

// A field of a clock: one or two digits, nothing else.
bool takeClockField(std::string_view& s, int64_t& value) {
  size_t i = 0;
  while (i < s.size() && i < 3 && isDigit(s[i])) ++i;
  if (i == 0 || i > 2) return false;
  value = (i == 2 ? (s[0] - '0') * 10 + (s[1] - '0') : s[0] - '0');
  s.remove_prefix(i);
  return true;
}

bool parseClock(std::string_view s, int64_t& ns) {
  int64_t fields[3];
  int n = 0;
  for (;;) {
    if (n == 3) return false;
    if (n == 0) {
      // The first field may be longer: hours, or minutes without hours.
      size_t i = 0;
      while (i < s.size() && isDigit(s[i])) ++i;
      if (i == 0 || i > 9) return false;
      int64_t v = 0;
      for (size_t k = 0; k < i; ++k) v = v * 10 + (s[k] - '0');
      fields[n++] = v;
      s.remove_prefix(i);
    } else if (!takeClockField(s, fields[n++])) {
      return false;
    }
    if (s.empty() || s[0] != ':') break;
    s.remove_prefix(1);
  }
  if (n < 2) return false;
  int64_t frac = 0;
  if (!s.empty()) {
    if (s[0] != '.' || s.size() < 2) return false;
    int64_t scale = kNsPerSecond;
    for (size_t i = 1; i < s.size(); ++i) {
      if (!isDigit(s[i])) return false;
      if (scale >= 10) {
        scale /= 10;
        frac += (s[i] - '0') * scale;
      }
    }
  }
  const int64_t minutes = fields[n - 2];
  const int64_t hours = n == 3 ? fields[0] : 0;
  if (fields[n - 1] >= 60 || (n == 3 && minutes >= 60)) return false;
  const __int128 total = (static_cast<__int128>(hours * 60 + minutes) * 60 + fields[n - 1]) * kNsPerSecond + frac;
  if (total > INT64_MAX) return false;
  ns = static_cast<int64_t>(total);
  return true;
}

// Four fields, the last after ':' or ';': meant as a timecode, right or wrong.
bool looksLikeTimecode(std::string_view s) {
  int separators = 0;
  for (char c : s) {
    if (c == ':' || c == ';') ++separators;
    if (c == '.') return false;
  }
  return separators == 3;
}

// HH:MM:SS:FF or HH:MM:SS;FF, two digits each; which frames exist is the count's to say.
bool isTimecodeShape(std::string_view s) {
  if (s.size() != 11) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool separator = i % 3 == 2;
    if (separator ? !(s[i] == ':' || (i == 8 && s[i] == ';')) : !isDigit(s[i])) return false;
  }
  return true;
}

// Past the last sample a 32-bit position can name at 48000 Hz.
bool beyondLongest(const ExactTime& t) {
  return static_cast<__int128>(t.num) * 48000 > static_cast<__int128>(2147483647) * t.den;
}

const char* const kNotATime =
    "not a time: use seconds (2.5), 2.5s, 2500ms, [HH:]MM:SS[.fff], frames (150f) or a timecode (HH:MM:SS:FF)";

}  // namespace

bool parseTime(std::string_view text, TimeSpec& time, std::string& why) {
  if (text.empty()) {
    why = "an empty time";
    return false;
  }
  if (text[0] == '-') {
    why = "a time cannot be negative";
    return false;
  }
  TimeSpec t;
  bool ok;
  if (looksLikeTimecode(text)) {
    t.kind = TimeSpec::Kind::Timecode;
    t.timecode = std::string(text);
    ok = isTimecodeShape(text);
  } else if (text.find(':') != std::string_view::npos) {
    ok = parseClock(text, t.nanoseconds);
  } else if (text.back() == 'f') {
    t.kind = TimeSpec::Kind::Frames;
    std::string_view rest = text.substr(0, text.size() - 1);
    size_t i = 0;
    while (i < rest.size() && isDigit(rest[i]) && i < 12) t.frames = t.frames * 10 + (rest[i++] - '0');
    ok = i > 0 && i == rest.size();
  } else {
    std::string_view rest = text;
    const bool millis = rest.size() > 2 && rest.substr(rest.size() - 2) == "ms";
    if (millis)
      rest.remove_suffix(2);
    else if (!rest.empty() && rest.back() == 's')
      rest.remove_suffix(1);
    ok = takeDecimal(rest, millis ? kNsPerSecond / 1000 : kNsPerSecond, t.nanoseconds) && rest.empty();
  }
  if (!ok) {
    why = kNotATime;
    return false;
  }
  if (t.kind == TimeSpec::Kind::Clock && beyondLongest({t.nanoseconds, kNsPerSecond})) {
    why = "beyond the longest time the server can address (" + formatTime(kLongestTimeMs) + ")";
    return false;
  }
  t.text = std::string(text);
  time = t;
  return true;
}

namespace {

// The time of `frames` whole frames of the system, exact.
ExactTime framesTime(int64_t frames, bool is625) {
  const kotessel::dvformat::TvSystem& s = kotessel::dvformat::TvSystemOf(is625);
  return {frames * s.rateDen, s.rateNum};
}

}  // namespace

std::optional<ExactTime> resolveTime(const TimeSpec& time, bool is625, std::string& why) {
  ExactTime t;
  switch (time.kind) {
    case TimeSpec::Kind::Clock: t = {time.nanoseconds, kNsPerSecond}; break;
    case TimeSpec::Kind::Frames: t = framesTime(time.frames, is625); break;
    case TimeSpec::Kind::Timecode: {
      const auto tc = dvmeta::ParseTimecode(time.timecode, is625);
      if (!tc) {
        why = std::string("not a timecode of ") + (is625 ? "625/50 (frames below 25, no drop-frame)" : "525/60") +
              " video";
        return std::nullopt;
      }
      const int64_t frames = dvmeta::TimecodeToFrames(*tc, is625);
      t = framesTime(frames, is625);
      break;
    }
  }
  if (beyondLongest(t)) {
    why = "beyond the longest time the server can address (" + formatTime(kLongestTimeMs) + ")";
    return std::nullopt;
  }
  return t;
}

int64_t frameAt(const ExactTime& t, bool is625) {
  // frames = seconds * 25, or seconds * 30000 / 1001
  const kotessel::dvformat::TvSystem& s = kotessel::dvformat::TvSystemOf(is625);
  const __int128 num = static_cast<__int128>(t.num) * s.rateNum;
  const __int128 den = static_cast<__int128>(t.den) * s.rateDen;
  return static_cast<int64_t>(num / den);
}

int64_t sampleAt(const ExactTime& t, int sampleRate) {
  return static_cast<int64_t>(static_cast<__int128>(t.num) * sampleRate / t.den);
}

double frameStartMs(int64_t frame, bool is625) {
  return is625 ? static_cast<double>(frame) * 40.0 : static_cast<double>(frame) * 1001.0 / 30.0;
}

double toMs(const ExactTime& t) { return static_cast<double>(t.num) * 1000.0 / static_cast<double>(t.den); }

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
