#include "dvmeta/RecordingTime.h"

#include <cstdio>

#include "Bcd.h"

namespace dvmeta {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar (eras of 400 years).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

bool Digits(const std::string& s, size_t at, size_t n, int* out) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

std::optional<RecordingDate> DecodeDatePack(const uint8_t* pack) {
  if (pack[0] != kPackVauxRecDate && pack[0] != kPackAauxRecDate) return std::nullopt;
  const auto d = FromBcd(pack[2] & 0x3F), m = FromBcd(pack[3] & 0x1F), y = FromBcd(pack[4]);
  if (!d || !m || !y) return std::nullopt;
  RecordingDate date{*y < 70 ? 2000 + *y : 1900 + *y, *m, *d};
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > DaysInMonth(date.year, date.month))
    return std::nullopt;
  return date;
}

std::optional<RecordingClock> DecodeTimePack(const uint8_t* pack) {
  if (pack[0] != kPackVauxRecTime && pack[0] != kPackAauxRecTime) return std::nullopt;
  const auto s = FromBcd(pack[2] & 0x7F), m = FromBcd(pack[3] & 0x7F), h = FromBcd(pack[4] & 0x3F);
  if (!s || !m || !h || *s > 59 || *m > 59 || *h > 23) return std::nullopt;
  RecordingClock clock{*h, *m, *s, -1};
  if (const auto f = FromBcd(pack[1] & 0x3F); f && *f < 30) clock.frame = *f;
  return clock;
}

void EncodeDatePack(const RecordingTime& t, uint8_t dateHeader, uint8_t* pack) {
  pack[0] = dateHeader;
  pack[1] = 0xFF;  // time zone and daylight saving: not known
  pack[2] = static_cast<uint8_t>(0xC0 | ToBcd(t.day));
  pack[3] = static_cast<uint8_t>(0xE0 | ToBcd(t.month));  // day of the week: not known
  pack[4] = ToBcd(t.year % 100);
}

void EncodeTimePack(const RecordingTime& t, uint8_t timeHeader, uint8_t* pack) {
  pack[0] = timeHeader;
  pack[1] = 0xFF;  // frames: not known
  pack[2] = static_cast<uint8_t>(0x80 | ToBcd(t.second));
  pack[3] = static_cast<uint8_t>(0x80 | ToBcd(t.minute));
  pack[4] = static_cast<uint8_t>(0xC0 | ToBcd(t.hour));
}

bool IsValidRecordingTime(const RecordingTime& t) {
  return t.year >= 1970 && t.year <= 2069 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
         t.second >= 0 && t.second <= 59;
}

int64_t ToSeconds(const RecordingTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

RecordingTime FromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  RecordingTime t;
  CivilFromDays(days, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

std::string FormatIso(const RecordingTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string FormatFileStem(const RecordingTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d_%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::optional<RecordingTime> ParseRecordingTime(const std::string& text) {
  std::string s = text;
  if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.pop_back();
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  RecordingTime t;
  if (!Digits(s, 0, 4, &t.year) || !Digits(s, 5, 2, &t.month) || !Digits(s, 8, 2, &t.day) ||
      !Digits(s, 11, 2, &t.hour) || !Digits(s, 14, 2, &t.minute) || !Digits(s, 17, 2, &t.second))
    return std::nullopt;
  if (!IsValidRecordingTime(t)) return std::nullopt;
  return t;
}

}  // namespace dvmeta
