#include "dvmeta/Timecode.h"

#include <cstdio>

#include "Bcd.h"

namespace dvmeta {

namespace {

// A drop-frame count skips two frame numbers each minute except every tenth.
constexpr int64_t kDropFramesPerMinute = 30 * 60 - 2;               // 1798
constexpr int64_t kDropFramesPerTenMinutes = 10 * 30 * 60 - 9 * 2;  // 17982

int64_t FramesPerDay(bool is625, bool dropFrame) {
  if (dropFrame) return 24 * 6 * kDropFramesPerTenMinutes;
  return int64_t{24} * 3600 * TimecodeRate(is625);
}

}  // namespace

bool IsValidTimecode(const Timecode& tc, bool is625) {
  if (tc.hours < 0 || tc.hours > 23 || tc.minutes < 0 || tc.minutes > 59 || tc.seconds < 0 || tc.seconds > 59 ||
      tc.frames < 0 || tc.frames >= TimecodeRate(is625))
    return false;
  if (tc.dropFrame) {
    if (is625) return false;
    if (tc.seconds == 0 && tc.frames < 2 && tc.minutes % 10 != 0) return false;
  }
  return true;
}

std::optional<Timecode> DecodeTimecodePack(const uint8_t* pack, bool is625) {
  if (pack[0] != kPackTimecode) return std::nullopt;
  Timecode tc;
  const auto f = FromBcd(pack[1] & 0x3F), s = FromBcd(pack[2] & 0x7F), m = FromBcd(pack[3] & 0x7F),
             h = FromBcd(pack[4] & 0x3F);
  if (!f || !s || !m || !h) return std::nullopt;
  tc.frames = *f;
  tc.seconds = *s;
  tc.minutes = *m;
  tc.hours = *h;
  tc.dropFrame = !is625 && (pack[1] & 0x40) != 0;
  if (!IsValidTimecode(tc, is625)) return std::nullopt;
  return tc;
}

void EncodeTimecodePack(const Timecode& tc, bool is625, uint8_t* pack) {
  pack[0] = kPackTimecode;
  // Colour frame off; the binary-group flags, which carry nothing here, set.
  pack[1] = static_cast<uint8_t>((tc.dropFrame && !is625 ? 0x40 : 0x00) | ToBcd(tc.frames));
  pack[2] = static_cast<uint8_t>(0x80 | ToBcd(tc.seconds));
  pack[3] = static_cast<uint8_t>(0x80 | ToBcd(tc.minutes));
  pack[4] = static_cast<uint8_t>(0xC0 | ToBcd(tc.hours));
}

std::string FormatTimecode(const Timecode& tc) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", tc.hours, tc.minutes, tc.seconds, tc.dropFrame ? ';' : ':',
                tc.frames);
  return text;
}

std::optional<Timecode> ParseTimecode(const std::string& text, bool is625) {
  // Exactly HH:MM:SS:FF with two digits a field.
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';')) return std::nullopt;
  int fields[4];
  for (int i = 0; i < 4; ++i) {
    const char a = text[i * 3], b = text[i * 3 + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    fields[i] = (a - '0') * 10 + (b - '0');
  }
  Timecode tc{fields[0], fields[1], fields[2], fields[3], text[8] == ';'};
  if (!IsValidTimecode(tc, is625)) return std::nullopt;
  return tc;
}

int64_t TimecodeToFrames(const Timecode& tc, bool is625) {
  const int64_t rate = TimecodeRate(is625);
  const int64_t nominal = ((int64_t{tc.hours} * 60 + tc.minutes) * 60 + tc.seconds) * rate + tc.frames;
  if (!tc.dropFrame) return nominal;
  const int64_t minutes = int64_t{tc.hours} * 60 + tc.minutes;
  return nominal - 2 * (minutes - minutes / 10);
}

Timecode FramesToTimecode(int64_t frames, bool is625, bool dropFrame) {
  dropFrame = dropFrame && !is625;
  const int64_t day = FramesPerDay(is625, dropFrame);
  frames %= day;
  if (frames < 0) frames += day;
  int64_t nominal = frames;
  if (dropFrame) {
    // Put back the skipped numbers: 18 for every whole ten minutes, 2 for each further minute
    // begun after the first of the ten.
    const int64_t tens = frames / kDropFramesPerTenMinutes, rest = frames % kDropFramesPerTenMinutes;
    nominal += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / kDropFramesPerMinute) : 0);
  }
  const int rate = TimecodeRate(is625);
  Timecode tc;
  tc.frames = static_cast<int>(nominal % rate);
  tc.seconds = static_cast<int>(nominal / rate % 60);
  tc.minutes = static_cast<int>(nominal / (rate * 60) % 60);
  tc.hours = static_cast<int>(nominal / (int64_t{rate} * 3600) % 24);
  tc.dropFrame = dropFrame;
  return tc;
}

Timecode AdvanceTimecode(const Timecode& tc, bool is625, int64_t frames) {
  return FramesToTimecode(TimecodeToFrames(tc, is625) + frames, is625, tc.dropFrame);
}

int64_t TimecodeDistance(const Timecode& from, const Timecode& to, bool is625) {
  const bool dropFrame = to.dropFrame && !is625;
  const int64_t day = FramesPerDay(is625, dropFrame);
  Timecode a = from;
  a.dropFrame = dropFrame;
  int64_t d = (TimecodeToFrames(to, is625) - TimecodeToFrames(a, is625)) % day;
  if (d < 0) d += day;
  return d > day / 2 ? d - day : d;
}

}  // namespace dvmeta
