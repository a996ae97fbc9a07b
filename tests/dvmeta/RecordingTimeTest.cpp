#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "dvmeta/RecordingTime.h"

namespace {

using dvmeta::RecordingTime;

TEST(RecordingTime, SecondsAgreeWithTheCLibrary) {
  for (int64_t s : {int64_t{0}, int64_t{951782400} /* 2000-02-29 */, int64_t{1556964672}, int64_t{3155759999},
                    int64_t{4107542399} /* 2099-12-31 */}) {
    const RecordingTime t = dvmeta::FromSeconds(s);
    const time_t c = static_cast<time_t>(s);
    struct tm tm;
    gmtime_r(&c, &tm);
    EXPECT_EQ(t, (RecordingTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}));
    EXPECT_EQ(dvmeta::ToSeconds(t), s);
  }
}

TEST(RecordingTime, ParseAndFormat) {
  const auto t = dvmeta::ParseRecordingTime("2019-05-04T10:11:12Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (RecordingTime{2019, 5, 4, 10, 11, 12}));
  EXPECT_EQ(dvmeta::FormatIso(*t), "2019-05-04T10:11:12");
  EXPECT_EQ(dvmeta::FormatFileStem(*t), "2019.05.04_10-11-12");
  EXPECT_EQ(dvmeta::ParseRecordingTime("2019-05-04 10:11:12"), t);
  for (const char* bad : {"2019-02-29 00:00:00", "2019-13-01 00:00:00", "2019-05-04 24:00:00", "1969-12-31 23:59:59",
                          "2070-01-01 00:00:00", "2019-05-04", "2019/05/04 10:11:12", "2019-05-04T10:11:1x"})
    EXPECT_FALSE(dvmeta::ParseRecordingTime(bad)) << bad;
}

struct DatePackCase {
  uint8_t pack[5];
  const char* expected;  // date as YYYY-MM-DD, nullptr for none
};

TEST(RecordingTime, DatePacks) {
  const DatePackCase cases[] = {
      {{0x62, 0xFF, 0xC4, 0x05, 0x19}, "2019-05-04"},  // as ffmpeg writes it
      {{0x52, 0xFF, 0xC4, 0xE5, 0x19}, "2019-05-04"},  // AAUX, day of the week unknown
      {{0x62, 0xFF, 0xF1, 0x12, 0x99}, "1999-12-31"}, {{0x62, 0xFF, 0xE9, 0x02, 0x00}, "2000-02-29"},
      {{0x62, 0xFF, 0xE9, 0x02, 0x01}, nullptr},  // 2001-02-29
      {{0x62, 0xFF, 0xC0, 0x05, 0x19}, nullptr},  // day 0
      {{0x62, 0xFF, 0xC4, 0x13, 0x19}, nullptr},  // month 13
      {{0x62, 0xFF, 0xFF, 0xFF, 0xFF}, nullptr},  // no information
      {{0x63, 0xFF, 0xC4, 0x05, 0x19}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected : "none");
    const auto d = dvmeta::DecodeDatePack(c.pack);
    ASSERT_EQ(d.has_value(), c.expected != nullptr);
    if (!d) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d->year, d->month, d->day);
    EXPECT_STREQ(text, c.expected);
  }
}

TEST(RecordingTime, TimePacks) {
  const auto t = dvmeta::DecodeTimePack(std::array<uint8_t, 5>{0x63, 0xFF, 0x92, 0x91, 0xD0}.data());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->hour, 10);
  EXPECT_EQ(t->minute, 11);
  EXPECT_EQ(t->second, 12);
  EXPECT_EQ(t->frame, -1);
  EXPECT_EQ(dvmeta::DecodeTimePack(std::array<uint8_t, 5>{0x53, 0xC7, 0x80, 0x80, 0xC0}.data())->frame, 7);
  for (auto bad :
       {std::array<uint8_t, 5>{0x63, 0xFF, 0xE0, 0x80, 0xC0}, std::array<uint8_t, 5>{0x63, 0xFF, 0x80, 0x80, 0xE4},
        std::array<uint8_t, 5>{0x63, 0xFF, 0xFF, 0xFF, 0xFF}})
    EXPECT_FALSE(dvmeta::DecodeTimePack(bad.data()));

  // What is written reads back, in both areas.
  const RecordingTime when{2023, 12, 31, 23, 59, 58};
  for (uint8_t header : {uint8_t{0x62}, uint8_t{0x52}}) {
    uint8_t date[5], time[5];
    dvmeta::EncodeDatePack(when, header, date);
    dvmeta::EncodeTimePack(when, static_cast<uint8_t>(header + 1), time);
    const auto d = dvmeta::DecodeDatePack(date);
    const auto c = dvmeta::DecodeTimePack(time);
    ASSERT_TRUE(d && c);
    EXPECT_EQ((RecordingTime{d->year, d->month, d->day, c->hour, c->minute, c->second}), when);
  }
}

}  // namespace
