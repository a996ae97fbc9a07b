// The time syntax of --start and --duration, case by case.
#include <gtest/gtest.h>

#include <string>

#include "TimeSyntax.h"

namespace {

using kotessel::cli::formatTime;
using kotessel::cli::kLongestTimeMs;
using kotessel::cli::parseTime;

TEST(TimeSyntax, ReadsEveryFormAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    double ms;
  };
  const Case cases[] = {
      {"1500", true, 1500},
      {"2.5", true, 2.5},
      {"0", true, 0},
      {"1.5s", true, 1500},
      {"1500ms", true, 1500},
      {"0.04s", true, 40},
      {"01:02", true, 62000},
      {"1:02.5", true, 62500},
      {"01:02:03.250", true, 3723250},
      {"90:00", true, 5400000},
      {"00:60", false, 0},
      {"1:60:00", false, 0},
      {"12:25:39.242", true, 44739242},
      {"12:25:39.243", false, 0},
      {"44739242", true, 44739242},
      {"44739243", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-1", false, 0},
      {"-0", false, 0},
      {"+5", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {"infinity", false, 0},
      {"1e3", false, 0},
      {"1.", false, 0},
      {".5", false, 0},
      {"5 s", false, 0},
      {"5sec", false, 0},
      {"1:2:3:4", false, 0},
      {":30", false, 0},
      {"1:", false, 0},
      {"1:30.", false, 0},
      {"0x10", false, 0},
      {"1500ms ", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double ms = -1;
    std::string why;
    EXPECT_EQ(parseTime(c.text, ms, why), c.ok) << why;
    if (c.ok) {
      EXPECT_NEAR(ms, c.ms, 1e-6);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(TimeSyntax, FormattedTimesReadBack) {
  for (double ms : {0.0, 40.0, 28000.0, 59999.0, 3600000.0, 3723250.0, kLongestTimeMs}) {
    SCOPED_TRACE(ms);
    double back = -1;
    std::string why;
    ASSERT_TRUE(parseTime(formatTime(ms), back, why)) << formatTime(ms) << ": " << why;
    EXPECT_NEAR(back, ms, 1.0);
  }
  EXPECT_EQ(formatTime(28000), "00:28.000");
  EXPECT_EQ(formatTime(3723250), "01:02:03.250");
}

}  // namespace
